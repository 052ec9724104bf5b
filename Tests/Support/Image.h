#pragma once  // Tests/Support/Image.h
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TestSupport
{
// Eight-bit RGBA pixels, row by row from the top.
struct Image
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    bool Empty() const { return rgba.empty(); }
    std::uint8_t* At(int x, int y) { return rgba.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4; }
    const std::uint8_t* At(int x, int y) const
    {
        return rgba.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    }
};

// A PNG, BMP or JPEG file as RGBA; false with stb_image's reason in outError (and an empty image) otherwise.
bool LoadImage(const std::filesystem::path& path, Image& outImage, std::string& outError);
// False when the image is empty or the file cannot be written (the folder is made when missing).
bool WritePng(const std::filesystem::path& path, const Image& image);

// A device read-back (A8R8G8B8 texels, row by row) as an image; empty when the count is not width x height.
Image ImageFromArgb(const std::vector<std::uint32_t>& texels, int width, int height);

// The part of the image from (x, y) of width x height; empty when it does not lie wholly inside.
Image Crop(const Image& image, int x, int y, int width, int height);
}
