#pragma once  // Src/Platform/D3D9/D3DX9Effect.h
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3D9/EffectParser.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The D3DX 9 effect calls the renderer makes, over the project's own effect format (EffectFormat.md).
//
// Handles are opaque pointers that only the effect that gave them out accepts: a handle of another effect, of
// another kind or a stale one is refused (null, or D3DERR_INVALIDCALL) and never followed. Names and semantics are
// compared exactly, except that semantics compare without case as in D3DX.
//
// Matrices: a matrix parameter holds its rows in order (class D3DXPC_MATRIX_ROWS). SetValue and SetFloatArray
// write those rows as given; SetMatrixTranspose writes the transpose of the matrix it is given. In GLSL a matrix
// parameter of R rows and C columns is a matC x R uniform with the held rows as its rows. A column-vector matrix M
// (Math::Matrix4) set with SetMatrixTranspose thus gives `v * WORLD` == M * v: the shaders multiply from the left
// (EffectFormat.md, "Matrices").
//
// Backends: null records Begin, BeginPass, EndPass, End, CommitChanges, the sets and the parameter-block calls in
// the device's call log (NullCallLog::effectCalls); gl links one program per pass at creation, uploads the
// parameters a pass's bodies name at BeginPass and those set since at CommitChanges, binds textures through their
// samplers (stage = the sampler's place among the pass's samplers) and applies the pass's render states through
// the device. One thread at a time, the device's.
namespace D3D9
{
struct D3DXHandleTag;
using D3DXHANDLE = const D3DXHandleTag*;

struct D3DXMACRO
{
    const char* Name;
    const char* Definition;
};

struct D3DXMATRIX
{
    float m[4][4];
};

constexpr DWORD D3DXFX_DONOTSAVESTATE = 1u << 0;
constexpr DWORD D3DXFX_DONOTSAVESHADERSTATE = 1u << 1;
constexpr DWORD D3DXFX_DONOTSAVESAMPLERSTATE = 1u << 2;
constexpr DWORD D3DXFX_NOT_CLONEABLE = 1u << 11;

struct D3DXEFFECT_DESC
{
    const char* Creator;
    UINT Parameters;
    UINT Techniques;
    UINT Functions;
};

struct D3DXPARAMETER_DESC
{
    const char* Name;
    const char* Semantic;  // null when the parameter has none
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT Annotations;
    UINT StructMembers;
    DWORD Flags;
    UINT Bytes;
};

struct D3DXTECHNIQUE_DESC
{
    const char* Name;
    UINT Passes;
    UINT Annotations;
};

struct D3DXPASS_DESC
{
    const char* Name;
    UINT Annotations;
    const DWORD* pVertexShaderFunction;  // always null here
    const DWORD* pPixelShaderFunction;
};

class ID3DXBuffer : public IUnknown
{
public:
    explicit ID3DXBuffer(std::string text);
    ULONG AddRef() override;
    ULONG Release() override;
    // The text with a closing zero byte; the size counts the zero.
    void* GetBufferPointer() { return m_bytes.data(); }
    DWORD GetBufferSize() const { return static_cast<DWORD>(m_bytes.size()); }

private:
    std::atomic<ULONG> m_references{1};
    std::vector<char> m_bytes;
};

class CEffectBackend;

class ID3DXEffect : public IUnknown
{
public:
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetDesc(D3DXEFFECT_DESC* outDesc);
    HRESULT GetParameterDesc(D3DXHANDLE parameter, D3DXPARAMETER_DESC* outDesc);
    HRESULT GetTechniqueDesc(D3DXHANDLE technique, D3DXTECHNIQUE_DESC* outDesc);
    HRESULT GetPassDesc(D3DXHANDLE pass, D3DXPASS_DESC* outDesc);

    // Top-level parameters only: the parent must be null (there are no structures).
    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index);
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name);
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, const char* semantic);
    // Annotations of a parameter, technique or pass.
    D3DXHANDLE GetAnnotation(D3DXHANDLE object, UINT index);
    D3DXHANDLE GetAnnotationByName(D3DXHANDLE object, const char* name);
    D3DXHANDLE GetTechnique(UINT index);
    D3DXHANDLE GetTechniqueByName(const char* name);
    D3DXHANDLE GetPass(D3DXHANDLE technique, UINT index);
    D3DXHANDLE GetPassByName(D3DXHANDLE technique, const char* name);

    // Values of parameters and annotations. The string stays valid while the effect lives. D3DERR_INVALIDCALL for
    // a value of another type or class (GetInt and GetFloat read scalars; GetBool reads bools and ints).
    HRESULT GetString(D3DXHANDLE object, const char** outString);
    HRESULT GetInt(D3DXHANDLE object, int* outValue);
    HRESULT GetBool(D3DXHANDLE object, BOOL* outValue);
    HRESULT GetFloat(D3DXHANDLE object, float* outValue);
    // Up to count floats of a float parameter or annotation (halves widened).
    HRESULT GetFloatArray(D3DXHANDLE object, float* outValues, UINT count);
    // Whether a technique's passes' bodies name the parameter.
    BOOL IsParameterUsed(D3DXHANDLE parameter, D3DXHANDLE technique);

    HRESULT SetTechnique(D3DXHANDLE technique);
    D3DXHANDLE GetCurrentTechnique() const;
    // The current technique's pass count; the flags are kept (the layer saves no device state).
    HRESULT Begin(UINT* outPasses, DWORD flags);
    HRESULT BeginPass(UINT pass);
    HRESULT CommitChanges();
    HRESULT EndPass();
    HRESULT End();

    // Sets copy the bytes of a numeric parameter: SetValue at most its size (fewer leave the rest), SetFloatArray
    // count floats (narrowed for halves, converted for ints and bools).
    HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes);
    HRESULT SetFloatArray(D3DXHANDLE parameter, const float* values, UINT count);
    HRESULT SetMatrixTranspose(D3DXHANDLE parameter, const D3DXMATRIX* matrix);
    HRESULT SetMatrixTransposePointerArray(D3DXHANDLE parameter, const D3DXMATRIX** matrices, UINT count);
    // A texture parameter holds a reference on its texture.
    HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture);

    // Between Begin- and EndParameterBlock the sets are recorded into the block as well as made; Apply makes them
    // again. A block belongs to its effect until deleted or the effect goes.
    HRESULT BeginParameterBlock();
    D3DXHANDLE EndParameterBlock();
    HRESULT ApplyParameterBlock(D3DXHANDLE block);
    HRESULT DeleteParameterBlock(D3DXHANDLE block);

    HRESULT OnLostDevice();
    HRESULT OnResetDevice();

    // Layer internals.
    ID3DXEffect(IDirect3DDevice9* device, EffectDescription description, std::unique_ptr<CEffectBackend> backend);
    const EffectDescription& Description() const { return m_description; }
    // The parameter's current bytes (numeric parameters), its texture (texture parameters).
    const std::vector<std::uint8_t>& ValueBytes(std::size_t parameter) const { return m_values[parameter]; }
    IDirect3DBaseTexture9* TextureOf(std::size_t parameter) const { return m_textures[parameter]; }
    int CurrentTechniqueIndex() const { return m_technique; }

private:
    struct Handle;
    struct Block;
    ~ID3DXEffect() override;
    const Handle* Resolve(D3DXHANDLE handle) const;
    D3DXHANDLE Of(int kind, int index) const;
    const EffectValue* ValueOf(D3DXHANDLE object, const char* caller);
    const std::vector<EffectAnnotation>* AnnotationsOf(D3DXHANDLE object, int* outOwnerKind, int* outOwner) const;
    int ParameterIndex(D3DXHANDLE handle, const char* caller) const;
    HRESULT Store(int parameter, const std::uint8_t* data, std::size_t bytes, const char* caller);
    HRESULT StoreTransposed(D3DXHANDLE parameter, const D3DXMATRIX** matrices, UINT count, const char* caller);
    // The call for the backend's log, when it keeps one; a number as detail is formatted only then.
    void Record(const char* call, std::string_view detail = {});
    void Record(const char* call, long long number);

    std::atomic<ULONG> m_references{1};
    IDirect3DDevice9* m_device;  // referenced
    EffectDescription m_description;
    std::unique_ptr<CEffectBackend> m_backend;
    std::vector<Handle> m_handles;  // every handle, by kind: parameters, annotations, techniques, passes
    std::size_t m_annotationBase = 0;
    std::size_t m_techniqueBase = 0;
    std::size_t m_passBase = 0;
    std::vector<std::vector<std::uint8_t>> m_values;  // per parameter
    std::vector<IDirect3DBaseTexture9*> m_textures;   // per parameter, referenced
    std::vector<bool> m_dirty;                        // per parameter, set since the last upload
    // By handle (a block's address), and the numbers in use (a new block takes the highest plus 1).
    std::map<const Block*, std::unique_ptr<Block>> m_blocks;
    std::set<int> m_blockNumbers;
    Block* m_recording = nullptr;
    int m_technique = -1;
    bool m_begun = false;
    int m_pass = -1;
};

// What a backend does for an effect. The null one records; the gl one holds the programs.
class CEffectBackend
{
public:
    virtual ~CEffectBackend() = default;
    // Whether Record keeps anything now.
    virtual bool Records() const = 0;
    virtual void Record(const char* call, std::string_view detail) = 0;
    // A pass begins (programs bound, every parameter uploaded) or its parameters changed (the dirty ones).
    virtual void BeginPass(const ID3DXEffect& effect, int technique, int pass) = 0;
    virtual void Commit(const ID3DXEffect& effect, int technique, int pass, const std::vector<bool>& dirty) = 0;
    virtual void EndPass() = 0;
};

// Makes an effect from cooked bytes (".fxo"). Defines, an include handler and a pool are not supported and must be
// null; the flags may hold D3DXFX_NOT_CLONEABLE. D3D_OK with the effect; otherwise the error code with (when
// outErrors is given) a buffer of error text, one fault a line, "<source name>(<line>): <message>" where the fault
// has a line. On gl every pass with both stages must compile and link.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT size, const D3DXMACRO* defines,
    const void* include, DWORD flags, const void* pool, ID3DXEffect** outEffect, ID3DXBuffer** outErrors);

// The gl backend's part (GlEffect.cpp): null for a device of another backend; otherwise the programs, or null with
// outError set when a pass does not compile or link.
std::unique_ptr<CEffectBackend> CreateGlEffectBackend(IDirect3DDevice9* device, const EffectDescription& effect,
    std::string& outError, bool& outIsGl);
}
