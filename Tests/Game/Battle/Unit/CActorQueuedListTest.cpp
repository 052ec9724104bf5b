#include "Battle/Unit/CActorQueuedList.h"

#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Combat/CActorWeaponSlot.h"
#include "Events/CEventLog.h"

#include "Common/Math/FixedVector3.h"
#include "Support/BattleFixtures.h"
#include "Support/OrderJournal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr std::int32_t RUNNING = static_cast<std::int32_t>(GPCommandStatus::Running);
constexpr std::int32_t WAITING = static_cast<std::int32_t>(GPCommandStatus::Waiting);
constexpr std::int32_t FINISHED = static_cast<std::int32_t>(GPCommandStatus::Finished);
constexpr std::int32_t CANCELLED = static_cast<std::int32_t>(GPCommandStatus::Cancelled);
constexpr std::int32_t STUN = static_cast<std::int32_t>(EFailedAction::Stun);

// One unit of each side on flat ground (no navigation mesh: a walk never ends on its own, the tests end it as the
// walk state would), the battle in its fight state.
class QueueTest : public testing::Test
{
protected:
    explicit QueueTest(FakeScenarioNode* scenario = nullptr) : m_fixture(scenario) {}
    void SetUp() override
    {
        m_fixture.Build();
        m_unit = m_fixture.AddUnit(0, MakeArmedTestUnitRecord("Unit_Ordered"), {0.0f, 0.0f, 0.0f});
        m_enemy = m_fixture.AddUnit(1, MakeArmedTestUnitRecord("Unit_Enemy"), {10.0f, 0.0f, 0.0f});
        m_fixture.Battle().ChangeState(new CStateBattleFight);
    }
    std::unique_ptr<GPCommand> Move(float x, bool queued, CActorUnit* unit = nullptr) const
    {
        return std::make_unique<CmdMoveTo>(Math::FixedVector3::FromLocal({x, 3.0f, 0.0f}),
                                           unit != nullptr ? unit : m_unit, queued, false);
    }
    CActorQueuedList& Queue() const { return *m_unit->GetQueue(); }
    GPCommandStatus Status() const { return Queue().GetCurrentCommand()->GetStatus(); }
    // What the walk state does on arrival.
    void EndWalk() const { m_unit->GetMoveComponent()->SetMode(CActorUnitMove::MODE_NONE); }
    void Step(int count = 1) { m_fixture.StepWarbands(count); }

    OrderJournal m_journal;
    UnitBattleFixture m_fixture;
    CActorUnit* m_unit = nullptr;
    CActorUnit* m_enemy = nullptr;
};

TEST_F(QueueTest, AnImmediateMoveRunsAtOnceFinishesWhenTheWalkEndsAndTheUnitGoesBackToIdle)
{
    Queue().AddCommand(Move(4.0f, false));
    ASSERT_NE(Queue().GetCurrentCommand(), nullptr);
    EXPECT_EQ(Status(), GPCommandStatus::Running);
    EXPECT_TRUE(m_unit->GetBasicComponent()->IsMoving());
    EXPECT_EQ(m_unit->GetMoveComponent()->GetMode(), CActorUnitMove::MODE_MOVE_TO);
    Step(3);
    EXPECT_EQ(Status(), GPCommandStatus::Running);  // no mesh: the walk goes on
    EXPECT_TRUE(m_unit->IsFree());                  // a walk keeps the unit free

    EndWalk();
    Step();
    EXPECT_EQ(Status(), GPCommandStatus::Finished);
    Step();
    EXPECT_EQ(Queue().GetCurrentCommand(), nullptr);
    EXPECT_TRUE(m_unit->GetBasicComponent()->IsIdle());
    EXPECT_TRUE(m_unit->GetMoveComponent()->IsIdle());
    ASSERT_EQ(m_journal.Commands().size(), 2u);
    EXPECT_EQ(m_journal.Commands()[0].status, RUNNING);
    EXPECT_EQ(m_journal.Commands()[1].status, FINISHED);
    EXPECT_EQ(m_journal.Commands()[0].type, 0);
    EXPECT_EQ(m_journal.Commands()[0].unit, m_unit);
}

// The history keeps a command's events after the queue has dropped the command: describing them later still gives
// the type and status each one reported, the same texts as their log lines.
TEST_F(QueueTest, TheHistoryDescribesTheEventsOfADroppedCommandAsTheyWereLogged)
{
    CEventLog history("");
    Queue().AddCommand(Move(4.0f, false));
    EndWalk();
    Step(2);
    ASSERT_EQ(Queue().GetCurrentCommand(), nullptr) << "the finished command is deleted";
    Queue().AddCommand(Move(7.0f, false));  // the freed memory may be taken again
    std::vector<std::string> texts;
    for (std::int32_t i = 0; i < history.Num(); ++i)
    {
        if (history.At(i)->GetTypeId() != EventTypeId::Command)
            continue;
        char text[160] = {};
        history.At(i)->Describe(text, static_cast<std::int32_t>(sizeof(text)));
        texts.emplace_back(text);
    }
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[0].find(" command type 0, status 1 "), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find(" command type 0, status 3 "), std::string::npos) << texts[1];
    EXPECT_NE(texts[2].find(" command type 0, status 1 "), std::string::npos) << texts[2];
    Queue().GetCurrentCommand()->SetStatus(GPCommandStatus::Cancelled);
    char last[160] = {};
    history.At(history.Num() - 1)->Describe(last, static_cast<std::int32_t>(sizeof(last)));
    EXPECT_EQ(last, texts[2]) << "a logged event keeps the status it reported";
}

TEST_F(QueueTest, AMoveEndingWithOrdersQueuedFinishesAndTheNextStartsAtTheNextUpdateInTheMoveState)
{
    Queue().AddCommand(Move(4.0f, false));
    Queue().AddCommand(Move(6.0f, true));
    ASSERT_EQ(Queue().NumQueued(), 1u);
    const GPCommand* next = Queue().GetQueued(0);
    EXPECT_EQ(next->GetStatus(), GPCommandStatus::New);

    EndWalk();
    Step();
    EXPECT_EQ(Status(), GPCommandStatus::Finished);
    EXPECT_TRUE(m_unit->GetBasicComponent()->IsMoving());
    Step();
    ASSERT_EQ(Queue().GetCurrentCommand(), next);
    EXPECT_EQ(Status(), GPCommandStatus::Running);
    EXPECT_EQ(Queue().NumQueued(), 0u);
    EXPECT_TRUE(m_unit->GetBasicComponent()->IsMoving());
    EXPECT_EQ(m_unit->GetMoveComponent()->GetMode(), CActorUnitMove::MODE_MOVE_TO);
    EXPECT_FLOAT_EQ(m_unit->GetMoveComponent()->GetDestination().x, 6.0f);
}

TEST_F(QueueTest, EqualOrdersAreDroppedBehindTheCurrentOneAndBehindTheLastQueued)
{
    Queue().AddCommand(Move(4.0f, true));  // nothing current: it starts at once
    EXPECT_EQ(Status(), GPCommandStatus::Running);
    Queue().AddCommand(Move(4.0f, true));  // equal to the current one, nothing queued
    EXPECT_EQ(Queue().NumQueued(), 0u);
    Queue().AddCommand(Move(5.0f, true));
    Queue().AddCommand(Move(5.0f, true));  // equal to the last queued one
    Queue().AddCommand(Move(4.0f, true));  // equal to the current one, but not to the last queued
    EXPECT_EQ(Queue().NumQueued(), 2u);
}

TEST_F(QueueTest, AnImmediateOrderEqualToTheCurrentOneDropsTheQueuedOnesAndItself)
{
    Queue().AddCommand(Move(4.0f, false));
    const GPCommand* current = Queue().GetCurrentCommand();
    Queue().AddCommand(Move(5.0f, true));
    Queue().AddCommand(Move(6.0f, true));
    m_journal.Reset();
    Queue().AddCommand(Move(4.0f, false));
    EXPECT_EQ(Queue().GetCurrentCommand(), current);
    EXPECT_EQ(Status(), GPCommandStatus::Running);
    EXPECT_EQ(Queue().NumQueued(), 0u);
    EXPECT_TRUE(m_journal.Commands().empty());
}

TEST_F(QueueTest, AnImmediateOrderWhilePausedWaitsWithoutEventAndStartsOnTheFirstStepAfterThePause)
{
    m_fixture.Battle().SetPause(true, false);
    Queue().AddCommand(Move(4.0f, false));
    EXPECT_EQ(Status(), GPCommandStatus::Waiting);
    EXPECT_TRUE(m_journal.Commands().empty());
    EXPECT_TRUE(m_unit->GetBasicComponent()->IsIdle());
    Step(2);
    EXPECT_EQ(Status(), GPCommandStatus::Waiting);
    m_fixture.Battle().SetPause(false, false);
    Step();
    EXPECT_EQ(Status(), GPCommandStatus::Running);
    EXPECT_TRUE(m_unit->GetBasicComponent()->IsMoving());
    ASSERT_EQ(m_journal.Commands().size(), 1u);
    EXPECT_EQ(m_journal.Commands()[0].status, RUNNING);
}

TEST_F(QueueTest, OrdersAreTakenOnlyInTheFightState)
{
    m_fixture.Battle().ChangeState(new CStateBattleFinished);
    Queue().AddCommand(Move(4.0f, false));
    EXPECT_EQ(Queue().GetCurrentCommand(), nullptr);
}

// The stun suspends the idle unit's queue: nothing starts until the stun ends.
TEST_F(QueueTest, AStunnedUnitsQueueIsLockedUntilTheStunEnds)
{
    m_unit->GetBattleComponent()->SetStun();
    EXPECT_TRUE(Queue().IsLocked());
    EXPECT_EQ(Queue().GetLockCount(), 1);

    Queue().AddCommand(Move(4.0f, true));  // locked, nothing current nor queued: dropped
    EXPECT_EQ(Queue().GetCurrentCommand(), nullptr);
    EXPECT_EQ(Queue().NumQueued(), 0u);
    Queue().AddCommand(Move(4.0f, false));  // waits as the only queued order
    Queue().AddCommand(Move(5.0f, true));
    Queue().AddCommand(Move(6.0f, false));  // clears the queued ones and waits alone
    ASSERT_EQ(Queue().NumQueued(), 1u);
    EXPECT_EQ(Queue().GetQueued(0)->GetStatus(), GPCommandStatus::New);
    Step(3);
    EXPECT_EQ(Queue().GetCurrentCommand(), nullptr);

    m_unit->GetBattleComponent()->SetAvailable();
    EXPECT_FALSE(Queue().IsLocked());
    EXPECT_EQ(Queue().GetLockCount(), 0);
    Step();
    ASSERT_NE(Queue().GetCurrentCommand(), nullptr);
    EXPECT_EQ(Status(), GPCommandStatus::Running);
    EXPECT_FLOAT_EQ(m_unit->GetMoveComponent()->GetDestination().x, 6.0f);
}

// Stunned while walking: the movement component suspends the queue; the waiting move sends the unit back to idle
// and runs again once the stun ends.
TEST_F(QueueTest, AStunDuringAWalkSuspendsTheMoveWhichRunsAgainWhenTheStunEnds)
{
    Queue().AddCommand(Move(4.0f, false));
    m_unit->GetBattleComponent()->SetStun();
    EXPECT_EQ(Queue().GetLockCount(), 1);
    EXPECT_EQ(Status(), GPCommandStatus::Waiting);
    Step();
    EXPECT_TRUE(m_unit->GetBasicComponent()->IsIdle());
    EXPECT_EQ(Status(), GPCommandStatus::Waiting);

    m_unit->GetBattleComponent()->SetAvailable();
    EXPECT_EQ(Queue().GetLockCount(), 0);
    Step();
    EXPECT_EQ(Status(), GPCommandStatus::Running);
    EXPECT_TRUE(m_unit->GetBasicComponent()->IsMoving());
    EXPECT_EQ(m_journal.FailureCodes(), std::vector<std::int32_t>{});
}

// A unit stunned in the move state once its walk has ended keeps an unlocked queue: the move state answers the
// interruption with false.
class StunnedUnlockedTest : public QueueTest
{
protected:
    void SetUp() override
    {
        QueueTest::SetUp();
        Queue().AddCommand(Move(4.0f, false));
        EndWalk();
        m_unit->GetBattleComponent()->SetStun();
        ASSERT_FALSE(Queue().IsLocked());
        ASSERT_TRUE(m_unit->GetBasicComponent()->IsMoving());
        m_journal.Reset();
    }
};

TEST_F(StunnedUnlockedTest, ANewMoveOfALocalUnitReports22AndStaysCurrentWithStatus0AndTheQueueWaitsBehindIt)
{
    Queue().AddCommand(Move(5.0f, false));
    EXPECT_EQ(Status(), GPCommandStatus::New);
    EXPECT_EQ(m_journal.FailureCodes(), std::vector<std::int32_t>{STUN});
    Queue().AddCommand(Move(6.0f, true));
    EXPECT_EQ(Queue().NumQueued(), 1u);
    Step(3);
    EXPECT_EQ(Status(), GPCommandStatus::New);  // not executed again
    EXPECT_EQ(m_journal.FailureCodes().size(), 1u);
    EXPECT_EQ(Queue().NumQueued(), 1u);
    Queue().AddCommand(Move(7.0f, false));  // an immediate order replaces it
    EXPECT_EQ(Queue().NumQueued(), 0u);
    EXPECT_EQ(m_journal.FailureCodes().size(), 2u);
}

TEST_F(StunnedUnlockedTest, AWaitingMoveOfALocalUnitRunsAgainAndReports22AtEveryStep)
{
    m_fixture.Battle().SetPause(true, false);
    Queue().AddCommand(Move(5.0f, false));
    m_fixture.Battle().SetPause(false, false);
    EXPECT_EQ(Status(), GPCommandStatus::Waiting);
    Step(3);
    EXPECT_EQ(Status(), GPCommandStatus::Waiting);
    EXPECT_EQ(m_journal.FailureCodes(), (std::vector<std::int32_t>{STUN, STUN, STUN}));
}

TEST_F(StunnedUnlockedTest, ANewMoveOfAReplayUnitIsRefusedWithoutEventAndDeletedAtTheNextUpdate)
{
    m_fixture.Warband(0).SetController(CreateController(static_cast<std::int32_t>(ControllerType::Replay)));
    Queue().AddCommand(Move(5.0f, false));
    EXPECT_EQ(Status(), GPCommandStatus::Refused);
    EXPECT_TRUE(m_journal.FailureCodes().empty());
    Step();
    EXPECT_EQ(Queue().GetCurrentCommand(), nullptr);
    EXPECT_TRUE(m_unit->GetBasicComponent()->IsIdle());
}

// Seven queued orders behind a running one: the seventh is refused, with failure 26 only for a local unit that
// is not scripted.
struct SeventhCase
{
    const char* name;
    ControllerType controller;
    bool scripted;
    bool reported;
};

class SeventhOrderTest : public testing::TestWithParam<SeventhCase>
{
};

TEST_P(SeventhOrderTest, TheSeventhQueuedOrderIsRefusedAndTheQueueKeepsSix)
{
    const SeventhCase& c = GetParam();
    FakeScenarioNode scenario;
    UnitBattleFixture fixture(c.scripted ? &scenario : nullptr);
    fixture.Build();
    const std::int32_t side = c.scripted ? 1 : 0;  // scripted: side 1 of a scenario battle
    CActorUnit* unit = fixture.AddUnit(side, MakeArmedTestUnitRecord("Unit_Ordered"), {});
    ASSERT_EQ(unit->IsScripted(), c.scripted);
    fixture.Warband(side).SetController(CreateController(static_cast<std::int32_t>(c.controller)));
    fixture.Battle().ChangeState(new CStateBattleFight);
    OrderJournal journal;
    const auto move = [&](float x, bool queued)
    {
        return std::make_unique<CmdMoveTo>(Math::FixedVector3::FromLocal({x, 0.0f, 0.0f}), unit, queued, false);
    };
    unit->GetQueue()->AddCommand(move(1.0f, false));
    for (int i = 0; i < 7; ++i)
        unit->GetQueue()->AddCommand(move(2.0f + static_cast<float>(i), true));
    EXPECT_EQ(unit->GetQueue()->NumQueued(), 6u);
    EXPECT_EQ(journal.FailureCodes(),
              c.reported ? std::vector<std::int32_t>{static_cast<std::int32_t>(EFailedAction::MaxQueuedReach)}
                         : std::vector<std::int32_t>{});
}

const SeventhCase SEVENTH_CASES[] = {
    {"Human", ControllerType::Human, false, true},
    {"AI", ControllerType::AI, false, true},
    {"Replay", ControllerType::Replay, false, false},
    {"ScriptedAI", ControllerType::AI, true, false},
};
INSTANTIATE_TEST_SUITE_P(CActorQueuedList, SeventhOrderTest, testing::ValuesIn(SEVENTH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The idle state's answers: the stun holds the queue; agony also drops the queued orders and cancels the running
// one; death drops and cancels without holding it.
TEST_F(QueueTest, InterruptingAnIdleUnitSuspendsClearsAndCancelsByReason)
{
    struct Case
    {
        std::uint32_t reason;
        bool answer;
        std::int32_t locks;
        std::uint32_t queued;
        std::int32_t status;
    };
    const Case cases[] = {
        {INTERRUPT_STUN, true, 1, 2, WAITING},
        {INTERRUPT_AGONY, true, 1, 0, CANCELLED},
        {INTERRUPT_DEATH, false, 0, 0, CANCELLED},
        {INTERRUPT_HINDER, false, 0, 2, RUNNING},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "reason " << c.reason);
        CActorUnit* unit = m_fixture.AddUnit(0, MakeArmedTestUnitRecord("Unit_Idle"), {0.0f, 5.0f, 0.0f});
        CActorQueuedList& queue = *unit->GetQueue();
        // An accepted attack runs; its unit is put back to idle by hand, so that an idle unit holds a running order.
        queue.AddCommand(std::make_unique<CmdAttack>(unit, m_enemy, false));
        queue.AddCommand(Move(4.0f, true, unit));
        queue.AddCommand(Move(5.0f, true, unit));
        ASSERT_EQ(queue.GetCurrentCommand()->GetStatus(), GPCommandStatus::Running);
        unit->GetBasicComponent()->SetIdle();
        ASSERT_EQ(queue.GetCurrentCommand()->GetStatus(), GPCommandStatus::Running);
        ASSERT_TRUE(unit->GetBasicComponent()->IsIdle());
        EXPECT_EQ(unit->Interrupt(c.reason), c.answer);
        EXPECT_EQ(queue.GetLockCount(), c.locks);
        EXPECT_EQ(queue.IsLocked(), c.locks > 0);
        EXPECT_EQ(queue.NumQueued(), c.queued);
        EXPECT_EQ(static_cast<std::int32_t>(queue.GetCurrentCommand()->GetStatus()), c.status);
    }
}

// The movement component deals with a reason only while a move order runs; with its mode at none the queue is
// the action state's.
TEST_F(QueueTest, TheMovementComponentAnswersWithTheQueueOnlyWhileAMoveRuns)
{
    struct Case
    {
        std::uint32_t reason;
        bool handled;
        bool answer;
        std::int32_t locks;
        std::uint32_t queued;
        std::int32_t status;
    };
    const Case cases[] = {
        {INTERRUPT_STUN, true, true, 1, 1, WAITING},
        {INTERRUPT_FEAR, true, true, 1, 0, CANCELLED},
        {INTERRUPT_HINDER, true, false, 0, 1, CANCELLED},
        {INTERRUPT_ROUT, true, false, 0, 0, CANCELLED},
        {INTERRUPT_DISARM, false, false, 0, 1, RUNNING},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "reason " << c.reason);
        CActorUnit* unit = m_fixture.AddUnit(0, MakeArmedTestUnitRecord("Unit_Walking"), {0.0f, 5.0f, 0.0f});
        CActorQueuedList& queue = *unit->GetQueue();
        queue.AddCommand(Move(4.0f, false, unit));
        queue.AddCommand(Move(5.0f, true, unit));
        bool handled = !c.handled;
        EXPECT_EQ(unit->GetMoveComponent()->OnInterrupt(c.reason, handled), c.answer);
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(queue.GetLockCount(), c.locks);
        EXPECT_EQ(queue.NumQueued(), c.queued);
        EXPECT_EQ(static_cast<std::int32_t>(queue.GetCurrentCommand()->GetStatus()), c.status);
    }
    // Mode none: not dealt with, and nothing of the queue is touched.
    CActorUnit* unit = m_fixture.AddUnit(0, MakeArmedTestUnitRecord("Unit_Arrived"), {0.0f, 6.0f, 0.0f});
    unit->GetQueue()->AddCommand(Move(4.0f, false, unit));
    unit->GetMoveComponent()->SetMode(CActorUnitMove::MODE_NONE);
    bool handled = true;
    EXPECT_FALSE(unit->GetMoveComponent()->OnInterrupt(INTERRUPT_AGONY, handled));
    EXPECT_FALSE(handled);
    EXPECT_EQ(unit->GetQueue()->GetLockCount(), 0);
    EXPECT_EQ(unit->GetQueue()->GetCurrentCommand()->GetStatus(), GPCommandStatus::Running);
}

TEST_F(QueueTest, AgonyDropsTheQueueAndReleasesItsLockWhenItEnds)
{
    Queue().AddCommand(Move(4.0f, false));
    Queue().AddCommand(Move(5.0f, true));
    m_unit->GetBattleComponent()->SetAgony();
    EXPECT_EQ(Queue().GetLockCount(), 1);
    EXPECT_EQ(Queue().NumQueued(), 0u);
    EXPECT_EQ(Status(), GPCommandStatus::Cancelled);
    EXPECT_TRUE(m_unit->GetBasicComponent()->IsIdle());
    Step();
    EXPECT_EQ(Queue().GetCurrentCommand(), nullptr);  // a cancelled order goes even while locked
    m_unit->GetBattleComponent()->SetAvailable();
    EXPECT_EQ(Queue().GetLockCount(), 0);
    EXPECT_FALSE(Queue().IsLocked());
}

TEST_F(QueueTest, ARunningUnitHidesItsWeaponsForTheWholeMoveAndShowsThemWhenTheMoveStateIsLeft)
{
    // The units have no models, so no meshes: the slot's hidden mark is what the states set and clear.
    const CActorWeaponSlot* slot = m_unit->GetCurrentWeaponSlot();
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot, m_unit->GetWeaponSlot1());
    Queue().AddCommand(std::make_unique<CmdMoveTo>(Math::FixedVector3::FromLocal({4.0f, 0.0f, 0.0f}), m_unit, false,
                                                   true));
    EXPECT_TRUE(m_unit->GetMoveComponent()->IsRunning());
    EXPECT_TRUE(slot->AreWeaponsHidden());
    Step(3);
    EXPECT_TRUE(slot->AreWeaponsHidden());
    m_unit->GetBattleComponent()->SetDead();  // any way out of the move state shows them again
    EXPECT_FALSE(m_unit->GetBasicComponent()->IsMoving());
    EXPECT_FALSE(slot->AreWeaponsHidden());

    // A walking unit keeps them.
    CActorUnit* walker = m_fixture.AddUnit(0, MakeArmedTestUnitRecord("Unit_Walker"), {0.0f, 5.0f, 0.0f});
    const CActorWeaponSlot* walkerSlot = walker->GetCurrentWeaponSlot();
    ASSERT_NE(walkerSlot, nullptr);
    walker->GetQueue()->AddCommand(Move(4.0f, false, walker));
    EXPECT_FALSE(walkerSlot->AreWeaponsHidden());
}
}
