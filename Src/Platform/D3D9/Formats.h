#pragma once  // Src/Platform/D3D9/Formats.h
#include "Platform/D3D9/D3D9Types.h"

#include <span>

// What the layer knows of each resource format: the size of a texel or of a 4x4 block, and how rows and slices
// of a level are laid out in host memory (Direct3D's pitches: rows of texels, or rows of 4x4 blocks of 8 or 16
// bytes, with no padding).
namespace D3D9
{
enum class FormatKind
{
    Colour,     // texels that Clear, StretchRect and the savers can read and write
    Block,      // 'DXT1' to 'DXT5'
    Depth,      // D24S8
    Colourless, // 'NULL': a render target that holds no colour
    BytesOnly,  // 'UYVY': held, locked and copied as bytes; never drawn
};

struct FormatInfo
{
    D3DFORMAT format;
    FormatKind kind;
    unsigned elementBytes;  // bytes of one texel, or of one 4x4 block for block formats; 0 for 'NULL'
    unsigned blockSize;     // 4 for block formats, else 1
};

// The formats textures and surfaces may have; null for any other code (index formats included).
const FormatInfo* FindFormat(D3DFORMAT format);

// Every format FindFormat knows.
std::span<const FormatInfo> AllFormats();

// Bytes of one row of texels (or of 4x4 blocks) of a level of the given width; rows of a level of that height.
// Both at least 1 block for block formats. 0 for unknown formats.
UINT RowPitch(D3DFORMAT format, UINT width);
UINT RowCount(D3DFORMAT format, UINT height);

// Size of a level of a mip chain: the larger of 1 and size >> level.
constexpr UINT LevelExtent(UINT size, UINT level)
{
    const UINT extent = level >= 32 ? 0 : size >> level;
    return extent > 0 ? extent : 1;
}

// Number of levels of a full mip chain down to 1 x 1 x 1.
UINT FullMipCount(UINT width, UINT height, UINT depth);
}
