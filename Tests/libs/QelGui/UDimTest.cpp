/*
 * Checks the arithmetic of positions and sizes made of a scale of the parent plus an offset in
 * pixels, and the rounding used when they become pixels. The conversions take the reciprocal of
 * the screen size.
 */
#include "QelGui/Core/UDim.h"

#include <gtest/gtest.h>

namespace
{
using QelGui::RoundPixel;
using QelGui::UDim2;

// A tie goes to the lower number, also below zero: 2.5 gives 2 and -2.5 gives -3.
TEST(QelGuiUDim, RoundPixelBreaksTiesDownward)
{
    const struct
    {
        float in;
        float out;
    } cases[] = {{2.5f, 2.0f}, {2.6f, 3.0f}, {-2.5f, -3.0f}, {-2.4f, -2.0f}, {3.0f, 3.0f}, {-0.5f, -1.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundPixel(c.in), c.out) << c.in;
}

TEST(QelGuiUDim, UnifiedToPixelsRoundsTheScalePartAndKeepsFractionalOffsets)
{
    const QelGui::Vector2 screen{1.0f / 1280.0f, 1.0f / 720.0f};
    // 0.5 * 1280 + 10 = 650 and 0.25 * 720 - 4 = 176.
    EXPECT_EQ(QelGui::UnifiedToPixels({0.5f, 10.0f, 0.25f, -4.0f}, screen), (QelGui::Vector2{650.0f, 176.0f}));
    EXPECT_EQ(QelGui::UDimToPixels({0.5f, 0.0f}, 1.0f / 5.0f), 2.0f);  // half a pixel rounds down
    // Only the scale part is rounded, so an offset of 1.25 stays 1.25.
    EXPECT_EQ(QelGui::UDimToPixels({0.0f, 1.25f}, 1.0f / 5.0f), 1.25f);
}

TEST(QelGuiUDim, URectKeepsItsSizeWhenMovedAndConvertsEachEdge)
{
    QelGui::URect rect{{0.1f, 5.0f, 0.2f, 0.0f}, {0.5f, 15.0f, 0.6f, 0.0f}};
    const UDim2 size = rect.GetSize();
    EXPECT_FLOAT_EQ(size.xScale, 0.4f);
    EXPECT_FLOAT_EQ(size.xOffset, 10.0f);
    EXPECT_FLOAT_EQ(size.yScale, 0.4f);
    EXPECT_FLOAT_EQ(size.yOffset, 0.0f);
    // Moving shifts both corners, so with the minimum at zero the maximum equals the size.
    rect.SetPosition(QelGui::ZERO_UDIM2);
    EXPECT_EQ(rect.min, QelGui::ZERO_UDIM2);
    EXPECT_EQ(rect.max, size);
    rect.SetSize({0.5f, 0.0f, 0.5f, 20.0f});
    const Math::ScreenRect pixels = rect.ToPixels({1.0f / 100.0f, 1.0f / 200.0f});
    // Order is top, bottom, left, right: 0.5 * 200 + 20 = 120 down and 0.5 * 100 = 50 across.
    EXPECT_EQ(pixels, (Math::ScreenRect{0.0f, 120.0f, 0.0f, 50.0f}));
}

TEST(QelGuiUDim, ComparisonIsExactAndTreatsSignedZerosAsEqual)
{
    // Fields compare as floats; a comparison of bytes would tell -0 from 0.
    EXPECT_EQ((UDim2{-0.0f, 0.0f, 0.0f, -0.0f}), QelGui::ZERO_UDIM2);
    EXPECT_NE((UDim2{0.0f, 0.0f, 1e-7f, 0.0f}), QelGui::ZERO_UDIM2);
    EXPECT_EQ((UDim2{1, 2, 3, 4} + UDim2{1, 1, 1, 1}) * 2.0f, (UDim2{4, 6, 8, 10}));
    EXPECT_EQ((QelGui::UDim{3, 4} - QelGui::UDim{1, 1}) * 0.5f, (QelGui::UDim{1, 1.5f}));
}
}
