/*
 * Drives battles in fixed 50 ms steps and checks their turns, pauses, desync replay, scenario
 * block, gallery reward and the way a fight ends. A new battle has turns of four steps. At the
 * boundary that ends a turn, commands pushed to the controllers are filed for a later turn and
 * those already due are run, before the state's own turn step. Test doubles record what arrives or
 * hold a turn back, so that order and timing can be compared exactly. Battles read a process-wide
 * context, which the fixture copies before each test and restores after it.
 */
#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/UnitConditionComponents.h"

#include "Common/Dt.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_Codex.h"
#include "Database/GameDesignData.h"
#include "Database/GrowableByteArray.h"
#include "Events/BattleFlowEvents.h"
#include "Support/BattleFixtures.h"
#include "Support/FakeCommandUnit.h"
#include "Support/TempFolder.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{
const Common::Dt STEP(50);

// The controller type is stored as a plain number, which lets a test overwrite it with a value
// that the enum does not have.
BattleInit TwoWarbands(ControllerType first, ControllerType second)
{
    BattleInit init;
    init.warbandCount = 2;
    init.warbands[0].index = 0;
    init.warbands[0].controllerType = static_cast<std::int32_t>(first);
    init.warbands[1].index = 1;
    init.warbands[1].controllerType = static_cast<std::int32_t>(second);
    return init;
}

void StepTimes(CActorBattle& battle, int count)
{
    for (int i = 0; i < count; ++i)
        battle.Step(STEP);
}

// A controller whose turns arrive only when the test says so.
class StalledController : public CActorController
{
public:
    // Pending commands are thrown away instead of filed, so the one effect this controller has on
    // the battle is to hold back the boundary while m_ready is false.
    void FlushCommands(std::int32_t) override { DropPending(); }
    bool IsTurnReady(std::int32_t) override { return m_ready; }
    std::int32_t GetType() const override { return 1; }
    bool IsLocal() const override { return false; }
    bool m_ready = false;
};

// A unit that writes every command it receives into a journal shared with other units.
class JournalUnit final : public ICommandUnit
{
public:
    JournalUnit(std::int32_t warband, std::int32_t index, std::vector<std::string>& journal)
        : m_warband(warband), m_index(index), m_journal(journal)
    {
    }
    std::int32_t GetCommandWarbandIndex() const override { return m_warband; }
    std::int32_t GetCommandUnitIndex() const override { return m_index; }
    CActorUnit* GetCommandActor() override { return nullptr; }
    // Writes "warband.index", for example "0.1" for unit 1 of warband 0. The shared journal makes
    // the order across warbands visible, which separate lists per unit could not show.
    void ReceiveCommand(const GPCommand&) override
    {
        m_journal.push_back(std::to_string(m_warband) + "." + std::to_string(m_index));
    }
    void OrderMove(const Math::FixedVector3&, bool, float) override {}
    void OrderAttack(ICommandUnit*) override {}
    void OrderActionTarget(std::int32_t, ICommandUnit*) override {}
    void OrderSkillOnUnit(std::int32_t, ICommandUnit*) override {}
    void OrderSkillOnGround(std::int32_t, const Math::FixedVector3&) override {}
    void OrderUseObject(std::int32_t, bool) override {}
    void SwitchStance() override {}

private:
    std::int32_t m_warband;
    std::int32_t m_index;
    std::vector<std::string>& m_journal;
};

class CountingState : public CStateBattle
{
public:
    explicit CountingState(int& count) : m_count(count) {}
    // Called once for each step in which the battle lets its state run, so the count stands still
    // during a pause while the battle's own step count goes on.
    bool TurnStep(const Common::Dt&) override
    {
        ++m_count;
        return true;
    }

private:
    int& m_count;
};

// Keeps the process-wide battle context as it was; the battles read the design record.
class CActorBattleTest : public testing::Test
{
protected:
    void SetUp() override { m_saved = GetBattleContext(); }
    void TearDown() override { GetBattleContext() = m_saved; }
    BattleContext m_saved;
    GameDesignData m_design;
};

TEST_F(CActorBattleTest, InitRefusesEntriesWithABadIndexOrControllerTypeAndKeepsTheOthers)
{
    BattleInit init = TwoWarbands(ControllerType::Human, ControllerType::AI);
    // Two warbands have the indices 0 and 1, so 2 is the first one out of range. Init returns
    // false for the entry but still builds the valid one, so a false result does not mean an empty
    // battle.
    init.warbands[1].index = 2;
    CActorBattle badIndex(&m_design);
    EXPECT_FALSE(badIndex.Init(init));
    EXPECT_NE(badIndex.GetWarband(0), nullptr);
    EXPECT_EQ(badIndex.GetWarband(1), nullptr);

    init = TwoWarbands(ControllerType::Human, ControllerType::AI);
    init.warbands[0].controllerType = 4;
    CActorBattle badType(&m_design);
    EXPECT_FALSE(badType.Init(init));
    EXPECT_EQ(badType.GetWarband(0), nullptr);
    ASSERT_NE(badType.GetWarband(1), nullptr);
    EXPECT_EQ(GetCurrentBattle(), &badType);  // the newest battle is current

    // Even with a warband missing the turns go on.
    StepTimes(badType, 8);
    // Eight steps at four steps a turn end two turns.
    EXPECT_EQ(badType.GetTurnNumber(), 2);
    EXPECT_EQ(badType.GetStepCount(), 8);
}

TEST_F(CActorBattleTest, WithoutGameDesignDataInitRefusesAndBuildsNothing)
{
    CActorBattle battle(nullptr);
    // The capture has to start before Init, because the message is written during that call.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(battle.Init(TwoWarbands(ControllerType::Human, ControllerType::AI)));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("no game design data \"main.gd\""), std::string::npos) << log;
    EXPECT_EQ(battle.GetWarbandCount(), 0);
    EXPECT_EQ(battle.GetWarband(0), nullptr);
    EXPECT_EQ(battle.GetWarband(1), nullptr);
    // A fresh battle is a scenario battle until Init has looked for the scenario node.
    EXPECT_TRUE(battle.IsScenarioBattle());
}

TEST_F(CActorBattleTest, InitResetsTheTurnStateAndTakesTheDesignAndRecordValues)
{
    GameDesignData design;
    design.m_victoryPointTick = 2.5f;
    CActorBattle battle(&design);
    BattleInit init = TwoWarbands(ControllerType::Human, ControllerType::AI);
    init.difficulty = 3;
    init.restoreFromSave = true;
    ASSERT_TRUE(battle.Init(init));
    // Init found no scenario node here, which turns off the flag that a fresh battle starts with.
    EXPECT_FALSE(battle.IsScenarioBattle());
    EXPECT_EQ(battle.GetNetTurnDelay(), CActorBattle::INITIAL_TURN_DELAY);
    EXPECT_EQ(battle.GetTurnNumber(), 0);
    EXPECT_EQ(battle.GetDifficulty(), 3);
    EXPECT_TRUE(battle.IsRestoredFromSave());
    EXPECT_TRUE(battle.IsSaveAllowed());
    EXPECT_EQ(battle.GetWarbandCount(), 2);
}

TEST_F(CActorBattleTest, DestroyedBattleStopsBeingCurrent)
{
    {
        CActorBattle battle(&m_design);
        EXPECT_EQ(GetCurrentBattle(), &battle);
    }
    EXPECT_EQ(GetCurrentBattle(), nullptr);
}

TEST_F(CActorBattleTest, CommandPushedDuringATurnRunsAtTheBoundaryEndingTheNextTurn)
{
    CActorBattle battle(&m_design);
    ASSERT_TRUE(battle.Init(TwoWarbands(ControllerType::Human, ControllerType::AI)));
    FakeCommandUnit unit(0, 0);

    battle.Step(STEP);  // inside turn 0
    battle.GetWarband(0)->GetController()->PushCommand(std::make_unique<ChangeBehaviorCmd>(&unit));
    // These are steps 2 to 7, and the boundary falls on step 4. The command is filed two turns
    // ahead of the turn that just ended, so one whole turn lies between filing and running, and
    // step 7 must still find the unit untouched.
    StepTimes(battle, 6);  // the boundary ending turn 0 files it for turn 2
    EXPECT_EQ(battle.GetTurnNumber(), 1);
    EXPECT_TRUE(unit.GetReceived().empty());
    battle.Step(STEP);  // step 8: the boundary ending turn 1
    EXPECT_EQ(battle.GetTurnNumber(), 2);
    ASSERT_EQ(unit.GetReceived().size(), 1u);
    EXPECT_EQ(unit.GetReceived()[0]->GetType(), GPCommandType::ChangeBehavior);
}

TEST_F(CActorBattleTest, TurnCommandsRunInWarbandOrderThenPushOrderThenTheBattleBuffer)
{
    CActorBattle battle(&m_design);
    ASSERT_TRUE(battle.Init(TwoWarbands(ControllerType::AI, ControllerType::AI)));
    std::vector<std::string> journal;
    JournalUnit a0(0, 0, journal), a1(0, 1, journal), b0(1, 0, journal);
    // Warband 1 is told first, and a1 before a0: the boundary still runs warband 0 first, in push order.
    battle.GetWarband(1)->GetController()->PushCommand(std::make_unique<ChangeBehaviorCmd>(&b0));
    battle.GetWarband(0)->GetController()->PushCommand(std::make_unique<ChangeBehaviorCmd>(&a1));
    battle.GetWarband(0)->GetController()->PushCommand(std::make_unique<ChangeBehaviorCmd>(&a0));
    // A pause of the battle buffer for the same turn runs after every unit's command.
    battle.GetCommandBuffer().AddCommand(std::make_unique<PauseCmd>(1, CActorBattle::LOCAL_PLAYER_INDEX), 2);
    // Step 4 files the three unit commands for turn 2 and step 8 runs them, so after seven steps
    // nothing has happened yet.
    StepTimes(battle, 7);
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(battle.IsPaused());
    battle.Step(STEP);
    EXPECT_EQ(journal, (std::vector<std::string>{"0.1", "0.0", "1.0"}));
    EXPECT_TRUE(battle.IsSystemPaused());
}

// With only local controllers every 10 boundaries of a turn longer than one step make an early sample, and ten
// of them file a -1 change that runs one boundary later: the delay goes 4, 3, 2, 1 and then stays.
TEST_F(CActorBattleTest, TwoLocalControllersShortenTheTurnStepByStepToOne)
{
    CActorBattle battle(&m_design);
    ASSERT_TRUE(battle.Init(TwoWarbands(ControllerType::Human, ControllerType::AI)));
    std::vector<std::tuple<int, int, int>> changes;  // turn, step count, new delay
    int delay = battle.GetNetTurnDelay();
    for (int i = 0; i < 3000; ++i)
    {
        battle.Step(STEP);
        // Comparing the delay after each step pins a change to the exact step at which it took
        // effect, not just to its turn.
        if (battle.GetNetTurnDelay() != delay)
        {
            delay = battle.GetNetTurnDelay();
            changes.emplace_back(battle.GetTurnNumber(), battle.GetStepCount(), delay);
        }
    }
    // Each change takes 102 turns at the length then in force: 102 * 4 = 408 steps, then 102 * 3 =
    // 306 more make 714, then 102 * 2 = 204 more make 918. The remaining 2082 steps must add no
    // further entry.
    const std::vector<std::tuple<int, int, int>> expected = {{102, 408, 3}, {204, 714, 2}, {306, 918, 1}};
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(battle.GetEarlyCount(), 0);
}

TEST_F(CActorBattleTest, ATurnOfOneStepNeverTakesAnEarlySample)
{
    CActorBattle battle(&m_design);
    ASSERT_TRUE(battle.Init(TwoWarbands(ControllerType::Human, ControllerType::AI)));
    // Takes the starting delay of 4 down to 1, where each step is a boundary; hence 500 steps give
    // 500 turns.
    battle.ChangeNetTurnDelay(-3);
    ASSERT_EQ(battle.GetNetTurnDelay(), 1);
    StepTimes(battle, 500);
    EXPECT_EQ(battle.GetEarlyCount(), 0);
    EXPECT_EQ(battle.GetNetTurnDelay(), 1);
    EXPECT_EQ(battle.GetTurnNumber(), 500);
}

TEST_F(CActorBattleTest, TenStalledStepsMakeOneLateSampleAndTenLateSamplesLengthenTheTurn)
{
    CActorBattle battle(&m_design);
    ASSERT_TRUE(battle.Init(TwoWarbands(ControllerType::Human, ControllerType::AI)));
    auto stalled = std::make_unique<StalledController>();
    // SetController takes the ownership, so this pointer is kept to release the turn later. It
    // stays valid while the battle holds the controller.
    StalledController* controller = stalled.get();
    battle.GetWarband(1)->SetController(std::move(stalled));

    StepTimes(battle, 12);  // 3 steps run, then 9 stalled boundaries
    // Step 4 would be the boundary, but warband 1 is not ready. Stalled steps raise the boundary
    // count and leave the step count at 3, so the battle does not advance while it waits.
    EXPECT_EQ(battle.GetStepCount(), 3);
    EXPECT_EQ(battle.GetLateCount(), 0);
    EXPECT_EQ(battle.GetBoundaryCount(), 9);
    // The tenth stalled boundary in a row becomes one late sample and sets the boundary count back
    // to 0.
    battle.Step(STEP);
    EXPECT_EQ(battle.GetLateCount(), 1);
    EXPECT_EQ(battle.GetBoundaryCount(), 0);
    EXPECT_EQ(battle.GetStepCount(), 3);
    EXPECT_EQ(battle.GetTurnNumber(), 0);

    // Nine more groups of ten bring the late samples to ten. The delay does not change yet,
    // because the change is a command and commands run at a boundary that passes.
    StepTimes(battle, 90);
    EXPECT_EQ(battle.GetLateCount(), 10);
    controller->m_ready = true;
    battle.Step(STEP);  // files +1 for turn 2, which runs at the next boundary
    EXPECT_EQ(battle.GetTurnNumber(), 1);
    EXPECT_EQ(battle.GetLateCount(), 0);
    EXPECT_EQ(battle.GetNetTurnDelay(), 4);
    // Turn 1 still has the old length of four steps. The new delay of 5 takes effect as turn 2
    // begins, so the length never changes in the middle of a turn.
    StepTimes(battle, 4);
    EXPECT_EQ(battle.GetTurnNumber(), 2);
    EXPECT_EQ(battle.GetNetTurnDelay(), 5);
}

TEST_F(CActorBattleTest, AnOutOfRangeDelayChangeKeepsTheDelayButClearsTheSamples)
{
    struct Case { std::int8_t setUp; std::int8_t change; int delay; };
    // The delay stays within 1 to 15. The set-ups give 4 - 3 = 1, 4 + 11 = 15 and twice 4; the
    // changes then ask for 0, 16, 0 and 16. Each is refused as a whole and not cut to the nearest
    // limit: 4 + 12 leaves 4, not 15.
    const Case cases[] = {{-3, -1, 1}, {11, 1, 15}, {0, -4, 4}, {0, 12, 4}};
    for (const Case& c : cases)
    {
        // An int8_t would be streamed as a character, so both values are widened to print as
        // numbers.
        SCOPED_TRACE(testing::Message() << "set-up " << int{c.setUp} << " change " << int{c.change});
        CActorBattle battle(&m_design);
        ASSERT_TRUE(battle.Init(TwoWarbands(ControllerType::Human, ControllerType::AI)));
        battle.ChangeNetTurnDelay(c.setUp);
        ASSERT_EQ(battle.GetNetTurnDelay(), c.delay);
        StepTimes(battle, 11 * c.delay + 1);  // eleven boundaries and a step: one early sample when delay > 1
        // Read before the refused change, because such a change clears the early samples but must
        // leave the running boundary count as it is.
        const int boundaries = battle.GetBoundaryCount();
        battle.ChangeNetTurnDelay(c.change);
        EXPECT_EQ(battle.GetNetTurnDelay(), c.delay);
        EXPECT_EQ(battle.GetEarlyCount(), 0);
        EXPECT_EQ(battle.GetBoundaryCount(), boundaries);
    }
}

TEST_F(CActorBattleTest, APauseCommandStopsTheTurnStepWhileStepsAndTurnsGoOn)
{
    CActorBattle battle(&m_design);
    ASSERT_TRUE(battle.Init(TwoWarbands(ControllerType::Human, ControllerType::AI)));
    int turnSteps = 0;
    ASSERT_TRUE(battle.PushState(new CountingState(turnSteps)));
    battle.GetCommandBuffer().AddCommand(std::make_unique<PauseCmd>(1, CActorBattle::LOCAL_PLAYER_INDEX), 2);
    // The pause takes hold at the boundary in step 8, ahead of the state, so the state has run in
    // steps 1 to 7 only.
    StepTimes(battle, 8);  // runs at step 8, before that step's turn step
    EXPECT_EQ(turnSteps, 7);
    StepTimes(battle, 8);
    EXPECT_EQ(turnSteps, 7);
    // Paused steps still count and still end turns, 16 / 4 = 4. Commands therefore go on being run
    // at boundaries during a pause.
    EXPECT_EQ(battle.GetStepCount(), 16);
    EXPECT_EQ(battle.GetTurnNumber(), 4);
    // The second argument selects the system pause, which is the kind that the pause command set.
    battle.SetPause(false, true);
    battle.Step(STEP);
    EXPECT_EQ(turnSteps, 8);
}

// Lowest byte first, whatever the byte order of the machine: 292 is 0x124 and gives 0x24, 0x01, 0,
// 0. The value is made unsigned before it is shifted, so -1 gives four bytes of 0xFF.
std::vector<std::uint8_t> Int32Bytes(std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

void Append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The expected fixed part of a replay: 256 zero bytes, then twice the text "0.0.1" filled up with
// 11 zeros to 16 bytes, then the time as four bytes. That is 256 + 32 + 4 = 292 bytes.
std::vector<std::uint8_t> ReplayHeader(std::int32_t seconds)
{
    std::vector<std::uint8_t> header(256, 0);
    for (int i = 0; i < 2; ++i)
    {
        Append(header, {'0', '.', '0', '.', '1'});
        header.insert(header.end(), 11, 0);
    }
    Append(header, Int32Bytes(seconds));
    return header;
}

TEST_F(CActorBattleTest, DesyncReplayHoldsTheHeaderAndTheThreeBuffersDumps)
{
    // 12999 ms must appear as 12 in the header: the time is cut to whole seconds, not rounded.
    GetBattleContext().totalTimeMs = [] { return std::uint64_t{12999}; };
    CActorBattle battle(&m_design);
    // Warband 1's network controller received nothing: its block is an empty buffer's.
    ASSERT_TRUE(battle.Init(TwoWarbands(ControllerType::Human, ControllerType::Network)));
    FakeCommandUnit unit(0, 1);
    battle.GetWarband(0)->GetController()->PushCommand(std::make_unique<ChangeBehaviorCmd>(&unit));
    // Meant for turn 5, so it is still waiting in the battle's buffer when the replay is built
    // after four steps.
    battle.GetCommandBuffer().AddCommand(std::make_unique<ModNetTurnDelayCmd>(-1, 2), 5);
    StepTimes(battle, 4);  // files the stance change for turn 2

    std::vector<std::uint8_t> expected = ReplayHeader(12);
    ASSERT_EQ(expected.size(), 292u);
    // Each block starts with its size, which includes the four bytes of the command count but not
    // the size field itself: 4 + 8 = 12 here, 4 + 7 = 11 for warband 0, and 4 for an empty buffer.
    // The battle's own buffer comes first, then the warbands in index order.
    Append(expected, Int32Bytes(12));
    Append(expected, Int32Bytes(1));
    // The four bytes after the first are the turn, 5, lowest byte first. The closing 0xFF is the
    // change of -1 as a signed byte.
    Append(expected, {100, 5, 0, 0, 0, 2, 0x02, 0xFF});
    Append(expected, Int32Bytes(11));
    Append(expected, Int32Bytes(1));
    Append(expected, {6, 2, 0, 0, 0, 1, 0x01});
    Append(expected, Int32Bytes(4));
    Append(expected, Int32Bytes(0));
    EXPECT_EQ(battle.BuildDesyncReplay(), expected);
}

TEST_F(CActorBattleTest, DesyncReplayOfABattleWithoutWarbandsHasEmptyBlocks)
{
    // With no clock set the header's time is 0. The battle is not initialised either, yet the
    // replay still has three blocks, so its layout does not depend on how many warbands exist.
    GetBattleContext().totalTimeMs = nullptr;
    CActorBattle battle(&m_design);
    std::vector<std::uint8_t> expected = ReplayHeader(0);
    for (int i = 0; i < 3; ++i)
    {
        Append(expected, Int32Bytes(4));
        Append(expected, Int32Bytes(0));
    }
    EXPECT_EQ(battle.BuildDesyncReplay(), expected);
}

TEST_F(CActorBattleTest, DumpDesyncReplayWritesTheFileOnlyWithAUserFolder)
{
    TestSupport::TempFolder folder;
    CActorBattle battle(&m_design);
    ASSERT_TRUE(battle.Init(TwoWarbands(ControllerType::Human, ControllerType::AI)));
    // With an empty user folder the dump is skipped.
    GetBattleContext().userFolder.clear();
    battle.DumpDesyncReplay();
    EXPECT_FALSE(std::filesystem::exists(folder / "LastDesyncReplay.rep"));

    GetBattleContext().userFolder = folder.Path();
    battle.DumpDesyncReplay();
    const std::vector<std::uint8_t> bytes = battle.BuildDesyncReplay();
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(folder / "LastDesyncReplay.rep"),
              std::string(bytes.begin(), bytes.end()));

    // The dump does not create a missing folder, and failing to write there must not end the
    // battle.
    GetBattleContext().userFolder = folder / "missing";
    battle.DumpDesyncReplay();
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST_F(CActorBattleTest, ScenarioBlockAddsTheStoredBandages)
{
    CActorBattle saved(&m_design);
    ASSERT_TRUE(saved.Init(TwoWarbands(ControllerType::Human, ControllerType::AI)));
    saved.GetWarband(0)->SetBandages(3);
    GrowableByteArray array;
    DataSheetWriteArraySerializer writer(&array);
    saved.SaveScenarioState(writer);
    const std::vector<std::uint8_t> bytes(array.Data(), array.Data() + array.Count());
    // The bandages of warband 0 as four bytes, then a state count of 0. This writer stores no
    // states, though the reader accepts blocks that have some.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{3, 0, 0, 0, 0, 0, 0, 0}));

    CActorBattle loaded(&m_design);
    ASSERT_TRUE(loaded.Init(TwoWarbands(ControllerType::Human, ControllerType::AI)));
    loaded.GetWarband(0)->SetBandages(2);
    DataSheetReadArraySerializer reader(bytes);
    loaded.LoadScenarioState(reader);
    EXPECT_FALSE(reader.HasFailed());
    // Loading adds to what the warband already carries, 2 + 3 = 5, so loading the same block twice
    // would add the bandages twice.
    EXPECT_EQ(loaded.GetWarband(0)->GetBandages(), 5);
}

TEST_F(CActorBattleTest, ScenarioBlockReadsPastStoredStatesAndRefusesABadCount)
{
    struct Case { std::int32_t count; std::size_t stateBytes; bool fails; };
    // A count from 0 to 128 is accepted, with one byte for each state. -1 and 129 lie just outside
    // or below that range, and the last case promises five states but holds two bytes.
    const Case cases[] = {{3, 3, false}, {128, 128, false}, {-1, 0, true}, {129, 129, true}, {5, 2, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "count " << c.count << ", " << c.stateBytes << " state bytes");
        std::vector<std::uint8_t> bytes = Int32Bytes(1);
        Append(bytes, Int32Bytes(c.count));
        bytes.insert(bytes.end(), c.stateBytes, 1);
        if (!c.fails)
            Append(bytes, Int32Bytes(77));  // what follows the block stays unread
        CActorBattle battle(&m_design);
        ASSERT_TRUE(battle.Init(TwoWarbands(ControllerType::Human, ControllerType::AI)));
        DataSheetReadArraySerializer reader(bytes);
        battle.LoadScenarioState(reader);
        EXPECT_EQ(reader.HasFailed(), c.fails);
        if (!c.fails)
        {
            // Exactly the four bytes of the 77 remain. Reading one state too few or too many would
            // shift whatever is loaded next.
            EXPECT_EQ(reader.Remaining(), 4u);
        }
        // The bandages are added before the count is checked, so a load that fails on the count or
        // the states has already changed the warband.
        EXPECT_EQ(battle.GetWarband(0)->GetBandages(), 1);
    }
}

class AchievementJournal : public EventLogCallback<CEventAchievement>
{
public:
    explicit AchievementJournal(std::vector<std::string>& seen) : m_seen(seen) {}
    void OnEvent(CEventAchievement& event) override
    {
        m_seen.push_back(std::to_string(event.m_kind) + ":" + (event.m_imageEntry ? event.m_imageEntry : "<none>"));
    }

private:
    std::vector<std::string>& m_seen;
};

TEST_F(CActorBattleTest, GalleryRewardUnlocksTheOnlyLockedImageAndPostsNothingWhenNoneIsLocked)
{
    // Linux keeps a link to the running program at this path. The first parent_path drops the file
    // name and the next two climb two folders, so the test program must lie two levels below the
    // build folder that holds Data.
    const std::filesystem::path build =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    ASSERT_TRUE(std::filesystem::is_directory(build / "Data" / "DataSheet")) << "build the DemoData target first";
    CDataSheetManager sheets;
    sheets.Init(nullptr, build.string() + "/");
    DataSheet_CodexGallery* gallery = sheets.GetCodexGallery();
    ASSERT_NE(gallery, nullptr);
    // The test locks the image at index 1, so there must be at least two.
    ASSERT_GE(gallery->m_images.Num(), 2u);
    GetBattleContext().sheets = &sheets;

    GameDesignData design;
    design.m_imageUnlockChance = 100.0f;  // every draw passes
    CActorBattle battle(&design);
    std::vector<std::string> seen;
    auto* journal = new AchievementJournal(seen);
    // The pool is shared by the whole process and the journal refers to a local vector, so the
    // listener has to be removed before the test returns. Nothing but EXPECT checks follow, which
    // do not leave the function, so the removal is reached.
    CEventPool<CEventAchievement>::AddListener(journal);

    for (std::uint32_t i = 0; i < gallery->m_images.Num(); ++i)
        gallery->m_images.At(i).m_enable = true;
    battle.UnlockRandomGalleryImage();
    EXPECT_TRUE(seen.empty());

    // With a single image locked the random choice has one candidate, which makes the result
    // predictable.
    DataSheet_CodexImage& locked = gallery->m_images.At(1);
    locked.m_enable = false;
    battle.UnlockRandomGalleryImage();
    EXPECT_TRUE(locked.m_enable);
    // The event carries the image's text entry, or the record's own name when it has no text.
    const std::string entry = locked.m_text.text != nullptr ? locked.m_text.text : locked.GetName();
    EXPECT_EQ(seen, (std::vector<std::string>{"2:" + entry}));

    CEventPool<CEventAchievement>::RemoveListener(journal);
}

// Reads a unit of the other warband when its own unit's machines are released, as a state's Exit may.
class ReadsUnitOnExit : public CState
{
public:
    ReadsUnitOnExit(const CActorUnit& watched, float& seen) : m_watched(watched), m_seen(seen) {}
    void Exit(CState*) override { m_seen = m_watched.GetLife(); }
    bool Step(const Common::Dt&) override { return true; }
    bool Update(const Common::Dt&) override { return true; }

private:
    const CActorUnit& m_watched;
    float& m_seen;
};

// Both warbands release their units before either is deleted; under the address sanitizer a release that reached a
// deleted unit would stop the run here.
TEST_F(CActorBattleTest, DestructionReleasesBothWarbandsBeforeDeletingEither)
{
    auto fixture = std::make_unique<UnitBattleFixture>();
    fixture->Build();
    CActorUnit* home = fixture->AddUnit(0, MakeTestUnitRecord("Home"), {0.0f, 0.0f, 0.0f});
    CActorUnit* enemy = fixture->AddUnit(1, MakeTestUnitRecord("Enemy"), {4.0f, 0.0f, 0.0f});
    ASSERT_NE(home, nullptr);
    ASSERT_NE(enemy, nullptr);
    // A life that is neither the 0 in seen nor a likely default, so the final check proves that
    // Exit ran and read this very unit.
    home->SetLife(37.0f);
    float seen = 0.0f;
    // The state sits on the unit of warband 1 and watches one of warband 0. If warbands were
    // destroyed one after the other in index order, Exit would read a deleted unit.
    ASSERT_TRUE(enemy->GetMentalComponent()->PushState(new ReadsUnitOnExit(*home, seen)));
    // Destroys the battle together with its units, so home and enemy must not be used below. The
    // seen value is a local of the test and survives.
    fixture.reset();
    EXPECT_EQ(seen, 37.0f);
}

// Also true for a state derived from T, and false when the battle has no current state, since the
// cast of a null pointer gives null.
template <typename T>
bool IsIn(const CActorBattle& battle)
{
    return dynamic_cast<const T*>(battle.GetCurrentState()) != nullptr;
}

// The renderer fades the scene for either pause and shows the pause overlay for the system pause only.
TEST_F(CActorBattleTest, ASystemPauseSetsBothRendererPauseFlagsAUserPauseOnlyPaused)
{
    UnitBattleFixture fixture;
    fixture.Build();
    CActorBattle& battle = fixture.Battle();
    CRenderer renderer;
    SetCurrentRenderer(&renderer);
    battle.SetPause(true, true);
    EXPECT_TRUE(renderer.m_paused);
    EXPECT_TRUE(renderer.m_pauseDisplay);
    // The system pause has to be lifted before the user pause is set; otherwise the overlay flag
    // could simply be left over from it.
    battle.SetPause(false, true);
    battle.SetPause(true, false);
    EXPECT_TRUE(renderer.m_paused);
    EXPECT_FALSE(renderer.m_pauseDisplay);
    battle.SetPause(false, false);
    EXPECT_FALSE(renderer.m_paused);
    // The renderer is a local and is destroyed before the fixture's battle, so it must not stay
    // current past this point.
    SetCurrentRenderer(nullptr);
}

// A battle over (warband 1 has no unit on the field) ends 4 seconds of fixed steps later, summed in float: on the
// 81st running step after the one that sees it over (80 sums of 0.05 fall short of 4.0); paused steps do not count.
TEST_F(CActorBattleTest, TheFightEndsFourSecondsOfRunningStepsAfterTheBattleIsOver)
{
    UnitBattleFixture fixture;
    fixture.Build();
    ASSERT_NE(fixture.AddUnit(0, MakeTestUnitRecord("Winner"), {0.0f, 0.0f, 0.0f}), nullptr);
    CActorBattle& battle = fixture.Battle();
    ASSERT_TRUE(battle.ChangeState(new CStateBattleFight));
    battle.Step(STEP);  // sees the battle over
    StepTimes(battle, 40);
    battle.SetPause(true, false);
    // 200 paused steps are 10 seconds, far more than the 4 needed, so a countdown that ran during
    // the pause would end the fight here.
    StepTimes(battle, 200);
    battle.SetPause(false, false);
    StepTimes(battle, 40);  // 80 running steps so far
    EXPECT_TRUE(IsIn<CStateBattleFight>(battle));
    // Capturing begins just before the deciding step, so the log holds the change of state: the
    // old state is left before the new one is entered.
    testing::internal::CaptureStderr();
    battle.Step(STEP);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(IsIn<CStateBattleFinished>(battle));
    EXPECT_NE(log.find("Exit In battle Fight\nEnter In battle finished\n"), std::string::npos) << log;
}

// In editor mode a beaten side ends nothing: the fight goes on past the four seconds.
TEST_F(CActorBattleTest, AnEditorBattleWithABeatenSideDoesNotFinish)
{
    GetBattleContext().editor = true;
    UnitBattleFixture fixture;
    fixture.Build();
    ASSERT_NE(fixture.AddUnit(0, MakeTestUnitRecord("Winner"), {0.0f, 0.0f, 0.0f}), nullptr);
    CActorBattle& battle = fixture.Battle();
    ASSERT_TRUE(battle.ChangeState(new CStateBattleFight));
    StepTimes(battle, 200);
    EXPECT_TRUE(IsIn<CStateBattleFight>(battle));
    GetBattleContext().editor = false;
    // One step to see the battle over and the 81 that follow it, enough even if the countdown
    // starts from zero once editor mode is off.
    StepTimes(battle, 82);
    EXPECT_TRUE(IsIn<CStateBattleFinished>(battle));
}

// Out of fight since the regeneration delay ("RegenTimer", 10 s in the test design), the battle is settled; a
// fight clears that at once and the delay starts again from zero when it ends.
TEST_F(CActorBattleTest, ExplorationSettlesAfterTheRegenerationDelayOfCalmAndAFightClearsItAtOnce)
{
    UnitBattleFixture fixture;
    fixture.Build();
    CActorUnit* home = fixture.AddUnit(0, MakeTestUnitRecord("Home"), {0.0f, 0.0f, 0.0f});
    CActorUnit* enemy = fixture.AddUnit(1, MakeTestUnitRecord("Enemy"), {4.0f, 0.0f, 0.0f});
    ASSERT_NE(enemy, nullptr);
    CActorBattle& battle = fixture.Battle();
    ASSERT_TRUE(battle.ChangeState(new CStateBattleFight));
    // 10 s are 10000 ms, and 10000 / 50 gives 200 steps. The assertion after it catches a test
    // design with another delay before the counts below mislead.
    const int delaySteps = static_cast<int>(fixture.Design().m_regenTimer * 1000.0f) / STEP.ms;
    ASSERT_EQ(delaySteps, 200);

    home->SetTarget(enemy);  // a fight
    battle.Step(STEP);
    EXPECT_FALSE(battle.IsSaveAllowed());
    EXPECT_FALSE(battle.IsExplorationSettled());
    home->SetTarget(nullptr);
    // Half the delay is 100 calm steps. Saving is allowed again well before the battle counts as
    // settled, so the two conditions must be kept apart.
    StepTimes(battle, delaySteps / 2);
    EXPECT_TRUE(battle.IsSaveAllowed());
    EXPECT_FALSE(battle.IsExplorationSettled());

    home->SetTarget(enemy);  // a second fight halfway through the delay
    battle.Step(STEP);
    EXPECT_FALSE(battle.IsSaveAllowed());
    home->SetTarget(nullptr);
    // 199 calm steps since the second fight. Had the first 100 been carried over, the total of 299
    // would already have settled the battle.
    StepTimes(battle, delaySteps - 1);  // the first calm step counts
    EXPECT_TRUE(battle.IsSaveAllowed());
    EXPECT_FALSE(battle.IsExplorationSettled());
    battle.Step(STEP);
    EXPECT_TRUE(battle.IsExplorationSettled());
}

// Once finished, the battle's turns go on but its warbands and units stand still.
TEST_F(CActorBattleTest, TheFinishedStateStopsTheWarbands)
{
    UnitBattleFixture fixture;
    fixture.Build();
    CActorUnit* unit = fixture.AddUnit(0, MakeTestUnitRecord("Unit"), {0.0f, 0.0f, 0.0f});
    ASSERT_NE(unit, nullptr);
    CActorBattle& battle = fixture.Battle();
    ASSERT_TRUE(battle.ChangeState(new CStateBattleFight));
    unit->SpendStamina(10.0f);
    const float spent = unit->GetStamina();
    // Warband 1 has no unit, so the fight is already counting down to its end. Ten steps stay far
    // below the 81 needed, and the fight state is still running.
    StepTimes(battle, 10);
    ASSERT_GT(unit->GetStamina(), spent);  // the fight regenerates it

    ASSERT_TRUE(battle.ChangeState(new CStateBattleFinished));
    // Stamina is spent again so that there is room to regenerate. With a full unit an unchanged
    // value would prove nothing.
    unit->SpendStamina(10.0f);
    const float left = unit->GetStamina();
    const std::int32_t turn = battle.GetTurnNumber();
    StepTimes(battle, 40);
    EXPECT_EQ(unit->GetStamina(), left);
    EXPECT_GT(battle.GetTurnNumber(), turn);
    EXPECT_TRUE(IsIn<CStateBattleFinished>(battle));
}
}
