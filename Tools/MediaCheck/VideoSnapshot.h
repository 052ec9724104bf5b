#pragma once  // Tools/MediaCheck/VideoSnapshot.h
#include <cstdint>
#include <span>
#include <string>

namespace MediaCheck
{
struct Rgb
{
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// A video texture pixel (Y' in byte 2, Cb in byte 1, Cr in byte 0, studio range) turned into RGB by the BT.601
// matrix, as the game's video shader does it; values outside 0..255 are clamped.
Rgb VideoPixelToRgb(std::uint32_t pixel);

// Writes width x height video texture pixels (rows from the top) as a 24-bit BMP in RGB. False (one line on the
// standard error) when the size does not match or the file cannot be written.
bool WriteVideoSnapshot(const std::string& path, std::uint32_t width, std::uint32_t height,
                        std::span<const std::uint32_t> pixels);
}
