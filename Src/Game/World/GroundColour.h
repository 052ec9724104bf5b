#pragma once  // Src/Game/World/GroundColour.h
#include <array>
#include <cstdint>
#include <span>

// The pieces the ground-colour texture is made of: one mean colour per layer texture, taken from the centre of a
// single compressed block, mixed texel by texel by the two blend maps. Pure functions, any thread.
namespace GroundColour
{
using Colour = std::array<float, 3>;  // red, green, blue in 0..1

// Each RGB565 channel mixed as (p a + q b) / (p + q) in integers. [Limit: p + q > 0]
std::uint16_t MixRgb565(std::uint16_t a, std::uint32_t p, std::uint16_t b, std::uint32_t q);
// The mean of the palette colours of the block's four centre texels (5, 6, 9, 10). A DXT1 block of 8 bytes uses
// the three-colour palette rule when c0 <= c1 (entries 2 and 3 both the even mix); the DXT5 form reads the colour
// part (bytes 8 to 15) of a 16-byte block, always with four colours.
Colour AverageDxt1Centre(const std::uint8_t* block);
Colour AverageDxt5Centre(const std::uint8_t* block);
// The float's biased exponent less 128, plus m (2 - m / 3) - 2 / 3 for its mantissa m in [1, 2): exact at powers
// of two. [Limit: x > 0]
float FastLog2(float x);
// The A8R8G8B8 texels (one 32-bit value each, alpha in the top byte) of width x height: layer 0 mixed in order
// with layers 1, 2, 3 by blend map 0's bytes 1, 0, 3 and layers 4 to 7 by blend map 1's bytes 2, 1, 0, 3, each
// as c (1 - w) + layer w with w = byte / 255; alpha 255, each channel times 255.999 truncated.
// [Limit: each span holds width x height texels]
void BlendLayerColours(std::uint32_t width, std::uint32_t height, std::span<const Colour, 8> layers,
                       std::span<const std::uint32_t> blend0, std::span<const std::uint32_t> blend1,
                       std::span<std::uint32_t> out);
}
