/*
 * Checks the renderer's chain of passes over a nearly empty world, and does the arithmetic of the
 * cascaded shadows and the weather again by hand. The PassChain tests start a whole renderer with
 * StartChain, set modes on it or on its world, draw one pass with RenderPass and compare step
 * names, counters, pixels or material values with tables of cases. Settle stands between posted
 * work and the reading of pixels or material values, and before objects that the work uses are
 * dropped. The CascadedShadows and weather modifier tests work on single objects with no renderer
 * started.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/Crc32.h"
#include "Common/CrtRandom.h"
#include "Common/Dt.h"
#include "Common/Math/Matrix4.h"
#include "Config/CGameConfig.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/RenderStep.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CCSMContext.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CFogContext.h"
#include "Rendering/CForwardAlphaContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/CWater.h"
#include "Rendering/CWeatherContext.h"
#include "Game/Rendering/FakeWorld.h"
#include "Game/Rendering/ParameterBuffer.h"
#include "Game/Rendering/RendererTestFixture.h"

namespace PassChainTests
{
using QelRenderer::InputElementDesc;
using Float4 = std::array<float, 4>;
using Float16 = std::array<float, 16>;
using RenderingTest::ParameterBuffer;

// Turns the recorded C strings into std::string, so that EXPECT_EQ compares the text and not the
// pointers.
std::vector<std::string> Names(const std::vector<const char*>& names)
{
    return {names.begin(), names.end()};
}

// The value starts at -1, which no test here expects, so a parameter that was not written into it
// fails the comparison instead of passing by luck.
float ReadFloat(const QelRenderer::Material* material, const char* name)
{
    float value = -1.0f;
    material->GetParameter(name, &value, 1, 0, sizeof(value));
    return value;
}

// A game-mode host whose camera visitor stands at (0, -30, 20) and looks at the origin. The clock
// stays at 0 and UpdateProjection does nothing, so the view does not change between frames.
class CameraHost : public IRendererHost
{
public:
    CameraHost()
    {
        camera = QelRenderer::Camera::Create();
        // This reference is the host's own and is given back in the destructor, so the camera
        // lives as long as the host.
        camera->AddRef();
        visitor.SetPosition(Math::FixedVector3::FromLocal({0.0f, -30.0f, 20.0f}));
        visitor.SetTarget(Math::FixedVector3::FromLocal({0.0f, 0.0f, 0.0f}));
    }
    ~CameraHost() override { camera->Release(); }
    bool IsEditor() const override { return false; }
    std::int64_t GetGameClock() const override { return 0; }
    void RequestRestart() override {}
    QelRenderer::Camera* GetCamera() const override { return camera; }
    QelRenderer::CameraPositionVisitor* GetCameraVisitor() const override
    {
        // The interface asks for a mutable visitor from a const method, and the visitor is held by
        // value, so its constness has to be cast away.
        return const_cast<QelRenderer::CameraPositionVisitor*>(&visitor);
    }
    void UpdateProjection(float) override {}

    QelRenderer::Camera* camera = nullptr;
    QelRenderer::CameraPositionVisitor visitor;
};

// The renderer owner with its whole pass list over an empty world seen by a game camera.
class PassChain : public RenderingTest::CRendererTest
{
protected:
    // The order matters: the deferred setting must be in the config before the contexts are
    // created, since it decides whether the shadow pass is among them, and host and world are set
    // before that too. ASSERT_TRUE leaves only this helper on failure, not the test that called
    // it.
    void StartChain(bool deferred, std::uint32_t width = 320, std::uint32_t height = 240, bool editor = false)
    {
        CGameConfig::Get().m_video.deferred = deferred;
        ASSERT_TRUE(Start(width, height, editor));
        m_renderer->SetHost(&m_cameraHost);
        m_renderer->SetWorld(&m_world);
        m_renderer->CreateRenderContexts();
    }

    // One pass's render inside a scene of its own.
    void RenderPass(CRenderContext& pass)
    {
        QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
        thread->PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);
        pass.Render(*m_renderer);
        thread->PostEndScene(false);
    }

    // The renderer holds pointers to m_cameraHost and m_world, and as members of the derived class
    // these are destroyed before the base's m_renderer. It is therefore dropped here, after Settle
    // has let the posted work finish. The null check serves the tests that have already reset
    // their renderer.
    void TearDown() override
    {
        if (m_renderer != nullptr && m_renderer->GetRenderThread() != nullptr)
            Settle();
        m_renderer.reset();
        RenderingTest::CRendererTest::TearDown();
    }

    CameraHost m_cameraHost;
    RenderingTest::FakeWorld m_world{true};
};

TEST_F(PassChain, DeferredShadingOffGivesEightPassesAndOnNineInTheirOrderEachNamedAndHashed)
{
    for (bool deferred : {false, true})
    {
        StartChain(deferred);
        std::vector<std::string> expected = {"Restore",    "FogOfWar",     "Deferred", "Occlusion",
                                             "PostProcess", "ForwardAlpha", "Fog",      "Weather"};
        // The shadow pass goes in at index 1, between "Restore" and "FogOfWar", which makes nine
        // names out of eight.
        if (deferred)
            expected.insert(expected.begin() + 1, "CSM");
        std::vector<std::string> names;
        for (const CRenderContext* context : m_renderer->GetContexts())
        {
            names.emplace_back(context->GetName());
            EXPECT_EQ(context->GetNameHash(), Common::HashString(context->GetName()));
        }
        EXPECT_EQ(names, expected);
        EXPECT_EQ(m_renderer->GetCSM() != nullptr, deferred);
        // The next round starts a new renderer, so this one is drained and dropped first.
        Settle();
        m_renderer.reset();
    }
}

// The halves are rounded down: 1366 by 768 gives 683 by 384, and the odd size 1025 by 601 gives
// 512 by 300. The water sky target is checked after the resize to show that it does not follow the
// back buffer.
TEST_F(PassChain, ForwardAlphaTargetsFollowHalfTheBackBufferAndTheWaterSkyStays512)
{
    StartChain(false, 1366, 768);
    CForwardAlphaContext* pass = m_renderer->GetForwardAlpha();
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->GetReflectedTarget()->GetWidth(), 683u);
    EXPECT_EQ(pass->GetReflectedTarget()->GetHeight(), 384u);
    pass->OnResize(*m_renderer->GetRenderThread(), 1025, 601);
    Settle();
    EXPECT_EQ(pass->GetHalfWidth(), 512u);
    EXPECT_EQ(pass->GetReflectedTarget()->GetWidth(), 512u);
    EXPECT_EQ(pass->GetReflectedTarget()->GetHeight(), 300u);
    EXPECT_EQ(pass->GetWaterSkyTarget()->GetWidth(), 512u);
    EXPECT_EQ(pass->GetWaterSkyTarget()->GetHeight(), 512u);
}

// One chain serves all the rows, so each row sets both the view mode and the reflection. No row
// lists "EyefishSky", because this test does not call RequestSkyRedraw.
TEST_F(PassChain, OnlyViewModeOneDropsTheOutlinesAndNoReflectionIsDrawnWithoutItsWater)
{
    StartChain(false);
    CForwardAlphaContext* pass = m_renderer->GetForwardAlpha();
    struct Case
    {
        std::int32_t viewMode;
        bool reflection;
        std::vector<std::string> posted;
    };
    const Case cases[] = {
        {0, false, {"ForwardAlpha", "Outline"}}, {1, false, {"ForwardAlpha"}},
        {2, false, {"ForwardAlpha", "Outline"}}, {3, false, {"ForwardAlpha", "Outline"}},
        {0, true, {"ForwardAlpha", "Outline"}},  // reflection on, but the world has no sea
    };
    for (const Case& c : cases)
    {
        m_renderer->m_viewMode = c.viewMode;
        m_renderer->SetWaterReflection(c.reflection);
        RenderPass(*pass);
        EXPECT_EQ(Names(pass->GetLastPosted()), c.posted) << c.viewMode << c.reflection;
    }
}

// The occlusion pass culls the world through the game camera in battle only: not at view mode 2, nor at the
// world's display mode 2. A cull writes the step's small-item count, which stays at -1 where nothing is drawn.
TEST_F(PassChain, TheOcclusionPassDrawsNothingAtViewModeTwoOrDisplayModeTwo)
{
    StartChain(false);
    CRenderContext* pass = nullptr;
    for (CRenderContext* context : m_renderer->GetContexts())
        if (std::string(context->GetName()) == "Occlusion")
            pass = context;
    ASSERT_NE(pass, nullptr);
    ASSERT_NE(pass->GetStep(), nullptr);
    // A record of the test's own, lent to the step by address. It has to be taken off the step
    // again before this function returns.
    QelRenderer::RenderStepStats stats;
    pass->GetStep()->SetStats(&stats);
    struct Case
    {
        std::int32_t viewMode;
        std::int32_t displayMode;
        bool draws;
    };
    for (const Case& c : {Case{0, 0, true}, Case{2, 0, false}, Case{0, 2, false}})
    {
        m_renderer->m_viewMode = c.viewMode;
        m_world.displayMode = c.displayMode;
        stats.small.store(-1);
        // The count is read straight after this call with no Settle, so the test relies on the
        // cull having run by the time RenderPass returns.
        RenderPass(*pass);
        EXPECT_EQ(stats.small.load() != -1, c.draws) << c.viewMode << " " << c.displayMode;
    }
    // The step must let go of the local record before it goes out of scope, and Settle comes first
    // so that no posted work still writes to it.
    Settle();
    pass->GetStep()->SetStats(nullptr);
}

// The counters are written by hand as if an earlier draw had left them, and the pass decides from
// them whether that draw was complete. With 3 items and 2 drawn the sky is posted again and stays
// wanted; with 3 of 3 it is neither posted nor wanted any more.
TEST_F(PassChain, TheWaterSkyIsRedrawnUntilOneDrawHasDrawnEveryItem)
{
    StartChain(false);
    CForwardAlphaContext* pass = m_renderer->GetForwardAlpha();
    pass->RequestSkyRedraw();
    QelRenderer::RenderStepStats& stats = pass->GetSkyStats();
    struct Step
    {
        std::int32_t items;
        std::int32_t drawn;
        bool drawsSky;
    };
    // Nothing drawn yet, a draw that missed an item, then a complete one.
    for (const Step& s : {Step{0, 0, true}, Step{3, 2, true}, Step{3, 3, false}})
    {
        stats.items.store(s.items);
        stats.drawn.store(s.drawn);
        RenderPass(*pass);
        const std::vector<std::string> posted = Names(pass->GetLastPosted());
        // The sky has to be the first step posted, ahead of the forward-alpha step. The empty
        // check guards front().
        EXPECT_EQ(!posted.empty() && posted.front() == "EyefishSky", s.drawsSky) << s.items << s.drawn;
        EXPECT_EQ(pass->IsSkyRedrawWanted(), s.drawsSky);
    }
    // The last row set both counters to 3 and posted no sky step, so the zeros show that the pass
    // clears them once it has accepted a complete draw.
    EXPECT_EQ(stats.items.load(), 0);
    EXPECT_EQ(stats.drawn.load(), 0);
}

TEST_F(PassChain, ALevelWithoutFogSettingsKeepsTheDefaultFog)
{
    StartChain(false);
    Settle();
    const QelRenderer::Material* frame = m_renderer->GetFrameMaterial();
    EXPECT_FLOAT_EQ(ReadFloat(frame, "FOGSTART"), 20.0f);
    EXPECT_FLOAT_EQ(ReadFloat(frame, "FOGEXTENT"), 110.0f);
    // Starts at zero, so the white expected below can only come from the material.
    float colour[3] = {};
    frame->GetParameter("FOGCOLOR", colour, 1, 0, sizeof(colour));
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[1], 1.0f);
    EXPECT_EQ(colour[2], 1.0f);
    const QelRenderer::Material* fog = m_renderer->GetFog()->GetGlobalFogMaterial();
    ASSERT_NE(fog, nullptr);
    EXPECT_FLOAT_EQ(ReadFloat(fog, "GLOBALFOG_HEIGHT"), 2.0f);
    EXPECT_FLOAT_EQ(ReadFloat(fog, "GLOBALFOG_MAXALPHA"), 0.7f);
    EXPECT_FLOAT_EQ(ReadFloat(fog, "GLOBALFOG_FADEDIST"), 32.0f);

    // The arguments are, in order, the global fog's height, greatest alpha and fade distance, then
    // the start and extent of the distance fog. The five values differ, so two swapped arguments
    // would show up below.
    m_renderer->GetFog()->SetFog(5.0f, 0.5f, 12.0f, 3.0f, 40.0f);
    Settle();
    EXPECT_FLOAT_EQ(ReadFloat(frame, "FOGSTART"), 3.0f);
    EXPECT_FLOAT_EQ(ReadFloat(frame, "FOGEXTENT"), 40.0f);
    EXPECT_FLOAT_EQ(ReadFloat(fog, "GLOBALFOG_HEIGHT"), 5.0f);
    EXPECT_FLOAT_EQ(ReadFloat(fog, "GLOBALFOG_MAXALPHA"), 0.5f);
    EXPECT_FLOAT_EQ(ReadFloat(fog, "GLOBALFOG_FADEDIST"), 12.0f);

    const std::vector<QelRenderer::RenderStep>& subSteps = m_renderer->GetFog()->GetStep()->GetSubSteps();
    ASSERT_EQ(subSteps.size(), 2u);
    EXPECT_STREQ(subSteps[0].GetName(), "GlobalFog");
    EXPECT_STREQ(subSteps[1].GetName(), "VolumetricFog");
}

// The side screens give their mode through the renderer's scene mode (the warband page from a save once drew its
// whole scene under the never-explored fog, black, as that mode did not reach the passes).
TEST_F(PassChain, TheExplorationFogIsLeftOutInEditorModeAndOnSideScreensButTheGlobalFogIsNot)
{
    struct Case
    {
        bool editor;
        std::int32_t viewMode;
        std::int32_t displayMode;
        std::vector<std::string> posted;
    };
    const Case cases[] = {
        {false, 0, 0, {"FinalZ", "ExplorationFog"}}, {false, 2, 0, {"FinalZ"}}, {false, 3, 0, {"FinalZ"}},
        {false, 0, 1, {"FinalZ"}},                   {true, 0, 0, {"FinalZ"}},
    };
    for (const Case& c : cases)
    {
        // Editor mode is an argument of Start, so a row cannot switch it on a running renderer:
        // each row builds one of its own and drops it at the end.
        StartChain(false, 320, 240, c.editor);
        m_renderer->SetSceneMode(c.viewMode);
        m_world.displayMode = c.displayMode;
        CFogContext* fog = m_renderer->GetFog();
        fog->SetEnabled(false);  // the pass does not look at it
        RenderPass(*fog);
        EXPECT_EQ(Names(fog->GetLastPosted()), c.posted) << c.editor << c.viewMode << c.displayMode;
        Settle();
        m_renderer.reset();
    }
}

TEST(CascadedShadows, TwoCascadesOfTenToFiftySplitThreeQuartersLogarithmically)
{
    CCSMContext csm;
    csm.SetCascadeCount(2);
    csm.ComputeSplits(10.0f, 50.0f);
    // The logarithmic split is 10 * sqrt(50 / 10) = 22.36 and the even one (10 + 50) / 2 = 30.
    // Three quarters of the first and one quarter of the second give 16.77 + 7.5 = 24.27.
    const float split = 0.75f * 10.0f * std::sqrt(5.0f) + 0.25f * 30.0f;
    EXPECT_NEAR(split, 24.27f, 0.005f);
    EXPECT_FLOAT_EQ(csm.GetNearSplit(0), 10.0f);
    EXPECT_NEAR(csm.GetFarSplit(0), split, 1e-4f);
    // The second cascade starts where the first ends, so no depth between 10 and 50 is left
    // without a cascade.
    EXPECT_NEAR(csm.GetNearSplit(1), split, 1e-4f);
    EXPECT_FLOAT_EQ(csm.GetFarSplit(1), 50.0f);
    // Entries past the cascade count hold the overall far distance and not zero.
    EXPECT_FLOAT_EQ(csm.GetFarSplit(2), 50.0f);
    EXPECT_FLOAT_EQ(csm.GetFarSplit(3), 50.0f);
}

// From 0 to 3 the resolution doubles with each level, starting at 256. Values outside that range,
// 4 and -1 here, give 512, the same as level 1.
TEST(CascadedShadows, ShadowQualityGivesTheCascadeResolution)
{
    const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 256}, {1, 512}, {2, 1024}, {3, 2048},
                                                           {4, 512}, {-1, 512}};
    for (const auto& [quality, resolution] : cases)
        EXPECT_EQ(CCSMContext::ResolutionForQuality(quality), resolution) << quality;
}

TEST(CascadedShadows, TheViewportTableForOneToFourCascades)
{
    using V = CCSMContext::Viewport;
    // A viewport is two opposite corners in fractions of the whole. Three cascades give the first
    // one a full half and share the other half between the remaining two; four take a quarter
    // each, going through the second coordinate before the first.
    const std::vector<std::vector<V>> expected = {
        {{0, 0, 1, 1}},
        {{0, 0, 0.5f, 1}, {0.5f, 0, 1, 1}},
        {{0, 0, 0.5f, 1}, {0.5f, 0, 1, 0.5f}, {0.5f, 0.5f, 1, 1}},
        {{0, 0, 0.5f, 0.5f}, {0, 0.5f, 0.5f, 1}, {0.5f, 0, 1, 0.5f}, {0.5f, 0.5f, 1, 1}},
    };
    for (std::size_t count = 1; count <= 4; ++count)
    {
        CCSMContext csm;
        csm.SetCascadeCount(static_cast<std::int32_t>(count));
        csm.ComputeViewports();
        // The four entries are checked for every count: those at or past the count must still
        // equal a default viewport. With two cascades, entries 2 and 3 are V{}.
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(csm.GetViewport(static_cast<std::int32_t>(i)), i < count ? expected[count - 1][i] : V{})
                << count << " " << i;
    }
}

TEST_F(PassChain, TwoCascadesMakeATextureOneCascadeWideAndTwoHigh)
{
    // Set ahead of StartChain, which creates the shadow context. Level 1 means 512 texels for a
    // cascade, so two of them stacked make a texture of 512 by 1024.
    CGameConfig::Get().m_video.shadowQuality = 1;
    StartChain(true);
    const CCSMContext* csm = m_renderer->GetCSM();
    ASSERT_NE(csm, nullptr);
    EXPECT_EQ(csm->GetCascadeCount(), 2);
    EXPECT_EQ(csm->GetResolution(), 512);
    EXPECT_EQ(csm->GetAtlasWidth(), 512);
    EXPECT_EQ(csm->GetAtlasHeight(), 1024);
    EXPECT_EQ(csm->GetShadowTexture()->GetWidth(), 512u);
    EXPECT_EQ(csm->GetShadowTexture()->GetHeight(), 1024u);
    EXPECT_EQ(csm->GetCascadeStep(0)->GetId(), CCSMContext::SHADOW_DEPTH_ID);
    EXPECT_STREQ(csm->GetCascadeStep(1)->GetName(), "ShadowDepth");
    // Only the last of the two steps has a statistics record, the process-wide one. The test of
    // odd frames below depends on this to tell whether the second cascade was drawn.
    EXPECT_EQ(csm->GetCascadeStep(1)->GetStats(), &GetCSMStatistics());
    EXPECT_EQ(csm->GetCascadeStep(0)->GetStats(), nullptr);
    EXPECT_EQ(GetCSMCameraVisitor() != nullptr, true);
    EXPECT_EQ(csm->GetModifier()->GetCameraCount(), 2);
}

// The last cascade's step reports into the process-wide record: a value left there shows it was not drawn.
TEST_F(PassChain, TheSecondCascadeIsDrawnOnOddFramesOnly)
{
    StartChain(true);
    CCSMContext* csm = m_renderer->GetCSM();
    QelRenderer::RenderStepStats& stats = GetCSMStatistics();
    for (int frame = 1; frame <= 4; ++frame)
    {
        // A marker that a real item count cannot equal. On frames 1 and 3 the second cascade's
        // step overwrites it; on frames 2 and 4 it is still there after Settle.
        stats.items.store(-7);
        m_renderer->Render(Common::Dt(16));
        Settle();
        EXPECT_EQ(csm->GetFrameCounter(), frame);
        EXPECT_EQ(stats.items.load() != -7, frame % 2 == 1) << frame;
    }
    // The rendered context ends up with the same split as the calculation for distances 10 to 50:
    // the first cascade reaches to 24.27 and the second to 50.
    const std::array<float, 4> far = csm->GetFarVector();
    EXPECT_NEAR(far[0], 24.27f, 0.01f);
    EXPECT_FLOAT_EQ(far[1], 50.0f);
}

TEST(CascadedShadows, TheCascadeMatrixIsBiasTimesProjectionViewAndTheOffsetToTheOrigin)
{
    QelRenderer::Camera* camera = QelRenderer::Camera::Create();
    camera->AddRef();
    Math::Matrix4 projection;
    projection.m = {{{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 0.1f, 0}, {0, 0, 0, 1}}};
    // The view is the identity and the projection a plain scale, so each entry of the expected
    // matrices can be worked out by hand.
    camera->SetDirect(Math::FixedVector3::FromLocal({10.0f, 0.0f, 0.0f}), Math::Matrix4{}, projection, 0);

    CCSMModifier* modifier = NewCSMModifier();
    modifier->AddRef();
    // Both cascades use the same camera, so their matrices may differ only by the centre of their
    // viewports.
    QelRenderer::Camera* cameras[3] = {camera, camera, nullptr};
    // The first and third numbers run along the texture's v and the second and fourth along its u,
    // as the cascades are stacked in height. So {0, 0, 0.5, 1} has its centre at u 0.5 and v 0.25,
    // with half sizes 0.5 and 0.25.
    const CCSMContext::Viewport viewports[2] = {{0, 0, 0.5f, 1}, {0.5f, 0, 1, 1}};
    CCSMContext context;
    modifier->Setup(2, 512, &context, cameras, viewports);

    // Viewport 0: du 0.5, dv 0.25, centre (0.5, 0.25). The origin lies 10 units to the camera's -x.
    const Math::Matrix4 expected0 = [] {
        Math::Matrix4 m;
        // The first row scales by 0.5 * 0.5 = 0.25 and moves by 0.25 * -10 + 0.5 = -2. The second
        // scales by -0.25 * 0.25 = -0.0625, negative because v runs down while y runs up, and
        // moves by the centre 0.25. Depth keeps the projection's 0.1.
        m.m = {{{0.25f, 0, 0, -2.0f}, {0, -0.0625f, 0, 0.25f}, {0, 0, 0.1f, 0}, {0, 0, 0, 1}}};
        return m;
    }();
    // Viewport 1: centre (0.5, 0.75).
    const Math::Matrix4 expected1 = [] {
        Math::Matrix4 m;
        // Only the v offset changes, from 0.25 to 0.75, as the second cascade lies in the other
        // half of the texture.
        m.m = {{{0.25f, 0, 0, -2.0f}, {0, -0.0625f, 0, 0.75f}, {0, 0, 0.1f, 0}, {0, 0, 0, 1}}};
        return m;
    }();

    ParameterBuffer full({InputElementDesc::Make("SHADOWFAR", 116), InputElementDesc::Make("SHADOWVIEWPORT", 116, 2),
                          InputElementDesc::Make("CSMMATRIX", 20002, 2)});
    // A layout without "SHADOWVIEWPORT" still receives the matrices and the far splits.
    ParameterBuffer partial({InputElementDesc::Make("CSMMATRIX", 20002, 2), InputElementDesc::Make("SHADOWFAR", 116)});
    for (ParameterBuffer* buffer : {&full, &partial})
    {
        EXPECT_TRUE(modifier->WriteParameters(nullptr, buffer->Target(), 0, 0));
        const auto m0 = buffer->Read<Float16>("CSMMATRIX", 0);
        const auto m1 = buffer->Read<Float16>("CSMMATRIX", 1);
        for (int i = 0; i < 16; ++i)
        {
            // The sixteen floats are compared row by row: index 7 is row 1, column 3, the v
            // offset.
            EXPECT_FLOAT_EQ(m0[i], expected0.m[i / 4][i % 4]) << i;
            EXPECT_FLOAT_EQ(m1[i], expected1.m[i / 4][i % 4]) << i;
        }
        EXPECT_EQ(buffer->Read<Float4>("SHADOWFAR"), Float4{});  // never rendered
    }
    // The four floats are the centre in u and v followed by the half sizes in u and v, the same
    // numbers that went into the matrices.
    EXPECT_EQ(full.Read<Float4>("SHADOWVIEWPORT", 0), (Float4{0.5f, 0.25f, 0.5f, 0.25f}));
    EXPECT_EQ(full.Read<Float4>("SHADOWVIEWPORT", 1), (Float4{0.5f, 0.75f, 0.5f, 0.25f}));
    modifier->Release();
    camera->Release();
}

// The vector is changed in place. Its length is 5, so 3 and -4 become 0.6 and -0.8, with the sign
// kept.
TEST(CascadedShadows, Normalize2DividesByTheLength)
{
    float v[2] = {3.0f, -4.0f};
    Normalize2(v);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[1], -0.8f);
}

TEST(CascadedShadows, RotateVector2TurnsAVectorInThePlaneOfItsParent)
{
    const float half = std::sqrt(0.5f);
    // A quaternion holds the sine and cosine of half the angle, and for 45 degrees both are the
    // square root of 0.5. The turn takes (x, y) to (-y, x), so (2, 1) becomes (-1, 2).
    const Math::Quaternion quarterTurn{0.0f, 0.0f, half, half};  // 90 degrees about z
    const std::array<float, 2> turned = RotateVector2(quarterTurn, 2.0f, 1.0f);
    EXPECT_NEAR(turned[0], -1.0f, 1e-6f);
    EXPECT_NEAR(turned[1], 2.0f, 1e-6f);
}

TEST(Weather, WeatherNoiseBlendsTheLatticeAndWrapsAroundThe32BitPhase)
{
    // Reference values worked out apart from the code, in double precision.
    const std::pair<std::int32_t, double> cases[] = {
        {0, 0.17916883807629347},         {32768, 0.30771028716117144},
        {65536, 0.4362517362460494},      {-1, 0.1791688375767894},
        {-65536, -0.6903103003278375},    {-98304, -0.48195368424057955},
        {0x7FFFFFFF, -0.5698240812111725}, {std::numeric_limits<std::int32_t>::min(), -0.5718382420018315},
        {0x7FFF8000, -0.017670950852334444},
    };
    for (const auto& [phase, value] : cases)
        EXPECT_NEAR(WeatherNoise(phase), value, 2e-5) << phase;
}

// A weather modifier over a camera of its own; the camera stands still unless a test moves it.
class WeatherModifier : public testing::Test
{
protected:
    WeatherModifier()
    {
        m_camera = QelRenderer::Camera::Create();
        m_camera->AddRef();
        m_modifier = NewWeatherModifier();
        m_modifier->AddRef();
    }
    ~WeatherModifier() override
    {
        // Both references were taken in the constructor. The modifier, which was set up over the
        // camera, is released before it.
        m_modifier->Release();
        m_camera->Release();
    }
    void Setup(std::int32_t layer, const WeatherParameters& parameters = {})
    {
        // Seeded afresh with 1 on each call, so two setups with the same arguments draw the same
        // random numbers and a test does not depend on the ones before it.
        Common::CCrtRandom random(1);
        m_modifier->Setup(m_camera, parameters, layer, random);
    }

    QelRenderer::Camera* m_camera = nullptr;
    QelRenderer::CWeatherModifier* m_modifier = nullptr;
};

TEST_F(WeatherModifier, DensityGivesTheAlphaFactor)
{
    // The factor is a tenth of the density, with the density capped at 1: 0.5 gives 0.05, and 3
    // gives 0.1 and not 0.3. The camera stands still, so no fading for speed comes into it.
    const std::pair<float, float> cases[] = {{0.0f, 0.0f}, {0.5f, 0.05f}, {3.0f, 0.1f}};
    for (const auto& [density, alpha] : cases)
    {
        WeatherParameters parameters;
        parameters.density = density;
        Setup(0, parameters);
        const auto out = m_modifier->Advance(0.1f);
        EXPECT_FLOAT_EQ(out.alpha[0], alpha) << density;
        EXPECT_FLOAT_EQ(out.alpha[3], alpha) << density;
    }
}

TEST_F(WeatherModifier, ACameraMovingFiftyUnitsASecondHidesTheWeatherAndFreezesTheMatrices)
{
    Setup(1);
    const auto first = m_modifier->Advance(0.1f);
    const auto second = m_modifier->Advance(0.1f);
    // A step's previous matrix is the current one of the step before, which is what ties two
    // frames together.
    EXPECT_EQ(second.previousWorldViewProjection.m, first.worldViewProjection.m);
    m_camera->SetPosition(Math::FixedVector3::FromLocal({5.0f, 0.0f, 0.0f}));  // 50 units a second
    const auto moving = m_modifier->Advance(0.1f);
    EXPECT_EQ(moving.alpha[0], 0.0f);
    // While the weather is hidden neither matrix moves on: the current and the previous one both
    // stay at the last matrix from before the fast move.
    EXPECT_EQ(moving.worldViewProjection.m, second.worldViewProjection.m);
    EXPECT_EQ(moving.previousWorldViewProjection.m, second.worldViewProjection.m);
    m_camera->SetPosition(Math::FixedVector3::FromLocal({7.0f, 0.0f, 0.0f}));  // 20 a second: a quarter faded
    const auto slower = m_modifier->Advance(0.1f);
    // The camera went 2 units in 0.1 seconds. The full factor of 0.1 loses a quarter, and the
    // matrices follow the camera again.
    EXPECT_NEAR(slower.alpha[0], 0.1f * 0.75f, 1e-5f);
    EXPECT_NE(slower.worldViewProjection.m, second.worldViewProjection.m);
}

TEST_F(WeatherModifier, TheDriftNeverLeavesTheVolume)
{
    WeatherParameters parameters;
    parameters.turbulence = 40.0f;
    for (std::int32_t layer : {0, 1, 2, 3})
    {
        Setup(layer, parameters);
        // 500 steps of 0.37 come to 185 seconds for a layer, with a strong turbulence, to give the
        // drift time to reach the borders. Both ends of the range are allowed.
        for (int i = 0; i < 500; ++i)
        {
            m_modifier->Advance(0.37f);
            for (float component : m_modifier->GetDriftOffset())
            {
                ASSERT_GE(component, 0.0f);
                ASSERT_LE(component, parameters.volumeSize);
            }
        }
    }
}

TEST_F(WeatherModifier, ThePhasesWrapAroundAndGrowByFiveThousandASecond)
{
    Setup(0);
    m_modifier->SetPhases({0x7FFFFFFF - 100, -5, 0});
    m_modifier->Advance(0.1f);  // 500 more
    // The first phase starts 100 below the largest value, and 500 more goes 400 past it. The first
    // of those lands on the smallest value, which leaves 399 above it. Written this way, the
    // expected value does not itself overflow a signed integer.
    EXPECT_EQ(m_modifier->GetPhases()[0], std::numeric_limits<std::int32_t>::min() + 399);
    EXPECT_EQ(m_modifier->GetPhases()[1], 495);
    EXPECT_EQ(m_modifier->GetPhases()[2], 500);
}

TEST_F(WeatherModifier, PositionOffsetAndVelocityCarryTheSwappedComponents)
{
    // Layer 3 does not drift; the camera at (1, 2, 3) with the identity view looks along z (View[10] = 1).
    m_camera->SetPosition(Math::FixedVector3::FromLocal({1.0f, 2.0f, 3.0f}));
    Setup(3);
    const float dt = 0.2f;
    const auto out = m_modifier->Advance(dt);
    // The edge length of the volume, which has to agree with the default parameters that Setup
    // uses here. The half volume of 15 below follows from it.
    const float v = 30.0f;
    const float fall = 4.5f * m_modifier->GetSpeedFactor() * dt;
    // std::fmod keeps the sign of its first argument, so one volume is added before wrapping. Here
    // x gives 31 mod 30 = 1, and the z line below gives 48 mod 30 = 18.
    EXPECT_NEAR(out.positionOffset[0], std::fmod(v + 1.0f, v), 1e-4f);
    EXPECT_NEAR(out.positionOffset[1], std::fmod(v + 3.0f + 15.0f, v), 1e-4f);  // z, with the half volume ahead
    EXPECT_NEAR(out.positionOffset[2], std::fmod(v + 2.0f + fall, v), 1e-4f);   // y, with the fall
    EXPECT_EQ(out.velocity[0], 0.0f);
    EXPECT_EQ(out.velocity[1], 0.0f);
    // The time step is already in this value, so it is the distance fallen during the step and not
    // a speed. It stands in the third component, like y in the position offset.
    EXPECT_NEAR(out.velocity[2], fall, 1e-6f);
    EXPECT_EQ(out.forward, (Float4{0.0f, 0.0f, 15.0f, 0.0f}));

    ParameterBuffer buffer({InputElementDesc::Make("POSITIONOFFEST", 116), InputElementDesc::Make("VELOCITY", 116)});
    EXPECT_TRUE(QelRenderer::CWeatherModifier::Write(out, buffer.Target()));
    EXPECT_EQ(buffer.Read<Float4>("VELOCITY"), out.velocity);
    // With no element that the modifier knows, Write has nothing to fill in and reports that by
    // returning false.
    ParameterBuffer none({InputElementDesc::Make("SOMETHINGELSE", 116)});
    EXPECT_FALSE(QelRenderer::CWeatherModifier::Write(out, none.Target()));
}

TEST_F(PassChain, WeatherDensityGivesTheLayersDrawn)
{
    StartChain(false);
    CWeatherContext* weather = m_renderer->GetWeather();
    ASSERT_NE(weather, nullptr);
    for (std::int32_t k = 0; k < CWeatherContext::LAYERS; ++k)
    {
        ASSERT_NE(weather->GetLayerStep(k), nullptr);
        EXPECT_STREQ(weather->GetLayerStep(k)->GetName(), "Weather");
        EXPECT_EQ(weather->GetLayerStep(k)->GetId(), CWeatherContext::WEATHER_ID);
    }
    // The density is rounded up to whole layers with a small tolerance: 2.0005 still counts as 2,
    // while 2.01 already needs a third.
    const std::pair<float, std::int32_t> cases[] = {{0.0f, 0}, {0.5f, 1}, {1.0f, 1}, {3.0f, 3}, {2.0005f, 2}, {2.01f, 3}};
    for (const auto& [density, layers] : cases)
    {
        weather->Parameters().density = density;
        RenderPass(*weather);
        EXPECT_EQ(weather->GetActiveLayers(), layers) << density;
    }
    Settle();
    // 2.01 is the density of the last row, so the modifier has taken over the newest parameters.
    EXPECT_FLOAT_EQ(weather->GetModifier(19)->GetParameters().density, 2.01f);  // the visitor reached it
}

TEST_F(PassChain, TheWeatherDrawsFromItsOwnGeneratorAndLeavesTheRuntimesAlone)
{
    // The state is saved, the next number drawn, and the state put back. If starting the chain
    // drew from the runtime's generator, the number drawn after it would be a different one.
    const std::uint32_t state = Common::CrtGetState();
    const int expected = Common::CrtRand();
    Common::CrtSrand(state);
    StartChain(false);
    EXPECT_EQ(Common::CrtRand(), expected);
    EXPECT_NE(m_renderer->GetWeather()->GetRandom().GetState(), 1u);
    // Puts the shared generator back where it was, so this test does not shift the numbers that
    // later tests draw.
    Common::CrtSrand(state);
}

// The chain's world with a sea, built without a bucket: it has no mesh, which the forward-alpha pass does not
// look at.
class SeaWorld : public RenderingTest::FakeWorld
{
public:
    SeaWorld() : FakeWorld(true) {}
    CWater* GetWater() const override { return water.get(); }
    // The world owns the water and GetWater only lends it. It is public so that the test can build
    // it before giving the world to the renderer.
    std::unique_ptr<CWater> water = std::make_unique<CWater>();
};

// "REFLECTED" and "WATERSKY" are filled with a colour of the test's before each draw of the pass, then read back:
// a step that draws clears its target to opaque black, and a reflection switched off leaves "REFLECTED" as it was.
TEST_F(PassChain, TheReflectionAndTheWaterSkyClearToBlackAndReflectionOffLeavesTheReflectionAlone)
{
    StartChain(false);
    SeaWorld sea;
    sea.water->Build(sea, 0.5f);
    ASSERT_TRUE(sea.water->IsBuilt());
    m_renderer->SetWorld(&sea);
    CForwardAlphaContext* pass = m_renderer->GetForwardAlpha();
    QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
    // The colour is far from black and differs in its three channels, so both a missed clear and a
    // swapped channel would show. The values are whole bytes, which makes the comparison after
    // reading back exact.
    const float fill[4] = {51 / 255.0f, 102 / 255.0f, 204 / 255.0f, 1.0f};
    const auto fillTargets = [&] {
        thread->PostBeginScene(0.0f, 0.0f);
        for (QelRenderer::Texture* target : {pass->GetReflectedTarget(), pass->GetWaterSkyTarget()})
            thread->PostSetRenderTarget(target, true, false, fill, 1.0f, false, false, 0);
        // Leaves the two targets unbound, with clearing switched off, before the pass draws to
        // them and the test reads them.
        thread->PostSetRenderTarget(nullptr, false, false, fill, 1.0f, false, false, 0);
        Settle();
    };
    // The colour of the target's middle texel, in bytes.
    const auto middle = [&](QelRenderer::Texture* target) {
        m_renderer->ReadBackTexture(target);
        const std::uint32_t width = m_renderer->GetReadBackWidth();
        const std::vector<std::array<float, 3>>& pixels = m_renderer->GetReadBackPixels();
        // The index of the middle texel in a row-by-row image: the 512 by 512 sky gives 256 * 512
        // + 256 = 131328. If the read-back gave too few pixels, the bytes stay at -1, which equals
        // neither expected colour.
        const std::size_t at = std::size_t(m_renderer->GetReadBackHeight() / 2) * width + width / 2;
        std::array<int, 3> bytes{-1, -1, -1};
        if (at < pixels.size())
            for (int c = 0; c < 3; ++c)
                bytes[c] = int(std::lround(pixels[at][c] * 255.0f));
        return bytes;
    };
    const std::array<int, 3> black{0, 0, 0};
    const std::array<int, 3> filled{51, 102, 204};

    m_renderer->SetWaterReflection(true);
    // Asks for the sky explicitly, so that both targets are drawn in this first round.
    pass->RequestSkyRedraw();
    fillTargets();
    RenderPass(*pass);
    Settle();
    EXPECT_EQ(Names(pass->GetLastPosted()),
              (std::vector<std::string>{"EyefishSky", "Reflected", "Blur", "ForwardAlpha", "Outline"}));
    EXPECT_EQ(middle(pass->GetReflectedTarget()), black);
    EXPECT_EQ(middle(pass->GetWaterSkyTarget()), black);

    m_renderer->SetWaterReflection(false);
    // Filled again because the first round left both targets black, and black could not tell an
    // untouched target from a cleared one.
    fillTargets();
    RenderPass(*pass);
    Settle();
    // The empty world draws no sky item, so the sky is still wanted and drawn again.
    EXPECT_EQ(Names(pass->GetLastPosted()), (std::vector<std::string>{"EyefishSky", "ForwardAlpha", "Outline"}));
    EXPECT_EQ(middle(pass->GetReflectedTarget()), filled);
    EXPECT_EQ(middle(pass->GetWaterSkyTarget()), black);
    // The local sea world dies at the end of this function, before TearDown, so the renderer is
    // handed back the fixture's world first.
    m_renderer->SetWorld(&m_world);
}
}

namespace PassChainTests
{
// Which of the registered steps each demo effect takes part in with deferred shading on. An opaque item belongs to
// the G-buffer (through its deferred variant), the depth steps, the reflection and the minimap; drawn with its
// forward colour in the light, decal, fog or sky steps it would overwrite the deferred targets.
TEST_F(PassChain, EachDemoEffectTakesOnlyTheStepsWhereItBelongsAndFillsTheGBufferThroughItsVariant)
{
    StartChain(true);
    const char* const steps[] = {"ZPrePass", "Deferred",   "Decals",    "LightPrePass", "ShadowDepth",
                                 "FinalZ",   "Occlusion",  "Outline",   "VolumetricFog", "Reflected",
                                 "EyefishSky", "ForwardAlpha", "MiniMap"};
    struct Case
    {
        // One row for an effect: the steps from the list above that it takes, and whether the
        // "Deferred" step draws it through a variant. Both lists are sorted before they are
        // compared, so the order within a row does not matter.
        const char* effect;
        std::vector<std::string> taken;
        bool deferredVariant;
    };
    const Case cases[] = {
        {"UnifiedShader", {"ZPrePass", "Deferred", "ShadowDepth", "Outline", "Reflected", "MiniMap"}, true},
        // Units and weapons: their forward and occlusion steps follow their step bits, not the effect.
        {"ArmyPainter",
         {"ZPrePass", "Deferred", "ShadowDepth", "FinalZ", "Occlusion", "Outline", "Reflected", "ForwardAlpha",
          "MiniMap"},
         true},
        // Weapons draw their depth in the depth steps through an effect of their own, and their rim in the outline
        // through the outline's bone-attached form.
        {"UnifiedShaderAttach",
         {"ZPrePass", "Deferred", "ShadowDepth", "FinalZ", "Occlusion", "Outline", "Reflected", "ForwardAlpha",
          "MiniMap"},
         true},
        {"GrassBlades", {"Deferred", "Reflected", "MiniMap"}, true},
        {"Particle", {"Reflected", "ForwardAlpha"}, false},
        {"StencilPaint", {"ZPrePass", "Deferred", "ShadowDepth", "Reflected", "ForwardAlpha", "MiniMap"}, true},
    };
    QelRenderer::Renderer* device = m_renderer->GetRenderThread()->GetRenderer();
    QelRenderer::Bucket* bucket = m_renderer->GetRenderThread()->GetDefaultBucket();
    ASSERT_NE(device, nullptr);
    std::vector<QelRenderer::EffectCompiler*> effects;
    for (const Case& c : cases)
    {
        effects.push_back(bucket->GetEffect(c.effect, nullptr, false));
        ASSERT_NE(effects.back(), nullptr) << c.effect;
    }
    // The annotations are read when an effect is compiled, at the end of a frame once its file is in.
    for (int frame = 0; frame < 400; ++frame)
    {
        if (std::all_of(effects.begin(), effects.end(), [](auto* e) { return e->GetEffect() != nullptr; }))
            break;
        Settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        QelRenderer::EffectCompiler* effect = effects[i];
        ASSERT_NE(effect->GetEffect(), nullptr) << cases[i].effect;
        std::vector<std::string> taken;
        for (const char* step : steps)
        {
            std::uint32_t bit = 0;
            // The step's bit is looked up through the hash of its name. The assertion catches a
            // name that is not registered, which would otherwise be tested with bit 0.
            ASSERT_TRUE(device->FindRenderStep(QelRenderer::NameHash(step), &bit)) << step;
            if (!effect->IsDiscardedInStep(bit))
                taken.emplace_back(step);
        }
        std::vector<std::string> expected = cases[i].taken;
        std::sort(expected.begin(), expected.end());
        std::sort(taken.begin(), taken.end());
        EXPECT_EQ(taken, expected) << cases[i].effect;
        const QelRenderer::EffectCompiler* deferred = effect->GetStepShader(QelRenderer::NameHash("Deferred"));
        // GetStepShader gives back the effect itself when the step has no variant for it, as
        // expected for "Particle", so comparing the pointers tells whether there is one.
        EXPECT_EQ(deferred != effect, cases[i].deferredVariant) << cases[i].effect;
        if (deferred != effect)
        {
            // A search from the end limited to position 0 is a test for a prefix: the variant of
            // "GrassBlades" must have a text that begins with "GrassBlades;".
            EXPECT_EQ(deferred->GetSourceText().rfind(std::string(cases[i].effect) + ";", 0), 0u);
            EXPECT_NE(deferred->GetSourceText().find("_DEFERRED_OUTPUT=1"), std::string::npos) << cases[i].effect;
        }
    }
    // The depth steps draw every item through an effect of their own that places a vertex by WORLD alone: a weapon,
    // which its bone's matrix places, is drawn there by an effect of its own that the step's effect does not
    // replace.
    QelRenderer::EffectCompiler* weapon = effects[2];
    const struct
    {
        const char* step;
        const char* stepEffect;
        const char* variant;
    } placed[] = {{"ZPrePass", "ZPrePass", "UnifiedShaderAttachDepth"},
                  {"ShadowDepth", "Depth", "UnifiedShaderAttachDepth"}};
    for (const auto& p : placed)
    {
        SCOPED_TRACE(p.step);
        QelRenderer::EffectCompiler* variant = weapon->GetStepShader(QelRenderer::NameHash(p.step));
        ASSERT_NE(variant, weapon);
        EXPECT_EQ(variant->GetSourceText(), p.variant);
        // The variant is an effect with a compile of its own, so it gets the same wait of up to
        // 400 frames before its shader is examined.
        for (int frame = 0; frame < 400 && variant->GetEffect() == nullptr; ++frame)
        {
            Settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_NE(variant->GetEffect(), nullptr);
        // Asked against the step's own effect, "Depth" in the case of "ShadowDepth": the weapon's
        // variant must keep its shader there, or its bone's matrix would be ignored.
        EXPECT_TRUE(variant->UsesOwnShader(bucket->GetEffect(p.stepEffect, nullptr, false)));
    }
}
}
