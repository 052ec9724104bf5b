// Tests/Game/Rendering/CRendererDetectionTest.cpp
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Config/CGameConfig.h"
#include "Platform/D3D9/NullBackend.h"
#include "QelRenderer/Device/Renderer.h"
#include "Rendering/CRenderer.h"
#include "Game/Rendering/RendererTestFixture.h"
#include "Support/TempFolder.h"

namespace
{
using namespace RenderingTest;

// Starts the renderer on a scripted null Direct3D 9 adapter and checks which video preset the
// first-run detection picks, saves and reports. A test describes the adapter first and, for an
// unknown card, sets m_seam to supply the bandwidth times. StartDetecting then builds the renderer
// and runs Init, which leaves its traces in m_log, m_stderr and m_restartHost, while SavedConfig
// reads the result back from the user folder. The last tests call the preset helpers directly and
// run the real bandwidth test on the null device.
class RestartHost : public FakeHost
{
public:
    void RequestRestart() override { ++restarts; }
    // Outlives each renderer of a looping test, so such a test sets it back to 0 for every case.
    int restarts = 0;
};

// A null adapter of the ids, with a desktop of 1920 x 1080 and the listed modes.
void ScriptAdapter(std::uint16_t vendor, std::uint16_t device, std::vector<D3D9::D3DDISPLAYMODE> modes = {})
{
    D3D9::NullAdapterScript adapter;
    adapter.vendorId = vendor;
    adapter.deviceId = device;
    adapter.current = D3D9::D3DDISPLAYMODE{1920, 1080, 60, D3D9::D3DFMT_X8R8G8B8};
    adapter.modes = std::move(modes);
    adapter.formats = {D3D9::D3DFMT_A8R8G8B8, D3D9::D3DFMT_X8R8G8B8, D3D9::D3DFMT_D24S8, D3D9::D3DFMT_NULL,
                       D3D9::D3DFMT_DXT5};
    D3D9::NullScript script;
    script.adapters = {adapter};
    D3D9::SetNullScript(script);
}

// The live configuration on a first run into a user folder of its own (the working copy a copy of it); both are
// put back afterwards.
class RendererDetection : public CRendererTest
{
protected:
    // The configurations are saved before the first fatal assertion: TearDown runs even when SetUp
    // fails, and it must have valid copies to put back.
    void SetUp() override
    {
        CRendererTest::SetUp();
        m_savedLive = CGameConfig::Get();
        m_savedWorking = CGameConfig::GetWorkingCopy();
        CGameConfig fresh;
        fresh.Init(BuildFolder().string(), m_user.Path());
        ASSERT_TRUE(fresh.IsFirstRun());
        CGameConfig::Get() = fresh;
        CGameConfig::GetWorkingCopy() = fresh;
    }

    void TearDown() override
    {
        CRendererTest::TearDown();
        CGameConfig::Get() = m_savedLive;
        CGameConfig::GetWorkingCopy() = m_savedWorking;
    }

    // Init on the first run, with the standard error captured into m_stderr.
    bool StartDetecting(std::uint32_t width = 320, std::uint32_t height = 240)
    {
        // m_log is appended to, not emptied, so a test that starts several renderers clears it
        // between them.
        m_renderer = std::make_unique<CRenderer>([this](const char* line) { m_log.emplace_back(line); });
        m_renderer->SetHost(&m_restartHost);
        // An empty seam is not passed on, which leaves the renderer's own measurement in place.
        if (m_seam)
            m_renderer->SetBandwidthTestSeam(m_seam);
        m_width = width;
        m_height = height;
        testing::internal::CaptureStderr();
        // Returns false when detection has chosen a preset and wants a restart, and true when
        // start-up ran to its end. Nothing may return between the capture calls around it, since
        // gtest allows one stderr capture at a time.
        const bool started = m_renderer->Init(&m_width, &m_height, 0, nullptr, false, false, false);
        m_stderr = testing::internal::GetCapturedStderr();
        return started;
    }

    // The saved user configuration as the next start reads it.
    CGameConfig SavedConfig() const
    {
        // A new object loaded from the folders shows what reached the disk, not what the live
        // configuration holds in memory.
        CGameConfig saved;
        saved.Init(BuildFolder().string(), m_user.Path());
        return saved;
    }

    bool StderrHas(const std::string& text) const { return m_stderr.find(text) != std::string::npos; }

    // Lasts for the whole test, so later cases of a loop find the file an earlier one saved. They
    // still detect, because the first-run mark is taken from the live configuration, which is not
    // reloaded.
    TestSupport::TempFolder m_user;
    CGameConfig m_savedLive;
    CGameConfig m_savedWorking;
    RestartHost m_restartHost;
    // Gives one measured time per call; 0 stands for a test without a result.
    std::function<std::uint64_t()> m_seam;
    std::string m_stderr;
};

TEST_F(RendererDetection, KnownAdapterScoresPickThePresetSaveItFullScreenAndAskForARestart)
{
    struct Case
    {
        std::uint16_t device;
        int preset;
    };
    // Scores 1500, 1499 and 599 of the known-adapter table.
    for (const Case c : {Case{0x1180, 4}, Case{0x1184, 3}, Case{0x68BE, 0}})
    {
        SCOPED_TRACE(c.device);
        m_log.clear();
        m_restartHost.restarts = 0;
        ScriptAdapter(c.device == 0x68BE ? 0x1002 : 0x10DE, c.device);
        // Starts windowed, so the full screen expected in the saved file can only come from
        // detection.
        CGameConfig::Get().m_video.fullscreen = false;
        m_seam = [] { return std::uint64_t(0); };  // never asked: the table decides
        EXPECT_FALSE(StartDetecting());
        const std::string name = VideoPresetName(c.preset);
        EXPECT_EQ(CountLog("[Renderer]config auto-detection...\n"), 1u);
        EXPECT_EQ(CountLog("[Renderer]using config " + name + "\n"), 1u);
        EXPECT_EQ(CountLog("[Renderer]restart needed\n"), 1u);
        EXPECT_EQ(CountLog("[Renderer]done.\n"), 0u);
        EXPECT_TRUE(StderrHas("MessageBox Info: Start graphic settings auto-detection\n"));
        EXPECT_TRUE(StderrHas("MessageBox Info: Graphic settings auto-detection successful (" + name + ")\n"));
        EXPECT_EQ(m_restartHost.restarts, 1);
        const CGameConfig saved = SavedConfig();
        ConfigVideo expected = CGameConfig::Get().GetVideoPresets().presets[c.preset];
        // A preset side of 0 names no size, and the 320 x 240 handed to Init is saved in its
        // place.
        expected.width = expected.width != 0 ? expected.width : 320;
        expected.height = expected.height != 0 ? expected.height : 240;
        expected.fullscreen = true;
        EXPECT_EQ(saved.m_video, expected);
        // Without this, StartDetecting would construct the next renderer while the old one is
        // still alive.
        m_renderer.reset();
    }
}

TEST_F(RendererDetection, MeasuredTimesPickByTheFirstFourThresholdsAndAverageOnlyTheTestsThatGaveOne)
{
    struct Case
    {
        std::vector<std::uint64_t> times;
        int preset;
        const char* debugLine;
    };
    // 130 still earns the top preset and 131 does not, so that limit is inclusive. Zeros count
    // neither in the sum nor in the divisor: 300, 0, 500, 0 gives 800 / 2 = 400, not 200.
    const Case cases[] = {
        {{130, 130, 130, 130}, 4, "Detected GPU bandwidth (4 tests ok) : 130\n"},
        {{131, 131, 131, 131}, 3, "Detected GPU bandwidth (4 tests ok) : 131\n"},
        {{601, 601, 601, 601}, 0, "Detected GPU bandwidth (4 tests ok) : 601\n"},
        {{5000, 5000, 5000, 5000}, 0, "Detected GPU bandwidth (4 tests ok) : 5000\n"},
        {{0, 0, 0, 90}, 4, "Detected GPU bandwidth (1 tests ok) : 90\n"},
        {{300, 0, 500, 0}, 2, "Detected GPU bandwidth (2 tests ok) : 400\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.debugLine);
        m_log.clear();
        ScriptAdapter(0, 0);
        std::size_t next = 0;
        // Holds references to this iteration's locals, so each case must replace it before
        // starting. The modulo keeps a surplus call in range, and the count of 4 below then
        // reports it.
        m_seam = [&] { return c.times[next++ % c.times.size()]; };
        EXPECT_FALSE(StartDetecting());
        EXPECT_EQ(next, 4u);
        EXPECT_TRUE(StderrHas(c.debugLine));
        // Points just past the last space of the line, giving "130\n" for the first case; the
        // newline comes along and completes the log line looked for.
        const std::string average = c.debugLine + std::string(c.debugLine).rfind(' ') + 1;
        EXPECT_EQ(CountLog("[Renderer]average bandwidth score : " + average), 1u);
        EXPECT_EQ(CountLog("[Renderer]using config " + std::string(VideoPresetName(c.preset)) + "\n"), 1u);
        EXPECT_EQ(SavedConfig().m_video.shadowQuality,
                  CGameConfig::Get().GetVideoPresets().presets[c.preset].shadowQuality);
        m_renderer.reset();
    }
}

// Four zero times leave nothing to average, so no bandwidth line is printed. The failure does not
// stop Init: it goes on with the untouched configuration and asks for no restart.
TEST_F(RendererDetection, AnUnknownAdapterWithoutAMeasuredTimeFailsAndStartsAsConfigured)
{
    ScriptAdapter(0, 0);
    const ConfigVideo before = CGameConfig::Get().m_video;
    int tests = 0;
    m_seam = [&] { return ++tests, std::uint64_t(0); };
    ASSERT_TRUE(StartDetecting());
    EXPECT_EQ(tests, 4);
    EXPECT_EQ(CountLog("[Renderer]failed!\n"), 1u);
    EXPECT_EQ(CountLog("[Renderer]done.\n"), 1u);
    EXPECT_EQ(CountLog("[Renderer]restart needed\n"), 0u);
    EXPECT_TRUE(StderrHas("MessageBox Error: Graphic settings auto-detection failed!\n"));
    EXPECT_FALSE(StderrHas("Detected GPU bandwidth"));
    EXPECT_EQ(m_restartHost.restarts, 0);
    EXPECT_EQ(CGameConfig::Get().m_video, before);
}

TEST_F(RendererDetection, NoDetectionPastTheFirstRunNorInEditorMode)
{
    // This adapter is in the known table and would get a preset, so only the two conditions under
    // test can hold detection back.
    ScriptAdapter(0x10DE, 0x1180);
    m_renderer = std::make_unique<CRenderer>([this](const char* line) { m_log.emplace_back(line); });
    m_renderer->SetHost(&m_restartHost);
    m_width = 320;
    m_height = 240;
    // The last argument is editor mode; the configuration is still on its first run here.
    ASSERT_TRUE(m_renderer->Init(&m_width, &m_height, 0, nullptr, false, false, true));
    EXPECT_EQ(CountLog("[Renderer]config auto-detection...\n"), 0u);
    m_renderer.reset();
    CGameConfig::Get() = SavedConfig();  // the folder's file exists now: no first run
    ASSERT_FALSE(CGameConfig::Get().IsFirstRun());
    ASSERT_TRUE(StartDetecting());
    EXPECT_EQ(CountLog("[Renderer]config auto-detection...\n"), 0u);
    EXPECT_EQ(m_restartHost.restarts, 0);
}

TEST_F(RendererDetection, TheLowPresetTakesTheFirstSmallerModeOfTheBackBuffersAspect)
{
    // 500 ms picks "low"; 1280 x 1024 is aspect 1.25.
    m_seam = [] { return std::uint64_t(500); };
    // 1600 x 1280 has the aspect 1.25 but is too wide, and 1280 x 720 has the wrong aspect. 1200 x
    // 960 is the first that fits, so the later 1280 x 1024 is not reached although it is larger.
    ScriptAdapter(0, 0, {{1600, 1280, 60, D3D9::D3DFMT_X8R8G8B8}, {1280, 720, 60, D3D9::D3DFMT_X8R8G8B8},
                         {1200, 960, 60, D3D9::D3DFMT_X8R8G8B8}, {1280, 1024, 60, D3D9::D3DFMT_X8R8G8B8}});
    EXPECT_FALSE(StartDetecting(1280, 1024));
    // The size in use stays as asked; the smaller mode goes only into the saved file.
    ASSERT_EQ(m_width, 1280u);
    ASSERT_EQ(m_height, 1024u);
    EXPECT_EQ(CountLog("[Renderer]using config low\n"), 1u);
    const CGameConfig saved = SavedConfig();
    EXPECT_EQ(saved.m_video.width, 1200);
    EXPECT_EQ(saved.m_video.height, 960);
    EXPECT_EQ(saved.m_video.shadowQuality, CGameConfig::Get().GetVideoPresets().presets[1].shadowQuality);
    EXPECT_TRUE(saved.m_video.fullscreen);
}

TEST(FindLowPresetMode, FirstModeNoWiderThan1280OfTheAspectOrNone)
{
    using Mode = QelRenderer::DisplayMode;
    struct Case
    {
        std::vector<Mode> modes;
        std::uint32_t width;
        std::uint32_t height;
        bool found;
        std::uint32_t outWidth;
        std::uint32_t outHeight;
    };
    // List order decides, not size. 1280 x 800 and 1152 x 720 are both 1.6, and the 0 x 0 mode
    // must be passed over without upsetting the search.
    const Case cases[] = {
        {{{1600, 1280, 60}, {1280, 1024, 60}, {1000, 800, 60}}, 1280, 1024, true, 1280, 1024},
        {{{1280, 720, 60}, {800, 600, 60}}, 1280, 1024, false, 7, 9},
        {{}, 1280, 1024, false, 7, 9},
        // Either side 0: the aspect wanted is 1.6.
        {{{1024, 768, 60}, {1280, 800, 60}, {1440, 900, 60}}, 0, 1024, true, 1280, 800},
        {{{1440, 900, 60}, {1152, 720, 60}}, 1920, 0, true, 1152, 720},
        {{{1366, 768, 60}, {1280, 720, 60}}, 1920, 1080, true, 1280, 720},
        {{{0, 0, 60}, {640, 480, 60}}, 800, 600, true, 640, 480},
    };
    for (const Case& c : cases)
    {
        // Arbitrary marks: finding 7 and 9 afterwards proves that a failed search leaves the
        // outputs alone.
        std::uint32_t width = 7;
        std::uint32_t height = 9;
        EXPECT_EQ(FindLowPresetMode(c.modes, c.width, c.height, width, height), c.found) << c.width << "x" << c.height;
        EXPECT_EQ(width, c.outWidth);
        EXPECT_EQ(height, c.outHeight);
    }
}

// Outside 0 to 4 the result must be an empty string and not null, which EXPECT_STREQ tells apart.
TEST(VideoPresetName, FiveNamesAndNothingOutside)
{
    EXPECT_STREQ(VideoPresetName(0), "very low");
    EXPECT_STREQ(VideoPresetName(1), "low");
    EXPECT_STREQ(VideoPresetName(2), "medium");
    EXPECT_STREQ(VideoPresetName(3), "high");
    EXPECT_STREQ(VideoPresetName(4), "very high");
    EXPECT_STREQ(VideoPresetName(-1), "");
    EXPECT_STREQ(VideoPresetName(5), "");
}
}

namespace
{
// The real test on the null device: the 1500 quads in one draw (the warm-up's may come before its effect is
// loaded), at least the second's wait and no time (the null device draws nothing).
TEST_F(CRendererTest, TheBandwidthTestOnTheNullDeviceDrawsItsQuadsAndMeasuresNoTime)
{
    // Opened before Start, so that recording is already on when the device is made, and kept to
    // the end of the test.
    const D3D9::NullCallRecordingScope recording;
    ASSERT_TRUE(Start());
    D3D9::NullCallLog* log = D3D9::GetNullCallLog(m_renderer->GetDevice()->GetDevice());
    ASSERT_NE(log, nullptr);
    // Drops the calls made during start-up, leaving those of the bandwidth test to count.
    log->Clear();
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t measured = m_renderer->RunBandwidthTest();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(measured, 0u);
    int testDraws = 0;
    // 1500 quads of two triangles each make 3000 primitives, which tells the test's draws from
    // others.
    for (const D3D9::NullDrawRecord& record : log->draws)
        testDraws += record.call.primitiveCount == 3000 ? 1 : 0;
    EXPECT_GE(testDraws, 1);
}
}
