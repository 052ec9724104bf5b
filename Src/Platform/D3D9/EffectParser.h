#pragma once  // Src/Platform/D3D9/EffectParser.h
#include "Platform/D3D9/D3D9Types.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The effect format (EffectFormat.md beside this file): its parser and its cooked ".fxo" form. Both backends
// build their effects from the one description the parser makes, so descriptions, annotations and parameter use
// never differ between them. Effect files are untrusted: every count, length and nesting is bounded by what the
// input holds and by the limits below, and bad input gives an error text, never a crash. Any thread.
namespace D3D9
{
enum D3DXPARAMETER_CLASS : UINT
{
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5,
};

enum D3DXPARAMETER_TYPE : UINT
{
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_STRING = 4,
    D3DXPT_TEXTURE = 5,
    D3DXPT_TEXTURE1D = 6,
    D3DXPT_TEXTURE2D = 7,
    D3DXPT_TEXTURE3D = 8,
    D3DXPT_TEXTURECUBE = 9,
    D3DXPT_SAMPLER = 10,
    D3DXPT_SAMPLER1D = 11,
    D3DXPT_SAMPLER2D = 12,
    D3DXPT_SAMPLER3D = 13,
    D3DXPT_SAMPLERCUBE = 14,
};

// Bounds on what one effect may declare.
constexpr std::size_t EFFECT_MAX_TEXT = 4u << 20;          // bytes of effect text
constexpr std::size_t EFFECT_MAX_PARAMETERS = 4096;
constexpr std::size_t EFFECT_MAX_ANNOTATIONS = 256;         // per parameter, technique or pass
constexpr std::size_t EFFECT_MAX_TECHNIQUES = 256;
constexpr std::size_t EFFECT_MAX_PASSES = 64;               // per technique
constexpr std::size_t EFFECT_MAX_ELEMENTS = 4096;           // array elements of one parameter
constexpr std::size_t EFFECT_MAX_STAGES = 256;              // vertex and pixel shader bodies together
constexpr std::size_t EFFECT_MAX_VALUE_BYTES = 1u << 20;    // the values of all parameters and annotations
constexpr std::size_t EFFECT_MAX_DEFINES = 256;
constexpr std::size_t EFFECT_MAX_NAME = 255;                // identifiers, define names and the source name

// A declared type with its value: a parameter's or an annotation's.
struct EffectValue
{
    D3DXPARAMETER_CLASS parameterClass = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE type = D3DXPT_VOID;
    UINT rows = 0;
    UINT columns = 0;
    UINT elements = 0;               // 0 for a parameter that is no array
    UINT componentBytes = 0;         // 4, or 2 for halves; 0 for objects
    std::vector<std::uint8_t> data;  // rows x columns x max(1, elements) components, rows first
    std::string text;                // a string's value

    // What D3DXPARAMETER_DESC::Bytes reports: the data's size, or 4 per element of an object.
    UINT Bytes() const;
};

struct EffectAnnotation
{
    std::string name;
    EffectValue value;
};

// Sampler states; the numbers are D3DTEXTUREFILTERTYPE (0 none, 1 point, 2 linear) and D3DTEXTUREADDRESS (1 wrap,
// 2 mirror, 3 clamp).
struct EffectSamplerStates
{
    int texture = -1;  // index of the texture parameter the sampler reads, or -1
    DWORD minFilter = 1;
    DWORD magFilter = 1;
    DWORD mipFilter = 0;
    DWORD addressU = 1;
    DWORD addressV = 1;
    DWORD addressW = 1;
};

struct EffectParameter
{
    std::string name;
    std::string semantic;
    EffectValue value;
    std::vector<EffectAnnotation> annotations;
    EffectSamplerStates sampler;  // samplers only
    int line = 0;
};

// A GLSL body: the text between its braces and the effect-file line that text starts on.
struct EffectStage
{
    std::string name;
    bool vertex = true;
    std::string body;
    int line = 0;
    std::vector<std::string> tokens;  // identifiers of the body outside comments, sorted, unique
};

struct EffectPass
{
    std::string name;
    std::vector<EffectAnnotation> annotations;
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;  // in the order written
    int vertexStage = -1;                                      // indices into the stages, or -1
    int pixelStage = -1;
    int line = 0;
};

struct EffectTechnique
{
    std::string name;
    std::vector<EffectAnnotation> annotations;
    std::vector<EffectPass> passes;
    std::vector<bool> usesParameter;  // per parameter: its name is a token of one of the passes' bodies
};

struct EffectDefine
{
    std::string name;
    std::string value;
};

struct EffectDescription
{
    std::string sourceName;
    std::vector<EffectDefine> defines;
    std::vector<EffectParameter> parameters;
    std::vector<EffectStage> stages;
    std::vector<EffectTechnique> techniques;
};

// Parses effect text. False with outError "<source name>(<line>): <message>" on the first fault; outEffect then
// holds nothing of use.
bool ParseEffect(std::string_view text, std::string_view sourceName, EffectDescription& outEffect,
    std::string& outError);

// The cooked form: "VFXO", u16 version 1, u16 define count, each define as a u16 length and the bytes of its name,
// then of its value, the source name the same way, a u32 text length and the text, nothing after it; little-endian.
struct CookedEffect
{
    std::vector<EffectDefine> defines;
    std::string sourceName;
    std::string text;
};

// False with an error text for anything but exactly one well-formed cooked effect (short, long, wrong magic or
// version, a name longer than EFFECT_MAX_NAME, more than EFFECT_MAX_DEFINES defines, text over EFFECT_MAX_TEXT).
bool ReadCookedEffect(std::span<const std::uint8_t> bytes, CookedEffect& outEffect, std::string& outError);
// False (error text) when the effect cannot be written within the same bounds.
bool WriteCookedEffect(const CookedEffect& effect, std::vector<std::uint8_t>& outBytes, std::string& outError);
// Reads a cooked effect and parses its text; the description carries the cooked defines and source name.
bool ParseCookedEffect(std::span<const std::uint8_t> bytes, EffectDescription& outEffect, std::string& outError);
}
