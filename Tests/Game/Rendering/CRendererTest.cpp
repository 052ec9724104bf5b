/*
 * Brings the renderer up through the fixture's Start and checks it from outside: its return
 * values, the captured log lines, the render thread's counters and the values left in its
 * materials. Tests that need a particular adapter or a failing device edit the null backend's
 * script before Start, because the device is created there. Frames are driven by hand with chosen
 * time steps, so fades, clock steps and device resets come out as exact numbers. The two
 * RendererDefines tests and the ScreenQuadExtent test need no running renderer and call the free
 * functions directly.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Common/Dt.h"
#include "Common/AssetPathMapper.h"
#include "Config/CGameConfig.h"
#include "Platform/D3D9/NullBackend.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "QelRenderer/Animation/CMotionActor.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Effects/ShaderDefineTable.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/AssetLoader.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/ProcessThread.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "Game/Rendering/RendererTestFixture.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/TempFolder.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

namespace
{
using namespace RenderingTest;

// The size starts at zero, so a lookup that finds nothing and leaves it untouched reads as not
// declared.
bool Declares(const QelRenderer::Material* material, const char* name)
{
    std::uint32_t size = 0;
    material->FindParameter(name, &size);
    return size != 0;
}

// Names are compared by content, not by pointer. An entry's name must not be null, since a
// std::string is built from it.
bool Lists(std::span<const QelRenderer::InputElementDesc> table, const char* name)
{
    return std::any_of(table.begin(), table.end(),
                       [&](const QelRenderer::InputElementDesc& entry) { return std::string(entry.name) == name; });
}

TEST_F(CRendererTest, InitLogsItsStepsInOrderAndRegistersTheFrameTableLessTheWind)
{
    ASSERT_TRUE(Start(320, 240));
    const std::vector<std::string> expected = {
        "[Renderer]renderer creation\n", "[Renderer]renderer init: 320x240 fullscreen:off vsync:off\n",
        "[Renderer]create render thread...\n", "[Renderer]done.\n"};
    // The waiting line is filtered out, so the comparison holds whether it was logged or not and
    // however often. The remaining lines must match exactly and in order.
    std::vector<std::string> seen;
    for (const std::string& line : m_log)
        if (line != "[Renderer]waiting for renderer to be ready...\n")
            seen.push_back(line);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(m_width, 320u);
    EXPECT_EQ(m_height, 240u);
    // The full frame list has 22 entries and the registered table 20: the two wind entries are
    // left out and live on the wind material instead.
    EXPECT_EQ(m_renderer->GetFrameCount(), 22u);
    EXPECT_EQ(m_renderer->GetRegisteredFrameTable().size(), 20u);
    EXPECT_FALSE(Lists(m_renderer->GetRegisteredFrameTable(), "WINDSPEED"));
    EXPECT_FALSE(Lists(m_renderer->GetRegisteredFrameTable(), "WINDSTRENGTH"));
    EXPECT_TRUE(Lists(m_renderer->GetRegisteredFrameTable(), "FOGEXTENT"));
    ASSERT_NE(m_renderer->GetWindMaterial(), nullptr);
    EXPECT_TRUE(Declares(m_renderer->GetWindMaterial(), "WINDSPEED"));
    EXPECT_TRUE(Declares(m_renderer->GetWindMaterial(), "WINDSTRENGTH"));
    EXPECT_FALSE(Declares(m_renderer->GetWindMaterial(), "TIME"));
    EXPECT_NE(m_renderer->GetRenderThread()->GetGlobalProperty(), nullptr);
    EXPECT_NE(m_renderer->GetDefaultEffect(), nullptr);
    EXPECT_TRUE(HasDefine("_USE_DEFERRED", "1"));
    EXPECT_FALSE(HasDefine("_USE_LANDSCAPE_GRID", "0"));
}

TEST_F(CRendererTest, EditorModeDeclaresTheBrushEntriesAndTheLandscapeGridDefine)
{
    ASSERT_TRUE(Start(320, 240, true));
    // The editor adds three entries to both counts, 22 to 25 and 20 to 23, so the difference is
    // still the two wind entries.
    EXPECT_EQ(m_renderer->GetFrameCount(), 25u);
    EXPECT_EQ(m_renderer->GetRegisteredFrameTable().size(), 23u);
    EXPECT_TRUE(Lists(m_renderer->GetRegisteredFrameTable(), "SNAPXY"));
    EXPECT_TRUE(HasDefine("_USE_LANDSCAPE_GRID", "0"));
    EXPECT_EQ(m_renderer->GetSettings().largestBackBuffer, 1);
}

TEST_F(CRendererTest, SecondInitAnswersFalseAndChangesNothing)
{
    ASSERT_TRUE(Start(320, 240));
    QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
    // Sizes are passed by address and differ from the running 320x240, so a second Init that went
    // ahead would show in the renderer's own size, and one that wrote back would show in these
    // variables.
    std::uint32_t width = 640;
    std::uint32_t height = 480;
    EXPECT_FALSE(m_renderer->Init(&width, &height, 0, nullptr, true, true, true));
    EXPECT_EQ(m_renderer->GetRenderThread(), thread);
    EXPECT_EQ(m_renderer->GetWidth(), 320u);
    EXPECT_EQ(m_renderer->GetFrameCount(), 22u);
    EXPECT_EQ(width, 640u);
}

TEST_F(CRendererTest, FailingDeviceLogsAndLeavesNothingRunning)
{
    // The script has to be changed before Start, since a device that already exists would not be
    // affected by it.
    D3D9::EditNullScript([](D3D9::NullScript& script) { script.createDevice = D3D9::D3DERR_NOTAVAILABLE; });
    EXPECT_FALSE(Start(320, 240));
    // Stops the test on an empty log, where calling back() would be undefined.
    ASSERT_FALSE(m_log.empty());
    EXPECT_EQ(m_log.back(), "[Renderer]Cannot initialize device!\n");
    // A failed start must leave neither thread nor device behind, and the static instance must be
    // null too, or a later start would find a stale thread.
    EXPECT_EQ(m_renderer->GetRenderThread(), nullptr);
    EXPECT_EQ(m_renderer->GetDevice(), nullptr);
    EXPECT_EQ(QelRenderer::RenderThread::GetInstance(), nullptr);
}

// One preset's expected values, kept as text because shader defines are text. The row's index in
// the table is the preset number.
struct PresetDefines
{
    const char* ground;
    const char* texture;
    const char* noCliff;
    const char* softShadow;
};

TEST(RendererDefines, FollowTheFiveShippedPresets)
{
    TestSupport::TempFolder user;
    CGameConfig config;
    config.Init(BuildFolder().string(), user.Path());
    const PresetDefines expected[VIDEO_PRESET_COUNT] = {
        {"0", "0", "1", "0"}, {"0", "1", "1", "0"}, {"1", "1", "0", "0"}, {"2", "2", "0", "0"}, {"2", "2", "0", "1"}};
    for (int preset = 0; preset < VIDEO_PRESET_COUNT; ++preset)
    {
        // The vectors are compared whole, so the order and number of the defines are fixed along
        // with their values. Preset 2, for example, must give ground 1, texture 1, no cliff 0 and
        // soft shadow 0, and no landscape grid entry.
        const auto defines = MakeRendererDefines(config.GetVideoPresets().presets[preset], false);
        const std::vector<std::pair<std::string, std::string>> want = {
            {"_USE_DEFERRED", "1"},
            {"_GROUND_QUALITY", expected[preset].ground},
            {"_TEXTURE_QUALITY", expected[preset].texture},
            {"_NO_CLIFF", expected[preset].noCliff},
            {"_USE_SOFT_SHADOW", expected[preset].softShadow}};
        EXPECT_EQ(defines, want) << "preset " << preset;
    }
}

// The renderer sets these defines before anything loads, so every effect the game draws with must be cooked under
// each of them: the shipped configuration's and the five presets'. A missing one is an error box at start.
TEST(RendererDefines, EveryGameEffectIsCookedUnderTheDefinesOfEverySetting)
{
    TestSupport::TempFolder user;
    CGameConfig config;
    config.Init(BuildFolder().string(), user.Path());
    // The shipped configuration's own video section goes first and the presets follow, so a
    // setting that matches no preset is covered too.
    std::vector<ConfigVideo> videos = {config.m_video};
    for (const ConfigVideo& preset : config.GetVideoPresets().presets)
        videos.push_back(preset);
    QelRenderer::ShaderDefineTable& table = QelRenderer::ShaderDefineTable::GetInstance();
    for (const ConfigVideo& video : videos)
    {
        // The table is one shared instance, so it is emptied before each setting; otherwise a
        // define from the previous one could stay in the cook request.
        table.Clear();
        for (const auto& [name, value] : MakeRendererDefines(video, false))
            table.SetDefine(name.c_str(), value.c_str());
        // The same effect appears several times when it is used with different defines, since each
        // combination is a cooked file of its own. A null second entry means that the effect adds
        // no defines.
        const std::pair<const char*, const char*> effects[] = {
            {"Gui", nullptr},
            {"GuiFont", nullptr},
            {"GuiFontOutline", nullptr},
            {"UnifiedShader", nullptr},
            {"UnifiedShader", "_DEFERRED_OUTPUT=1"},
            {"VertexColor", nullptr},
            {"Default", nullptr},
            {"Restore", nullptr},
            {"ZPrePass", nullptr},
            {"RenderSceneDeferred", "_NO_DEFERRED=0"},
            {"RenderSceneDeferred", "_NO_DEFERRED=1"},
            {"DeferredDirectionalLight", nullptr},
            {"Blur", "BLUR_SAMPLER=SHADOWMAP;TEMPBLUR_SAMPLER=TEMPSCREEN_DIV1;PRESERVE_EDGE=1"},
            {"Blur", "BLUR_SAMPLER=GLOWINTENSITY;TEMPBLUR_SAMPLER=TEMPSCREEN_DIV4;USE_BLUR_COLOR=1"},
            {"FSQ_Gamma", nullptr},
            {"RenderScene", "USE_FXAA=0"},
            {"RenderScene", "USE_FXAA=1"},
            {"RenderGlowIntensity", nullptr},
            {"GlowFinalAdd", nullptr},
            {"DebugRenderTarget", "DEBUG_SAMPLER=GDEPTH;COLOR_FUNC=UseDepth"},
            {"DebugRenderTarget", "DEBUG_SAMPLER=SHADOWMAP"},
            {"BandwidthTest", nullptr},
            {"DebugCSM", "DEBUG_SAMPLER=CSM"},
        };
        for (const auto& [effectName, effectDefines] : effects)
        {
            // The source is set after the table is filled, so the cook request is formed under the
            // setting being tested.
            QelRenderer::EffectCompiler effect;
            effect.SetSource(effectName, effectDefines, false);
            // Both buffers have the sizes of the request's own fields, so what fits here also fits
            // when it is copied into the request below.
            char path[AssetRequest::PATH_SIZE];
            char options[AssetRequest::EXTRA_TEXT_SIZE];
            ASSERT_TRUE(QelRenderer::SplitCookOptions(effect.GetCookRequest().c_str(), path, sizeof(path), options,
                                                      sizeof(options)));
            AssetRequest request;
            request.Set(path, QelRenderer::NameHash(QelRenderer::AssetTraits<QelRenderer::EffectCompiler>::TYPE_NAME),
                        2, options);
            // Mapping replaces the path in the request with the cooked file's path, which is
            // relative to the build folder. A failed mapping ends the test, as there would be no
            // path to look for, while a missing file is recorded and the loop goes on, so one run
            // lists them all.
            ASSERT_TRUE(AssetPathMapper::GetInstance().MapAssetPath(request)) << effectName;
            EXPECT_TRUE(std::filesystem::exists(BuildFolder() / request.m_path))
                << effectName << " " << (effectDefines != nullptr ? effectDefines : "") << ": " << request.m_path;
        }
    }
    // Leaves the shared table empty for the tests that run after this one in the same process.
    table.Clear();
}

// The fade moves by three per second and is clamped to 0 and 1. Paused, 333 ms give 0.999 and one
// more millisecond would give 1.002, held at 1. Resumed, 100 ms take off 0.3 to leave 0.7, and 334
// ms would take off 1.002, held at 0. A step of zero moves nothing in either state.
TEST_F(CRendererTest, PauseFadeFollowsThePauseAtAThirdOfASecond)
{
    ASSERT_TRUE(Start());
    m_renderer->m_paused = true;
    m_renderer->Render(Common::Dt(0));
    EXPECT_EQ(m_renderer->GetPauseFade(), 0.0f);
    m_renderer->Render(Common::Dt(333));
    EXPECT_NEAR(m_renderer->GetPauseFade(), 0.999f, 1e-6f);
    m_renderer->Render(Common::Dt(0));
    EXPECT_NEAR(m_renderer->GetPauseFade(), 0.999f, 1e-6f);
    m_renderer->Render(Common::Dt(1));
    EXPECT_EQ(m_renderer->GetPauseFade(), 1.0f);
    m_renderer->Render(Common::Dt(500));
    EXPECT_EQ(m_renderer->GetPauseFade(), 1.0f);
    m_renderer->m_paused = false;
    m_renderer->Render(Common::Dt(100));
    EXPECT_NEAR(m_renderer->GetPauseFade(), 0.7f, 1e-6f);
    m_renderer->Render(Common::Dt(334));
    EXPECT_EQ(m_renderer->GetPauseFade(), 0.0f);
}

TEST_F(CRendererTest, FirstGameTimeStepIsZeroThenTheClockDifference)
{
    ASSERT_TRUE(Start());
    // The clock starts well above zero, so a first step measured from zero would show up as five
    // seconds. Without an earlier reading the step must be 0.
    m_host.clock = 5000;
    m_renderer->Render(Common::Dt(16));
    EXPECT_EQ(m_renderer->GetGameTimeStep(), 0.0f);
    // The step is the clock's difference in seconds, 5250 - 5000 = 250 ms = 0.25, and does not
    // depend on the 16 ms passed to Render.
    m_host.clock = 5250;
    m_renderer->Render(Common::Dt(16));
    EXPECT_FLOAT_EQ(m_renderer->GetGameTimeStep(), 0.25f);
    m_renderer->Render(Common::Dt(16));  // a paused battle's clock stands still
    EXPECT_EQ(m_renderer->GetGameTimeStep(), 0.0f);
}

TEST_F(CRendererTest, ScreenshotRequestIsServedByOneFrameThenCleared)
{
    ASSERT_TRUE(Start());
    // The request is a plain flag that the next Render consumes, so one request cannot carry over
    // into later frames.
    m_renderer->m_screenshotRequested = true;
    EXPECT_TRUE(m_renderer->Render(Common::Dt(16)));
    EXPECT_FALSE(m_renderer->m_screenshotRequested);
}

TEST_F(CRendererTest, FlushWorkersWithIdleLanesPostsNoFrameAndLeavesFillingOn)
{
    ASSERT_TRUE(Start());
    QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
    m_renderer->FlushWorkers();  // the start-up's loads drained
    ASSERT_EQ(thread->CountQueued(5), 0);
    // The counter is read after the first flush; work left from the start-up would otherwise make
    // the second flush post frames and move it.
    const std::int32_t posted = thread->GetPostCounter();
    m_renderer->FlushWorkers();
    EXPECT_EQ(thread->GetPostCounter(), posted);
    // The flush must leave the thread enabled on this early way out as well, or later posts would
    // not be taken.
    EXPECT_TRUE(thread->IsEnabled());
}

TEST_F(CRendererTest, FlushWorkersWithQueuedWorkPostsFramesUntilTheLanesAreEmpty)
{
    ASSERT_TRUE(Start());
    QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
    for (int i = 0; i < 20; ++i)
        thread->PostDeleteBuffer(nullptr);
    // The number of frames needed is not checked, just the end state: empty lanes and a thread
    // that takes work again.
    m_renderer->FlushWorkers();
    EXPECT_EQ(thread->CountQueued(5), 0);
    EXPECT_TRUE(thread->IsEnabled());
}

TEST_F(CRendererTest, ContextsComeInCreationOrderWithTruncatedScratchTargets)
{
    ASSERT_TRUE(Start(1366, 768));
    m_renderer->CreateRenderContexts();
    std::vector<std::string> names;
    for (const CRenderContext* context : m_renderer->GetContexts())
        names.emplace_back(context->GetName());
    std::vector<std::string> expected = {"Restore",     "FogOfWar",     "Deferred", "Occlusion",
                                         "PostProcess", "ForwardAlpha", "Fog",      "Weather"};
    // The shadow context exists only with deferred shading and then comes second, directly after
    // Restore.
    if (m_renderer->IsDeferredShading())
        expected.insert(expected.begin() + 1, "CSM");
    EXPECT_EQ(names, expected);
    // Each scratch target halves the back buffer once more with integer division: 1366 / 4 is
    // 341.5 and becomes 341.
    const std::uint32_t sizes[3][2] = {{1366, 768}, {683, 384}, {341, 192}};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_NE(m_renderer->GetScratchTarget(i), nullptr);
        EXPECT_EQ(m_renderer->GetScratchTarget(i)->GetWidth(), sizes[i][0]);
        EXPECT_EQ(m_renderer->GetScratchTarget(i)->GetHeight(), sizes[i][1]);
    }
    float viewportOffset[2] = {};
    float bound[4] = {};
    QelRenderer::Material* frame = m_renderer->GetFrameMaterial();
    ASSERT_NE(frame, nullptr);
    frame->GetParameter("VIEWPORTOFFSET", viewportOffset, 1, 0, sizeof(viewportOffset));
    frame->GetParameter("WORLDBOUND", bound, 1, 0, sizeof(bound));
    // The offset is half a pixel in texture space, as Direct3D 9 needs to line texels up with
    // pixels: 0.5 / 1366 = 0.000366 and 0.5 / 768 = 0.000651.
    EXPECT_NEAR(viewportOffset[0], 0.000366f, 1e-6f);
    EXPECT_NEAR(viewportOffset[1], 0.000651f, 1e-6f);
    EXPECT_EQ(bound[0], -16.0f);
    EXPECT_EQ(bound[3], 16.0f);
    const float newBound[4] = {-100.0f, -50.0f, 100.0f, 50.0f};
    m_renderer->SetWorldBound(newBound);
    // Read back before any frame is drawn, so SetWorldBound must write to the frame material at
    // once.
    frame->GetParameter("WORLDBOUND", bound, 1, 0, sizeof(bound));
    EXPECT_EQ(bound[1], -50.0f);
    EXPECT_TRUE(m_renderer->Render(Common::Dt(16)));
}

// The extent is the source's aspect divided by 16:9 and capped at 1. For 1024x768 that is 1.333 /
// 1.778 = 0.75; 2560x1080 would give 1.33 and stays at 1. With the flag off, the same 1024x768
// fills the whole height.
TEST(ScreenQuadExtent, LetterboxesSourcesNarrowerThanSixteenByNine)
{
    EXPECT_FLOAT_EQ(ScreenQuadExtent(1024, 768, true), 0.75f);
    EXPECT_FLOAT_EQ(ScreenQuadExtent(1920, 1080, true), 1.0f);
    EXPECT_FLOAT_EQ(ScreenQuadExtent(2560, 1080, true), 1.0f);
    EXPECT_FLOAT_EQ(ScreenQuadExtent(1024, 768, false), 1.0f);
}

TEST_F(CRendererTest, TwoTogglesInOneFrameApplyOneRequestWithTheFinalState)
{
    D3D9::EditNullScript(
        [](D3D9::NullScript& script)
        {
            D3D9::NullAdapterScript adapter;
            // The adapter must list the window's size as a mode, or the toggle is refused.
            adapter.modes = {{1280, 720, 60, D3D9::D3DFMT_X8R8G8B8}};
            script.adapters = {adapter};
        });
    ASSERT_TRUE(Start(1280, 720));
    m_renderer->CreateRenderContexts();
    m_renderer->RequestFullscreenToggle();
    // The fullscreen state flips at the call, while the device is left alone until the next
    // Render. That lets a second toggle cancel the first before anything is applied.
    EXPECT_TRUE(m_renderer->IsFullscreen());
    m_renderer->RequestFullscreenToggle();
    EXPECT_FALSE(m_renderer->IsFullscreen());
    EXPECT_TRUE(m_renderer->IsResetRequested());
    m_renderer->Render(Common::Dt(16));
    EXPECT_FALSE(m_renderer->IsResetRequested());
    // The request stays pending although the state is back where it began, so the frame issues one
    // reset with the final windowed state and passes the host one aspect.
    EXPECT_EQ(CountLog("[Renderer]device reset query: 1280x720 windowed...\n"), 1u);
    EXPECT_EQ(m_host.aspects.size(), 1u);
}

TEST_F(CRendererTest, WindowedToggleAtASizeTheAdapterLacksDoesNothing)
{
    D3D9::EditNullScript(
        [](D3D9::NullScript& script)
        {
            D3D9::NullAdapterScript adapter;
            // The single mode does not match the 320x240 window, so the toggle must change neither
            // the state nor the pending request.
            adapter.modes = {{1024, 768, 60, D3D9::D3DFMT_X8R8G8B8}};
            script.adapters = {adapter};
        });
    ASSERT_TRUE(Start(320, 240));
    m_renderer->RequestFullscreenToggle();
    EXPECT_FALSE(m_renderer->IsFullscreen());
    EXPECT_FALSE(m_renderer->IsResetRequested());
}

TEST_F(CRendererTest, ResetCounterChangeReachesEveryCallbackOnceAlsoWithoutRequest)
{
    ASSERT_TRUE(Start(320, 240));
    m_renderer->CreateRenderContexts();
    // It is handed to nobody, so it takes part by registering itself when constructed.
    CountingCallback other;
    // Posted straight to the render thread, past the renderer's own request. The renderer can
    // learn of this reset only from the changed counter, and Settle lets the thread finish it
    // before the next frame looks.
    m_renderer->GetRenderThread()->PostUpdateDevice(0, 0, 2, 2);
    Settle();
    m_renderer->Render(Common::Dt(16));
    // The second frame sees the same counter as the first and must not call the callbacks again.
    m_renderer->Render(Common::Dt(16));
    EXPECT_EQ(other.calls, 1);
    EXPECT_EQ(CountLog("[Renderer]device reset done!\n"), 1u);
    // No query line may appear, which shows that the callbacks ran without a request from the
    // renderer.
    for (const std::string& line : m_log)
        EXPECT_EQ(line.find("device reset query"), std::string::npos);
}

TEST_F(CRendererTest, ReleaseWaitsForAnAnimationFileStillBeingRead)
{
    ASSERT_TRUE(Start(320, 240));
    QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
    // The file is opened on the loading thread and read into its set on the process thread, held here behind a
    // gate until the release has begun.
    ThreadsTest::HeldThread held(*thread->GetProcessThread());
    // The process thread must already be stopped at the gate before the load is posted, or the
    // read could finish before the release begins.
    ASSERT_TRUE(held.WaitHeld());
    QelRenderer::Link link;
    QelRenderer::spQuery ready;
    ASSERT_NE(thread->LoadAnimatedActor("Data/3D/Skins/unit_veskar_warden.anim", &link,
                                        new QelRenderer::CMotionActor(&link), ready),
              nullptr);
    // Once the loading thread has no work left, the file is open and just the held read remains.
    ASSERT_TRUE(ThreadsTest::WaitUntil([&] { return !thread->GetLoadingThread()->HasWork(); }));
    // The gate is opened from another thread because this one is blocked inside the release. The
    // delay gives the release time to begin first.
    std::thread opener(
        [&held]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            held.Open();
        });
    // The release deletes the set: it must wait for the read instead of leaving it a freed set to fill (ASan).
    m_renderer.reset();
    // The opener uses the gate by reference, so it has to end before the gate goes out of scope.
    opener.join();
}
}
