/*
 * Checks overlap, intersection, point containment, moving and comparison of screen rectangles,
 * mostly against one fixed rectangle. Top and left edges belong to a rectangle but bottom and
 * right ones do not, so two rectangles that merely share an edge do not overlap. Top is the
 * smaller y value.
 */
#include "Common/Math/ScreenRect.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Fields in the order top, bottom, left, right.
const Math::ScreenRect BASE{10.0f, 20.0f, 100.0f, 200.0f};

// Where overlaps is false, intersection is left as {}, all zeros.
struct OverlapCase
{
    const char* name;
    Math::ScreenRect other;
    bool overlaps;
    Math::ScreenRect intersection;
};

const OverlapCase OVERLAP_CASES[] = {
    {"Inside", {12.0f, 18.0f, 150.0f, 160.0f}, true, {12.0f, 18.0f, 150.0f, 160.0f}},
    {"Covering", {0.0f, 30.0f, 0.0f, 300.0f}, true, {10.0f, 20.0f, 100.0f, 200.0f}},
    {"CornerOverlap", {15.0f, 40.0f, 180.0f, 250.0f}, true, {15.0f, 20.0f, 180.0f, 200.0f}},
    {"TouchingOnTheRightDoesNotOverlap", {10.0f, 20.0f, 200.0f, 300.0f}, false, {}},
    {"TouchingBelowDoesNotOverlap", {20.0f, 30.0f, 100.0f, 200.0f}, false, {}},
    {"OverlapInXOnly", {30.0f, 40.0f, 150.0f, 160.0f}, false, {}},
    {"OverlapInYOnly", {12.0f, 18.0f, 300.0f, 400.0f}, false, {}},
};

class ScreenRectOverlapTest : public testing::TestWithParam<OverlapCase> {};

TEST_P(ScreenRectOverlapTest, OverlapIsStrictAndTheIntersectionIsZeroWithoutIt)
{
    const OverlapCase& c = GetParam();
    // Each pair is asked both ways round, since neither result may depend on the order. For
    // CornerOverlap the larger top and left and the smaller bottom and right give 15, 20, 180,
    // 200.
    EXPECT_EQ(BASE.Overlaps(c.other), c.overlaps);
    EXPECT_EQ(c.other.Overlaps(BASE), c.overlaps);
    EXPECT_EQ(BASE.Intersection(c.other), c.intersection);
    EXPECT_EQ(c.other.Intersection(BASE), c.intersection);
}

INSTANTIATE_TEST_SUITE_P(ScreenRect, ScreenRectOverlapTest, testing::ValuesIn(OVERLAP_CASES),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenRect, ContainsTheTopLeftEdgesButNotTheBottomRight)
{
    // Contains takes x before y, whereas the fields begin with top and bottom.
    EXPECT_TRUE(BASE.Contains(100.0f, 10.0f));
    EXPECT_TRUE(BASE.Contains(199.9f, 19.9f));
    EXPECT_FALSE(BASE.Contains(200.0f, 15.0f));
    EXPECT_FALSE(BASE.Contains(150.0f, 20.0f));
    EXPECT_FALSE(BASE.Contains(99.9f, 15.0f));
    EXPECT_FALSE(BASE.Contains(150.0f, 9.9f));
}

TEST(ScreenRect, MoveToPlacesTheTopLeftCornerAndKeepsTheSize)
{
    Math::ScreenRect rect = BASE;
    rect.MoveTo(-5.0f, 7.0f);
    // The height of 10 and width of 100 are kept: bottom is 7 + 10 and right is -5 + 100.
    EXPECT_EQ(rect, (Math::ScreenRect{7.0f, 17.0f, -5.0f, 95.0f}));
}

TEST(ScreenRect, NotEqualWhenAnyValueDiffers)
{
    EXPECT_FALSE(BASE != Math::ScreenRect(BASE));
    for (int field = 0; field < 4; ++field)
    {
        Math::ScreenRect changed = BASE;
        // Changes one field at a time, so a comparison that skipped a field would fail.
        float* values[] = {&changed.top, &changed.bottom, &changed.left, &changed.right};
        *values[field] += 1.0f;
        EXPECT_TRUE(BASE != changed) << field;
    }
}
}
