/*
 * Checks how a decoded 4:2:0 frame becomes packed pixels in a texture. The tests announce a video
 * with OnVideoSize, which asks the texture for that size when none is held yet, then hand planes
 * to OnFrame and read back the image and the texture's counters. The size of the first accepted
 * video stays, so later frames of another size are written into that same image or cut to it.
 */
#include "SoundManager/Video/VideoImageTexture.h"
#include "SoundManager/Video/VideoPicture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// Planes of one 4:2:0 picture whose every sample is its own value (Y rows of width, chroma rows of width / 2).
struct Planes
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> cb;
    std::vector<std::uint8_t> cr;
};

Planes Flat(std::uint32_t width, std::uint32_t height, std::uint8_t y, std::uint8_t cb, std::uint8_t cr)
{
    Planes planes{width, height, std::vector<std::uint8_t>(width * height, y), {}, {}};
    // Rounding up gives an odd last column or row its own chroma sample: a width of 5 needs 3
    // samples per row, not 2.
    planes.cb.assign(((width + 1) / 2) * ((height + 1) / 2), cb);
    planes.cr.assign(planes.cb.size(), cr);
    return planes;
}

void Show(CVideoPicture& picture, const Planes& planes)
{
    const int chromaStride = static_cast<int>((planes.width + 1) / 2);
    picture.OnFrame(planes.width, planes.height, planes.y.data(), static_cast<int>(planes.width), planes.cb.data(),
                    chromaStride, planes.cr.data(), chromaStride);
}

TEST(VideoPicture, GivesEachPixelItsLumaAndTheChromaOfItsTwoByTwoBlock)
{
    CVideoImageTexture texture;
    CVideoPicture picture(texture);
    picture.OnVideoSize(4, 2);
    Planes planes{4, 2, {10, 20, 30, 40, 50, 60, 70, 80}, {100, 110}, {120, 130}};
    Show(picture, planes);

    EXPECT_EQ(texture.GetName(), "OGGVIDEO");
    EXPECT_EQ(texture.GetPostCount(), 1u);
    // A pixel packs Y, Cb and Cr from bit 16 down: luma 10, Cb 100 and Cr 120 give 0x0A6478.
    // Columns 0 and 1 of both rows share the first chroma pair, columns 2 and 3 the second.
    const std::vector<std::uint32_t> expected = {0x0A6478, 0x146478, 0x1E6E82, 0x286E82,
                                                 0x326478, 0x3C6478, 0x466E82, 0x506E82};
    EXPECT_EQ(texture.GetImage(), expected);
}

TEST(VideoPicture, ReadsPlanesStoredBottomUpThroughANegativeStride)
{
    CVideoImageTexture texture;
    CVideoPicture picture(texture);
    picture.OnVideoSize(2, 2);
    // Rows in memory bottom first; the data pointers are at the top rows.
    const std::uint8_t y[] = {3, 4, 1, 2};
    const std::uint8_t cb[] = {9};
    const std::uint8_t cr[] = {7};
    // y + 2 points at {1, 2}, the top row, and a stride of -2 leads back to {3, 4}. The single
    // chroma row serves both luma rows.
    picture.OnFrame(2, 2, y + 2, -2, cb, -1, cr, -1);
    const std::vector<std::uint32_t> expected = {0x010907, 0x020907, 0x030907, 0x040907};
    EXPECT_EQ(texture.GetImage(), expected);
}

TEST(VideoPicture, KeepsTheFirstVideosTextureAndChangesOnlyWhatASmallerPictureCovers)
{
    CVideoImageTexture texture;
    CVideoPicture picture(texture);
    picture.OnVideoSize(128, 96);
    Show(picture, Flat(128, 96, 200, 50, 60));
    picture.OnVideoSize(64, 48);
    Show(picture, Flat(64, 48, 20, 30, 40));

    ASSERT_EQ(texture.GetCreateCount(), 1u);
    ASSERT_EQ(texture.GetWidth(), 128u);
    ASSERT_EQ(texture.GetHeight(), 96u);
    const std::vector<std::uint32_t>& image = texture.GetImage();
    std::uint32_t changed = 0;
    for (std::uint32_t r = 0; r < 96; ++r)
        for (std::uint32_t c = 0; c < 128; ++c)
        {
            const bool inside = r < 48 && c < 64;
            const std::uint32_t want = inside ? 0x141E28u : 0xC8323Cu;
            // Mismatches are counted, so a failure prints one number instead of up to 12,288
            // lines.
            changed += image[r * 128 + c] == want ? 0 : 1;
        }
    EXPECT_EQ(changed, 0u);
}

TEST(VideoPicture, ARefusedTextureIsAskedForAgainAtTheNextVideoAndThenKept)
{
    CVideoImageTexture texture;
    CVideoPicture picture(texture);
    picture.OnVideoSize(9000, 2);
    // The refused 9000-wide request left no texture, so this call asks again. The 8 by 8 call
    // after it does not, which is why the create count stops at 2, the refusal included.
    picture.OnVideoSize(4, 2);
    picture.OnVideoSize(8, 8);
    EXPECT_TRUE(picture.HasTexture());
    EXPECT_EQ(texture.GetCreateCount(), 2u);
    EXPECT_EQ(texture.GetWidth(), 4u);
    Show(picture, Flat(4, 2, 1, 2, 3));
    EXPECT_EQ(texture.GetImage(), std::vector<std::uint32_t>(8, 0x010203));
}

TEST(VideoPicture, CutsALargerPictureToTheTexture)
{
    CVideoImageTexture texture;
    CVideoPicture picture(texture);
    picture.OnVideoSize(4, 2);
    Show(picture, Flat(64, 48, 1, 2, 3));
    EXPECT_EQ(texture.GetImage(), std::vector<std::uint32_t>(8, 0x010203));
}

TEST(VideoPicture, ShowsNothingWithoutATextureOrWithoutPlanes)
{
    CVideoImageTexture texture;
    CVideoPicture picture(texture);
    Show(picture, Flat(4, 2, 1, 2, 3));
    EXPECT_EQ(texture.GetPostCount(), 0u);

    picture.OnVideoSize(9000, 2);  // refused by the texture
    Show(picture, Flat(4, 2, 1, 2, 3));
    EXPECT_FALSE(picture.HasTexture());
    EXPECT_EQ(texture.GetPostCount(), 0u);

    CVideoImageTexture other;
    CVideoPicture made(other);
    made.OnVideoSize(4, 2);
    // A texture exists here, so the null planes alone keep the post count at 0.
    made.OnFrame(4, 2, nullptr, 4, nullptr, 2, nullptr, 2);
    EXPECT_EQ(other.GetPostCount(), 0u);
}
}
