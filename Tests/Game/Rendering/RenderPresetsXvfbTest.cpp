// The demo battle drawn under each of the five video presets on the gl device, one child process per preset under
// an X server of the test's own, compared with its golden; and what the presets change where shadows and the sea
// are.
//
// The child is this test executable again, running the disabled test below: the battle runner draws the first
// campaign map's battle between the official warband and the map's enemy warband (both named here, so the map's
// scenario does not pick them) with every unit on a motion actor of its skin; the child waits for every load after
// the first step and draws two more frames, and the runner's shot after the second step is the picture.
#include "Game/Rendering/DemoBattleScene.h"

#include "Platform/Win32/OffscreenVideo.h"
#include "Support/ImageCompare.h"
#include "Support/LevelFixtures.h"
#include "Support/ServerProcess.h"
#include "Support/TempFolder.h"
#include "Support/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace
{
using TestSupport::Image;

constexpr int SHOT_WIDTH = 640;
constexpr int SHOT_HEIGHT = 360;
constexpr const char* DATA_VARIABLE = "VARNHOLD_PRESET_CHILD_DATA";
constexpr const char* SHOT_VARIABLE = "VARNHOLD_PRESET_CHILD_SHOT";
constexpr const char* ASK_VARIABLE = "VARNHOLD_PRESET_PICTURES";
// Loading the map, its shaders and the skins in a sanitized process under a software GL took from under two to over
// five minutes per child with five at once on a loaded machine.
constexpr std::chrono::seconds CHILD_DEADLINE{900};
// Mesa rounds blended and filtered pixels differently from one build to another: a few levels on a small share.
constexpr TestSupport::ImageTolerance PRESET_TOLERANCE{.channelThreshold = 8, .differingShare = 0.005};

class RenderPresetsTest : public testing::Test
{
protected:
    static bool IsChild() { return std::getenv(DATA_VARIABLE) != nullptr; }
    // Five sanitized children loading the map's shaders on a software GL take longer than a suite may on a loaded
    // machine: the pictures are drawn only when asked for.
    static bool Asked()
    {
        const char* asked = std::getenv(ASK_VARIABLE);
        return asked != nullptr && std::string(asked) == "1";
    }

    static void SetUpTestSuite()
    {
        if (IsChild() || !Asked() || TestSupport::XvfbServer::Unavailable())
            return;
        for (int preset = 0; preset < 5; ++preset)
            s_shots[preset] = Image{};
        DrawEveryPreset();
    }

    void SetUp() override
    {
        if (IsChild())
            return;
        if (!Asked())
            GTEST_SKIP() << "set " << ASK_VARIABLE << "=1 to draw the presets";
        if (const auto why = TestSupport::XvfbServer::Unavailable())
            GTEST_SKIP() << *why;
        ASSERT_TRUE(s_error.empty()) << s_error;
    }

    // The five children run at once on one server; each draws into a window of its own and reads its back buffer.
    static void DrawEveryPreset()
    {
        s_error.clear();
        TestSupport::XvfbServer server;
        std::string error;
        if (!server.Start({.width = SHOT_WIDTH, .height = SHOT_HEIGHT, .depth = 24}, error))
        {
            s_error = error;
            return;
        }
        s_folder.emplace();
        std::array<TestSupport::ServerProcess, 5> children;
        std::error_code ignored;
        const std::string self =
            std::filesystem::read_symlink("/proc/self/exe", ignored).filename().string();
        for (int preset = 0; preset < 5; ++preset)
        {
            const std::filesystem::path folder = *s_folder / RenderingTest::VideoPresetName(preset);
            if (!RenderingTest::MakePresetDataFolder(TestSupport::BuiltDataRoot() + "Data", folder, preset, SHOT_WIDTH,
                                                     SHOT_HEIGHT, error))
            {
                s_error = error;
                return;
            }
            const std::string shot = (folder / "shot.png").string();
            // Mesa's allocations cannot be told apart once SDL has unloaded it at the end; the drawing's own
            // leaks are checked in-process by the renderer's tests.
            TestSupport::ScopedEnvironment leaks("ASAN_OPTIONS", "detect_leaks=0");
            TestSupport::ScopedEnvironment dataVariable(DATA_VARIABLE, (folder / "Data").c_str());
            TestSupport::ScopedEnvironment shotVariable(SHOT_VARIABLE, shot.c_str());
            if (!server.StartClient(children[preset], self.c_str(),
                                    {"--gtest_filter=RenderPresetsTest.DISABLED_DrawTheDemoBattleAsAChild",
                                     "--gtest_also_run_disabled_tests", "--gtest_color=no"}))
            {
                s_error = "the child of " + RenderingTest::VideoPresetName(preset) + " does not start";
                return;
            }
        }
        // Polled in turn, so that no child blocks on a full output pipe while another is waited for.
        std::array<int, 5> status;
        status.fill(-1);
        std::array<bool, 5> ended{};
        const auto deadline = std::chrono::steady_clock::now() + CHILD_DEADLINE;
        while (std::chrono::steady_clock::now() < deadline &&
               std::any_of(ended.begin(), ended.end(), [](bool e) { return !e; }))
        {
            for (int preset = 0; preset < 5; ++preset)
                if (!ended[preset])
                    ended[preset] = children[preset].WaitForExit(status[preset], std::chrono::milliseconds(200));
        }
        for (int preset = 0; preset < 5; ++preset)
        {
            const std::string name = RenderingTest::VideoPresetName(preset);
            if (!ended[preset])
            {
                int ignored = 0;
                children[preset].Terminate(ignored);  // before its X server goes
            }
            if (!ended[preset] || status[preset] != 0)
            {
                s_error += name + " did not draw (status " + std::to_string(status[preset]) + "):\n" +
                           children[preset].Output();
                continue;
            }
            const std::filesystem::path shot = std::filesystem::path(*s_folder / name) / "shot.png";
            if (!TestSupport::LoadImage(shot, s_shots[preset], error))
                s_error += name + ": " + error + "\n";
        }
        server.Stop();
    }

    static const Image& Shot(int preset) { return s_shots[preset]; }

    static std::optional<TestSupport::TempFolder> s_folder;
    static std::array<Image, 5> s_shots;
    static std::string s_error;
};

std::optional<TestSupport::TempFolder> RenderPresetsTest::s_folder;
std::array<Image, 5> RenderPresetsTest::s_shots;
std::string RenderPresetsTest::s_error;

// Run only as the child of the suite, with the prepared data folder and the picture's path in the
// environment.
TEST_F(RenderPresetsTest, DISABLED_DrawTheDemoBattleAsAChild)
{
    const char* data = std::getenv(DATA_VARIABLE);
    const char* shot = std::getenv(SHOT_VARIABLE);
    ASSERT_TRUE(data != nullptr && shot != nullptr) << "run by the suite's other tests";
    BattleRunnerOptions options = RenderingTest::DemoBattleOptions(data, BattleRunner::DrawDevice::Gl);
    options.maxSteps = 2;
    options.shots.push_back({2, shot});
    bool loaded = false;
    bool modelled = false;
    const auto afterStep = [&](CActorBattle& battle, std::int32_t step) {
        if (step == 1)
        {
            loaded = RenderingTest::WaitForDemoBattleLoad(battle, 300);
            modelled = RenderingTest::EveryUnitHasAModel(battle);
        }
    };
    TestSupport::TempFolder user;
    BattleRunnerResult result;
    std::string error;
    ASSERT_TRUE(RunBattle(options, user.Path(), result, error, afterStep)) << error;
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(modelled);
}

TEST_F(RenderPresetsTest, TheDemoBattleDrawsAsEachPresetsGolden)
{
    for (int preset = 0; preset < 5; ++preset)
    {
        SCOPED_TRACE(RenderingTest::VideoPresetName(preset));
        ASSERT_EQ(Shot(preset).width, SHOT_WIDTH);
        ASSERT_EQ(Shot(preset).height, SHOT_HEIGHT);
        EXPECT_TRUE(TestSupport::MatchesGolden(Shot(preset), "RenderPresets", RenderingTest::VideoPresetName(preset),
                                               PRESET_TOLERANCE));
    }
}
}
