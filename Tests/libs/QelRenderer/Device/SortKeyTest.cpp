// Tests/libs/QelRenderer/Device/SortKeyTest.cpp
#include <gtest/gtest.h>

#include <string>

#include "QelRenderer/Device/SortKey.h"
#include "QelRenderer/Scene/LinkTransform.h"

namespace
{
namespace SortKey = QelRenderer::SortKey;

TEST(SortKey, MixesGeometryStateEffectAndBiasIntoTheirBits)
{
    EXPECT_EQ(SortKey::Make(0x12345678u, 0x13u, 0x12345678u, 0x9ABCDEF0u, 10), 0x3444CCCC4CCC400Aull);
    // Bits above the twelfth are cut off before packing, so 0x1FFF becomes 0xFFF and cannot spill
    // into the fields above.
    EXPECT_EQ(SortKey::Make(0, 0, 0, 0, 0x1FFF), 0xFFFull) << "the depth keeps 12 bits";
    const std::uint64_t a = SortKey::Make(7, 1, 100, 5, 10);
    // Only the depth differs here, 10 against 4000, and the group holds; the next line changes the
    // third argument from 100 to 101 and splits it.
    EXPECT_TRUE(SortKey::SameGeometryGroup(a, SortKey::Make(7, 1, 100, 5, 4000)));
    EXPECT_FALSE(SortKey::SameGeometryGroup(a, SortKey::Make(7, 1, 101, 5, 10)));
    // This wider group ignores the third and fourth arguments, but splits once the first goes from
    // 7 to 8.
    EXPECT_TRUE(SortKey::SameEffectGroup(a, SortKey::Make(7, 1, 101, 9, 10)));
    EXPECT_FALSE(SortKey::SameEffectGroup(a, SortKey::Make(8, 1, 100, 5, 10)));
}

struct DepthCase
{
    std::string name;
    std::int32_t mode;
    float distance;
    std::uint32_t perLink;
    std::uint32_t depth;
};
// Mode 0 truncates the distance and clamps it to 0..4095. Mode 1 subtracts that from 4095, so 10
// gives 4085 and 5000 gives 0. The mode 2 row draws on perLink: 0x12345 gives 0x357, where its low
// 12 bits alone would be 0x345.
const DepthCase DEPTH_CASES[] = {
    {"NearFirstAt10", 0, 10.0f, 0, 10},      {"NearFirstAt20", 0, 20.0f, 0, 20},
    {"ForwardAt10", 1, 10.0f, 0, 4085},      {"ForwardAt20", 1, 20.0f, 0, 4075},
    {"NearFirstFarAway", 0, 5000.0f, 0, 4095}, {"ForwardFarAway", 1, 5000.0f, 0, 0},
    {"InsideTheRadius", 0, -3.0f, 0, 0},     {"Truncated", 0, 10.9f, 0, 10},
    {"NonePerLinkValue", 2, 10.0f, 0x12345, 0x357},
};
class SortDepth : public testing::TestWithParam<DepthCase> {};
TEST_P(SortDepth, FollowsTheEffectsSortMode)
{
    const DepthCase& c = GetParam();
    EXPECT_EQ(SortKey::Depth(c.mode, c.distance, c.perLink), c.depth);
}
INSTANTIATE_TEST_SUITE_P(SortKey, SortDepth, testing::ValuesIn(DEPTH_CASES),
                         [](const auto& info) { return info.param.name; });

TEST(SortKey, TheDistanceReachesTheEntryOffsetRotatedAndScaledLessTheRadius)
{
    QelRenderer::LinkTransform link;
    link.position = {10000000, 0, 0};  // 10 units along x
    link.scale = 2.0f;
    link.rotation = Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 1.57079633f);  // x turns to y
    QelRenderer::Node entry;
    entry.offset = {3.0f, 0.0f, 0.0f};
    const Math::FixedVector3 camera{};
    // (10, 0, 0) + 2 * (0, 3, 0) is (10, 6, 0), at sqrt(136).
    EXPECT_NEAR(SortKey::Distance(camera, link, entry, 0.0f), 11.6619f, 0.001f);
    EXPECT_NEAR(SortKey::Distance(camera, link, entry, 1.5f), 10.1619f, 0.001f);
    // A radius of 20 makes the distance about -8.34, which the depth clamps to 0.
    EXPECT_EQ(SortKey::Depth(0, SortKey::Distance(camera, link, entry, 20.0f), 0), 0u);
}
}
