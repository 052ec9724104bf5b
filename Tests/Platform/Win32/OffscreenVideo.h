#pragma once  // Tests/Platform/Win32/OffscreenVideo.h
#include <SDL.h>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport
{
// Sets (or, with a null value, removes) an environment variable and puts the old state back at the end.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

// Windows through SDL's offscreen driver: real SDL windows and surfaces with no display at all, even where the
// test run asks for headless (the variables are put back afterwards).
class OffscreenVideo
{
public:
    OffscreenVideo() : m_driver("SDL_VIDEODRIVER", "offscreen"), m_headless("VARNHOLD_HEADLESS", nullptr) {}

private:
    ScopedEnvironment m_driver;
    ScopedEnvironment m_headless;
};

struct Rgb
{
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Writes a 24-bit BMP of width x height pixels, row by row from the top. False when SDL cannot write it.
bool WriteBmp(const std::string& path, int width, int height, const std::vector<Rgb>& pixels);

// The colour of a pixel of a surface of any format.
Rgb PixelAt(SDL_Surface* surface, int x, int y);
}
