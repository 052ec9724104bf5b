/*
 * Helpers for the platform tests: a scoped change of one environment variable, a writer that turns
 * a list of colours into a BMP through an SDL surface, and a reader for a single pixel. The
 * destructor puts the variable back, so scopes that overlap on one name must end in reverse order.
 */
#include "Platform/Win32/OffscreenVideo.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace TestSupport
{
ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : m_name(name)
{
    // Copied before the change, because setenv may invalidate the pointer getenv returned. An
    // empty optional means the variable was unset, which is kept apart from set but empty.
    if (const char* previous = std::getenv(name))
        m_previous = previous;
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (m_previous)
        ::setenv(m_name.c_str(), m_previous->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

bool WriteBmp(const std::string& path, int width, int height, const std::vector<Rgb>& pixels)
{
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> surface(
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24), &SDL_FreeSurface);
    if (!surface || pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return false;
    for (int y = 0; y < height; ++y)
    {
        // Rows are addressed through the pitch, since SDL may pad them beyond width * 3 bytes.
        auto* row = static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < width; ++x)
        {
            const Rgb& pixel = pixels[static_cast<std::size_t>(y * width + x)];
            row[x * 3 + 0] = pixel.r;
            row[x * 3 + 1] = pixel.g;
            row[x * 3 + 2] = pixel.b;
        }
    }
    return SDL_SaveBMP(surface.get(), path.c_str()) == 0;
}

Rgb PixelAt(SDL_Surface* surface, int x, int y)
{
    const int bytes = surface->format->BytesPerPixel;
    const auto* at = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch + x * bytes;
    Uint32 value = 0;
    std::memcpy(&value, at, static_cast<std::size_t>(bytes));  // little-endian host: the low bytes hold the pixel
    Rgb colour{};
    SDL_GetRGB(value, surface->format, &colour.r, &colour.g, &colour.b);
    return colour;
}
}
