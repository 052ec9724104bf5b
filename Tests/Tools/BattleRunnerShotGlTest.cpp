// The battle runner drawing the first campaign battle on the gl device: its shot against the golden picture, and a
// selected unit's marker as the only difference a selection makes; in process, and through the optimised program
// under an X server of the test's own, with a later shot of the fight.
#include "BattleRunner/BattleRunner.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Battle/CActorWarband.h"
#include "Battle/ICameraViewSink.h"
#include "Battle/Unit/CActorUnit.h"
#include "Common/Dt.h"
#include "Rendering/CGameCamera.h"

#include "Platform/Win32/OffscreenVideo.h"

#include "Support/Image.h"
#include "Support/ImageCompare.h"
#include "Support/LevelFixtures.h"
#include "Support/ReleasePrograms.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/TempFolder.h"
#include "Support/TestPaths.h"
#include "Support/XvfbPrograms.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace
{
using TestSupport::Image;

constexpr int SHOT_STEP = 20;
constexpr int SCREEN_WIDTH = 1280;  // the shipped configuration's window
constexpr int SCREEN_HEIGHT = 720;
// The selected marker's ring ("Gameplay/Cursor_Selected": radius 0.7, particles of 0.25) around the unit's feet.
constexpr float MARKER_REACH = 0.7f + 0.25f;
constexpr int CHANNEL_THRESHOLD = 24;
// The software rasteriser may round an edge differently from one Mesa to the next, and a unit's pose may be a
// frame apart from one run to the next (the animation sets reach the models from the loading threads).
constexpr TestSupport::ImageTolerance SHOT_TOLERANCE{.channelThreshold = CHANNEL_THRESHOLD, .differingShare = 0.003};
// Two optimised runs at once, loading the map's shaders and skins and drawing 30 frames each at 1280 x 720 on a
// software GL, took up to a minute and a half on a machine loaded by a whole test run.
constexpr std::chrono::seconds PROGRAM_DEADLINE{240};
// The four units cover about 1,500 pixels of the program's shot; a pose a frame apart from the in-process drawing
// moved up to 1,275 of them once the units cast shadows (their shadows move with the pose): a missing model is a
// failure, a pose a frame apart is not.
constexpr TestSupport::ImageTolerance PROGRAM_TOLERANCE{.channelThreshold = CHANNEL_THRESHOLD, .differingShare = 0.0015};

BattleRunnerOptions FirstMapDrawn(const std::string& shot)
{
    BattleRunnerOptions options;
    options.dataFolder = TestSupport::BuiltDataRoot() + "Data";
    options.mapRecord = "Map_Camp01_Ashford";
    options.warbandRecords[0] = "CAMP_OfficialWarband.warband";
    options.warbandRecords[1] = "CAMP_Enemy_Map1.warband";
    options.side0Orders = false;  // --side0 ai
    options.maxSteps = SHOT_STEP;
    options.draw = BattleRunner::DrawDevice::Gl;
    options.frameMs = BattleRunnerOptions::DEFAULT_DRAW_FRAME_MS;
    options.shots.push_back({SHOT_STEP, shot});
    return options;
}

// The eye the runner's camera actor gives the game camera.
class CameraSink final : public ICameraViewSink
{
public:
    explicit CameraSink(CGameCamera& camera) : m_camera(camera) {}
    void SetView(const Math::FixedVector3& eye, const Math::FixedVector3& lookAt) override
    {
        m_camera.SetView(eye, lookAt);
    }

private:
    CGameCamera& m_camera;
};

struct PixelBox
{
    int left = 0;
    int top = 0;
    int right = -1;  // inclusive; right < left: empty
    int bottom = -1;
    bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// The screen box of the marker's ring around unit 0 of warband 0, as the runner's camera sees it: a camera actor
// placed as the runner places it, over a game camera of the shipped window's size.
PixelBox MarkerBox(CActorBattle& battle, std::int32_t frameMs)
{
    CGameCamera camera([] { return CGameCamera::BackBuffer{SCREEN_WIDTH, SCREEN_HEIGHT}; });
    CameraSink sink(camera);
    CActorCamera actor;
    actor.Init();
    actor.SetViewSink(&sink);
    const CActorWarband& local = *battle.GetLocalWarband();
    actor.SetEye(local.GetCameraPosition(), true);
    actor.SetTarget(local.GetStartPosition(), true);
    actor.Update(Common::Dt(frameMs));
    const Math::LocalVector3 feet = battle.GetWarband(0)->GetActiveUnits().At(0)->GetRenderPosition();
    PixelBox box{SCREEN_WIDTH, SCREEN_HEIGHT, -1, -1};
    for (int i = 0; i < 32; ++i)
    {
        const float angle = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / 32.0f;
        for (const float up : {0.0f, MARKER_REACH})
        {
            const Math::LocalVector3 point{feet.x + MARKER_REACH * std::cos(angle),
                                           feet.y + MARKER_REACH * std::sin(angle), feet.z + up};
            float x = 0.0f;
            float y = 0.0f;
            camera.WorldToScreen(Math::FixedVector3::FromLocal(point), x, y);
            box.left = std::min(box.left, static_cast<int>(std::floor(x)));
            box.right = std::max(box.right, static_cast<int>(std::ceil(x)));
            box.top = std::min(box.top, static_cast<int>(std::floor(y)));
            box.bottom = std::max(box.bottom, static_cast<int>(std::ceil(y)));
        }
    }
    return box;
}

bool RunDrawn(const BattleRunnerOptions& options, std::string& error, const BattleRunnerStepHook& hook = {},
             BattleRunnerResult* outResult = nullptr)
{
    TestSupport::TempFolder user;
    BattleRunnerResult result;
    testing::internal::CaptureStderr();
    const bool ran = RunBattle(options, user.Path(), outResult != nullptr ? *outResult : result, error, hook);
    testing::internal::GetCapturedStderr();
    return ran;
}

// The marker's green glows show in its box in the selected shot. Elsewhere the two runs differ at most as a shot may
// differ from the golden: the animation sets reach the models from the loading threads, and a unit's pose may be a
// frame apart from one run to the next (over the first map's grass, which is green in both shots, such a pose
// uncovers green texels too, so green outside the box is bounded by that share, not counted apart).
void ExpectOnlyTheMarkersPlaceDiffers(const Image& units, const Image& selected, const PixelBox& box)
{
    ASSERT_LT(box.left, box.right);
    ASSERT_EQ(selected.width, units.width);
    ASSERT_EQ(selected.height, units.height);
    const auto green = [](const std::uint8_t* p) { return p[1] > p[0] + 60 && p[1] > p[2] + 60; };
    std::size_t glows = 0;
    std::size_t outside = 0;
    for (int y = 0; y < units.height; ++y)
    {
        for (int x = 0; x < units.width; ++x)
        {
            const std::uint8_t* a = units.At(x, y);
            const std::uint8_t* b = selected.At(x, y);
            const bool inBox = box.Contains(x, y);
            glows += inBox && green(b) && !green(a) ? 1 : 0;
            bool differs = false;
            for (int c = 0; c < 3; ++c)
                differs = differs || std::abs(int(a[c]) - int(b[c])) > CHANNEL_THRESHOLD;
            outside += differs && !inBox ? 1 : 0;
        }
    }
    EXPECT_GT(glows, 10u) << "the selected marker does not show";
    EXPECT_LE(outside, static_cast<std::size_t>(SHOT_TOLERANCE.differingShare * units.width * units.height))
        << "outside " << box.left << "," << box.top << " - " << box.right << "," << box.bottom;
    if (glows <= 10)
        TestSupport::WritePng(TestSupport::FailureStem("BattleRunner", "selected") += ".actual.png", selected);
}

// The first campaign battle after 20 steps, drawn by the runner on the gl device (SDL's offscreen driver, the
// software rasteriser), is the golden picture; the same with unit 0 selected differs only around that unit, where
// its marker lies.
TEST(BattleRunnerShotGl, TheFirstBattlesShotMatchesItsGoldenAndASelectionChangesOnlyTheMarkersPlace)
{
    TestSupport::OffscreenVideo video;
    if (const auto why = TestSupport::GlUnavailable())
        GTEST_SKIP() << *why;
    TestSupport::TempFolder folder;
    std::string error;
    {
        // A shot named relative to the working folder is written there, wherever the data lies.
        const TestSupport::ScopedWorkingFolder working(folder.Path());
        ASSERT_TRUE(RunDrawn(FirstMapDrawn("units.png"), error)) << error;
    }
    BattleRunnerOptions selecting = FirstMapDrawn(folder / "selected.png");
    selecting.selections.push_back({0, 0});
    PixelBox box;
    ASSERT_TRUE(RunDrawn(selecting, error, [&](CActorBattle& battle, std::int32_t step) {
        if (step == SHOT_STEP)
            box = MarkerBox(battle, selecting.frameMs);
    })) << error;

    Image units;
    Image selected;
    ASSERT_TRUE(TestSupport::LoadImage(folder / "units.png", units, error)) << error;
    ASSERT_TRUE(TestSupport::LoadImage(folder / "selected.png", selected, error)) << error;
    ASSERT_EQ(units.width, SCREEN_WIDTH);
    ASSERT_EQ(units.height, SCREEN_HEIGHT);
    EXPECT_TRUE(TestSupport::MatchesGolden(units, "BattleRunner", "units", SHOT_TOLERANCE));
    ExpectOnlyTheMarkersPlaceDiffers(units, selected, box);
}

// The program's command line for a battle of the official warband against the first map's enemies (side 0
// ordered to attack, or an AI too), drawn on gl, stopped at the shot.
std::vector<std::string> RunnerCommand(const std::string& data, const char* map, const char* side0,
                                       std::int32_t shotStep, const std::string& shot)
{
    return {data, map, "CAMP_OfficialWarband.warband", "CAMP_Enemy_Map1.warband", "--side0", side0, "--draw", "gl",
            "--shot", std::to_string(shotStep) + ":" + shot, "--max-steps", std::to_string(shotStep)};
}

class BattleRunnerProgramXvfb : public testing::Test
{
protected:
    void SetUp() override
    {
        m_runner = TestSupport::ReleaseBattleRunner();
        if (m_runner.empty())
            GTEST_SKIP() << TestSupport::RELEASE_PROGRAM_SKIP;
        if (const auto why = TestSupport::XvfbServer::Unavailable())
            GTEST_SKIP() << *why;
        std::string error;
        ASSERT_TRUE(m_server.Start({.width = SCREEN_WIDTH, .height = SCREEN_HEIGHT, .depth = 24}, error)) << error;
    }

    // The runs at once; each also prints the undrawn run's lines, ending at the shot's step.
    void Run(std::vector<TestSupport::ProgramRun>& runs, std::int32_t steps)
    {
        std::string error;
        ASSERT_TRUE(TestSupport::RunProgramsTogether(m_server, m_runner, runs, PROGRAM_DEADLINE, error)) << error;
        for (const TestSupport::ProgramRun& run : runs)
            EXPECT_NE(run.output.find("steps: " + std::to_string(steps) + "\n"), std::string::npos) << run.output;
    }

    std::string m_runner;
    TestSupport::XvfbServer m_server;
    TestSupport::TempFolder m_folder;
};

// The optimised program under X draws what the in-process run draws: the same golden (which that run keeps, and
// this one only reads), and the same marker alone where unit 0 is selected. The marker's box comes from the same
// battle run here undrawn: drawing never moves the battle.
TEST_F(BattleRunnerProgramXvfb, TheProgramsShotIsTheFirstBattlesGoldenAndASelectionChangesOnlyTheMarkersPlace)
{
    std::vector<TestSupport::ProgramRun> runs(2);
    runs[0].arguments = RunnerCommand(TestSupport::BuiltDataRoot() + "Data", "Map_Camp01_Ashford", "ai", SHOT_STEP, m_folder / "units.png");
    runs[1].arguments = RunnerCommand(TestSupport::BuiltDataRoot() + "Data", "Map_Camp01_Ashford", "ai", SHOT_STEP, m_folder / "selected.png");
    runs[1].arguments.insert(runs[1].arguments.end(), {"--select", "0:0"});
    Run(runs, SHOT_STEP);

    BattleRunnerOptions undrawn = FirstMapDrawn("");
    undrawn.draw = BattleRunner::DrawDevice::None;
    undrawn.shots.clear();
    PixelBox box;
    std::string error;
    ASSERT_TRUE(RunDrawn(undrawn, error, [&](CActorBattle& battle, std::int32_t step) {
        if (step == SHOT_STEP)
            box = MarkerBox(battle, undrawn.frameMs);
    })) << error;

    Image units;
    Image selected;
    Image golden;
    ASSERT_TRUE(TestSupport::LoadImage(m_folder / "units.png", units, error)) << error;
    ASSERT_TRUE(TestSupport::LoadImage(m_folder / "selected.png", selected, error)) << error;
    const std::filesystem::path goldenFile = std::filesystem::path(TestSupport::FromTestBinary(VARNHOLD_SOURCE_DIR)) /
                                             "Tests/Goldens/BattleRunner/units.png";
    ASSERT_TRUE(TestSupport::LoadImage(goldenFile, golden, error)) << error;
    EXPECT_TRUE(TestSupport::ImagesMatch(units, golden, PROGRAM_TOLERANCE,
                                         TestSupport::FailureStem("BattleRunnerProgramXvfb", "units")));
    ExpectOnlyTheMarkersPlaceDiffers(units, selected, box);
}

// A suite of its own: the fight's run alone takes about as long as the two above.
class BattleRunnerFightXvfb : public BattleRunnerProgramXvfb
{
};

// The shot's step: on the first map the sides are still far apart at step 200 (the ordered warband walks to the
// enemies' start across the map). They meet from step 440 on; 455 is the first step (frames come every fifth step)
// at which both sides fight and a weapon is in its swing (the two raiders', their trails rising). Five steps later
// the seer's fire on the ground is drawn with one of two sets of particles from one run to the next, which moves
// more of the shot than the weapons do.
constexpr std::int32_t FIGHT_STEP = 455;
// From the south-east of the melee, a few metres from the two raiders and the ordered warband's archer.
constexpr const char* FIGHT_EYE = "41.2,-8.8,8";
constexpr const char* FIGHT_TARGET = "38.3,-5.3,7.2";
// A frame every 250 ms: at the game's 33 the drawn run took over six minutes on a loaded machine. The poses at the
// shot come from the same sum of frame times in every run.
constexpr const char* FIGHT_FRAME_MS = "250";
// Six runs of the command, three at once on a loaded machine, agreed to 2 pixels; without the weapons' meshes the
// shot differs in about 22,200 at the channel threshold. The share allows 184.
constexpr TestSupport::ImageTolerance FIGHT_TOLERANCE{.channelThreshold = CHANNEL_THRESHOLD, .differingShare = 0.0002};

// The fight's command line: the official warband ordered against the first map's enemies, drawn on the device and
// looked at from beside the melee, shot at FIGHT_STEP.
std::vector<std::string> FightCommand(const char* device, const std::string& shot)
{
    return {TestSupport::BuiltDataRoot() + "Data", "Map_Camp01_Ashford", "CAMP_OfficialWarband.warband",
            "CAMP_Enemy_Map1.warband", "--draw", device, "--frame-ms", FIGHT_FRAME_MS, "--eye", FIGHT_EYE, "--target",
            FIGHT_TARGET, "--shot", std::to_string(FIGHT_STEP) + ":" + shot};
}

// The first map's melee, drawn on gl by the optimised program and looked at from beside it, is its golden: the
// fighters with their weapons, their trails and the seer's fire (VARNHOLD_WRITE_GOLDENS=1 draws it again). Drawing
// moves nothing of the battle: the drawn run, stopped at the shot, prints what the same run undrawn prints, and the
// same command on the null device plays the pinned battle to its end.
TEST_F(BattleRunnerFightXvfb, TheFirstMapsMeleeSeenFromBesideItIsItsGoldenAndMovesNothingOfTheBattle)
{
    std::vector<TestSupport::ProgramRun> runs(2);
    runs[0].arguments = FightCommand("gl", m_folder / "fight.png");
    runs[0].arguments.insert(runs[0].arguments.end(), {"--max-steps", std::to_string(FIGHT_STEP)});
    runs[1].arguments = FightCommand("null", m_folder / "null.png");
    std::string error;
    ASSERT_TRUE(TestSupport::RunProgramsTogether(m_server, m_runner, runs, PROGRAM_DEADLINE, error)) << error;

    BattleRunnerOptions undrawn = FirstMapDrawn("");
    undrawn.side0Orders = true;
    undrawn.maxSteps = FIGHT_STEP;
    undrawn.draw = BattleRunner::DrawDevice::None;
    undrawn.frameMs = 0;
    undrawn.shots.clear();
    BattleRunnerResult result;
    ASSERT_TRUE(RunDrawn(undrawn, error, {}, &result)) << error;
    EXPECT_NE(runs[0].output.find(FormatBattleRunnerResult(result)), std::string::npos) << runs[0].output;
    EXPECT_NE(runs[1].output.find("outcome: warband 0 won\nsteps: 677\nchecksum: c05a8d0e\n"), std::string::npos)
        << runs[1].output;

    Image fight;
    ASSERT_TRUE(TestSupport::LoadImage(m_folder / "fight.png", fight, error)) << error;
    ASSERT_EQ(fight.width, SCREEN_WIDTH);
    EXPECT_TRUE(TestSupport::MatchesGolden(fight, "BattleRunner", "fight", FIGHT_TOLERANCE));
}
}
