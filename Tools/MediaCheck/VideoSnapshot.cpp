/*
 * Converts video texture pixels to RGB in integer arithmetic and saves a whole picture as a BMP
 * through an SDL surface. WriteVideoSnapshot checks the size, fills the surface row by row through
 * VideoPixelToRgb, then has SDL write it. Nothing is kept between calls.
 */
#include "MediaCheck/VideoSnapshot.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace MediaCheck
{
namespace
{
std::uint8_t Clamp8(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}
}

// The integer BT.601 matrix for studio-range input (Y' 16..235, Cb and Cr 16..240 around 128), scaled by 256:
// 298 = 255 / 219, 409 and 516 the red and blue chroma weights, 100 and 208 green's.
Rgb VideoPixelToRgb(std::uint32_t pixel)
{
    const int y = static_cast<int>((pixel >> 16) & 0xFF) - 16;
    const int cb = static_cast<int>((pixel >> 8) & 0xFF) - 128;
    const int cr = static_cast<int>(pixel & 0xFF) - 128;
    // The added 128 rounds the shift by 8 to nearest. With neutral chroma, Y' 235 gives 65390 >> 8
    // = 255, while Y' 255 gives 278, which needs the clamp.
    return {Clamp8((298 * y + 409 * cr + 128) >> 8), Clamp8((298 * y - 100 * cb - 208 * cr + 128) >> 8),
            Clamp8((298 * y + 516 * cb + 128) >> 8)};
}

bool WriteVideoSnapshot(const std::string& path, std::uint32_t width, std::uint32_t height,
                        std::span<const std::uint32_t> pixels)
{
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> surface(
        SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(width), static_cast<int>(height), 24,
                                       SDL_PIXELFORMAT_RGB24),
        &SDL_FreeSurface);
    // The product is taken in size_t, so large sizes do not wrap at 32 bits.
    if (!surface || width == 0 || pixels.size() != static_cast<std::size_t>(width) * height)
    {
        std::fprintf(stderr, "%s: no snapshot of %zu pixels as %u x %u (%s)\n", path.c_str(), pixels.size(), width,
                     height, SDL_GetError());
        return false;
    }
    for (std::uint32_t y = 0; y < height; ++y)
    {
        // Rows are found by pitch, not width * 3, because SDL may pad them: 5 pixels take 15 bytes
        // of a 16-byte row.
        auto* row = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
        for (std::uint32_t x = 0; x < width; ++x)
        {
            const Rgb colour = VideoPixelToRgb(pixels[static_cast<std::size_t>(y) * width + x]);
            row[x * 3 + 0] = colour.r;
            row[x * 3 + 1] = colour.g;
            row[x * 3 + 2] = colour.b;
        }
    }
    if (SDL_SaveBMP(surface.get(), path.c_str()) != 0)
    {
        std::fprintf(stderr, "%s: cannot be written: %s\n", path.c_str(), SDL_GetError());
        return false;
    }
    return true;
}
}
