#pragma once  // Src/Platform/D3D9/DdsHeader.h
#include "Platform/D3D9/D3D9Types.h"

#include <array>
#include <cstdint>
#include <span>

// The 128-byte header of DDS files (the magic "DDS " and the 124-byte header after it), little-endian, read and
// written byte by byte. One codec for everything that reads or writes DDS (the texture saver, the renderer's
// reader, the data builder), so they agree.
namespace D3D9
{
constexpr std::size_t DDS_HEADER_SIZE = 128;

// Pixel-format flags: uncompressed RGB data, a four-character code, an alpha mask; and the library's own two
// (level data in tiles of 256 x 256 texels; the 'DXL' variants of the 'DXT' codes).
constexpr DWORD DDPF_ALPHAPIXELS = 0x1;
constexpr DWORD DDPF_FOURCC = 0x4;
constexpr DWORD DDPF_RGB = 0x40;
constexpr DWORD DDPF_TILED_256 = 0x100000;
constexpr DWORD DDPF_DXL = 0x400000;

// Caps 2: a cube map with its faces (+X, -X, +Y, -Y, +Z, -Z), a volume.
constexpr DWORD DDSCAPS2_CUBEMAP = 0x200;
constexpr DWORD DDSCAPS2_CUBEMAP_POSITIVEX = 0x400;
constexpr DWORD DDSCAPS2_CUBEMAP_ALLFACES = 0xFC00;
constexpr DWORD DDSCAPS2_VOLUME = 0x200000;

// The fields readers use, at their offsets in the file.
struct DdsHeader
{
    UINT height = 0;         // 12
    UINT width = 0;          // 16
    UINT pitchOrLinearSize = 0;  // 20
    UINT depth = 0;          // 24: non-zero for a volume
    UINT mipMapCount = 0;    // 28
    DWORD pixelFlags = 0;    // 80
    DWORD fourCC = 0;        // 84
    UINT rgbBitCount = 0;    // 88
    DWORD caps2 = 0;         // 112
};

// False (header zeroed) when fewer than 128 bytes are given or the magic is not "DDS ".
bool ReadDdsHeader(std::span<const std::uint8_t> bytes, DdsHeader* outHeader);

// What a saved texture is.
struct DdsDescription
{
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    UINT width = 0;
    UINT height = 0;
    UINT depth = 0;  // 0 unless a volume
    UINT mipMapCount = 1;
    bool cube = false;
};

// The whole documented header for the description: size 124, the flags, the pitch (or the linear size of the
// first level for DXT), the pixel format (size 32; 'DXT1' to 'DXT5' as their codes; A8R8G8B8, X8R8G8B8 and
// A8B8G8R8 as 32-bit RGB with their masks; any other format with its format number in the code field), caps and
// caps 2.
std::array<std::uint8_t, DDS_HEADER_SIZE> WriteDdsHeader(const DdsDescription& description);
}
