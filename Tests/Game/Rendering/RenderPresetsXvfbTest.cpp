// The demo battle drawn under each of the five video presets on the gl device, one process of the optimised battle
// runner per preset under an X server of the test's own, compared with its golden.
//
// Each run draws the first campaign map's battle between the official warband and the map's enemy warband (both
// named, with the map's scenario scripts left out of its data folder, so the scenario does not pick them), every
// unit on a motion actor of its skin, the camera over the local warband's start. The runner waits for every load
// before the first step; the picture is its shot after the second step's frames.
#include "Game/Rendering/DemoBattleScene.h"

#include "Support/ImageCompare.h"
#include "Support/LevelFixtures.h"
#include "Support/ReleasePrograms.h"
#include "Support/TempFolder.h"
#include "Support/XvfbPrograms.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace
{
using TestSupport::Image;

constexpr int SHOT_WIDTH = 640;
constexpr int SHOT_HEIGHT = 360;
constexpr int SHOT_STEP = 2;
// Five optimised runs at once took about 15 s on a machine loaded by eight builds.
constexpr std::chrono::seconds RUN_DEADLINE{240};
// Mesa rounds blended and filtered pixels differently from one build to another, and a unit's pose may be a frame
// apart from one run to the next: a few levels on a small share.
constexpr TestSupport::ImageTolerance PRESET_TOLERANCE{.channelThreshold = 8, .differingShare = 0.005};

class RenderPresetsTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_error.clear();
        const std::string runner = TestSupport::ReleaseBattleRunner();
        if (runner.empty() || TestSupport::XvfbServer::Unavailable())
            return;
        s_folder.emplace();
        std::vector<TestSupport::ProgramRun> runs(5);
        for (int preset = 0; preset < 5; ++preset)
        {
            const std::filesystem::path folder = *s_folder / RenderingTest::VideoPresetName(preset);
            if (!RenderingTest::MakePresetDataFolder(TestSupport::BuiltDataRoot() + "Data", folder, preset, SHOT_WIDTH,
                                                     SHOT_HEIGHT, s_error))
                return;
            runs[preset].arguments = {(folder / "Data").string(),
                                      "Map_Camp01_Ashford",
                                      "CAMP_OfficialWarband.warband",
                                      "CAMP_Enemy_Map1.warband",
                                      "--draw",
                                      "gl",
                                      "--max-steps",
                                      std::to_string(SHOT_STEP),
                                      "--shot",
                                      std::to_string(SHOT_STEP) + ":" + (folder / "shot.png").string()};
        }
        TestSupport::XvfbServer server;
        if (!server.Start({.width = SHOT_WIDTH, .height = SHOT_HEIGHT, .depth = 24}, s_error) ||
            !TestSupport::RunProgramsTogether(server, runner, runs, RUN_DEADLINE, s_error))
            return;
        for (int preset = 0; preset < 5; ++preset)
        {
            const std::filesystem::path shot =
                std::filesystem::path(*s_folder / RenderingTest::VideoPresetName(preset)) / "shot.png";
            std::string error;
            if (!TestSupport::LoadImage(shot, s_shots[preset], error))
                s_error += RenderingTest::VideoPresetName(preset) + ": " + error + "\n";
        }
    }

    static void TearDownTestSuite()
    {
        s_shots = {};
        s_folder.reset();
    }

    void SetUp() override
    {
        if (TestSupport::ReleaseBattleRunner().empty())
            GTEST_SKIP() << TestSupport::RELEASE_PROGRAM_SKIP;
        if (const auto why = TestSupport::XvfbServer::Unavailable())
            GTEST_SKIP() << *why;
        ASSERT_TRUE(s_error.empty()) << s_error;
    }

    static const Image& Shot(int preset) { return s_shots[preset]; }

    static std::optional<TestSupport::TempFolder> s_folder;
    static std::array<Image, 5> s_shots;
    static std::string s_error;
};

std::optional<TestSupport::TempFolder> RenderPresetsTest::s_folder;
std::array<Image, 5> RenderPresetsTest::s_shots;
std::string RenderPresetsTest::s_error;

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

// The ground in a unit's shadow: preset 0 draws without deferred shading, so without sun and shadows, and every
// preset from 1 on lights the ground by the sun and its cascades. The pixels were picked from the drawn shots: the
// warband stands in a column ahead of the camera, and the level's sun (toward (0.4, 0.3, 1)) lays each figure's
// shadow about a metre to its south-west, left of the figure and a little below it on the screen. SHADOWED is bare
// ground in the middle of the third figure's shadow, away from its edges (a pose may be a frame apart between runs)
// and from the grass blades beside it, which every preset draws alike; LIT is bare ground five pixels to the left,
// in the sun. Against preset 0 the shadowed pixel darkens, and clearly more than the lit one, whose change is the
// sun's light alone.
TEST_F(RenderPresetsTest, AUnitsShadowDarkensTheGroundBesideIt)
{
    struct Pixel
    {
        int x = 0;
        int y = 0;
    };
    constexpr Pixel SHADOWED{306, 129};
    constexpr Pixel LIT{301, 129};
    const auto luma = [](const Image& image, Pixel pixel)
    {
        const std::uint8_t* rgba = image.At(pixel.x, pixel.y);
        return 0.299 * rgba[0] + 0.587 * rgba[1] + 0.114 * rgba[2];
    };
    ASSERT_EQ(Shot(0).width, SHOT_WIDTH);
    const double shadowedPlain = luma(Shot(0), SHADOWED);
    const double litPlain = luma(Shot(0), LIT);
    ASSERT_GT(shadowedPlain, 0.0);
    ASSERT_GT(litPlain, 0.0);
    for (int preset = 1; preset < 5; ++preset)
    {
        SCOPED_TRACE(RenderingTest::VideoPresetName(preset));
        ASSERT_EQ(Shot(preset).width, SHOT_WIDTH);
        const double shadowed = luma(Shot(preset), SHADOWED);
        EXPECT_LT(shadowed, shadowedPlain);
        EXPECT_LT(shadowed / shadowedPlain, 0.75 * luma(Shot(preset), LIT) / litPlain);
    }
}

// The sea strip along the first map's west edge fills the picture's top-left corner. It draws as water, bluer than
// the sand beside it, with reflection off (preset 1) and on (preset 2). Nothing stands beyond the water in this
// view, so the mirror shows only the sky, as the water without reflection does: the two presets draw the same sea.
TEST_F(RenderPresetsTest, TheSeaDrawsAsWaterWithReflectionOffAndOnAndMirrorsOnlyTheSkyHere)
{
    constexpr int SEA_X = 20;
    constexpr int SEA_Y = 40;
    constexpr int SAND_X = 200;
    constexpr int SAND_Y = 40;
    for (int preset : {1, 2})
    {
        SCOPED_TRACE(RenderingTest::VideoPresetName(preset));
        ASSERT_EQ(Shot(preset).width, SHOT_WIDTH);
        const std::uint8_t* sea = Shot(preset).At(SEA_X, SEA_Y);
        const std::uint8_t* sand = Shot(preset).At(SAND_X, SAND_Y);
        EXPECT_GT(int(sea[2]), int(sea[0]) + 16) << int(sea[0]) << " " << int(sea[1]) << " " << int(sea[2]);
        EXPECT_GT(int(sea[0]) + int(sea[1]) + int(sea[2]), 120) << "the sea is dark";
        EXPECT_LT(int(sand[2]), int(sand[0]));
    }
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(int(Shot(1).At(SEA_X, SEA_Y)[c]) - int(Shot(2).At(SEA_X, SEA_Y)[c])), 8) << c;
}
}
