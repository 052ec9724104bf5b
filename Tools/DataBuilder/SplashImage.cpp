/*
 * Paints the splash picture pixel by pixel into an SDL surface and saves it. The shape tests take
 * a point in picture coordinates, y growing downwards, and answer inside or outside. The writer
 * asks them in layers, so a later hit paints over an earlier one: magenta ground, gold shield,
 * then the inner face with its chevron.
 */
#include "SplashImage.h"

#include <SDL.h>
#include <cmath>
#include <cstdio>
#include <memory>

namespace DataBuilder
{
namespace
{
constexpr int WIDTH = 400;
constexpr int HEIGHT = 300;

struct Colour
{
    Uint8 r, g, b;
};

constexpr Colour MAGENTA{255, 0, 255};
constexpr Colour STEEL{58, 66, 82};
constexpr Colour STEEL_LIGHT{96, 108, 128};
constexpr Colour GOLD{201, 160, 72};

// Signed distance-like test of a heater shield: flat top, straight sides, a pointed bottom.
bool InShield(float x, float y, float inset)
{
    // A larger inset gives a smaller shield. An inset of 8 runs from y 38 to 267.2 with half width
    // 122, which leaves the gold rim around the inner face.
    const float top = 30.0f + inset;
    const float bottom = 280.0f - inset * 1.6f;
    const float halfWidth = 130.0f - inset;
    const float cx = WIDTH / 2.0f;
    if (y < top || y > bottom)
        return false;
    const float shoulder = 150.0f;
    if (y <= shoulder)
        return std::fabs(x - cx) <= halfWidth;
    // Below the shoulder the sides curve in to the point.
    const float t = (y - shoulder) / (bottom - shoulder);
    // Halfway down the point, at y 215 with no inset, t is 0.5 and the half width is 130 * 0.866,
    // about 112.6. The fmax keeps rounding from giving the root a negative number.
    return std::fabs(x - cx) <= halfWidth * std::sqrt(std::fmax(0.0f, 1.0f - t * t));
}

// A chevron across the shield's middle.
bool InChevron(float x, float y)
{
    const float cx = WIDTH / 2.0f;
    const float dx = std::fabs(x - cx);
    // The upper edge of the band: y 110 at the middle, 199.6 at the ends.
    const float centreLine = 110.0f + dx * 0.8f;
    return y >= centreLine && y <= centreLine + 34.0f && dx <= 112.0f;
}
}

bool WriteSplashScreen(const std::string& path)
{
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> surface(
        SDL_CreateRGBSurfaceWithFormat(0, WIDTH, HEIGHT, 24, SDL_PIXELFORMAT_BGR24), &SDL_FreeSurface);
    if (!surface)
    {
        std::fprintf(stderr, "DataBuilder: cannot make the splash image: %s\n", SDL_GetError());
        return false;
    }
    for (int y = 0; y < HEIGHT; ++y)
    {
        auto* row = static_cast<Uint8*>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < WIDTH; ++x)
        {
            const float px = x + 0.5f;
            const float py = y + 0.5f;
            Colour colour = MAGENTA;
            if (InShield(px, py, 0.0f))
                colour = GOLD;
            if (InShield(px, py, 8.0f))
                colour = InChevron(px, py) ? GOLD : (py < 110.0f ? STEEL_LIGHT : STEEL);
            row[x * 3 + 0] = colour.b;
            row[x * 3 + 1] = colour.g;
            row[x * 3 + 2] = colour.r;
        }
    }
    if (SDL_SaveBMP(surface.get(), path.c_str()) != 0)
    {
        std::fprintf(stderr, "DataBuilder: cannot write %s: %s\n", path.c_str(), SDL_GetError());
        return false;
    }
    return true;
}
}
