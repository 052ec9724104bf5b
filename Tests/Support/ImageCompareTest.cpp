// The image comparison the drawing tests use, on a frame the gl backend drew (the draw test's golden).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <stb_image_write.h>

#include "Support/ImageCompare.h"
#include "Support/TempFolder.h"
#include "Support/TestPaths.h"

namespace
{
using TestSupport::Image;
using TestSupport::ImageTolerance;

Image DrawnFrame()
{
    Image frame;
    std::string error;
    const std::filesystem::path golden = std::filesystem::path(TestSupport::FromTestBinary(VARNHOLD_SOURCE_DIR)) /
                                         "Tests" / "Goldens" / "RendererDrawGl" / "GuiQuad.png";
    EXPECT_TRUE(TestSupport::LoadImage(golden, frame, error)) << error;
    return frame;
}

class ImageCompare : public testing::Test
{
protected:
    void SetUp() override
    {
        m_frame = DrawnFrame();
        ASSERT_FALSE(m_frame.Empty());
        ASSERT_GE(m_frame.width, 140);
        ASSERT_GE(m_frame.height, 100);
    }

    Image m_frame;
    TestSupport::TempFolder m_folder;
};
}

// One 40 x 40 square changed is 1,600 differing pixels: beyond a 1% share, within a 3% one. The failure writes the
// actual image and a difference picture that marks exactly that square, and names both files.
TEST_F(ImageCompare, ASquareOf40By40ChangedFailsAndThePicturesShowIt)
{
    Image changed = m_frame;
    for (int y = 60; y < 100; ++y)
        for (int x = 100; x < 140; ++x)
            for (int c = 0; c < 3; ++c)
                changed.At(x, y)[c] = std::uint8_t(255 - changed.At(x, y)[c]);
    const std::string stem = m_folder / "frame";
    const testing::AssertionResult result =
        TestSupport::ImagesMatch(changed, m_frame, {.channelThreshold = 8, .differingShare = 0.01}, stem);
    ASSERT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("1600 of " + std::to_string(m_frame.width * m_frame.height)), std::string::npos) << message;
    EXPECT_NE(message.find(stem + ".actual.png"), std::string::npos) << message;
    EXPECT_NE(message.find(stem + ".difference.png"), std::string::npos) << message;

    Image actual;
    Image difference;
    std::string error;
    ASSERT_TRUE(TestSupport::LoadImage(stem + ".actual.png", actual, error)) << error;
    ASSERT_TRUE(TestSupport::LoadImage(stem + ".difference.png", difference, error)) << error;
    EXPECT_EQ(actual.rgba, changed.rgba);
    std::size_t marked = 0;
    std::size_t markedOutside = 0;
    for (int y = 0; y < difference.height; ++y)
    {
        for (int x = 0; x < difference.width; ++x)
        {
            const std::uint8_t* pixel = difference.At(x, y);
            const bool red = pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0;
            marked += red ? 1 : 0;
            markedOutside += red && (x < 100 || x >= 140 || y < 60 || y >= 100) ? 1 : 0;
        }
    }
    EXPECT_EQ(marked, 1600u);
    EXPECT_EQ(markedOutside, 0u);

    EXPECT_TRUE(TestSupport::ImagesMatch(changed, m_frame, {.channelThreshold = 8, .differingShare = 0.03},
                                         m_folder / "wide"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "wide.actual.png"));  // nothing written on success
}

// A capture of one colour against a picture of more fails as a frame never drawn, naming its colour, not as a
// mismatch; against a picture of that one colour it matches, and one pixel off the colour makes it a drawn frame.
TEST_F(ImageCompare, ACaptureOfOneColourFailsAsAFrameNotDrawn)
{
    Image black = m_frame;
    for (std::size_t i = 0; i < black.rgba.size(); ++i)
        black.rgba[i] = i % 4 == 3 ? 255 : 0;
    const testing::AssertionResult result =
        TestSupport::ImagesMatch(black, m_frame, {.channelThreshold = 8, .differingShare = 0.01}, m_folder / "black");
    ASSERT_FALSE(result);
    EXPECT_EQ(std::string(result.message()).rfind("the frame was not drawn: every pixel is 0, 0, 0; actual: ", 0), 0u)
        << result.message();
    EXPECT_TRUE(std::filesystem::exists(m_folder / "black.actual.png"));
    EXPECT_TRUE(TestSupport::ImagesMatch(black, black, {.channelThreshold = 0, .differingShare = 0.0},
                                         m_folder / "blackAgainstBlack"));
    Image dot = black;
    dot.At(3, 3)[1] = 200;
    const testing::AssertionResult drawn =
        TestSupport::ImagesMatch(dot, m_frame, {.channelThreshold = 8, .differingShare = 0.01}, m_folder / "dot");
    ASSERT_FALSE(drawn);
    EXPECT_EQ(std::string(drawn.message()).find("not drawn"), std::string::npos) << drawn.message();
}

// Noise of up to 8 on every channel of every pixel passes a threshold of 8 with no share allowed, and fails 7.
TEST_F(ImageCompare, NoiseUnderTheThresholdPassesAndAtItFails)
{
    Image noisy = m_frame;
    std::mt19937 generator(20261215);
    std::uniform_int_distribution<int> noise(-8, 8);
    for (std::uint8_t& channel : noisy.rgba)
        channel = std::uint8_t(std::clamp(int(channel) + noise(generator), 0, 255));
    EXPECT_TRUE(TestSupport::ImagesMatch(noisy, m_frame, {.channelThreshold = 8, .differingShare = 0.0},
                                         m_folder / "noise8"));
    EXPECT_FALSE(TestSupport::ImagesMatch(noisy, m_frame, {.channelThreshold = 7, .differingShare = 0.0},
                                          m_folder / "noise7"));
}

// PNG, BMP and JPEG files read back as the frame they were written from (JPEG within its loss); images of another
// size never match, and a file that is no image is refused with its path.
TEST_F(ImageCompare, ReadsPngBmpAndJpegAndRefusesOtherSizesAndDamagedFiles)
{
    struct Case
    {
        const char* file;
        std::function<int(const char*, const Image&)> write;
        ImageTolerance tolerance;
    };
    const Case cases[] = {
        {"frame.png",
            [](const char* path, const Image& image) {
                return stbi_write_png(path, image.width, image.height, 4, image.rgba.data(), image.width * 4);
            },
            {.channelThreshold = 0, .differingShare = 0.0}},
        {"frame.bmp",
            [](const char* path, const Image& image) {
                return stbi_write_bmp(path, image.width, image.height, 4, image.rgba.data());
            },
            {.channelThreshold = 0, .differingShare = 0.0}},
        {"frame.jpg",
            [](const char* path, const Image& image) {
                return stbi_write_jpg(path, image.width, image.height, 4, image.rgba.data(), 95);
            },
            {.channelThreshold = 48, .differingShare = 0.02}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string path = m_folder / c.file;
        ASSERT_NE(c.write(path.c_str(), m_frame), 0);
        Image read;
        std::string error;
        ASSERT_TRUE(TestSupport::LoadImage(path, read, error)) << error;
        EXPECT_TRUE(TestSupport::ImagesMatch(read, m_frame, c.tolerance, m_folder / (std::string(c.file) + ".out")));
    }

    const Image part = TestSupport::Crop(m_frame, 0, 0, m_frame.width, m_frame.height - 1);
    const testing::AssertionResult smaller =
        TestSupport::ImagesMatch(part, m_frame, {.channelThreshold = 255, .differingShare = 1.0}, m_folder / "part");
    EXPECT_FALSE(smaller);
    EXPECT_NE(std::string(smaller.message()).find("size"), std::string::npos) << smaller.message();

    const std::string damaged = m_folder / "damaged.png";
    std::string bytes;
    ASSERT_TRUE(std::filesystem::exists(m_folder / "frame.png"));
    bytes = TestSupport::TempFolder::ReadFile(m_folder / "frame.png").substr(0, 100);
    TestSupport::TempFolder::WriteFile(damaged, bytes);
    Image read;
    std::string error;
    EXPECT_FALSE(TestSupport::LoadImage(damaged, read, error));
    EXPECT_TRUE(read.Empty());
    EXPECT_NE(error.find(damaged), std::string::npos) << error;
}
