/*
 * Checks the ground's mesh layout, its ray and segment hits, its size limits and its place in the
 * device reset list. The fixture builds a ramp whose height depends on x alone, so expected
 * vertices and hit points can be worked out by hand. The size tests build flat grounds of their
 * own. The last test builds no mesh: it looks only at what creating and destroying a ground does
 * to the global list.
 */
#include "World/CGround.h"
#include "World/CHeightMap.h"

#include "Common/Math/Half.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

namespace
{
// A 64 x 64 ground rising along x: the height at world x is x + 32 (0 on the west edge, 64 on the east).
class RampGround : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_ground.Build(64, 64, std::make_unique<CHeightMap>(2, 2, std::vector<std::uint16_t>{0, 65535, 0, 65535}, 64.0f),
                                   nullptr, nullptr));
    }
    CGround m_ground;
};

TEST_F(RampGround, HasTwoByTwoTilesOverA129By129GridWithMeanReferenceHeights)
{
    EXPECT_EQ(m_ground.GetTilesX(), 2);
    EXPECT_EQ(m_ground.GetTilesY(), 2);
    // Grid points lie half a unit apart, so 64 units need 2 * 64 + 1 = 129 a side. A tile spans 32
    // units, or 65 points, and shares its border points with its neighbour.
    EXPECT_EQ(m_ground.GetVertexCount(), 129u * 129u);
    EXPECT_EQ(m_ground.GetTileVertexCount(), 65u * 65u);
    ASSERT_EQ(m_ground.GetTiles().size(), 4u);
    const CGround::Tile& west = m_ground.GetTiles()[0];
    const CGround::Tile& east = m_ground.GetTiles()[1];
    EXPECT_EQ(west.centreX, -16.0f);
    EXPECT_EQ(west.centreY, -16.0f);
    // (corners 0, 32, 0, 32 and centre 16) / 5 and (32, 64, 32, 64, 48) / 5.
    EXPECT_FLOAT_EQ(west.referenceHeight, 16.0f);
    EXPECT_FLOAT_EQ(east.referenceHeight, 48.0f);
    EXPECT_EQ(m_ground.GetTiles()[3].column, 1);
    EXPECT_EQ(m_ground.GetTiles()[3].row, 1);
}

TEST_F(RampGround, VerticesAreRelativeToTheirTileWithHalfFloatNormals)
{
    // Grid point (10, 0) lies at world (-27, -32), height 5, in the west tile.
    const CGround::Vertex& vertex = m_ground.GetVertices()[10];
    EXPECT_FLOAT_EQ(vertex.x, -11.0f);
    EXPECT_FLOAT_EQ(vertex.y, -16.0f);
    EXPECT_FLOAT_EQ(vertex.z, 5.0f - 16.0f);
    // The gradient spans two grid steps of 0.5 height each: (1, 0, 1) normalised.
    EXPECT_EQ(vertex.normalX, Math::FloatToHalf(std::bit_cast<std::uint32_t>(1.0f / std::sqrt(2.0f))));
    EXPECT_EQ(vertex.normalY, 0);
}

TEST_F(RampGround, UploadingATileMakesItsSharedBorderItsOwn)
{
    std::vector<CGround::Vertex> vertices;
    Math::LocalVector3 low{1e9f, 1e9f, 1e9f};
    Math::LocalVector3 high{-1e9f, -1e9f, -1e9f};
    m_ground.UploadTile(1, vertices, &low, &high);
    ASSERT_EQ(vertices.size(), 65u * 65u);
    // The east tile's first column is the border at world x 0, height 32, reference 48.
    EXPECT_FLOAT_EQ(vertices[0].x, -16.0f);
    EXPECT_FLOAT_EQ(vertices[0].z, 32.0f - 48.0f);
    EXPECT_FLOAT_EQ(low.x, -16.0f);
    EXPECT_FLOAT_EQ(high.z, 16.0f);
    // The same border point, at world (0, -32), is now given from the west tile's centre and
    // reference: x is 16 instead of -16, and z is 16 instead of -16.
    m_ground.UploadTile(0, vertices, nullptr, nullptr);
    EXPECT_FLOAT_EQ(vertices[64].x, 16.0f);
    EXPECT_FLOAT_EQ(vertices[64].z, 32.0f - 16.0f);
}

TEST_F(RampGround, RaysArePickedOverTheMapOnly)
{
    // In the slanted case the ray's height after t steps is 20 - t over a ground of t - 8; they
    // meet at t = 14, so x = -26 and z = 6. The level ray at 40 enters over the west edge, where
    // the ground is 0, and goes on to x = 8.
    const struct
    {
        const char* name;
        Math::Ray ray;
        bool hit;
        Math::LocalVector3 point;
    } cases[] = {
        {"StraightDown", {{3.0f, 4.0f, 100.0f}, {0.0f, 0.0f, -1.0f}}, true, {3.0f, 4.0f, 35.0f}},
        {"OnTheEdgeCountsAsInside", {{32.0f, 0.0f, 100.0f}, {0.0f, 0.0f, -1.0f}}, true, {32.0f, 0.0f, 64.0f}},
        {"ReachesZeroBeforeTheMap", {{-100.0f, 0.0f, 1.0f}, {1.0f, 0.0f, -1.0f}}, false, {}},
        {"Upwards", {{0.0f, 0.0f, 100.0f}, {0.0f, 0.0f, 1.0f}}, false, {}},
        {"UpwardsFromAbove", {{0.0f, 0.0f, 100.0f}, {0.1f, 0.0f, 1.0f}}, false, {}},
        {"HorizontalThroughTheSide", {{-50.0f, 0.0f, 40.0f}, {1.0f, 0.0f, 0.0f}}, true, {8.0f, 0.0f, 40.0f}},
        {"HorizontalOverTheTop", {{-50.0f, 0.0f, 70.0f}, {1.0f, 0.0f, 0.0f}}, false, {}},
        {"Slanted", {{-40.0f, 10.0f, 20.0f}, {1.0f, 0.0f, -1.0f}}, true, {-26.0f, 10.0f, 6.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Math::LocalVector3 point;
        ASSERT_EQ(m_ground.IntersectRay(c.ray, point), c.hit);
        if (!c.hit)
            continue;
        EXPECT_NEAR(point.x, c.point.x, 1e-3f);
        EXPECT_NEAR(point.y, c.point.y, 1e-3f);
        EXPECT_NEAR(point.z, c.point.z, 1e-3f);
    }
}

TEST_F(RampGround, SegmentsHitWhereTheyCrossTheSurface)
{
    Math::LocalVector3 point;
    EXPECT_TRUE(m_ground.IntersectSegment({{0.0f, 0.0f, 40.0f}, {0.0f, 0.0f, -20.0f}}, point));
    EXPECT_NEAR(point.z, 32.0f, 1e-3f);
    // The second vector is a displacement, not an end point: this segment runs level at 63 from x
    // -30 to -10, over ground of at most 22. Carried on without end, it would meet the surface at
    // x = 31.
    EXPECT_FALSE(m_ground.IntersectSegment({{-30.0f, 0.0f, 63.0f}, {20.0f, 0.0f, 0.0f}}, point));
}

TEST(CGround, RefusesSizesOutsideThirtyTwoTo8191OrPastTheGridBoundAndAnswersNoHitUnbuilt)
{
    // The last two pairs have both sides in range and fail on the number of points: 1024 by 1056
    // needs 2049 * 2113 = 4,329,537.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{0, 64}, {16, 64}, {31, 64}, {8192, 64}, {8191, 8191},
                                                             {1024, 1056}};
    for (const auto& [width, height] : sizes)
    {
        CGround ground;
        // GoogleTest allows one stderr capture at a time, so each round must end its own with
        // GetCapturedStderr before the next begins.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(ground.Build(width, height,
                                  std::make_unique<CHeightMap>(2, 2, std::vector<std::uint16_t>(4, 0), 1.0f), nullptr,
                                  nullptr));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("; no ground"), std::string::npos) << width;
        EXPECT_FALSE(ground.IsBuilt());
        Math::LocalVector3 point;
        EXPECT_FALSE(ground.IntersectRay({{0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -1.0f}}, point));
        EXPECT_FALSE(ground.IntersectSegment({{0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -20.0f}}, point));
    }
}

TEST(CGround, TheGridBoundIsOnPointsNotOnSides)
{
    CGround ground;
    ASSERT_TRUE(ground.Build(CGround::MAX_SIZE, 32,
                             std::make_unique<CHeightMap>(2, 2, std::vector<std::uint16_t>(4, 0), 1.0f), nullptr,
                             nullptr));
    EXPECT_EQ(ground.GetVertexCount(), 16383u * 65u);
}

TEST(CGround, ASizeThatIsNoMultipleOfThirtyTwoBuildsWholeTilesOnly)
{
    CGround ground;
    ASSERT_TRUE(ground.Build(48, 40, std::make_unique<CHeightMap>(2, 2, std::vector<std::uint16_t>(4, 0), 1.0f),
                             nullptr, nullptr));
    EXPECT_EQ(ground.GetTilesX(), 1);
    EXPECT_EQ(ground.GetTilesY(), 1);
    // The points cover the full 48 by 40 units, while the single tile takes in only 32 by 32 of
    // them.
    EXPECT_EQ(ground.GetVertexCount(), 97u * 81u);
}
}

namespace
{
std::size_t CountResetMembers(const CDeviceResetCallback* wanted)
{
    std::size_t count = 0;
    CDeviceResetCallback* const tail = CDeviceResetCallback::GetTail();
    for (CDeviceResetCallback* member = tail; member != nullptr;)
    {
        count += member == wanted ? 1 : 0;
        member = member->GetNext();
        // The list may close into a ring, so the walk ends on coming back to the tail as well as
        // on null. The check follows the step, or the tail itself would end the walk at once.
        if (member == tail)
            break;
    }
    return count;
}

TEST(CGround, SitsInTheDeviceResetListForItsLifeOnly)
{
    auto ground = std::make_unique<CGround>();
    // The conversion to the base is made while the ground lives; after the reset the pointer
    // serves only as a value to look for.
    const CDeviceResetCallback* member = ground.get();
    EXPECT_EQ(CountResetMembers(member), 1u);
    ground.reset();
    EXPECT_EQ(CountResetMembers(member), 0u);
}
}
