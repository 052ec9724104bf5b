/*
 * Derives one mean colour from the middle of a compressed block and blends eight such colours into
 * a texture by per-texel weights. The two block readers share AverageCentre, which builds the
 * four-entry palette with MixRgb565 and averages the entries the centre texels select.
 * BlendLayerColours then lays the colours over each other and packs them through Channel. FastLog2
 * stands apart as a cheap approximation of the base-2 logarithm. No state is kept between calls.
 */
#include "World/GroundColour.h"

#include <bit>
#include <cstring>

namespace GroundColour
{
namespace
{
std::uint16_t ReadU16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

Colour Expand565(std::uint16_t c)
{
    return {static_cast<float>((c >> 11) & 31) / 31.0f, static_cast<float>((c >> 5) & 63) / 63.0f,
            static_cast<float>(c & 31) / 31.0f};
}

Colour AverageCentre(const std::uint8_t* colourBlock, bool allowThreeColour)
{
    const std::uint16_t c0 = ReadU16(colourBlock);
    const std::uint16_t c1 = ReadU16(colourBlock + 2);
    // Two bits a texel with texel 0 lowest, so texel 5, in the second row and column, sits in bits
    // 10 and 11. The last byte is widened first, because shifting it by 24 as an int could reach
    // the sign bit.
    const std::uint32_t indices = static_cast<std::uint32_t>(colourBlock[4]) | (colourBlock[5] << 8) |
                                  (colourBlock[6] << 16) | (static_cast<std::uint32_t>(colourBlock[7]) << 24);
    std::uint16_t palette[4] = {c0, c1, 0, 0};
    if (c1 < c0 || !allowThreeColour)
    {
        palette[2] = MixRgb565(c0, 2, c1, 1);
        palette[3] = MixRgb565(c1, 2, c0, 1);
    }
    else
    {
        palette[2] = MixRgb565(c0, 1, c1, 1);
        palette[3] = palette[2];
    }
    Colour sum{0.0f, 0.0f, 0.0f};
    for (const std::uint32_t texel : {5u, 6u, 9u, 10u})
    {
        const Colour colour = Expand565(palette[(indices >> (2 * texel)) & 3u]);
        for (int c = 0; c < 3; ++c)
            sum[c] += colour[c];
    }
    return {sum[0] / 4.0f, sum[1] / 4.0f, sum[2] / 4.0f};
}

std::uint8_t Channel(float value)
{
    // 1.0 gives 255 and 0.5 gives 127. The negated test also turns a NaN into 0, which the cast
    // could not convert.
    const float scaled = value * 255.999f;
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : static_cast<std::uint8_t>(scaled);
}
}

std::uint16_t MixRgb565(std::uint16_t a, std::uint32_t p, std::uint16_t b, std::uint32_t q)
{
    const std::uint32_t sum = p + q;
    const auto mix = [&](std::uint32_t shift, std::uint32_t mask) {
        // Each channel is mixed in its own field, rounding down, so nothing carries into a
        // neighbour: red 31 and 0 at 2 to 1 give 62 / 3 = 20.
        return (((p * ((a >> shift) & mask) + q * ((b >> shift) & mask)) / sum) & mask) << shift;
    };
    return static_cast<std::uint16_t>(mix(11, 31) | mix(5, 63) | mix(0, 31));
}

Colour AverageDxt1Centre(const std::uint8_t* block)
{
    return AverageCentre(block, true);
}

Colour AverageDxt5Centre(const std::uint8_t* block)
{
    return AverageCentre(block + 8, false);
}

float FastLog2(float x)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    // For x = 8 the biased exponent 130 gives 2, and m = 1 adds 1, so the result is 3. For x = 3
    // it is 0 + 1 + 0.5 * 3.5 / 3, about 1.583.
    const float exponent = static_cast<float>(static_cast<std::int32_t>((bits >> 23) & 0xFFu) - 128);
    const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    // m (2 - m / 3) - 2 / 3 written as 1 + (m - 1)(5 - m) / 3, which rounds to exactly 1 at m = 1.
    return exponent + 1.0f + (m - 1.0f) * (5.0f - m) / 3.0f;
}

void BlendLayerColours(std::uint32_t width, std::uint32_t height, std::span<const Colour, 8> layers,
                       std::span<const std::uint32_t> blend0, std::span<const std::uint32_t> blend1,
                       std::span<std::uint32_t> out)
{
    // Byte k of a texel in memory order is bits 8k to 8k + 7 of its little-endian value.
    struct Weight
    {
        std::uint32_t map;
        std::uint32_t byte;
    };
    // Entry k belongs to layer k + 1; layer 0 has no weight because it is the base.
    constexpr Weight WEIGHTS[7] = {{0, 1}, {0, 0}, {0, 3}, {1, 2}, {1, 1}, {1, 0}, {1, 3}};
    const std::size_t count = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::uint32_t texels[2] = {blend0[i], blend1[i]};
        Colour colour = layers[0];
        for (std::size_t layer = 1; layer < 8; ++layer)
        {
            const Weight& weight = WEIGHTS[layer - 1];
            const float w = static_cast<float>((texels[weight.map] >> (8 * weight.byte)) & 0xFFu) / 255.0f;
            // The order matters: a weight byte of 255 replaces everything mixed so far, and later
            // layers still go over it.
            for (int c = 0; c < 3; ++c)
                colour[c] = colour[c] * (1.0f - w) + layers[layer][c] * w;
        }
        out[i] = 0xFF000000u | (static_cast<std::uint32_t>(Channel(colour[0])) << 16) |
                 (static_cast<std::uint32_t>(Channel(colour[1])) << 8) | Channel(colour[2]);
    }
}
}
