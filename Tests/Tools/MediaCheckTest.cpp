// The media tool's video snapshots: Y'CbCr texture pixels turned into RGB and written as BMP.
#include "MediaCheck/VideoSnapshot.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Y goes to bits 16 to 23, Cb to bits 8 to 15 and Cr to the low byte, and the top byte stays zero:
// Pixel(81, 90, 240) is 0x515AF0.
std::uint32_t Pixel(std::uint8_t y, std::uint8_t cb, std::uint8_t cr)
{
    return (std::uint32_t{y} << 16) | (std::uint32_t{cb} << 8) | cr;
}

// The green case expects a blue of 1 because 1.164 * 129 - 2.018 * 74 is 0.82. With 255 in all
// three bytes, green stays in range at 125.3 while red and blue pass 255.
TEST(MediaCheckSnapshot, TurnsStudioRangeYCbCrIntoRgbByTheBt601Matrix)
{
    struct Case
    {
        std::uint32_t pixel;
        MediaCheck::Rgb rgb;
    };
    // Worked out from R = 1.164 (Y - 16) + 1.596 (Cr - 128), G = 1.164 (Y - 16) - 0.391 (Cb - 128)
    // - 0.813 (Cr - 128), B = 1.164 (Y - 16) + 2.018 (Cb - 128).
    const Case cases[] = {
        {Pixel(16, 128, 128), {0, 0, 0}},
        {Pixel(235, 128, 128), {255, 255, 255}},
        {Pixel(126, 128, 128), {128, 128, 128}},
        {Pixel(81, 90, 240), {255, 0, 0}},
        {Pixel(145, 54, 34), {0, 255, 1}},
        {Pixel(41, 240, 110), {0, 0, 255}},
        {Pixel(0, 128, 128), {0, 0, 0}},        // below black: clamped
        {Pixel(255, 255, 255), {255, 125, 255}},  // red and blue beyond 255: clamped
        {0xFF000000u | Pixel(16, 128, 128), {0, 0, 0}},  // the unused top byte is ignored
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pixel);
        const MediaCheck::Rgb rgb = MediaCheck::VideoPixelToRgb(c.pixel);
        EXPECT_EQ(rgb.r, c.rgb.r);
        EXPECT_EQ(rgb.g, c.rgb.g);
        EXPECT_EQ(rgb.b, c.rgb.b);
    }
}

// SDL reads the file back, so row and channel order are judged by a reader other than the writer.
// Four different colours make a flipped row, a mirrored column or swapped channels show.
TEST(MediaCheckSnapshot, WritesABmpWithTheTopRowFirstAndRefusesAWrongSize)
{
    TestSupport::TempFolder folder;
    const std::string path = folder / "snapshot.bmp";
    // Red, green / blue, white.
    const std::vector<std::uint32_t> pixels = {Pixel(81, 90, 240), Pixel(145, 54, 34), Pixel(41, 240, 110),
                                               Pixel(235, 128, 128)};
    ASSERT_TRUE(MediaCheck::WriteVideoSnapshot(path, 2, 2, pixels));
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> image(SDL_LoadBMP(path.c_str()), &SDL_FreeSurface);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->w, 2);
    ASSERT_EQ(image->h, 2);
    EXPECT_EQ(TestSupport::PixelAt(image.get(), 0, 0), (TestSupport::Rgb{255, 0, 0}));
    EXPECT_EQ(TestSupport::PixelAt(image.get(), 1, 0), (TestSupport::Rgb{0, 255, 1}));
    EXPECT_EQ(TestSupport::PixelAt(image.get(), 0, 1), (TestSupport::Rgb{0, 0, 255}));
    EXPECT_EQ(TestSupport::PixelAt(image.get(), 1, 1), (TestSupport::Rgb{255, 255, 255}));

    // Whatever the two refused calls write to stderr is captured and dropped.
    testing::internal::CaptureStderr();
    // Two by three needs six pixels, and the list holds four.
    EXPECT_FALSE(MediaCheck::WriteVideoSnapshot(folder / "short.bmp", 2, 3, pixels));
    // Nothing creates the folder "missing", so the file cannot be opened.
    EXPECT_FALSE(MediaCheck::WriteVideoSnapshot(folder / "missing/none.bmp", 2, 2, pixels));
    testing::internal::GetCapturedStderr();
}
}
