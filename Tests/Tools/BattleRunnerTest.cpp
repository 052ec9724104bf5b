// The headless battle runner: its command line, its refusals, and demo battles run to their end.
#include "BattleRunner/BattleRunner.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorControlPoint.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/CStateBattleKinematic.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorUnit.h"
#include "Platform/Havok/AnimFile.h"
#include "Script/CLuaManager.h"
#include "World/CLevel.h"
#include "World/CLevelNavMesh.h"

#include "Support/LevelFixtures.h"
#include "Support/ServerProcess.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourNavMesh.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace
{
constexpr const char* OFFICIAL = "CAMP_OfficialWarband.warband";
constexpr const char* FIRST_MAP = "Map_Camp01_Ashford";
constexpr const char* FIRST_MAP_ENEMY = "CAMP_Enemy_Map1.warband";

// The runner the hostile-input tests start: test.sh points VARNHOLD_HOSTILE_BATTLE_RUNNER at the Release build's, so
// those inputs are refused by the optimised program too; by default the one built beside the tests.
const char* HostileInputRunner()
{
    const char* runner = std::getenv("VARNHOLD_HOSTILE_BATTLE_RUNNER");
    return runner != nullptr && *runner != '\0' ? runner : VARNHOLD_BATTLE_RUNNER_PATH;
}

BattleRunnerOptions DemoOptions(const char* map, const char* enemy)
{
    BattleRunnerOptions options;
    options.dataFolder = TestSupport::BuiltDataRoot() + "Data";
    options.mapRecord = map;
    options.warbandRecords[0] = OFFICIAL;
    options.warbandRecords[1] = enemy;
    return options;
}

// One run with its printed lines and its event history; the debugger output of the run is swallowed.
struct RunnerRun
{
    bool ok = false;
    BattleRunnerResult result;
    std::string error;
    std::string printed;
    std::string eventLog;
    std::string luaLog;
};

RunnerRun RunOnce(const BattleRunnerOptions& options, const BattleRunnerStepHook& hook = {})
{
    TestSupport::TempFolder user;
    RunnerRun run;
    testing::internal::CaptureStderr();
    run.ok = RunBattle(options, user.Path(), run.result, run.error, hook);
    testing::internal::GetCapturedStderr();
    run.printed = FormatBattleRunnerResult(run.result);
    run.eventLog = TestSupport::TempFolder::ReadFile(user / "Event.log");
    run.luaLog = TestSupport::TempFolder::ReadFile(user / "Lua.log");
    return run;
}

// A scenario map plays with its scripts headless: the level's script runs its set-up once, and the scenario's end,
// called here by a script at the 30th step, gives the outcome by the local warband's flag.
TEST(BattleRunner, AScenarioMapRunsItsScriptsAndEndsAsTheScriptSays)
{
    struct Case
    {
        const char* call;
        const char* outcome;
    };
    const Case cases[] = {
        {"EndScenario(true, 'Skill_ShieldBash:Name')", "warband 0 won"},
        {"EndScenario(false)", "warband 0 lost"},
    };
    for (const Case& c : cases)
    {
        BattleRunnerOptions options;
        options.dataFolder = TestSupport::BuiltDataRoot() + "Data";
        options.mapRecord = "Map_Camp03_Sunkenkeep";
        options.warbandRecords[0] = OFFICIAL;
        options.warbandRecords[1] = "CAMP_Enemy_Map3.warband";
        options.maxSteps = 200;
        std::string initCount;
        const BattleRunnerStepHook hook = [&](CActorBattle&, std::int32_t step)
        {
            CLuaManager* lua = GetLuaManager();
            if (lua != nullptr && step == 1)
                lua->GetGlobalString("ScenarioInitCount", initCount);
            if (lua != nullptr && step == 30)
                lua->LoadBuffer(c.call, nullptr);
        };
        const RunnerRun run = RunOnce(options, hook);
        ASSERT_TRUE(run.ok) << run.error;
        EXPECT_EQ(initCount, "1") << c.call;
        EXPECT_EQ(run.result.steps, 30) << c.call;
        EXPECT_EQ(run.result.outcome, c.outcome) << c.call;
        EXPECT_EQ(run.luaLog.find("error"), std::string::npos) << run.luaLog;
    }
}

// The sunken keep's own scenario, headless: its guards attack, its gate plays the cut scene, and the scenario's end
// gives the outcome; the same at every frame length, with a clean script log.
TEST(BattleRunner, TheSunkenKeepsScenarioPlaysToItsEndTheSameAtEveryFrameLength)
{
    struct Seen
    {
        bool cutScene = false;
        std::string sceneEnded;
        std::string guardAttacks;
    };
    std::vector<std::string> printed;
    for (const std::int32_t frameMs : {50, 50, 16, 33})
    {
        BattleRunnerOptions options;
        options.dataFolder = TestSupport::BuiltDataRoot() + "Data";
        options.mapRecord = "Map_Camp03_Sunkenkeep";
        options.warbandRecords[0] = OFFICIAL;
        options.warbandRecords[1] = "CAMP_Enemy_Map3.warband";
        options.frameMs = frameMs;
        Seen seen;
        const BattleRunnerStepHook hook = [&](CActorBattle& battle, std::int32_t)
        {
            if (dynamic_cast<const CStateBattleKinematic*>(battle.GetCurrentState()) != nullptr)
                seen.cutScene = true;
            if (CLuaManager* lua = GetLuaManager())
            {
                lua->LoadBuffer("local n = 0; for _, g in ipairs(Guards) do n = n + g.attacks end; "
                                "SeenAttacks = tostring(n); SeenEnded = tostring(GateSceneEnded)",
                                nullptr);
                lua->GetGlobalString("SeenAttacks", seen.guardAttacks);
                lua->GetGlobalString("SeenEnded", seen.sceneEnded);
            }
        };
        const RunnerRun run = RunOnce(options, hook);
        ASSERT_TRUE(run.ok) << run.error;
        EXPECT_TRUE(run.result.outcome == "warband 0 won" || run.result.outcome == "warband 0 lost")
            << run.result.outcome;
        EXPECT_TRUE(seen.cutScene) << frameMs;
        EXPECT_EQ(seen.sceneEnded, "1") << frameMs;
        EXPECT_NE(seen.guardAttacks, "0") << frameMs;
        EXPECT_NE(seen.guardAttacks, "") << frameMs;
        // The guards' orders reach the battle: an attack command (type 1) of a unit of warband 1 is in the history.
        EXPECT_TRUE(std::regex_search(run.eventLog, std::regex("Unit [A-Za-z]+ 1 command type 1,"))) << frameMs;
        EXPECT_EQ(run.luaLog.find("error"), std::string::npos) << run.luaLog;
        printed.push_back(run.printed);
    }
    for (const std::string& run : printed)
        EXPECT_EQ(run, printed[0]);
}

bool Parse(std::vector<const char*> args, BattleRunnerOptions& out, std::string& error)
{
    return ParseBattleRunnerArguments(args, out, error);
}

TEST(BattleRunnerArguments, TheFourRecordsAloneTakeTheDefaults)
{
    BattleRunnerOptions options;
    std::string error;
    ASSERT_TRUE(Parse({"Data", "Map_A", "W0", "W1"}, options, error)) << error;
    EXPECT_EQ(options.dataFolder, "Data");
    EXPECT_EQ(options.mapRecord, "Map_A");
    EXPECT_EQ(options.warbandRecords[0], "W0");
    EXPECT_EQ(options.warbandRecords[1], "W1");
    EXPECT_TRUE(options.side0Orders);
    EXPECT_EQ(options.frameMs, 0);
    EXPECT_EQ(options.maxSteps, 12000);
    EXPECT_EQ(options.seed, 12345678u);
}

TEST(BattleRunnerArguments, OptionsGoAnywhereAmongTheRecords)
{
    BattleRunnerOptions options;
    std::string error;
    ASSERT_TRUE(Parse({"--seed", "4294967295", "Data", "Map_A", "--side0", "ai", "W0", "--frame-ms", "16", "W1",
                       "--max-steps", "1"},
                      options, error))
        << error;
    EXPECT_FALSE(options.side0Orders);
    EXPECT_EQ(options.frameMs, 16);
    EXPECT_EQ(options.maxSteps, 1);
    EXPECT_EQ(options.seed, 4294967295u);
    EXPECT_EQ(options.warbandRecords[1], "W1");
}

TEST(BattleRunnerArguments, BadCommandLinesAreRefusedWithTheirReason)
{
    struct Case
    {
        std::vector<const char*> args;
        const char* reason;
    };
    const Case cases[] = {
        {{"Data", "Map_A", "W0"}, "missing arguments"},
        {{"Data", "Map_A", "W0", "W1", "extra"}, "unexpected argument \"extra\""},
        {{"Data", "Map_A", "W0", "W1", "--speed", "2"}, "unknown option --speed"},
        {{"Data", "Map_A", "W0", "W1", "--seed"}, "--seed needs a value"},
        {{"Data", "Map_A", "W0", "W1", "--side0", "human"}, "bad value \"human\" for --side0"},
        {{"Data", "Map_A", "W0", "W1", "--frame-ms", "-1"}, "bad value \"-1\" for --frame-ms"},
        {{"Data", "Map_A", "W0", "W1", "--max-steps", "0"}, "bad value \"0\" for --max-steps"},
        {{"Data", "Map_A", "W0", "W1", "--max-steps", "12x"}, "bad value \"12x\" for --max-steps"},
        {{"Data", "Map_A", "W0", "W1", "--seed", "4294967296"}, "bad value \"4294967296\" for --seed"},
        {{"Data", "Map_A", "W0", "W1", "--draw", "d3d"}, "bad value \"d3d\" for --draw"},
        {{"Data", "Map_A", "W0", "W1", "--draw", "null", "--shot", "0:a.png"}, "bad value \"0:a.png\" for --shot"},
        {{"Data", "Map_A", "W0", "W1", "--draw", "null", "--shot", "5:"}, "bad value \"5:\" for --shot"},
        {{"Data", "Map_A", "W0", "W1", "--draw", "null", "--shot", "a.png"}, "bad value \"a.png\" for --shot"},
        {{"Data", "Map_A", "W0", "W1", "--shot", "5:a.png"}, "--shot needs --draw"},
        {{"Data", "Map_A", "W0", "W1", "--select", "2:0"}, "bad value \"2:0\" for --select"},
        {{"Data", "Map_A", "W0", "W1", "--select", "0:-1"}, "bad value \"0:-1\" for --select"},
        {{"Data", "Map_A", "W0", "W1", "--draw", "gl", "--eye", "1,2", "--target", "0,0,0"},
         "bad value \"1,2\" for --eye"},
        {{"Data", "Map_A", "W0", "W1", "--draw", "gl", "--eye", "1,2,3", "--target", "0,0,0,1"},
         "bad value \"0,0,0,1\" for --target"},
        {{"Data", "Map_A", "W0", "W1", "--draw", "gl", "--eye", "1,2,3x", "--target", "0,0,0"},
         "bad value \"1,2,3x\" for --eye"},
        {{"Data", "Map_A", "W0", "W1", "--draw", "gl", "--eye", "nan,2,3", "--target", "0,0,0"},
         "bad value \"nan,2,3\" for --eye"},
        {{"Data", "Map_A", "W0", "W1", "--draw", "gl", "--eye", "1,2,3"}, "--eye and --target go together"},
        {{"Data", "Map_A", "W0", "W1", "--draw", "gl", "--target", "1,2,3"}, "--eye and --target go together"},
        {{"Data", "Map_A", "W0", "W1", "--draw", "gl", "--eye", "1,2,3", "--target", "1,2,3.0"},
         "--eye and --target are the same point"},
        {{"Data", "Map_A", "W0", "W1", "--eye", "1,2,3", "--target", "0,0,0"}, "--eye needs --draw"},
    };
    for (const Case& c : cases)
    {
        BattleRunnerOptions options;
        std::string error;
        EXPECT_FALSE(Parse(c.args, options, error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// The program: exit 2 with the reason on standard error and nothing on standard output for a bad command line (with
// the usage of both modes) or a record that does not load; exit 0 with the three lines, and the event history in
// the user folder, otherwise.
TEST(BattleRunner, TheProgramPrintsItsThreeLinesOrExitsWith2)
{
    const std::string data = TestSupport::BuiltDataRoot() + "Data";
    struct Case
    {
        std::vector<std::string> args;
        int status;
        const char* output;
    };
    const Case cases[] = {
        {{}, 2, "\n       VarnholdBattleRunner <Data folder> --pvp host|join|lan-host|lan-join|lobby [--alias NAME]\n"},
        {{data, FIRST_MAP, OFFICIAL}, 2, "VarnholdBattleRunner: missing arguments"},
        {{data, "Map_Nowhere", OFFICIAL, FIRST_MAP_ENEMY}, 2, "VarnholdBattleRunner: the map record \"Map_Nowhere\""},
        {{data, FIRST_MAP, OFFICIAL, FIRST_MAP_ENEMY, "--draw", "null", "--eye", "0,-1", "--target", "0,0,0"}, 2,
         "VarnholdBattleRunner: bad value \"0,-1\" for --eye\nusage: VarnholdBattleRunner"},
        {{data, FIRST_MAP, OFFICIAL, FIRST_MAP_ENEMY, "--max-steps", "1"}, 0, "outcome: step limit\nsteps: 1\nchecksum: "},
    };
    const char* user = std::getenv("VARNHOLD_USER_DIR");  // the child's too
    ASSERT_NE(user, nullptr);
    const std::filesystem::path history = std::filesystem::path(user) / "Event.log";
    std::error_code ignored;
    std::filesystem::remove(history, ignored);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.output);
        TestSupport::ServerProcess runner;
        ASSERT_TRUE(runner.Start(VARNHOLD_BATTLE_RUNNER_PATH, c.args, c.status != 0));
        int status = -1;
        ASSERT_TRUE(runner.WaitForExit(status));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        // A failure's reason is on standard error (read with the output here); a success prints its lines alone.
        if (c.status == 0)
        {
            EXPECT_EQ(runner.Output().rfind(c.output, 0), 0u) << runner.Output();
            EXPECT_EQ(runner.Output().size(), std::string(c.output).size() + 9) << runner.Output();  // 8 digits
        }
        else
            EXPECT_NE(runner.Output().find(c.output), std::string::npos) << runner.Output();
    }
    EXPECT_TRUE(std::filesystem::exists(history));
}

// Every skin's animations made endless: the program refuses each file with its line and the battle still runs.
TEST(BattleRunner, TheProgramRefusesAnimationFilesOfEndlessLengthAndRunsOn)
{
    TestSupport::TempFolder folder;
    const std::filesystem::path data = std::filesystem::path(folder.Path()) / "Data";
    std::filesystem::copy(TestSupport::BuiltDataRoot() + "Data", data, std::filesystem::copy_options::recursive);
    std::size_t rewritten = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data / "3D" / "Skins"))
    {
        if (entry.path().extension() != ".anim")
            continue;
        const std::string text = TestSupport::TempFolder::ReadFile(entry.path().string());
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        Havok::AnimFile file;
        ASSERT_TRUE(Havok::ReadAnimFile(bytes, entry.path().c_str(), file));
        for (Havok::AnimFileAnimation& animation : file.animations)
            animation.lengthS = std::numeric_limits<float>::infinity();
        std::vector<std::uint8_t> endless;
        ASSERT_TRUE(Havok::WriteAnimFile(file, endless));
        TestSupport::TempFolder::WriteFile(entry.path().string(), std::string(endless.begin(), endless.end()));
        ++rewritten;
    }
    ASSERT_GT(rewritten, 0u);

    TestSupport::ServerProcess runner;
    ASSERT_TRUE(runner.Start(HostileInputRunner(),
                             {data.string(), FIRST_MAP, OFFICIAL, FIRST_MAP_ENEMY, "--max-steps", "200"}, true));
    int status = -1;
    ASSERT_TRUE(runner.WaitForExit(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << runner.Output();
    EXPECT_NE(runner.Output().find("lasts inf s over"), std::string::npos) << runner.Output();
    EXPECT_NE(runner.Output().find("outcome: "), std::string::npos) << runner.Output();
}

TEST(BattleRunner, AMissingDataFolderMapOrWarbandIsRefusedWithItsName)
{
    struct Case
    {
        BattleRunnerOptions options;
        const char* named;
    };
    Case cases[] = {
        {DemoOptions(FIRST_MAP, FIRST_MAP_ENEMY), "Nowhere"},
        {DemoOptions("Map_Nowhere", FIRST_MAP_ENEMY), "Map_Nowhere"},
        {DemoOptions(FIRST_MAP, "Nobody.warband"), "Nobody.warband"},
    };
    cases[0].options.dataFolder = TestSupport::BuiltDataRoot() + "Nowhere/Data";
    for (const Case& c : cases)
    {
        const RunnerRun run = RunOnce(c.options);
        EXPECT_FALSE(run.ok) << c.named;
        EXPECT_NE(run.error.find(c.named), std::string::npos) << run.error;
    }
}

// In orders mode the official warband attacks the map's enemies: one side is beaten. On the test field the fight's
// end timer, which sums 0.05 s steps in float, reaches 4.0 on the 81st step after the one in which the fight state
// found the battle over; the first map's scenario ends its battle itself, without the timer.
TEST(BattleRunner, OrderedBattlesOnTheTestFieldAndTheFirstMapEndWithAWarbandBeaten)
{
    for (const char* map : {"Map_TestField", FIRST_MAP})
    {
        SCOPED_TRACE(map);
        bool finishedSeen = false;
        const RunnerRun run = RunOnce(DemoOptions(map, FIRST_MAP_ENEMY), [&](CActorBattle& battle, std::int32_t) {
            finishedSeen = finishedSeen || dynamic_cast<const CStateBattleFinished*>(battle.GetCurrentState());
        });
        ASSERT_TRUE(run.ok) << run.error;
        EXPECT_TRUE(finishedSeen);
        EXPECT_TRUE(run.result.outcome == "warband 0 won" || run.result.outcome == "warband 1 won")
            << run.result.outcome;
        EXPECT_GT(run.result.ordersGiven, 0);
        if (std::string(map) == FIRST_MAP)
        {
            EXPECT_EQ(run.result.battleOverStep, -1);
            EXPECT_GT(run.result.finishedStep, 0);
        }
        else
        {
            ASSERT_GT(run.result.battleOverStep, 0);
            EXPECT_EQ(run.result.finishedStep, run.result.battleOverStep + 81);
        }
        EXPECT_EQ(run.result.steps, run.result.finishedStep);
        EXPECT_NE(run.eventLog.find("EVENT Damage"), std::string::npos);
        EXPECT_NE(run.eventLog.find("EVENT AgonyTest"), std::string::npos);
    }
}

// The same battle twice gives the same history and output; frame updates at 16 or 33 ms change neither the
// battle nor the runtime rand the fixed step draws from.
TEST(BattleRunner, RunsRepeatAndFrameUpdatesChangeNothingOfTheFixedStep)
{
    const BattleRunnerOptions options = DemoOptions(FIRST_MAP, FIRST_MAP_ENEMY);
    const RunnerRun first = RunOnce(options);
    const RunnerRun second = RunOnce(options);
    ASSERT_TRUE(first.ok) << first.error;
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_GT(first.eventLog.size(), 10000u);
    EXPECT_EQ(first.eventLog, second.eventLog);
    EXPECT_EQ(first.printed, second.printed);
    for (std::int32_t frameMs : {16, 33})
    {
        SCOPED_TRACE(frameMs);
        BattleRunnerOptions framed = options;
        framed.frameMs = frameMs;
        const RunnerRun run = RunOnce(framed);
        ASSERT_TRUE(run.ok) << run.error;
        EXPECT_EQ(run.printed, first.printed);
        EXPECT_EQ(run.result.runtimeRandState, first.result.runtimeRandState);
        EXPECT_EQ(run.eventLog, first.eventLog);
    }
}

// The first campaign map's battle with the runner's defaults, pinned by its end. A change that alters what this
// battle does or what the checksum covers updates the two numbers and says why.
TEST(BattleRunner, TheFirstCampaignMapsBattleIsPinnedByItsStepsAndChecksum)
{
    const RunnerRun run = RunOnce(DemoOptions(FIRST_MAP, FIRST_MAP_ENEMY));
    ASSERT_TRUE(run.ok) << run.error;
    // Since the map plays its scenario (the raiders' party script, the scenario's rules), its script ends the battle.
    EXPECT_EQ(run.printed, "outcome: warband 0 won\nsteps: 677\nchecksum: c05a8d0e\n");
}

// A different seed changes the battle's draws, so its end differs; the step limit stops a battle that has not
// ended and says so.
TEST(BattleRunner, AnotherSeedChangesTheBattleAndTheStepLimitStopsIt)
{
    BattleRunnerOptions options = DemoOptions(FIRST_MAP, FIRST_MAP_ENEMY);
    const RunnerRun reference = RunOnce(options);
    options.seed = 1;
    const RunnerRun reseeded = RunOnce(options);
    ASSERT_TRUE(reference.ok && reseeded.ok) << reference.error << reseeded.error;
    EXPECT_NE(reseeded.result.checksum, reference.result.checksum);

    options.maxSteps = 300;
    const RunnerRun limited = RunOnce(options);
    ASSERT_TRUE(limited.ok) << limited.error;
    EXPECT_EQ(limited.result.outcome, "step limit");
    EXPECT_EQ(limited.result.steps, 300);
    EXPECT_EQ(limited.result.finishedStep, -1);
}
}

namespace
{
// The victory points each warband's events in the history gave ("Warband <w> win <n> victory point(s)").
std::array<std::int32_t, 2> VictoryPointsInLog(const std::string& log)
{
    std::array<std::int32_t, 2> sums{};
    const std::string marker = " Warband ";
    for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
    {
        int warband = -1;
        int points = 0;
        if (std::sscanf(log.c_str() + at, " Warband %d win %d victory point(s)", &warband, &points) == 2 &&
            (warband == 0 || warband == 1))
            sums[static_cast<std::size_t>(warband)] += points;
    }
    return sums;
}

struct ControlPointRun
{
    RunnerRun run;
    std::array<std::int32_t, 2> finalPoints{};
    std::int32_t startPoints = 0;
    float highestInfluence = 0.0f;
    std::int32_t lastOwner = -1;
};

// The second map's battle with the first active unit of each side ordered onto its control point at the first
// step, as a peer's use-object command carries it (the use flag marks a control point). The level goes without its
// scenario node: its script fields its own defenders, keeps the gate shut until the warband reaches it and ends the
// battle by its own conditions; without it the two sides meet on the point as on a plain battle map.
ControlPointRun RunOnTheControlPoint()
{
    ControlPointRun out;
    TestSupport::TempFolder root;
    TestSupport::Mirror(TestSupport::BuiltDataRoot() + "Data", root / "Data", "", {"3D/Levels"});
    const std::string layoutPath = root / "Data/3D/Levels/Camp02_Gatehold.layout.xml";
    std::string layout = TestSupport::TempFolder::ReadFile(layoutPath);
    const std::size_t scenario = layout.find("<LevelNode Type=\"13\">");
    const std::size_t scenarioEnd = layout.find("</LevelNode>", scenario);
    EXPECT_NE(scenarioEnd, std::string::npos) << "the second map has no scenario node to leave out";
    if (scenarioEnd != std::string::npos)
        layout.erase(scenario, scenarioEnd + std::strlen("</LevelNode>") - scenario);
    std::filesystem::remove(layoutPath);
    TestSupport::TempFolder::WriteFile(layoutPath, layout);
    BattleRunnerOptions options = DemoOptions("Map_Camp02_Gatehold", "CAMP_Enemy_Map2.warband");
    options.dataFolder = root / "Data";
    options.maxSteps = 4000;
    out.run = RunOnce(options,
                      [&out](CActorBattle& battle, std::int32_t step)
                      {
                          if (battle.NumControlPoints() != 1)
                              return;
                          const CActorControlPoint& point = *battle.GetControlPoint(0);
                          if (step == 1)
                          {
                              out.startPoints = battle.GetWarband(0)->GetVictoryPoints();
                              for (std::int32_t w = 0; w < 2; ++w)
                              {
                                  CActorWarband& warband = *battle.GetWarband(w);
                                  MoveToNodeCommand order(warband.GetActiveUnits().At(0),
                                                          static_cast<std::int32_t>(point.GetId()), false);
                                  std::uint8_t payload[MoveToNodeCommand::PAYLOAD_SIZE] = {};
                                  order.WritePayload(payload);
                                  payload[1] = 0xFF;  // true on the wire
                                  warband.GetController()->PushCommand(std::make_unique<MoveToNodeCommand>(payload));
                              }
                          }
                          out.highestInfluence = std::max(out.highestInfluence, point.GetInfluence());
                          out.lastOwner = point.GetOwner();
                          for (std::int32_t w = 0; w < 2; ++w)
                              out.finalPoints[static_cast<std::size_t>(w)] = battle.GetWarband(w)->GetVictoryPoints();
                      });
    return out;
}

TEST(BattleRunner, OnTheSecondMapTheControlPointsVictoryPointEventsAddUpAndTwoRunsAgree)
{
    const ControlPointRun first = RunOnTheControlPoint();
    ASSERT_TRUE(first.run.ok) << first.run.error;
    // The point is captured (100 after four ticks of 25), which pays the capture bonus and then the lead's share.
    EXPECT_EQ(first.highestInfluence, 100.0f) << "the point was not captured";
    EXPECT_NE(first.run.eventLog.find("Control point"), std::string::npos);
    const std::array<std::int32_t, 2> logged = VictoryPointsInLog(first.run.eventLog);
    for (std::size_t w = 0; w < 2; ++w)
        EXPECT_EQ(first.startPoints + logged[w], first.finalPoints[w]) << "warband " << w;
    EXPECT_GT(logged[0] + logged[1], 20);  // more than the capture bonus alone

    const ControlPointRun second = RunOnTheControlPoint();
    ASSERT_TRUE(second.run.ok) << second.run.error;
    EXPECT_EQ(second.run.printed, first.run.printed);
    EXPECT_EQ(second.finalPoints, first.finalPoints);
    EXPECT_EQ(second.highestInfluence, first.highestInfluence);
    EXPECT_EQ(second.run.eventLog, first.run.eventLog);
    std::printf("control point run: %s influence up to %.1f, owner %d, points %d and %d\n",
                first.run.printed.c_str(), static_cast<double>(first.highestInfluence), first.lastOwner,
                first.finalPoints[0], first.finalPoints[1]);
}
}

namespace
{
// The built data with the first map's layout or navigation file replaced by a hostile one.
class BattleRunnerHostile : public testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::copy(TestSupport::BuiltDataRoot() + "Data", m_root / "Data",
                              std::filesystem::copy_options::recursive);
    }
    std::string Level(const char* extension, const char* level = "Camp01_Ashford") const
    {
        return m_root / ("Data/3D/Levels/" + std::string(level) + "." + extension);
    }

    // Runs the steps on the first map, or with the arguments given after the data folder; the process ends by
    // itself (no signal), with the log lines it wrote.
    void RunExpecting(const std::string& line, std::vector<std::string> arguments = {FIRST_MAP, OFFICIAL,
                                                                                   FIRST_MAP_ENEMY, "--max-steps", "1"})
    {
        TestSupport::ServerProcess runner;
        arguments.insert(arguments.begin(), m_root / "Data");
        ASSERT_TRUE(runner.Start(HostileInputRunner(), arguments, true));
        int status = -1;
        ASSERT_TRUE(runner.WaitForExit(status));
        ASSERT_TRUE(WIFEXITED(status)) << runner.Output();
        EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2) << runner.Output();
        if (WEXITSTATUS(status) == 2)
        {
            EXPECT_NE(runner.Output().find("VarnholdBattleRunner: "), std::string::npos) << runner.Output();
        }
        EXPECT_NE(runner.Output().find(line), std::string::npos) << runner.Output();
    }

    TestSupport::TempFolder m_root;
};

std::string Repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST_F(BattleRunnerHostile, ALayoutThatHidesItsNestingFromTheMeasureIsRefusedNotOverflowed)
{
    TestSupport::TempFolder::WriteFile(Level("layout.xml"),
                                       "<Layout a=\"\xC3\" b=\">" + Repeated("<a>", 100000) + Repeated("</a>", 100000));
    RunExpecting("Camp01_Ashford.layout.xml has a broken UTF-8 sequence or character reference and more than 256 "
                 "elements; not read");
}

TEST_F(BattleRunnerHostile, AGroundOfSevenGigabytesIsRefused)
{
    std::string layout = TestSupport::TempFolder::ReadFile(Level("layout.xml"));
    const std::string size = "<Width>128</Width><Height>128</Height>";
    ASSERT_NE(layout.find(size), std::string::npos);
    layout.replace(layout.find(size), size.size(), "<Width>8191</Width><Height>8191</Height>");
    TestSupport::TempFolder::WriteFile(Level("layout.xml"), layout);
    RunExpecting("CGround::Build: size 8191 x 8191 needs 268402689 grid points");
}

TEST_F(BattleRunnerHostile, ATilesetLongerThanTheNodeListIsRefused)
{
    std::string layout = TestSupport::TempFolder::ReadFile(Level("layout.xml"));
    std::string tiles;
    for (std::uint32_t i = 0; i <= CLevel::MAX_NODES; ++i)
        tiles += "<Tile><Guid>1</Guid><Path>3D/Props/T" + std::to_string(i) + ".fbx</Path></Tile>";
    const std::size_t tileset = layout.find("<Tileset>");
    ASSERT_NE(tileset, std::string::npos);
    layout.insert(tileset + 9, tiles);
    TestSupport::TempFolder::WriteFile(Level("layout.xml"), layout);
    RunExpecting("CLevel: the tileset lists more than 65536 tiles; the level is not loaded");
}

TEST_F(BattleRunnerHostile, NavigationFilesWithWrappingCountsOrRoomForMillionsOfTilesAreRefused)
{
    const std::string nav = TestSupport::TempFolder::ReadFile(Level("nav"));
    ASSERT_GT(nav.size(), 64u + 8u + 40u);
    // The header's maximum tiles after the magic, version, count, origin and tile sizes.
    std::string roomy = nav;
    const std::int32_t tiles = 1 << 22;
    std::memcpy(roomy.data() + 32, &tiles, sizeof(tiles));
    TestSupport::TempFolder::WriteFile(Level("nav"), roomy);
    RunExpecting("has room for 4194304 tiles, over the 256 a navigation file holds");

    // The first tile's link count, raised by 2^30.
    std::string wrapping = nav;
    const std::size_t links = 64 + 8 + 32;
    std::int32_t count = 0;
    std::memcpy(&count, wrapping.data() + links, sizeof(count));
    count += 1 << 30;
    std::memcpy(wrapping.data() + links, &count, sizeof(count));
    TestSupport::TempFolder::WriteFile(Level("nav"), wrapping);
    RunExpecting("tile record 0: malformed tile data");
}

// Detour met a polygon whose detail mesh has no triangle in its nearest-point search and read through null edge
// pointers (a signal on the second map's first steps); tiles so small that every query walked billions of tile
// cells made each step take seconds.
TEST_F(BattleRunnerHostile, NavigationTilesWithoutDetailTrianglesOrOfAHairsWidthAreRefused)
{
    const std::string path = Level("nav", "Chal01_Ringfield");
    const std::string nav = TestSupport::TempFolder::ReadFile(path);
    const std::vector<std::string> secondMap = {"Map_Chal01_Ringfield", "PVP_Warband_Veskars.warband",
                                                "PVP_Warband_Veskars.warband", "--side0", "ai", "--max-steps", "200"};
    std::string withoutTriangles = nav;
    std::int32_t tileCount = 0;
    std::memcpy(&tileCount, nav.data() + 8, sizeof(tileCount));
    ASSERT_GT(tileCount, 0);
    std::size_t record = CLevelNavMesh::HEADER_SIZE;
    for (std::int32_t t = 0; t < tileCount; ++t)
    {
        std::int32_t size = 0;
        std::memcpy(&size, nav.data() + record + 4, sizeof(size));
        const std::size_t tile = record + 8;
        dtMeshHeader header;
        ASSERT_LE(tile + sizeof(header), nav.size());
        std::memcpy(&header, nav.data() + tile, sizeof(header));
        const std::size_t details = tile + dtAlign4(sizeof(dtMeshHeader)) + dtAlign4(12 * header.vertCount) +
                                    dtAlign4(sizeof(dtPoly) * header.polyCount) +
                                    dtAlign4(sizeof(dtLink) * header.maxLinkCount);
        ASSERT_GT(header.detailMeshCount, 0);
        for (int i = 0; i < header.detailMeshCount; ++i)
            withoutTriangles[details + i * sizeof(dtPolyDetail) + offsetof(dtPolyDetail, triCount)] = 0;
        record = tile + static_cast<std::size_t>(size);
    }
    TestSupport::TempFolder::WriteFile(path, withoutTriangles);
    RunExpecting("Chal01_Ringfield.nav, tile record 0: malformed tile data (a detail mesh without triangles)", secondMap);

    // The header's tile height, after the magic, version, count, origin and tile width.
    std::string hairWidth = nav;
    const float height = 2.5e-8f;
    std::memcpy(hairWidth.data() + 28, &height, sizeof(height));
    TestSupport::TempFolder::WriteFile(path, hairWidth);
    RunExpecting("Chal01_Ringfield.nav has mesh parameters out of range", secondMap);
}
}
