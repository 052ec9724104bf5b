#pragma once  // Src/Platform/D3D9/Pixels.h
#include "Platform/D3D9/D3D9.h"

#include <cstdint>

// Texels of the colour formats as four floats and back, for the work the host does on images (clears, filtered
// copies, the savers). Channels a format lacks read as 1, as Direct3D's samplers give them.
namespace D3D9
{
struct Rgba
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

Rgba FromD3DColor(D3DCOLOR colour);

// False for formats that are not colour formats (FormatKind::Colour).
bool DecodeTexel(D3DFORMAT format, const std::uint8_t* texel, Rgba* outColour);
bool EncodeTexel(D3DFORMAT format, const Rgba& colour, std::uint8_t* outTexel);

// IEEE half-precision conversions (round to nearest even).
std::uint16_t FloatToHalf(float value);
float HalfToFloat(std::uint16_t half);

// Copies a rectangle of one image into a rectangle of another of the same colour format, scaled: point sampling
// takes the nearest texel, linear filtering interpolates between the four nearest within the source rectangle.
void StretchImage(const CImage& source, const RECT& sourceRect, CImage& dest, const RECT& destRect, bool linear);

// Fills a rectangle (clipped to the image) with a colour; every texel gets the same bytes.
void FillImage(CImage& image, const RECT& area, D3DCOLOR colour);

// D24S8 texels: depth in the high 24 bits, stencil in the low 8. Only the parts asked for change.
void FillDepthStencil(CImage& image, const RECT& area, bool depth, float z, bool stencil, std::uint8_t stencilValue);
}
