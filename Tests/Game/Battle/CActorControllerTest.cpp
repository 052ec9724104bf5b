/*
 * Follows commands through a controller: PushCommand queues them, FlushCommands files the
 * surviving ones under a turn in the turn buffer, and ExecuteTurnCommands hands that turn's
 * commands to their units or runs them directly. Helper commands count their destruction or log
 * their execution, which makes dropped, kept and executed commands distinguishable. Further tables
 * check which commands each controller type keeps and which class CreateController makes for a
 * type number. The last tests check that a warband's Init sets up the controller and makes the
 * warband its owner.
 */
#include "Battle/CActorController.h"
#include "Battle/CActorControllerNetwork.h"
#include "Battle/CActorWarband.h"

#include "Battle/BattleContext.h"
#include "Battle/GPCommand.h"
#include "Database/CDataSheetManager.h"

#include "Support/FakeCommandUnit.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
Math::FixedVector3 At(std::int64_t x)
{
    return Math::FixedVector3{x, 0, 0};
}

// A real move order that counts its destruction, so dropped commands can be told from leaked ones.
class CountedMove : public CmdMoveTo
{
public:
    // The counter is held by reference, so it must be declared before the controller that owns the
    // command; the controller's destructor may still raise it.
    CountedMove(int& deaths, ICommandUnit* unit, std::int64_t x, bool queued)
        : CmdMoveTo(At(x), unit, queued, false), m_deaths(deaths)
    {
    }
    ~CountedMove() override { ++m_deaths; }

private:
    int& m_deaths;
};

// A command of no unit whose execution is observable without a running battle.
class RecordingCmd : public GPCommand
{
public:
    RecordingCmd(std::vector<int>& log, int id) : GPCommand(GPCommandType::Pause), m_log(log), m_id(id) {}
    // A copy shares the log reference and the id, so executing a clone would be recorded in the
    // same vector.
    std::unique_ptr<GPCommand> Clone() const override { return std::make_unique<RecordingCmd>(*this); }
    void WritePayload(std::uint8_t*) const override {}
    std::uint8_t GetPayloadSize() const override { return 0; }
    bool Execute() override
    {
        m_log.push_back(m_id);
        return true;
    }
    // Returning null is what makes the controller call Execute itself instead of handing the
    // command to a unit.
    ICommandUnit* GetUnit() const override { return nullptr; }

protected:
    bool IsSameAs(const GPCommand&) const override { return true; }

private:
    std::vector<int>& m_log;
    int m_id;
};

// Pushes the command and returns its address, for comparing against what the turn buffer holds.
GPCommand* Push(CActorController& controller, std::unique_ptr<GPCommand> command)
{
    // The address has to be read before the move empties the pointer. It may dangle once the
    // controller drops the command, so callers compare it and must not dereference it.
    GPCommand* raw = command.get();
    controller.PushCommand(std::move(command));
    return raw;
}

std::vector<GPCommand*> Filed(const CActorController& controller, std::int32_t turn)
{
    // The list still owns the commands; the returned vector only borrows their addresses, in filed
    // order.
    const TurnCommandList& list = controller.GetTurnBuffer().FindTurn(turn);
    std::vector<GPCommand*> filed;
    for (std::uint32_t i = 0; i < list.commands.Count(); ++i)
        filed.push_back(list.commands.At(i));
    return filed;
}

// Pushes are move 1, skill, move 2, move 3. The archer keeps only move 3 and the healer its skill,
// so the skill comes first in the filed list and the two older moves are destroyed. The skill
// targets the archer but belongs to the healer, so it doesn't compete with the archer's moves.
TEST(CActorController, HumanFilesOnlyTheNewestCommandOfEachUnitInPushOrder)
{
    FakeCommandUnit archer(0, 0);
    FakeCommandUnit healer(0, 1);
    int deaths = 0;
    CActorControllerHuman controller;
    Push(controller, std::make_unique<CountedMove>(deaths, &archer, 1, false));
    GPCommand* skill = Push(controller, std::make_unique<TargetSkillCommand>(&healer, 9, &archer, false));
    Push(controller, std::make_unique<CountedMove>(deaths, &archer, 2, false));
    GPCommand* lastMove = Push(controller, std::make_unique<CountedMove>(deaths, &archer, 3, false));

    controller.FlushCommands(5);

    EXPECT_EQ(Filed(controller, 5), (std::vector<GPCommand*>{skill, lastMove}));
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(controller.NumPending(), 0u);
}

TEST(CActorController, HumanKeepsCommandsOfNoUnitAndFilesNoneForAUnitNoReferenceCanName)
{
    FakeCommandUnit first(0, 0);
    // Index 256 is 0x100, whose low byte is 0, the index of the first unit.
    FakeCommandUnit far(0, 256);  // its low byte would name the first unit on the peer
    int deaths = 0;
    CActorControllerHuman controller;
    GPCommand* orphanOld = Push(controller, std::make_unique<CountedMove>(deaths, nullptr, 1, false));
    GPCommand* firstMove = Push(controller, std::make_unique<CountedMove>(deaths, &first, 2, false));
    // The refusal is logged during the push, so stderr is captured around that one call.
    testing::internal::CaptureStderr();
    Push(controller, std::make_unique<CountedMove>(deaths, &far, 3, false));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("PushCommand: unit 256 of warband 0 cannot be named in a command"), std::string::npos) << log;
    // The count is already 1 before any flush: the refused command is destroyed by the push
    // itself.
    EXPECT_EQ(deaths, 1);
    GPCommand* orphanNew = Push(controller, std::make_unique<CountedMove>(deaths, nullptr, 4, false));

    controller.FlushCommands(2);

    // Both commands without a unit survive although they share the same null unit, so null must
    // not be treated as one unit when older commands are dropped.
    EXPECT_EQ(Filed(controller, 2), (std::vector<GPCommand*>{orphanOld, firstMove, orphanNew}));
    EXPECT_EQ(deaths, 1);
}

struct DedupCase
{
    std::string name;
    std::int32_t type;
    std::vector<bool> queued;      // the pushes of one unit, oldest first
    std::vector<std::size_t> kept;  // positions of the pushes that are filed
};

// An AI controller keeps the newest immediate command and the queued ones after it; with no
// immediate command it keeps them all. For {true, false, true} the newest immediate push is
// position 1, so position 0 goes and 1 and 2 are filed. A human controller keeps just the last
// push, whatever the flags.
const DedupCase DEDUP_CASES[] = {
    {"AiImmediateThenTwoQueued", 2, {false, true, true}, {0, 1, 2}},
    {"AiQueuedThenImmediate", 2, {true, false}, {1}},
    {"AiQueuedOlderThanImmediateDropped", 2, {true, false, true}, {1, 2}},
    {"AiOnlyQueued", 2, {true, true}, {0, 1}},
    {"HumanIgnoresQueuedFlag", 0, {false, true, true}, {2}},
};

class ControllerDedupTest : public testing::TestWithParam<DedupCase>
{
};

TEST_P(ControllerDedupTest, FilesTheNewestImmediateCommandAndWhatTheControllerKeepsAfterIt)
{
    const DedupCase& c = GetParam();
    FakeCommandUnit unit(1, 3);
    int deaths = 0;
    std::unique_ptr<CActorController> controller = CreateController(c.type);
    ASSERT_NE(controller, nullptr);
    std::vector<GPCommand*> pushed;
    for (std::size_t i = 0; i < c.queued.size(); ++i)
        pushed.push_back(
            Push(*controller, std::make_unique<CountedMove>(deaths, &unit, static_cast<std::int64_t>(i), c.queued[i])));

    controller->FlushCommands(4);

    std::vector<GPCommand*> expected;
    for (std::size_t position : c.kept)
        expected.push_back(pushed[position]);
    EXPECT_EQ(Filed(*controller, 4), expected);
    // Each push that isn't filed must be destroyed exactly once by the flush. Two pushes with one
    // kept, as in AiQueuedThenImmediate, give one death.
    EXPECT_EQ(deaths, static_cast<int>(c.queued.size() - c.kept.size()));
}

INSTANTIATE_TEST_SUITE_P(CActorController, ControllerDedupTest, testing::ValuesIn(DEDUP_CASES),
                         [](const auto& info) { return info.param.name; });

// Covers both local types that file commands, human (0) and AI (2).
TEST(CActorController, FlushWithNothingPendingFilesNothingAndTheNextTurnStillExecutes)
{
    for (std::int32_t type : {0, 2})
    {
        SCOPED_TRACE(type);
        FakeCommandUnit unit(0, 0);
        std::unique_ptr<CActorController> controller = CreateController(type);
        controller->PushCommand(std::make_unique<CmdMoveTo>(At(7), &unit, false, false));
        controller->FlushCommands(3);

        // The queue was emptied by the flush for turn 3, so this one adds no entry for turn 4 and
        // must leave turn 3 intact. NumTurns therefore stays 1, yet turn 4 still answers ready,
        // because a local controller doesn't need a filed entry to go on.
        controller->FlushCommands(4);
        controller->ExecuteTurnCommands(3);

        EXPECT_EQ(controller->GetTurnBuffer().NumTurns(), 1u);
        EXPECT_TRUE(Filed(*controller, 4).empty());
        ASSERT_EQ(unit.GetReceived().size(), 1u);
        EXPECT_EQ(static_cast<const CmdMoveTo&>(*unit.GetReceived()[0]).GetPosition(), At(7));
        EXPECT_TRUE(controller->IsTurnReady(4));
    }
}

TEST(CActorController, ExecuteHandsUnitCommandsToTheirUnitsAndRunsCommandsOfNoUnit)
{
    FakeCommandUnit archer(0, 0);
    FakeCommandUnit healer(0, 1);
    std::vector<int> executed;
    CActorControllerAI controller;
    CTurnCommandBuffer& buffer = controller.GetTurnBuffer();
    // Commands are put straight into the buffer, so no flush can drop any of them and the test
    // sees execution alone. Unit commands and unitless ones are interleaved to check that each
    // receiver still gets its own in order.
    buffer.AddCommand(std::make_unique<CmdMoveTo>(At(1), &archer, false, false), 6);
    buffer.AddCommand(std::make_unique<RecordingCmd>(executed, 1), 6);
    buffer.AddCommand(std::make_unique<GroundSkillCommand>(At(5), &healer, 10, false), 6);
    buffer.AddCommand(std::make_unique<CmdMoveTo>(At(2), &archer, true, false), 6);
    buffer.AddCommand(std::make_unique<RecordingCmd>(executed, 2), 6);
    buffer.AddCommand(std::make_unique<CmdMoveTo>(At(9), &healer, false, false), 7);  // another turn

    controller.ExecuteTurnCommands(6);

    ASSERT_EQ(archer.GetReceived().size(), 2u);
    EXPECT_EQ(static_cast<const CmdMoveTo&>(*archer.GetReceived()[0]).GetPosition(), At(1));
    EXPECT_EQ(static_cast<const CmdMoveTo&>(*archer.GetReceived()[1]).GetPosition(), At(2));
    // The healer's move is filed under turn 7 and must not arrive when turn 6 is executed.
    ASSERT_EQ(healer.GetReceived().size(), 1u);
    EXPECT_EQ(healer.GetReceived()[0]->GetType(), GPCommandType::GroundSkill);
    EXPECT_TRUE(archer.GetOrders().empty());  // the unit carries its commands out itself, not the controller
    EXPECT_TRUE(healer.GetOrders().empty());
    EXPECT_EQ(executed, (std::vector<int>{1, 2}));
    EXPECT_EQ(Filed(controller, 6).size(), 5u);  // the buffer keeps what it executed
}

TEST(CActorController, PushBeyond128DestroysTheNewCommandAndDestructionDeletesThePending)
{
    FakeCommandUnit unit(0, 0);
    // Declared outside the inner block so that it outlives the controller and can count the deaths
    // its destructor causes.
    int deaths = 0;
    {
        CActorControllerHuman controller;
        for (std::uint32_t i = 0; i < CActorController::MAX_PENDING; ++i)
            controller.PushCommand(std::make_unique<CountedMove>(deaths, &unit, i, false));
        EXPECT_EQ(deaths, 0);
        // This is push 129 on a full queue. The newcomer is destroyed at once and the 128 waiting
        // commands stay.
        controller.PushCommand(std::make_unique<CountedMove>(deaths, &unit, 999, false));
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(controller.NumPending(), CActorController::MAX_PENDING);
        // A null push leaves the count unchanged. The queue is full here, so this shows that null
        // does no harm, not that it would be refused with room left.
        controller.PushCommand(nullptr);
        EXPECT_EQ(controller.NumPending(), CActorController::MAX_PENDING);
    }
    // One refused command plus the 128 still pending when the controller is destroyed.
    EXPECT_EQ(deaths, 129);
}

// The flush still has to empty the queue: both commands are destroyed, nothing is filed, and
// executing the turn then reaches no unit.
TEST(CActorController, ReplayFilesNothingAndDropsWhatWasPushed)
{
    FakeCommandUnit unit(0, 0);
    int deaths = 0;
    CActorControllerReplay controller;
    controller.PushCommand(std::make_unique<CountedMove>(deaths, &unit, 1, false));
    controller.PushCommand(std::make_unique<CountedMove>(deaths, &unit, 2, true));

    controller.FlushCommands(2);
    controller.ExecuteTurnCommands(2);

    EXPECT_EQ(controller.GetTurnBuffer().NumTurns(), 0u);
    EXPECT_EQ(controller.NumPending(), 0u);
    EXPECT_EQ(deaths, 2);
    EXPECT_TRUE(unit.GetReceived().empty());
}

struct CreateCase
{
    std::string name;
    std::int32_t type;
    bool created;
    bool local;
};

// Types 0 to 3 are valid; -1 and 4 lie just outside the range and must give null. Human and AI are
// local, network and replay are not.
const CreateCase CREATE_CASES[] = {
    {"Human", 0, true, true},     {"Network", 1, true, false}, {"AI", 2, true, true},
    {"Replay", 3, true, false},   {"Negative", -1, false, false}, {"PastReplay", 4, false, false},
};

class CreateControllerTest : public testing::TestWithParam<CreateCase>
{
};

TEST_P(CreateControllerTest, MakesTheControllerOfTheTypeOrNone)
{
    const CreateCase& c = GetParam();
    std::unique_ptr<CActorController> controller = CreateController(c.type);
    ASSERT_EQ(controller != nullptr, c.created);
    if (!c.created)
        return;
    EXPECT_EQ(controller->GetType(), c.type);
    EXPECT_EQ(controller->IsLocal(), c.local);
    // Checks the class besides the number, since GetType alone would not notice a wrong class
    // reporting the expected type. At most one line can hold, as each demands a different c.type.
    const bool rightClass = (c.type == 0 && dynamic_cast<CActorControllerHuman*>(controller.get()) != nullptr) ||
                            (c.type == 1 && dynamic_cast<CActorControllerNetwork*>(controller.get()) != nullptr) ||
                            (c.type == 2 && dynamic_cast<CActorControllerAI*>(controller.get()) != nullptr) ||
                            (c.type == 3 && dynamic_cast<CActorControllerReplay*>(controller.get()) != nullptr);
    EXPECT_TRUE(rightClass);
}

INSTANTIATE_TEST_SUITE_P(CActorController, CreateControllerTest, testing::ValuesIn(CREATE_CASES),
                         [](const auto& info) { return info.param.name; });

// Puts a data-sheet manager over an empty data folder into the battle context for one test.
class EmptySheetsScope
{
public:
    // The old pointer is saved before the constructor body replaces it, which lets scopes nest if
    // they end in reverse order.
    EmptySheetsScope() : m_previous(GetBattleContext().sheets)
    {
        m_manager.Init(nullptr, m_folder.Path() + "/");
        GetBattleContext().sheets = &m_manager;
    }
    // The context is restored before the members are destroyed, so it never points to a dead
    // manager. The folder is declared before the manager and therefore outlives it.
    ~EmptySheetsScope() { GetBattleContext().sheets = m_previous; }

private:
    TestSupport::TempFolder m_folder;
    CDataSheetManager m_manager;
    CDataSheetManager* m_previous;
};

TEST(CActorWarband, InitRefusesAnIndexOtherThanZeroOrOne)
{
    // The two values on either side of the valid indices 0 and 1. A refused Init must leave the
    // warband without a controller.
    for (std::int32_t index : {-1, 2})
    {
        SCOPED_TRACE(index);
        CActorWarband warband;
        WarbandInit init;
        init.index = index;
        EXPECT_FALSE(warband.Init(init));
        EXPECT_EQ(warband.GetController(), nullptr);
    }
}

TEST(CActorWarband, InitWithAMissingRecordStillGetsItsController)
{
    EmptySheetsScope sheets;
    CActorWarband warband;
    WarbandInit init;
    init.index = 1;
    init.controllerType = 2;
    init.sheetName = "NoSuchWarband";

    // A sheet name that isn't found leaves a null sheet but doesn't fail Init, so code using a
    // warband must allow for GetSheet returning null.
    ASSERT_TRUE(warband.Init(init));

    EXPECT_EQ(warband.GetIndex(), 1);
    EXPECT_EQ(warband.GetSheet(), nullptr);
    ASSERT_NE(warband.GetController(), nullptr);
    EXPECT_EQ(warband.GetController()->GetType(), 2);
    EXPECT_EQ(warband.GetController()->GetOwner(), &warband);
}

TEST(CActorWarband, InitWithTheNetworkTypeMakesAResetNetworkController)
{
    CActorWarband warband;
    WarbandInit init;
    init.controllerType = 1;
    EXPECT_TRUE(warband.Init(init));
    auto* network = dynamic_cast<CActorControllerNetwork*>(warband.GetController());
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->GetOwner(), &warband);
    EXPECT_FALSE(network->IsActive());
    // Turn 1 is held from the start but not ready until the controller is activated, after which
    // turn 2 still has to be received.
    EXPECT_FALSE(network->IsTurnReady(1));
    network->SetActive(true);
    EXPECT_TRUE(network->IsTurnReady(1));
    EXPECT_FALSE(network->IsTurnReady(2));
}
}
