/*
 * Moves pictures between files, raw texels and the RGBA Image that the comparisons work on. The
 * functions that return an Image fill a local one and hand it back empty when they refuse their
 * input, so callers test Empty(). Width, height and buffer are set together, because At() computes
 * its offsets from the width alone and checks nothing.
 */
#include "Support/Image.h"

#include <cstring>
#include <stb_image.h>
#include <stb_image_write.h>

namespace TestSupport
{
bool LoadImage(const std::filesystem::path& path, Image& outImage, std::string& outError)
{
    outImage = Image{};
    int width = 0;
    int height = 0;
    int channels = 0;
    // The final 4 makes stb_image deliver four channels whatever the file holds; channels receives
    // the file's own count, so it must not size the copy below.
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr)
    {
        const char* reason = stbi_failure_reason();
        outError = path.string() + ": " + (reason != nullptr ? reason : "cannot be read");
        return false;
    }
    outImage.width = width;
    outImage.height = height;
    outImage.rgba.assign(pixels, pixels + std::size_t(width) * std::size_t(height) * 4);
    stbi_image_free(pixels);
    return true;
}

bool WritePng(const std::filesystem::path& path, const Image& image)
{
    if (image.Empty())
        return false;
    std::error_code error;
    // A failure here is not reported by itself; it shows as the write below returning 0.
    std::filesystem::create_directories(path.parent_path(), error);
    return stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4) != 0;
}

Image ImageFromArgb(const std::vector<std::uint32_t>& texels, int width, int height)
{
    Image image;
    // The signs are tested first because -1 x -1, cast to std::size_t, would wrap to 1 and match a
    // single texel.
    if (width <= 0 || height <= 0 || texels.size() != std::size_t(width) * std::size_t(height))
        return image;
    image.width = width;
    image.height = height;
    image.rgba.resize(texels.size() * 4);
    for (std::size_t i = 0; i < texels.size(); ++i)
    {
        const std::uint32_t argb = texels[i];
        // The casts keep the low eight bits: 0x80FF4020 becomes the bytes FF, 40, 20, 80.
        image.rgba[i * 4 + 0] = std::uint8_t(argb >> 16);
        image.rgba[i * 4 + 1] = std::uint8_t(argb >> 8);
        image.rgba[i * 4 + 2] = std::uint8_t(argb);
        image.rgba[i * 4 + 3] = std::uint8_t(argb >> 24);
    }
    return image;
}

Image Crop(const Image& image, int x, int y, int width, int height)
{
    Image part;
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > image.width || y + height > image.height)
        return part;
    part.width = width;
    part.height = height;
    part.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    // Rows are copied one at a time because they lie image.width pixels apart in the source but
    // only width apart in the part.
    for (int row = 0; row < height; ++row)
        std::memcpy(part.At(0, row), image.At(x, y + row), std::size_t(width) * 4);
    return part;
}
}
