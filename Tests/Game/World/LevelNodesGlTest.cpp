// The first campaign map's light points, fog volumes and decals drawn by the renderer owner's whole deferred frame
// on the gl backend under SDL's offscreen driver, from above its home start point, at light quality 0 and 1.
#include <gtest/gtest.h>

#include <SDL.h>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "Config/CGameConfig.h"
#include "Game/Rendering/GlWorldView.h"
#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CRenderer.h"
#include "Support/Image.h"
#include "Support/ImageCompare.h"
#include "Support/LevelFixtures.h"
#include "Support/ScopedWorkingFolder.h"
#include "World/CFowInfo.h"
#include "World/CGround.h"
#include "World/CLevel.h"
#include "World/CLevelNodeLightPoint.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

namespace
{
constexpr std::uint32_t WIDTH = 320;
constexpr std::uint32_t HEIGHT = 180;
const std::string ASHFORD = "Data/3D/Levels/Camp01_Ashford.layout.xml";

class LevelNodesGl : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto why = TestSupport::GlUnavailable())
            GTEST_SKIP() << *why;
        m_view.Enter(TestSupport::BuiltDataRoot(), "LevelNodesGl");
        ConfigVideo& video = CGameConfig::Get().m_video;
        video.deferred = true;  // the light points are drawn by the deferred pass's light step
        video.softShadow = false;
        video.fxaa = false;
        video.waterReflect = false;
        m_view.Start();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_view.renderer->IsDeferredShading());
        m_renderer = m_view.renderer.get();
        m_world = m_view.world.get();
        m_world->SetAssetRoot(TestSupport::BuiltDataRoot());
    }

    void TearDown() override
    {
        if (m_world != nullptr)
            RenderUntilReady();  // no model is released under its loads
        m_view.Stop();
        m_view.Leave();
    }

    bool LoadAshford()
    {
        m_world->LoadLevel(TestSupport::BuiltDataRoot() + ASHFORD);
        if (m_world->GetGround() == nullptr || !m_world->GetGround()->IsBuilt())
            return false;
        // One reveal circle over the whole field: no fog of war lies over the picture.
        m_world->GetFowInfo().bounds = {-256.0f, -256.0f, 256.0f, 256.0f};
        const FogCircle seesAll{0.0f, 0.0f, 1000.0f};
        m_world->GetFowInfo().SetCircles({&seesAll, 1});
        // Above and behind the home start point, looking north over its lights.
        m_view.Place({-40.0f, -18.0f, 20.0f}, {-40.0f, 8.0f, 1.5f});
        return true;
    }

    // The models have loaded and the scene's composition has its textures.
    bool Ready() const
    {
        return CGameMotionActor::GetNewestLoading() == nullptr &&
               m_renderer->GetDeferred()->GetSceneQuad()->draw->GetProperty().AreTexturesReady();
    }
    bool RenderUntilReady() { return m_view.RenderUntilReady([this] { return Ready(); }); }
    TestSupport::Image Picture()
    {
        return TestSupport::ImageFromArgb(m_view.Picture([this] { return Ready(); }), WIDTH, HEIGHT);
    }

    // The summed red, green and blue of the columns [x0, x1) of the picture's lower two thirds (the ground).
    static long Brightness(const TestSupport::Image& image, int x0, int x1)
    {
        long sum = 0;
        for (int y = image.height / 3; y < image.height; ++y)
            for (int x = x0; x < x1; ++x)
                sum += image.At(x, y)[0] + image.At(x, y)[1] + image.At(x, y)[2];
        return sum;
    }

    TestSupport::OffscreenVideo m_video;
    TestSupport::ScopedEnvironment m_backend{"VARNHOLD_D3D9", nullptr};
    RenderingTest::GlWorldView m_view{WIDTH, HEIGHT};
    CRenderer* m_renderer = nullptr;
    CWorld* m_world = nullptr;
};

// Quality 0 lights the low-config hearth in the middle of the view, quality 1 the two high-config torches beside
// it; the ungrouped lanterns, the mists, the shaft and the scorch marks are in both pictures. Mesa's rounding is
// all that may move a pixel.
TEST_F(LevelNodesGl, TheFirstMapFromItsHomeCameraDrawsAsItsGoldensAtBothLightQualities)
{
    ASSERT_TRUE(LoadAshford()) << "build the DemoData target first";
    std::vector<TestSupport::Image> pictures;
    for (const std::uint32_t quality : {0u, 1u})
    {
        m_world->GetLevel()->ApplyLightQuality(quality);
        pictures.push_back(Picture());
    }
    const TestSupport::ImageTolerance tolerance{.channelThreshold = 8, .differingShare = 0.002};
    EXPECT_TRUE(TestSupport::MatchesGolden(pictures[0], "LevelNodes", "AshfordLightQuality0", tolerance));
    EXPECT_TRUE(TestSupport::MatchesGolden(pictures[1], "LevelNodes", "AshfordLightQuality1", tolerance));
    const int w = static_cast<int>(WIDTH);
    const int middle[2] = {w * 9 / 20, w * 11 / 20};
    EXPECT_GT(Brightness(pictures[0], middle[0], middle[1]), Brightness(pictures[1], middle[0], middle[1]));
    for (const auto& [x0, x1] : {std::pair{w * 3 / 10, w * 2 / 5}, std::pair{w * 3 / 5, w * 7 / 10}})
        EXPECT_GT(Brightness(pictures[1], x0, x1), Brightness(pictures[0], x0, x1)) << x0;
}

// What moves by the materials' clock (the grass's blades, the ground's flow, the water) stands elsewhere a second
// later, and at the same time the same frame comes again: a paused game keeps the clock, so its picture stands
// still.
TEST_F(LevelNodesGl, TheFirstMapsGrassMovesWithTheMaterialsTimeAndStandsStillWithIt)
{
    ASSERT_TRUE(LoadAshford()) << "build the DemoData target first";
    SetMaterialsTime(10.0f);
    const TestSupport::Image first = Picture();
    SetMaterialsTime(11.0f);
    const TestSupport::Image second = Picture();
    const TestSupport::Image again = Picture();
    const TestSupport::ImageDifference moved = TestSupport::CompareImages(second, first, 8);
    ASSERT_TRUE(moved.sameSize);
    EXPECT_GT(moved.differing, 0u);
    EXPECT_EQ(TestSupport::CompareImages(again, second, 0).differing, 0u);
}
}
