#pragma once  // Src/libs/QelRenderer/Device/DeviceTables.h
#include <cstdint>

#include "Platform/D3D9/D3D9Types.h"

namespace QelRenderer
{
class BufferReference;

// The format code of a buffer's first layout element (a texture's format); 0 without one.
std::int32_t BufferFormatCode(const BufferReference* buffer);
// How the device makes a buffer of a dynamic value: the Direct3D usage and pool. False for values the device
// has no row for.
bool GetDynamicUsage(std::int32_t dynamic, D3D9::DWORD* usageOut, D3D9::D3DPOOL* poolOut);

// The texture format of a layout format code; false for codes that are not texture formats. The library's
// 'DXL' codes are made as the 'DXT' code of the same digit.
bool GetTextureFormat(std::int32_t code, D3D9::D3DFORMAT* formatOut);

// The declaration type of a format code and how many rows of it one item spans (matrices 2 to 4); false for codes
// that cannot feed a vertex shader.
bool GetDeclarationType(std::int32_t code, D3D9::D3DDECLTYPE* typeOut, std::uint32_t* rowsOut);

// 4 for the block-compressed codes ('DXT1' to 'DXT5', 'DXL1' to 'DXL5'), 1 for every other.
std::uint32_t GetFormatBlockSize(std::int32_t code);

// The usage an element name gives: the first of POSITIONT, POSITION, BINORMAL, NORMAL, TANGENT, TEXCOORD, COLOR,
// BLENDINDICES and BLENDWEIGHT found in it, else TEXCOORD.
D3D9::D3DDECLUSAGE GetDeclarationUsage(const char* name);
}
