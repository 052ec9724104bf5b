#include "World/CHeightMap.h"

#include "Support/LevelFixtures.h"
#include "Support/TempFolder.h"

#include "Platform/Win32/Files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using TestSupport::TempFolder;

std::optional<std::vector<std::uint16_t>> ReadText(const std::string& bytes, std::uint32_t& width,
                                                   std::uint32_t& height)
{
    TempFolder folder;
    const std::string path = folder / "map.pgm";
    TempFolder::WriteFile(path, bytes);
    return ReadPgm16(Win32::FileOpen(path, "rb"), path.c_str(), width, height);
}

TEST(ReadPgm16, ReadsAHandWrittenFileWithACommentLine)
{
    const std::string file = std::string("P5\n# made by hand\n3 2\n65535\n") +
                             std::string("\x00\x01\x01\x00\xFF\xFF\x00\x00\x80\x00\x12\x34", 12);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const auto samples = ReadText(file, width, height);
    ASSERT_TRUE(samples);
    EXPECT_EQ(width, 3u);
    EXPECT_EQ(height, 2u);
    EXPECT_EQ(*samples, (std::vector<std::uint16_t>{0x0001, 0x0100, 0xFFFF, 0x0000, 0x8000, 0x1234}));
}

TEST(ReadPgm16, TakesACommentAfterTheSizeLineAsTheMaximumLine)
{
    // The maximum line is not used, so a comment in its place changes nothing but that.
    const std::string file = std::string("P5\n2 2\n# not a comment here\n") + std::string(8, '\x01');
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const auto samples = ReadText(file, width, height);
    ASSERT_TRUE(samples);
    EXPECT_EQ(*samples, (std::vector<std::uint16_t>(4, 0x0101)));
}

// Hostile heightmaps: each gives no heightmap and reads nothing past its end.
TEST(ReadPgm16, RefusesOtherMagicUnusableSizesAndTruncatedSamples)
{
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"Empty", ""},
        {"TextPgm", "P2\n2 2\n65535\n0 0 0 0\n"},
        {"NoSizeLine", "P5\n# only a comment\n"},
        {"UnparsableSize", "P5\nwide high\n65535\n" + std::string(8, '\0')},
        {"WidthOne", "P5\n1 4\n65535\n" + std::string(8, '\0')},
        {"ZeroHeight", "P5\n4 0\n65535\n"},
        {"NegativeSize", "P5\n-2 2\n65535\n" + std::string(8, '\0')},
        {"Oversized", "P5\n70000 2\n65535\n" + std::string(16, '\0')},
        {"HugeSizeFewBytes", "P5\n65535 65535\n65535\n" + std::string(16, '\0')},
        {"NoMaximumLine", "P5\n2 2\n"},
        {"OneSampleShort", "P5\n2 2\n65535\n" + std::string(6, '\0')},
        {"HalfASampleShort", "P5\n2 2\n65535\n" + std::string(7, '\0')},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::uint32_t width = 7;
        std::uint32_t height = 7;
        EXPECT_FALSE(ReadText(c.bytes, width, height));
        EXPECT_EQ(width, 0u);
        EXPECT_EQ(height, 0u);
    }
}

TEST(ReadPgm16, ReadsBackWhatWritePgm16Writes)
{
    const std::vector<std::uint16_t> samples = TestSupport::SlopeSamples(5, 3);
    TempFolder folder;
    TestSupport::WriteBytes(folder / "slope.pgm", WritePgm16(5, 3, samples));
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const auto read = ReadPgm16(Win32::FileOpen(folder / "slope.pgm", "rb"), "slope", width, height);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, samples);
    EXPECT_EQ(samples.back(), 65535);
}

TEST(CHeightMap, ScalesSamplesByTheMaximumHeightAtTheSourceSize)
{
    CHeightMap map(2, 2, {0, 65535, 32768, 65535}, 10.0f);
    map.Resample(2, 2);
    EXPECT_EQ(map.GetHeightAt(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(map.GetHeightAt(1, 0), 10.0f);
    EXPECT_FLOAT_EQ(map.GetHeightAt(0, 1), 32768.0f * 10.0f / 65535.0f);
}

TEST(CHeightMap, ResamplingTwoByTwoToThreeByThreePutsTheCornerMeanAtTheCentre)
{
    CHeightMap map(2, 2, {0, 6553, 13107, 65535}, 65535.0f);
    map.Resample(3, 3);
    EXPECT_FLOAT_EQ(map.GetHeightAt(1, 1), (0.0f + 6553.0f + 13107.0f + 65535.0f) / 4.0f);
    EXPECT_FLOAT_EQ(map.GetHeightAt(2, 2), 65535.0f);
    EXPECT_FLOAT_EQ(map.GetHeightAt(1, 0), 6553.0f / 2.0f);
}

TEST(CHeightMap, GradientsAreOneSidedAtTheEdgesAndSpanTwoStepsInside)
{
    // Heights 0, 1, 2, 3 along x on every row.
    CHeightMap map(4, 2, {0, 1, 2, 3, 0, 1, 2, 3}, 65535.0f);
    map.Resample(4, 2);
    EXPECT_FLOAT_EQ(map.GetGradientAt(0, 0).x, 1.0f);
    EXPECT_FLOAT_EQ(map.GetGradientAt(1, 0).x, 2.0f);
    EXPECT_FLOAT_EQ(map.GetGradientAt(3, 1).x, 1.0f);
    EXPECT_FLOAT_EQ(map.GetGradientAt(2, 1).y, 0.0f);
}

TEST(CHeightMap, SampleOnTheHighEdgeUsesTheLastCellAndBelowTheLowEdgeTheFirst)
{
    CHeightMap map(3, 3, {0, 100, 200, 0, 100, 200, 0, 100, 200}, 65535.0f);
    map.Resample(3, 3);
    CHeightMap::Gradient gradient;
    EXPECT_FLOAT_EQ(map.Sample(5.0f, 0.0f, 10.0f, 10.0f, &gradient), 200.0f);
    EXPECT_FLOAT_EQ(gradient.x, 100.0f);
    EXPECT_FLOAT_EQ(map.Sample(0.0f, 0.0f, 10.0f, 10.0f), 100.0f);
    EXPECT_FLOAT_EQ(map.Sample(-2.5f, 1.0f, 10.0f, 10.0f), 50.0f);
    // Below the low edge the first cell extrapolates instead of wrapping an unsigned index.
    EXPECT_FLOAT_EQ(map.Sample(-7.5f, 0.0f, 10.0f, 10.0f), -50.0f);
}

TEST(CHeightMap, VerticalRayHitsTheHighDiagonalOfSameParityCellsAndTheLowOneOtherwise)
{
    // h00 = h11 = 0 and h10 = h01 = 1 in cell (0, 0) of a 2 x 2 grid and in cell (1, 0) of a 3 x 2 grid.
    CHeightMap even(2, 2, {0, 1, 1, 0}, 65535.0f);
    even.Resample(2, 2);
    CHeightMap odd(3, 2, {0, 0, 1, 0, 1, 0}, 65535.0f);
    odd.Resample(3, 2);
    Math::LocalVector3 hit;
    ASSERT_TRUE(even.IntersectCell({{0.5f, 0.5f, 5.0f}, {0.0f, 0.0f, -1.0f}}, 0, 0, hit));
    EXPECT_FLOAT_EQ(hit.z, 1.0f);
    ASSERT_TRUE(odd.IntersectCell({{0.75f, 0.5f, 5.0f}, {0.0f, 0.0f, -1.0f}}, 1, 0, hit));
    EXPECT_FLOAT_EQ(hit.z, 0.0f);
}

TEST(CHeightMap, SegmentsAreMarchedCellByCell)
{
    // A flat map at height 1 with one raised row of points (height 9) at y index 6 of 9.
    std::vector<std::uint16_t> samples = TestSupport::FlatSamples(9, 9, 1);
    for (int x = 0; x < 9; ++x)
        samples[6 * 9 + x] = 9;
    CHeightMap map(9, 9, samples, 65535.0f);
    map.Resample(9, 9);
    Math::LocalVector3 hit;
    // Wholly inside one cell and crossing the surface: the first cell test finds it.
    EXPECT_TRUE(map.IntersectSegment({0.3f, 0.3f, 2.0f}, {0.31f, 0.31f, 0.0f}, hit));
    EXPECT_NEAR(hit.z, 1.0f, 1e-5f);
    // Along y only (d.x = 0), over the flat part into the ridge's slope, where the height is 5.
    EXPECT_TRUE(map.IntersectSegment({0.5f, 0.1f, 5.0f}, {0.5f, 0.9f, 5.0f}, hit));
    EXPECT_NEAR(hit.y, 5.5f / 8.0f, 1e-4f);
    // Over the flat part only.
    EXPECT_FALSE(map.IntersectSegment({0.05f, 0.3f, 5.0f}, {0.95f, 0.3f, 5.0f}, hit));
    // Leaving the map on a side before reaching the surface.
    EXPECT_FALSE(map.IntersectSegment({0.5f, 0.5f, 8.0f}, {1.0f, 0.5f, 7.0f}, hit));
    // No movement in x and y: decided by the first cell.
    EXPECT_TRUE(map.IntersectSegment({0.5f, 0.5f, 3.0f}, {0.5f, 0.5f, 0.0f}, hit));
}

// 17 x 5 points with a wall rising from 0 at column 11 to 9 at column 12: a height of 4 lies at x 11 + 4/9.
class WallMapTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<std::uint16_t> samples = TestSupport::FlatSamples(17, 5, 0);
        for (int y = 0; y < 5; ++y)
            samples[y * 17 + 12] = 9;
        m_map = std::make_unique<CHeightMap>(17, 5, samples, 65535.0f);
        m_map->Resample(17, 5);
    }
    std::unique_ptr<CHeightMap> m_map;
};

TEST_F(WallMapTest, ASegmentParallelToXIsMarchedToTheWall)
{
    Math::LocalVector3 hit;
    ASSERT_TRUE(m_map->IntersectSegment({0.1f, 0.5f, 4.0f}, {0.9f, 0.5f, 4.0f}, hit));
    EXPECT_NEAR(hit.x * 16.0f, 11.0f + 4.0f / 9.0f, 1e-3f);
}

TEST_F(WallMapTest, ASegmentOverAGridWhoseSidesDifferStepsInGridUnits)
{
    Math::LocalVector3 hit;
    ASSERT_TRUE(m_map->IntersectSegment({0.1f, 0.1f, 4.0f}, {0.9f, 0.9f, 4.0f}, hit));
    EXPECT_NEAR(hit.x * 16.0f, 11.0f + 4.0f / 9.0f, 1e-3f);
}

TEST_F(WallMapTest, ASegmentAskedAgainGetsTheSameAnswerUntilTheGridIsResampled)
{
    const Math::LocalVector3 start{0.1f, 0.5f, 4.0f};
    const Math::LocalVector3 end{0.9f, 0.5f, 4.0f};
    Math::LocalVector3 first;
    ASSERT_TRUE(m_map->IntersectSegment(start, end, first));
    Math::LocalVector3 again;
    ASSERT_TRUE(m_map->IntersectSegment(start, end, again));
    EXPECT_EQ(again, first);
    // A miss asked twice leaves each caller's point as it was.
    const Math::LocalVector3 high{0.1f, 0.5f, 10.0f};
    const Math::LocalVector3 highEnd{0.9f, 0.5f, 10.0f};
    for (const float mark : {7.0f, 8.0f})
    {
        Math::LocalVector3 untouched{mark, mark, mark};
        EXPECT_FALSE(m_map->IntersectSegment(high, highEnd, untouched));
        EXPECT_EQ(untouched, (Math::LocalVector3{mark, mark, mark}));
    }
    // Two points a side keep none of the wall: the same segment now passes.
    m_map->Resample(2, 2);
    Math::LocalVector3 hit;
    EXPECT_FALSE(m_map->IntersectSegment(start, end, hit));
}
}
