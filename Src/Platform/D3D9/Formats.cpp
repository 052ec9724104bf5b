/*
 * Answers size questions about resource formats from one constant table. RowPitch and RowCount
 * look their format up through FindFormat, which scans the table from the top, and round the size
 * up to whole blocks before counting. FullMipCount needs no format and works from the extents
 * alone.
 */
#include "Platform/D3D9/Formats.h"

namespace D3D9
{
namespace
{
constexpr FormatInfo FORMATS[] = {
    {D3DFMT_A8R8G8B8, FormatKind::Colour, 4, 1},
    {D3DFMT_X8R8G8B8, FormatKind::Colour, 4, 1},
    {D3DFMT_A8B8G8R8, FormatKind::Colour, 4, 1},
    {D3DFMT_G16R16, FormatKind::Colour, 4, 1},
    {D3DFMT_A16B16G16R16, FormatKind::Colour, 8, 1},
    {D3DFMT_D24S8, FormatKind::Depth, 4, 1},
    {D3DFMT_L16, FormatKind::Colour, 2, 1},
    {D3DFMT_R16F, FormatKind::Colour, 2, 1},
    {D3DFMT_G16R16F, FormatKind::Colour, 4, 1},
    {D3DFMT_A16B16G16R16F, FormatKind::Colour, 8, 1},
    {D3DFMT_R32F, FormatKind::Colour, 4, 1},
    {D3DFMT_G32R32F, FormatKind::Colour, 8, 1},
    {D3DFMT_A32B32G32R32F, FormatKind::Colour, 16, 1},
    {D3DFMT_DXT1, FormatKind::Block, 8, 4},
    {D3DFMT_DXT2, FormatKind::Block, 16, 4},
    {D3DFMT_DXT3, FormatKind::Block, 16, 4},
    {D3DFMT_DXT4, FormatKind::Block, 16, 4},
    {D3DFMT_DXT5, FormatKind::Block, 16, 4},
    {D3DFMT_UYVY, FormatKind::BytesOnly, 2, 1},
    {D3DFMT_NULL, FormatKind::Colourless, 0, 1},
};
}

const FormatInfo* FindFormat(D3DFORMAT format)
{
    for (const FormatInfo& info : FORMATS)
    {
        if (info.format == format)
            return &info;
    }
    return nullptr;
}

std::span<const FormatInfo> AllFormats()
{
    return FORMATS;
}

UINT RowPitch(D3DFORMAT format, UINT width)
{
    const FormatInfo* info = FindFormat(format);
    if (info == nullptr)
        return 0;
    // Rounds up to whole blocks: a DXT1 row 5 texels wide gives (5 + 3) / 4 = 2 blocks, so 16
    // bytes. A width of 0 still counts as one unit.
    const UINT units = (width + info->blockSize - 1) / info->blockSize;
    return (units > 0 ? units : 1) * info->elementBytes;
}

UINT RowCount(D3DFORMAT format, UINT height)
{
    const FormatInfo* info = FindFormat(format);
    if (info == nullptr)
        return 0;
    const UINT rows = (height + info->blockSize - 1) / info->blockSize;
    return rows > 0 ? rows : 1;
}

// Halves the largest extent until it is 1, so 256 x 64 x 1 gives 9 levels; extents of 0 give 1.
UINT FullMipCount(UINT width, UINT height, UINT depth)
{
    UINT largest = width > height ? width : height;
    largest = largest > depth ? largest : depth;
    UINT levels = 1;
    while (largest > 1)
    {
        largest >>= 1;
        ++levels;
    }
    return levels;
}
}
