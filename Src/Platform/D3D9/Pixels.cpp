/*
 * Converts texels between their stored formats and float colours, and fills and scales host images
 * with the result. A colour fill encodes one texel and repeats its bytes, while a depth-stencil
 * fill may have to merge bits with those already there. Scaling copies raw bytes for point
 * sampling, and decodes, mixes and encodes again for linear. DecodeTexel and EncodeTexel handle
 * the same formats and must change together. The fills clip their rectangles to the image;
 * StretchImage relies on its caller for that.
 */
#include "Platform/D3D9/Pixels.h"

#include "Platform/D3D9/Formats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace D3D9
{
namespace
{
std::uint8_t ToUnorm8(float value)
{
    // Clamps first, then rounds to nearest with halves away from zero: 0.5 becomes 127.5 and is
    // stored as 128.
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

std::uint16_t ToUnorm16(float value)
{
    return static_cast<std::uint16_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535.0f));
}

std::uint16_t Read16(const std::uint8_t* at)
{
    // Puts the low byte first whatever the host order, and needs no alignment: bytes 0x34, 0x12
    // give 0x1234.
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

void Write16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

float ReadFloat(const std::uint8_t* at)
{
    float value = 0.0f;
    // Copied instead of cast, because a texel address need not be aligned for a float.
    std::memcpy(&value, at, sizeof(value));
    return value;
}

void WriteFloat(std::uint8_t* at, float value)
{
    std::memcpy(at, &value, sizeof(value));
}

// Clips a rectangle to an image.
RECT Clip(const RECT& area, const CImage& image)
{
    // No overlap leaves right at or below left, or bottom at or below top. FillArea tests for
    // this, and plain loops over the range run zero times.
    return RECT{std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0),
        std::min<LONG>(area.right, static_cast<LONG>(image.width)),
        std::min<LONG>(area.bottom, static_cast<LONG>(image.height))};
}
}

Rgba FromD3DColor(D3DCOLOR colour)
{
    // Alpha is the top byte and blue the lowest: 0xFF800000 gives red 128/255, about 0.502, no
    // green or blue, and alpha 1.
    return Rgba{((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
        ((colour >> 24) & 0xFF) / 255.0f};
}

// Rounds to the nearest half and sends ties to the even one. Results too large become infinity and
// those too small a zero, both with the sign kept.
std::uint16_t FloatToHalf(float value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t exponent = (bits >> 23) & 0xFF;
    std::uint32_t mantissa = bits & 0x7FFFFFu;
    // Infinity stays infinity. A NaN becomes one fixed quiet NaN with its sign, since its payload
    // may not fit.
    if (exponent == 0xFF)
        return static_cast<std::uint16_t>(sign | 0x7C00u | (mantissa != 0 ? 0x200u : 0u));
    // Changes the exponent bias from 127 to 15: 1.0f has exponent 127, which becomes 15 and gives
    // 0x3C00. From 65536.0f on, the result is 31 or more, which a finite half cannot hold.
    const int halfExponent = static_cast<int>(exponent) - 127 + 15;
    if (halfExponent >= 31)
        return static_cast<std::uint16_t>(sign | 0x7C00u);
    if (halfExponent <= 0)
    {
        // The smallest half is 2^-24. Values below 2^-25 are less than half of it, so they round
        // to zero.
        if (halfExponent < -10)
            return static_cast<std::uint16_t>(sign);
        // Subnormal halves have no implied leading one, so it is made explicit before the shift.
        // For 2^-24 halfExponent is -9 and the shift 23, which leaves 0x0001. Rounding up to 0x400
        // is fine too: that is the smallest normal half.
        mantissa |= 0x800000u;
        const int shift = 14 - halfExponent;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1) != 0))
            ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    std::uint32_t half = (static_cast<std::uint32_t>(halfExponent) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1FFFu;
    // 1 + 2^-11 is a tie on the even 0x3C00 and stays there; 1 + 3 * 2^-11 is a tie on the odd
    // 0x3C01 and goes up to 0x3C02.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1) != 0))
        ++half;  // may carry into the exponent, which is the correct rounding
    return static_cast<std::uint16_t>(sign | half);
}

// Exact for finite values, as each finite half has a float equal to it.
float HalfToFloat(std::uint16_t half)
{
    const std::uint32_t sign = (half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1F;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits = 0;
    if (exponent == 0x1F)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else if (exponent != 0)
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    else if (mantissa == 0)
        bits = sign;
    else
    {
        int shifted = 0;
        // Shifts a subnormal up until its leading one reaches bit 10, lowering the exponent each
        // time. 0x0001 takes 10 shifts and gets exponent 103, which is 2^-24. Zero must be handled
        // before this, or the loop would not end.
        while ((mantissa & 0x400u) == 0)
        {
            mantissa <<= 1;
            ++shifted;
        }
        bits = sign | (static_cast<std::uint32_t>(113 - shifted) << 23) | ((mantissa & 0x3FFu) << 13);
    }
    return std::bit_cast<float>(bits);
}

bool DecodeTexel(D3DFORMAT format, const std::uint8_t* t, Rgba* outColour)
{
    Rgba& c = *outColour;
    // Channels the format does not store keep these values, so an R32F texel reads as (r, 1, 1,
    // 1). An unknown format returns false with them set.
    c = Rgba{0.0f, 1.0f, 1.0f, 1.0f};
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        // In memory the bytes run blue, green, red, alpha. The X byte is ignored and read as
        // opaque.
        c = Rgba{t[2] / 255.0f, t[1] / 255.0f, t[0] / 255.0f, format == D3DFMT_X8R8G8B8 ? 1.0f : t[3] / 255.0f};
        return true;
    case D3DFMT_A8B8G8R8: c = Rgba{t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f}; return true;
    case D3DFMT_G16R16:
        c.r = Read16(t) / 65535.0f;
        c.g = Read16(t + 2) / 65535.0f;
        return true;
    case D3DFMT_A16B16G16R16:
        c = Rgba{Read16(t) / 65535.0f, Read16(t + 2) / 65535.0f, Read16(t + 4) / 65535.0f, Read16(t + 6) / 65535.0f};
        return true;
    case D3DFMT_L16:
    {
        const float luminance = Read16(t) / 65535.0f;
        c = Rgba{luminance, luminance, luminance, 1.0f};
        return true;
    }
    case D3DFMT_R16F: c.r = HalfToFloat(Read16(t)); return true;
    case D3DFMT_G16R16F:
        c.r = HalfToFloat(Read16(t));
        c.g = HalfToFloat(Read16(t + 2));
        return true;
    case D3DFMT_A16B16G16R16F:
        c = Rgba{HalfToFloat(Read16(t)), HalfToFloat(Read16(t + 2)), HalfToFloat(Read16(t + 4)),
            HalfToFloat(Read16(t + 6))};
        return true;
    case D3DFMT_R32F: c.r = ReadFloat(t); return true;
    case D3DFMT_G32R32F:
        c.r = ReadFloat(t);
        c.g = ReadFloat(t + 4);
        return true;
    case D3DFMT_A32B32G32R32F: c = Rgba{ReadFloat(t), ReadFloat(t + 4), ReadFloat(t + 8), ReadFloat(t + 12)}; return true;
    default: return false;
    }
}

// Returns false and leaves the bytes alone for an unknown format. Integer formats clamp to 0 to 1,
// float formats do not; up to 16 bytes are written.
bool EncodeTexel(D3DFORMAT format, const Rgba& c, std::uint8_t* t)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        t[0] = ToUnorm8(c.b);
        t[1] = ToUnorm8(c.g);
        t[2] = ToUnorm8(c.r);
        t[3] = format == D3DFMT_X8R8G8B8 ? 0xFF : ToUnorm8(c.a);
        return true;
    case D3DFMT_A8B8G8R8:
        t[0] = ToUnorm8(c.r);
        t[1] = ToUnorm8(c.g);
        t[2] = ToUnorm8(c.b);
        t[3] = ToUnorm8(c.a);
        return true;
    case D3DFMT_G16R16:
        Write16(t, ToUnorm16(c.r));
        Write16(t + 2, ToUnorm16(c.g));
        return true;
    case D3DFMT_A16B16G16R16:
        Write16(t, ToUnorm16(c.r));
        Write16(t + 2, ToUnorm16(c.g));
        Write16(t + 4, ToUnorm16(c.b));
        Write16(t + 6, ToUnorm16(c.a));
        return true;
    // Stores red alone, which suits decoded L16 texels because their three colour channels are
    // equal.
    case D3DFMT_L16: Write16(t, ToUnorm16(c.r)); return true;
    case D3DFMT_R16F: Write16(t, FloatToHalf(c.r)); return true;
    case D3DFMT_G16R16F:
        Write16(t, FloatToHalf(c.r));
        Write16(t + 2, FloatToHalf(c.g));
        return true;
    case D3DFMT_A16B16G16R16F:
        Write16(t, FloatToHalf(c.r));
        Write16(t + 2, FloatToHalf(c.g));
        Write16(t + 4, FloatToHalf(c.b));
        Write16(t + 6, FloatToHalf(c.a));
        return true;
    case D3DFMT_R32F: WriteFloat(t, c.r); return true;
    case D3DFMT_G32R32F:
        WriteFloat(t, c.r);
        WriteFloat(t + 4, c.g);
        return true;
    case D3DFMT_A32B32G32R32F:
        WriteFloat(t, c.r);
        WriteFloat(t + 4, c.g);
        WriteFloat(t + 8, c.b);
        WriteFloat(t + 12, c.a);
        return true;
    default: return false;
    }
}

void StretchImage(const CImage& source, const RECT& sourceRect, CImage& dest, const RECT& destRect, bool linear)
{
    // The source's format sets the texel size and encoding for both images, so it must be a known
    // one and the destination must share it. Both rectangles must lie inside their images.
    const FormatInfo* info = FindFormat(source.format);
    const std::size_t bytes = info->elementBytes;
    const LONG sourceWidth = sourceRect.right - sourceRect.left;
    const LONG sourceHeight = sourceRect.bottom - sourceRect.top;
    const LONG destWidth = destRect.right - destRect.left;
    const LONG destHeight = destRect.bottom - destRect.top;
    const double scaleX = double(sourceWidth) / destWidth;
    const double scaleY = double(sourceHeight) / destHeight;
    auto texel = [&](LONG x, LONG y) {
        return source.bytes.data() + std::size_t(y) * source.rowPitch + std::size_t(x) * bytes;
    };
    for (LONG y = 0; y < destHeight; ++y)
    {
        std::uint8_t* row = dest.bytes.data() + std::size_t(destRect.top + y) * dest.rowPitch;
        for (LONG x = 0; x < destWidth; ++x)
        {
            std::uint8_t* out = row + std::size_t(destRect.left + x) * bytes;
            // Samples at the centres of destination pixels. Stretching 2 texels to 4 gives u of
            // 0.25, 0.75, 1.25 and 1.75, so point sampling picks 0, 0, 1, 1.
            const double u = (x + 0.5) * scaleX;
            const double v = (y + 0.5) * scaleY;
            if (!linear)
            {
                // The limit keeps a rounded-up position from stepping past the last texel of the
                // source rectangle.
                const LONG sx = sourceRect.left + std::min<LONG>(static_cast<LONG>(u), sourceWidth - 1);
                const LONG sy = sourceRect.top + std::min<LONG>(static_cast<LONG>(v), sourceHeight - 1);
                std::memcpy(out, texel(sx, sy), bytes);
                continue;
            }
            // Texel centres lie at half positions, hence the 0.5. In the 2 to 4 case fx becomes 0,
            // 0.25, 0.75 and 1. Clamping repeats the edge texel, so nothing outside the source
            // rectangle is mixed in.
            const double fx = std::clamp(u - 0.5, 0.0, double(sourceWidth - 1));
            const double fy = std::clamp(v - 0.5, 0.0, double(sourceHeight - 1));
            const LONG x0 = static_cast<LONG>(fx);
            const LONG y0 = static_cast<LONG>(fy);
            const LONG x1 = std::min<LONG>(x0 + 1, sourceWidth - 1);
            const LONG y1 = std::min<LONG>(y0 + 1, sourceHeight - 1);
            const float wx = static_cast<float>(fx - x0);
            const float wy = static_cast<float>(fy - y0);
            Rgba c00, c10, c01, c11;
            DecodeTexel(source.format, texel(sourceRect.left + x0, sourceRect.top + y0), &c00);
            DecodeTexel(source.format, texel(sourceRect.left + x1, sourceRect.top + y0), &c10);
            DecodeTexel(source.format, texel(sourceRect.left + x0, sourceRect.top + y1), &c01);
            DecodeTexel(source.format, texel(sourceRect.left + x1, sourceRect.top + y1), &c11);
            // Mixes along x in the upper and the lower row, then between the two rows along y.
            auto mix = [&](float a, float b, float c, float d) {
                return (a * (1 - wx) + b * wx) * (1 - wy) + (c * (1 - wx) + d * wx) * wy;
            };
            const Rgba result{mix(c00.r, c10.r, c01.r, c11.r), mix(c00.g, c10.g, c01.g, c11.g),
                mix(c00.b, c10.b, c01.b, c11.b), mix(c00.a, c10.a, c01.a, c11.a)};
            EncodeTexel(source.format, result, out);
        }
    }
}

namespace
{
// Repeats the pattern at the start of the row segment over its whole length by doubling copies: a clear runs every
// frame over whole targets, and one call per texel made it most of a drawn headless run's time.
void RepeatPattern(std::uint8_t* segment, std::size_t patternBytes, std::size_t totalBytes)
{
    // The filled part doubles each turn, and the last copy is cut to what is left: 4 bytes out of
    // 28 grow to 8, 16, then 28. A copy is never longer than the filled part, so source and target
    // do not overlap. The pattern must not be empty, or nothing would advance.
    std::size_t filled = patternBytes;
    while (filled < totalBytes)
    {
        const std::size_t count = std::min(filled, totalBytes - filled);
        std::memcpy(segment + filled, segment, count);
        filled += count;
    }
}

// Fills the clipped area with one texel value: the first row by doubling, the others copied from it.
void FillArea(CImage& image, const RECT& clipped, const std::uint8_t* texel, std::size_t texelBytes)
{
    // Must come before the sizes below: an inverted rectangle has a negative width, which would
    // turn into a huge unsigned count.
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top)
        return;
    const std::size_t offset = std::size_t(clipped.left) * texelBytes;
    const std::size_t rowBytes = std::size_t(clipped.right - clipped.left) * texelBytes;
    std::uint8_t* first = image.bytes.data() + std::size_t(clipped.top) * image.rowPitch + offset;
    std::memcpy(first, texel, texelBytes);
    RepeatPattern(first, texelBytes, rowBytes);
    // Rows are placed by the pitch but only the segment is copied, so texels left and right of the
    // area and padding stay as they were.
    for (LONG y = clipped.top + 1; y < clipped.bottom; ++y)
        std::memcpy(image.bytes.data() + std::size_t(y) * image.rowPitch + offset, first, rowBytes);
}
}

void FillImage(CImage& image, const RECT& area, D3DCOLOR colour)
{
    const FormatInfo* info = FindFormat(image.format);
    // Sixteen bytes hold the widest texel EncodeTexel writes, four floats. If the format cannot be
    // encoded, the image is left unchanged.
    std::uint8_t texel[16] = {};
    if (info == nullptr || !EncodeTexel(image.format, FromD3DColor(colour), texel))
        return;
    FillArea(image, Clip(area, image), texel, info->elementBytes);
}

void FillDepthStencil(CImage& image, const RECT& area, bool depth, float z, bool stencil, std::uint8_t stencilValue)
{
    // Depth takes the upper 24 bits of the texel and stencil the low 8. A z of 1 gives 0xFFFFFF00
    // and 0.5 gives 0x80000000.
    const std::uint32_t depthBits = static_cast<std::uint32_t>(std::lround(std::clamp(z, 0.0f, 1.0f) * 16777215.0f))
        << 8;
    // The keep mask covers the parts not being cleared. Clearing only depth to 1 keeps 0xFF, so
    // 0x12345605 becomes 0xFFFFFF05 and the stencil 5 survives.
    const std::uint32_t keep = (depth ? 0u : 0xFFFFFF00u) | (stencil ? 0u : 0xFFu);
    const std::uint32_t set = (depth ? depthBits : 0u) | (stencil ? stencilValue : 0u);
    const RECT clipped = Clip(area, image);
    // With both parts cleared no old bit matters, so the fast row fill can be used instead of
    // reading each texel.
    if (keep == 0)
    {
        std::uint8_t texel[4];
        std::memcpy(texel, &set, 4);
        FillArea(image, clipped, texel, 4);
        return;
    }
    for (LONG y = clipped.top; y < clipped.bottom; ++y)
    {
        std::uint8_t* row = image.bytes.data() + std::size_t(y) * image.rowPitch;
        for (LONG x = clipped.left; x < clipped.right; ++x)
        {
            std::uint32_t value = 0;
            std::memcpy(&value, row + std::size_t(x) * 4, 4);
            value = (value & keep) | set;
            std::memcpy(row + std::size_t(x) * 4, &value, 4);
        }
    }
}
}
