/*
 * Packs a texture description into a 128-byte DDS header and unpacks the fields that readers need
 * from one. Both directions share the same fixed file offsets and go through ReadU32 and WriteU32,
 * so the bytes don't depend on the host's endianness or on struct padding. The writer first
 * derives flags, pitch and caps from the format, then stores them; bytes it doesn't name stay
 * zero.
 */
#include "Platform/D3D9/DdsHeader.h"

#include "Platform/D3D9/Formats.h"

namespace D3D9
{
namespace
{
constexpr DWORD DDSD_CAPS = 0x1;
constexpr DWORD DDSD_HEIGHT = 0x2;
constexpr DWORD DDSD_WIDTH = 0x4;
constexpr DWORD DDSD_PITCH = 0x8;
constexpr DWORD DDSD_PIXELFORMAT = 0x1000;
constexpr DWORD DDSD_MIPMAPCOUNT = 0x20000;
constexpr DWORD DDSD_LINEARSIZE = 0x80000;
constexpr DWORD DDSD_DEPTH = 0x800000;
constexpr DWORD DDSCAPS_COMPLEX = 0x8;
constexpr DWORD DDSCAPS_TEXTURE = 0x1000;
constexpr DWORD DDSCAPS_MIPMAP = 0x400000;

// The caller must ensure that offset + 4 bytes exist. Each byte is widened before its shift,
// because a plain byte would be promoted to signed int and a top byte of 0x80 or more would reach
// the sign bit.
std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return std::uint32_t(bytes[offset]) | (std::uint32_t(bytes[offset + 1]) << 8)
        | (std::uint32_t(bytes[offset + 2]) << 16) | (std::uint32_t(bytes[offset + 3]) << 24);
}

void WriteU32(std::array<std::uint8_t, DDS_HEADER_SIZE>& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct RgbMasks
{
    DWORD r, g, b, a;
};

// Returns false for a format without an RGB layout here and leaves out untouched, so the caller's
// masks stay as it set them.
bool MasksOf(D3DFORMAT format, RgbMasks* out)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8: *out = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}; return true;
    case D3DFMT_X8R8G8B8: *out = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0}; return true;
    case D3DFMT_A8B8G8R8: *out = {0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u}; return true;
    default: return false;
    }
}
}

bool ReadDdsHeader(std::span<const std::uint8_t> bytes, DdsHeader* outHeader)
{
    *outHeader = DdsHeader{};
    // The size test must come first: it guards the magic bytes and the reads below, the last of
    // which ends at byte 116.
    if (bytes.size() < DDS_HEADER_SIZE || bytes[0] != 'D' || bytes[1] != 'D' || bytes[2] != 'S' || bytes[3] != ' ')
        return false;
    outHeader->height = ReadU32(bytes, 12);
    outHeader->width = ReadU32(bytes, 16);
    outHeader->pitchOrLinearSize = ReadU32(bytes, 20);
    outHeader->depth = ReadU32(bytes, 24);
    outHeader->mipMapCount = ReadU32(bytes, 28);
    outHeader->pixelFlags = ReadU32(bytes, 80);
    outHeader->fourCC = ReadU32(bytes, 84);
    outHeader->rgbBitCount = ReadU32(bytes, 88);
    outHeader->caps2 = ReadU32(bytes, 112);
    return true;
}

std::array<std::uint8_t, DDS_HEADER_SIZE> WriteDdsHeader(const DdsDescription& d)
{
    std::array<std::uint8_t, DDS_HEADER_SIZE> bytes{};
    bytes[0] = 'D';
    bytes[1] = 'D';
    bytes[2] = 'S';
    bytes[3] = ' ';
    const FormatInfo* info = FindFormat(d.format);
    const bool block = info != nullptr && info->kind == FormatKind::Block;
    RgbMasks masks{};
    const bool rgb = MasksOf(d.format, &masks);

    DWORD flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT;
    // An A8R8G8B8 texture without depth ends up with 0x2100F, a block-compressed one with 0xA1007.
    flags |= block ? DDSD_LINEARSIZE : DDSD_PITCH;
    if (d.depth != 0)
        flags |= DDSD_DEPTH;
    // Block formats store the size of the whole first level: 256 x 256 DXT1 is 64 rows of 512
    // bytes, so 32768.
    const UINT pitch = block ? RowPitch(d.format, d.width) * RowCount(d.format, d.height) : RowPitch(d.format, d.width);
    DWORD caps = DDSCAPS_TEXTURE;
    if (d.mipMapCount > 1)
        caps |= DDSCAPS_COMPLEX | DDSCAPS_MIPMAP;
    if (d.cube || d.depth != 0)
        caps |= DDSCAPS_COMPLEX;
    DWORD caps2 = 0;
    if (d.cube)
        caps2 |= DDSCAPS2_CUBEMAP | DDSCAPS2_CUBEMAP_ALLFACES;
    if (d.depth != 0)
        caps2 |= DDSCAPS2_VOLUME;

    WriteU32(bytes, 4, 124);
    WriteU32(bytes, 8, flags);
    WriteU32(bytes, 12, d.height);
    WriteU32(bytes, 16, d.width);
    WriteU32(bytes, 20, pitch);
    WriteU32(bytes, 24, d.depth);
    WriteU32(bytes, 28, d.mipMapCount);
    WriteU32(bytes, 76, 32);
    if (rgb)
    {
        WriteU32(bytes, 80, DDPF_RGB | (masks.a != 0 ? DDPF_ALPHAPIXELS : 0));
        WriteU32(bytes, 88, 32);
        WriteU32(bytes, 92, masks.r);
        WriteU32(bytes, 96, masks.g);
        WriteU32(bytes, 100, masks.b);
        WriteU32(bytes, 104, masks.a);
    }
    else
    {
        WriteU32(bytes, 80, DDPF_FOURCC);
        WriteU32(bytes, 84, d.format);
    }
    WriteU32(bytes, 108, caps);
    WriteU32(bytes, 112, caps2);
    return bytes;
}
}
