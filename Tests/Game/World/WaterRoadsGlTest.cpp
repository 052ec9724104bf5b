// A road's strip, a fence bent along a curve and a lake drawn by the renderer owner's whole frame on the gl backend
// under SDL's offscreen driver, seen from above over the placeholder ground and compared with their goldens.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Game/Rendering/WorldGlFixture.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "Support/Image.h"
#include "Support/ImageCompare.h"
#include "Support/LevelFixtures.h"
#include "World/CGround.h"
#include "World/CHeightMap.h"
#include "World/CLevel.h"
#include "World/CMeshSplineData.h"
#include "World/CWaterLake.h"
#include "World/SplineMesh.h"
#include "World/WorldContext.h"

namespace WaterRoadsGlTests
{
using RenderingTest::Rgb;

// A flat look from above rounds a few texels along edges differently from one driver build to the next.
constexpr TestSupport::ImageTolerance TOLERANCE{.channelThreshold = 8, .differingShare = 0.003};

class WaterRoadsGl : public RenderingTest::WorldOverGl
{
protected:
    void SetUp() override
    {
        WorldOverGl::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetCurrentWorld(m_world);
        // Straight down (a little from the south, so the camera keeps its up axis) over the middle of the field.
        Place({0.0f, -0.5f, 30.0f}, {0.0f, 0.0f, 0.0f});
    }
    void TearDown() override
    {
        m_strip.reset();
        m_fence.reset();
        m_lake.reset();
        SetCurrentWorld(nullptr);
        WorldOverGl::TearDown();
    }

    void FlatGround()
    {
        ASSERT_TRUE(m_world->SetMapSize(
            64, 64, std::make_unique<CHeightMap>(3, 3, std::vector<std::uint16_t>(9, 0), 10.0f), nullptr, nullptr));
    }

    // A demo map as the game loads it, its level tree rebuilt (which lays its roads and fills its lakes).
    void LoadMap(const char* name)
    {
        m_world->SetAssetRoot(TestSupport::BuiltDataRoot());
        m_world->LoadLevel(TestSupport::BuiltDataRoot() + "Data/3D/Levels/" + name + ".layout.xml");
        ASSERT_NE(m_world->GetLevel(), nullptr) << "build the DemoData target";
        m_world->GetLevel()->BuildLevelTree();
        RevealAll();
    }

    void BeforeFrame() override
    {
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
        m_world->GetOctree()->FlushCommands();
    }
    bool IsSceneReady() override
    {
        if (m_strip)
        {
            Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
            for (std::size_t i = 0; i < m_strip->GetBuiltPieceCount(); ++i)
            {
                for (const QelRenderer::Node& entry : m_strip->GetPieces()[i].link->GetHead().drawEntries)
                {
                    if (entry.drawGeometry == nullptr || !entry.drawGeometry->GetProperty().AreTexturesReady())
                        return false;
                }
            }
        }
        return !m_fence || (m_fence->drawGeometry != nullptr && m_fence->drawGeometry->GetProperty().AreTexturesReady());
    }

    static TestSupport::Image ToImage(const std::vector<std::uint32_t>& texels)
    {
        return TestSupport::ImageFromArgb(texels, WIDTH, HEIGHT);
    }
    // Pixels of the column band [x0, x1) in the road family's brown (8C7A5A): red well above blue, where the
    // placeholder ground is grey.
    static int CountBrown(const std::vector<std::uint32_t>& texels, std::uint32_t x0 = 0, std::uint32_t x1 = WIDTH)
    {
        int count = 0;
        for (std::uint32_t y = 0; y < HEIGHT; ++y)
            for (std::uint32_t x = x0; x < x1; ++x)
                count += At(texels, x, y).r - At(texels, x, y).b >= 30 ? 1 : 0;
        return count;
    }

    std::unique_ptr<SplineMesh> m_strip;
    std::unique_ptr<SplineMeshDesc> m_fence;
    std::unique_ptr<CWaterLake> m_lake;
};

// A road of half-width 1.5 bending across the field: the family's colour lies over the ground along the curve
// only (u from 0 to 1 across it), and nowhere before it was built. The strip has the ground's own positions: it
// shows only through its own depth bias, which the ground must not inherit when it draws after the strip.
TEST_F(WaterRoadsGl, ARoadStripLiesOverTheGroundAlongItsCurve)
{
    FlatGround();
    const std::vector<std::uint32_t> ground = Picture();
    EXPECT_EQ(CountBrown(ground), 0);

    m_strip = std::make_unique<SplineMesh>();
    m_strip->Setup(1.5f, "3D/Textures/Roads/Road_01_DFF.tga");
    const std::vector<Math::LocalVector3> points{{-24.0f, -8.0f, 0.0f}, {0.0f, 6.0f, 0.0f}, {24.0f, -8.0f, 0.0f}};
    m_strip->Build(points, 1.0f, m_world->GetGround());
    ASSERT_GT(m_strip->GetBuiltPieceCount(), 0u);
    const std::vector<std::uint32_t> road = Picture();
    // The apex (0, 6) is drawn above the middle of the view, the ends low on both sides.
    EXPECT_LE(At(road, WIDTH / 2, HEIGHT / 2).Distance(At(ground, WIDTH / 2, HEIGHT / 2)), 2);
    EXPECT_GT(CountBrown(road, WIDTH / 2 - 4, WIDTH / 2 + 4), 10);
    EXPECT_GT(CountBrown(road, 0, WIDTH / 4), 40);
    EXPECT_GT(CountBrown(road, 3 * WIDTH / 4, WIDTH), 40);
    EXPECT_TRUE(TestSupport::MatchesGolden(ToImage(road), "LevelNodes", "RoadStrip", TOLERANCE));
}

// The demo fence laid three units to the side of a bent curve, seen from the south and above: its copies follow
// the bend at that offset.
TEST_F(WaterRoadsGl, AFenceBentAlongACurveStandsAtItsOffset)
{
    FlatGround();
    Place({0.0f, -18.0f, 10.0f}, {0.0f, 2.0f, 0.0f});
    m_fence = std::make_unique<SplineMeshDesc>();
    InitSplineMeshDesc({1.0f, 1.0f, 1.0f}, *m_fence, "3D/Props/Fence_01.fbx", 0.0f, 3.0f,
                       m_world->GetSplineDataCache(), m_world->GetAssetRoot());
    ASSERT_NE(m_fence->meshData, nullptr);
    ASSERT_TRUE(m_fence->meshData->HasGeometry());
    const std::vector<Math::LocalVector3> points{{-20.0f, -4.0f, 0.0f}, {0.0f, 6.0f, 0.0f}, {20.0f, -4.0f, 0.0f}};
    BuildSplineMesh({0.0f, 0.0f, 0.0f}, *m_fence, points, 1.0f);
    ASSERT_GT(m_fence->copies, 5u);
    const std::vector<std::uint32_t> fence = Picture();
    EXPECT_TRUE(TestSupport::MatchesGolden(ToImage(fence), "LevelNodes", "FenceAlongCurve", TOLERANCE));

    // Without the fence the picture is the ground's: the copies changed the band they stand in.
    BuildSplineMesh({0.0f, 0.0f, 0.0f}, *m_fence, std::vector<Math::LocalVector3>{{0.0f, 0.0f, 0.0f}}, 1.0f);
    const std::vector<std::uint32_t> ground = Picture();
    const TestSupport::ImageDifference difference = TestSupport::CompareImages(ToImage(fence), ToImage(ground), 8);
    EXPECT_GT(difference.differing, 100u);
}

// A basin (the middle of a 3 x 3 height grid low, the rim 10 up) filled to 2: the water covers the middle of the
// view and leaves the rim's slopes above the level dry.
TEST_F(WaterRoadsGl, ALakeFillsItsBasinWithTheWorldsWater)
{
    constexpr std::uint16_t H = 65535;
    ASSERT_TRUE(m_world->SetMapSize(
        32, 32, std::make_unique<CHeightMap>(3, 3, std::vector<std::uint16_t>{H, H, H, H, 0, H, H, H, H}, 10.0f),
        nullptr, nullptr));
    const std::vector<std::uint32_t> dry = Picture();
    m_lake = std::make_unique<CWaterLake>();
    m_lake->SetGround(m_world->GetGround());
    m_lake->SetRenderWorld(m_world);
    m_lake->Build({0.0f, 0.0f, 2.0f});
    ASSERT_NE(m_lake->GetGeometry(), nullptr);
    const std::vector<std::uint32_t> wet = Picture();
    EXPECT_GT(At(wet, WIDTH / 2, HEIGHT / 2).Distance(At(dry, WIDTH / 2, HEIGHT / 2)), 8);
    EXPECT_LE(At(wet, 2, 2).Distance(At(dry, 2, 2)), 2);
    EXPECT_TRUE(TestSupport::MatchesGolden(ToImage(wet), "LevelNodes", "LakeBasin", TOLERANCE));
}

// The first campaign map's road along its north edge from above, its fence three units north of it, toward the
// map's edge.
TEST_F(WaterRoadsGl, TheFirstMapsRoadAndFenceFromAbove)
{
    LoadMap("Camp01_Ashford");
    Place({0.0f, 46.5f, 40.0f}, {0.0f, 47.0f, 0.0f});
    const std::vector<std::uint32_t> road = Picture();
    EXPECT_GT(CountBrown(road), 200);
    EXPECT_TRUE(TestSupport::MatchesGolden(ToImage(road), "LevelNodes", "AshfordRoad", TOLERANCE));
}

// The third campaign map's lake in its low southern band from above, in its node's water look.
TEST_F(WaterRoadsGl, TheThirdMapsLakeFromAbove)
{
    LoadMap("Camp03_Sunkenkeep");
    Place({0.0f, -56.5f, 40.0f}, {0.0f, -56.0f, 0.0f});
    const std::vector<std::uint32_t> lake = Picture();
    EXPECT_TRUE(TestSupport::MatchesGolden(ToImage(lake), "LevelNodes", "SunkenkeepLake", TOLERANCE));
}
}
