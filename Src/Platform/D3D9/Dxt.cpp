/*
 * Unpacks DXT blocks into four bytes per texel. DecodeDxt walks slices and blocks, has the colour
 * half of each block decoded first, then lets the explicit or interpolated alpha decoder overwrite
 * the fourth channel, and copies the 16 texels to their places in the image.
 */
#include "Platform/D3D9/Dxt.h"

#include <array>

namespace D3D9
{
namespace
{
using Texel = std::array<std::uint8_t, 4>;

Texel Expand565(std::uint16_t colour)
{
    // The top bits are repeated in the low ones so that full range maps to full range: 31 becomes
    // 248 | 7 = 255, and 0 stays 0.
    const int r = (colour >> 11) & 0x1F;
    const int g = (colour >> 5) & 0x3F;
    const int b = colour & 0x1F;
    return Texel{static_cast<std::uint8_t>((r << 3) | (r >> 2)), static_cast<std::uint8_t>((g << 2) | (g >> 4)),
        static_cast<std::uint8_t>((b << 3) | (b >> 2)), 255};
}

// The weights must add up to total, which keeps the result within a byte: 255 and 0 at 2:1 give
// 510 / 3 = 170.
std::uint8_t Mix(int a, int b, int weightA, int weightB, int total)
{
    return static_cast<std::uint8_t>((a * weightA + b * weightB) / total);
}

// The 16 colours of a colour block; DXT1 alone has the three-colour mode with transparent black.
void DecodeColours(const std::uint8_t* block, bool dxt1, std::array<Texel, 16>& out)
{
    const std::uint16_t c0 = static_cast<std::uint16_t>(block[0] | (block[1] << 8));
    const std::uint16_t c1 = static_cast<std::uint16_t>(block[2] | (block[3] << 8));
    std::array<Texel, 4> palette{Expand565(c0), Expand565(c1), Texel{}, Texel{}};
    for (int channel = 0; channel < 3; ++channel)
    {
        const int a = palette[0][channel];
        const int b = palette[1][channel];
        if (!dxt1 || c0 > c1)
        {
            palette[2][channel] = Mix(a, b, 2, 1, 3);
            palette[3][channel] = Mix(a, b, 1, 2, 3);
        }
        else
        {
            palette[2][channel] = Mix(a, b, 1, 1, 2);
            palette[3][channel] = 0;
        }
    }
    palette[2][3] = 255;
    palette[3][3] = (!dxt1 || c0 > c1) ? 255 : 0;
    // Two bits per texel, the first texel lowest. The last byte is widened to unsigned first, as
    // shifting it by 24 could reach an int's sign bit.
    const std::uint32_t indices = block[4] | (block[5] << 8) | (block[6] << 16) | (std::uint32_t(block[7]) << 24);
    for (int i = 0; i < 16; ++i)
        out[i] = palette[(indices >> (2 * i)) & 3];
}

void DecodeExplicitAlpha(const std::uint8_t* block, std::array<Texel, 16>& texels)
{
    for (int i = 0; i < 16; ++i)
    {
        // Times 17 spreads 0 to 15 over 0 to 255.
        const int nibble = (block[i / 2] >> ((i % 2) * 4)) & 0xF;
        texels[i][3] = static_cast<std::uint8_t>(nibble * 17);
    }
}

void DecodeInterpolatedAlpha(const std::uint8_t* block, std::array<Texel, 16>& texels)
{
    const int a0 = block[0];
    const int a1 = block[1];
    std::array<int, 8> palette{a0, a1, 0, 0, 0, 0, 0, 0};
    // The order of the two ends picks the mode. With 70 and 0 the six steps between are 60, 50,
    // 40, 30, 20, 10; with 0 and 50 there are four, 10 to 40, then fixed 0 and 255.
    if (a0 > a1)
    {
        for (int i = 1; i < 7; ++i)
            palette[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    }
    else
    {
        for (int i = 1; i < 5; ++i)
            palette[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        palette[6] = 0;
        palette[7] = 255;
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= std::uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        texels[i][3] = static_cast<std::uint8_t>(palette[(bits >> (3 * i)) & 7]);
}
}

bool DecodeDxt(D3DFORMAT format, const std::uint8_t* blocks, UINT width, UINT height, UINT depth, UINT rowPitch,
    UINT slicePitch, std::vector<std::uint8_t>& outTexels)
{
    const bool dxt1 = format == D3DFMT_DXT1;
    const bool explicitAlpha = format == D3DFMT_DXT2 || format == D3DFMT_DXT3;
    const bool interpolatedAlpha = format == D3DFMT_DXT4 || format == D3DFMT_DXT5;
    if (!dxt1 && !explicitAlpha && !interpolatedAlpha)
        return false;
    const UINT blockBytes = dxt1 ? 8 : 16;
    outTexels.assign(std::size_t(width) * height * depth * 4, 0);
    std::array<Texel, 16> texels;
    for (UINT z = 0; z < depth; ++z)
    {
        for (UINT by = 0; by * 4 < height; ++by)
        {
            for (UINT bx = 0; bx * 4 < width; ++bx)
            {
                const std::uint8_t* block = blocks + std::size_t(z) * slicePitch + std::size_t(by) * rowPitch
                    + std::size_t(bx) * blockBytes;
                // Except in DXT1, the first 8 bytes hold alpha and the colours follow. Colours go
                // first because they write the whole texel, alpha included.
                DecodeColours(dxt1 ? block : block + 8, dxt1, texels);
                if (explicitAlpha)
                    DecodeExplicitAlpha(block, texels);
                else if (interpolatedAlpha)
                    DecodeInterpolatedAlpha(block, texels);
                for (UINT i = 0; i < 16; ++i)
                {
                    const UINT x = bx * 4 + i % 4;
                    const UINT y = by * 4 + i / 4;
                    // Blocks at the right and bottom edges may reach past the image: width 6 takes
                    // two blocks, and columns 6 and 7 are dropped.
                    if (x >= width || y >= height)
                        continue;
                    std::uint8_t* out = outTexels.data() + ((std::size_t(z) * height + y) * width + x) * 4;
                    for (int c = 0; c < 4; ++c)
                        out[c] = texels[i][c];
                }
            }
        }
    }
    return true;
}
}
