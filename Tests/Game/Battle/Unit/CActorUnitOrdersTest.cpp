/*
 * Drives one unit through its order queue and reads back what became of each order. A test hands
 * over a command, then checks the status of the queue's current command, the unit's target, its
 * state machines and the failure codes the journal has noted. Results are mostly readable straight
 * after the call, because an order taken up at once also starts, ends or is refused at once. An
 * ended order stays current until the warbands are stepped, so tests step before they expect an
 * empty queue or repeat an order. The last test leaves the order flow and checks how commands are
 * described for display.
 */
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Battle/Unit/CStateUnitFightStates.h"
#include "Combat/CActorWeaponSlot.h"

#include "Common/Math/FixedVector3.h"
#include "Database/DataSheet_Skill.h"
#include "Support/BattleFixtures.h"
#include "Support/FakeCommandUnit.h"
#include "Support/OrderJournal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{
// The journal hands back failure codes as plain integers, so the scoped enum has to be cast before
// the two can be compared.
std::int32_t Code(EFailedAction code)
{
    return static_cast<std::int32_t>(code);
}

// A unit of warband 0 with an ally and an enemy on flat ground, the battle fighting; orders go through the queue
// as the commands' turn would hand them over.
class OrdersTest : public testing::Test
{
protected:
    // The units stand along the x axis, the ally 2 and the enemy 10 from the ordered unit. The
    // change to the fight state comes after all three have been added.
    void SetUp() override
    {
        m_fixture.Build();
        m_unit = m_fixture.AddUnit(0, MakeArmedTestUnitRecord("Unit_Ordered"), {0.0f, 0.0f, 0.0f});
        m_ally = m_fixture.AddUnit(0, MakeArmedTestUnitRecord("Unit_Ally"), {2.0f, 0.0f, 0.0f});
        m_enemy = m_fixture.AddUnit(1, MakeArmedTestUnitRecord("Unit_Enemy"), {10.0f, 0.0f, 0.0f});
        m_fixture.Battle().ChangeState(new CStateBattleFight);
    }
    // The command dies when this returns. That is fine because the queue holds a copy of its own,
    // as the first test shows by comparing addresses.
    void Give(std::unique_ptr<GPCommand> command) const { m_unit->ReceiveCommand(*command); }
    CActorQueuedList& Queue() const { return *m_unit->GetQueue(); }
    // Needs a current command, since the pointer is followed unchecked. After a step that may have
    // emptied the queue, ask Queue() for the pointer instead.
    GPCommandStatus Status() const { return Queue().GetCurrentCommand()->GetStatus(); }
    // The kind is a bare number so that a test can also send one the unit does not know, such as
    // 2. The target may be null for actions aimed at nobody.
    void Act(std::int32_t kind, CActorUnit* target) const
    {
        Give(std::make_unique<CmdActionTarget>(m_unit, target, kind, false));
    }
    // Fills the ordered unit's second slot, empty in its record, with a bow.
    void ArmSlotTwo(const DataSheet_Weapon& bow) const
    {
        m_unit->GetWeaponSlot2()->Init(*m_unit, CActorWeaponSlot::DISTANCE, &bow, nullptr, false, 2);
    }

    // Declared before the fixture, so it is built first and destroyed last, and still exists while
    // the fixture takes its units down.
    OrderJournal m_journal;
    UnitBattleFixture m_fixture;
    CActorUnit* m_unit = nullptr;
    CActorUnit* m_ally = nullptr;
    CActorUnit* m_enemy = nullptr;
};

TEST_F(OrdersTest, AStanceChangeIsCarriedOutAtOnceAndAnyOtherCommandIsQueuedAsACopy)
{
    // The command carries no wanted stance: each one flips it. Sent twice, it gives false and then
    // true, and the queue stays empty after the first.
    const ChangeBehaviorCmd stance(m_unit);
    m_unit->ReceiveCommand(stance);
    EXPECT_FALSE(m_unit->GetStance());
    EXPECT_EQ(Queue().GetCurrentCommand(), nullptr);
    m_unit->ReceiveCommand(stance);
    EXPECT_TRUE(m_unit->GetStance());

    // Kept as a named object so that its address and status can be compared with those of the
    // queue's copy.
    const CmdMoveTo move(Math::FixedVector3::FromLocal({3.0f, 0.0f, 0.0f}), m_unit, false, false);
    m_unit->ReceiveCommand(move);
    ASSERT_NE(Queue().GetCurrentCommand(), nullptr);
    EXPECT_NE(Queue().GetCurrentCommand(), &move);
    EXPECT_EQ(move.GetStatus(), GPCommandStatus::New);  // the sender's command is left as it was
    EXPECT_EQ(Status(), GPCommandStatus::Running);
}

TEST_F(OrdersTest, AMoveTakesTheUnitsOwnSpeedUnlessOneIsGivenAndAnOrderForATotemIsRefused)
{
    Give(std::make_unique<CmdMoveTo>(Math::FixedVector3::FromLocal({3.0f, 4.0f, 0.0f}), m_unit, false, false));
    EXPECT_EQ(m_unit->GetMoveComponent()->GetSpeed(), m_unit->GetMoveSpeed());
    EXPECT_FLOAT_EQ(m_unit->GetMoveComponent()->GetDestination().y, 4.0f);
    // The command above names no speed and ends up with the unit's own. A direct call can pass
    // one, and 7.5 then replaces it.
    m_unit->OrderMove(Math::FixedVector3::FromLocal({5.0f, 0.0f, 0.0f}), false, 7.5f);
    EXPECT_EQ(m_unit->GetMoveComponent()->GetSpeed(), 7.5f);

    // A totem's order is not thrown away: it becomes the current command of the ally's queue and
    // is marked refused there.
    m_ally->SetTotem(true);
    m_ally->ReceiveCommand(CmdMoveTo(Math::FixedVector3::FromLocal({3.0f, 0.0f, 0.0f}), m_ally, false, false));
    EXPECT_EQ(m_ally->GetQueue()->GetCurrentCommand()->GetStatus(), GPCommandStatus::Refused);
    EXPECT_TRUE(m_journal.FailureCodes().empty());  // nothing blocks it that has a code
}

TEST_F(OrdersTest, AnAttackOnAnInvisibleUndetectedEnemyIsRefusedAndOnADetectedOneAccepted)
{
    // The refusal comes before the target is taken over, so the unit still has none afterwards.
    m_enemy->SetInvisible(true);
    Give(std::make_unique<CmdAttack>(m_unit, m_enemy, false));
    EXPECT_EQ(Status(), GPCommandStatus::Refused);
    EXPECT_EQ(m_unit->GetTarget(), nullptr);
    // One step removes the refused order. Without it the second attack, equal to the first, could
    // be dropped as a repeat.
    m_fixture.StepWarbands(1);
    EXPECT_EQ(Queue().GetCurrentCommand(), nullptr);

    // The enemy stays invisible; being detected is enough for the attack to be accepted.
    m_enemy->SetDetected(true);
    Give(std::make_unique<CmdAttack>(m_unit, m_enemy, false));
    EXPECT_EQ(Status(), GPCommandStatus::Running);
    EXPECT_EQ(m_unit->GetTarget(), m_enemy);
    m_fixture.StepWarbands(1);
    EXPECT_FALSE(m_unit->IsFree());  // a running order other than a walk keeps the unit busy
}

TEST_F(OrdersTest, AttackRefusalsNameAnAllyADeadTargetAndAStandInAsTheyShould)
{
    Give(std::make_unique<CmdAttack>(m_unit, m_ally, false));
    EXPECT_EQ(Status(), GPCommandStatus::Refused);
    FakeCommandUnit standIn(1, 5);  // no unit actor behind it: no target
    Give(std::make_unique<CmdAttack>(m_unit, &standIn, false));
    EXPECT_EQ(Status(), GPCommandStatus::Refused);
    EXPECT_TRUE(m_journal.FailureCodes().empty());
    m_enemy->GetBattleComponent()->SetAgony();
    Give(std::make_unique<CmdAttack>(m_unit, m_enemy, false));
    EXPECT_EQ(Status(), GPCommandStatus::Refused);
    EXPECT_EQ(m_journal.FailureCodes(), std::vector<std::int32_t>{Code(EFailedAction::TargetAgonyOrDead)});
}

TEST_F(OrdersTest, AnAttackWithAnUnusableSlotReports8AndKeepsItsStatusThroughTheNextUpdate)
{
    // Unlike a refusal, this takes the target over and leaves the order at New. New is not an
    // ended status, so two steps later the order is still current, where a refused one would be
    // gone after the first.
    m_unit->GetCurrentWeaponSlot()->SetUsable(false);
    Give(std::make_unique<CmdAttack>(m_unit, m_enemy, false));
    EXPECT_EQ(Status(), GPCommandStatus::New);
    EXPECT_EQ(m_unit->GetTarget(), m_enemy);
    EXPECT_EQ(m_journal.FailureCodes(), std::vector<std::int32_t>{Code(EFailedAction::Disarmed)});
    m_fixture.StepWarbands(2);
    ASSERT_NE(Queue().GetCurrentCommand(), nullptr);
    EXPECT_EQ(Status(), GPCommandStatus::New);
}

TEST_F(OrdersTest, FirstAidOutsideAScenarioLevelOnlyEndsTheOrder)
{
    // The ally is hurt beforehand, so full life cannot be what ends the order.
    m_ally->SpendLife(10.0f);
    Act(CActorUnit::ACTION_FIRST_AID, m_ally);
    EXPECT_EQ(Status(), GPCommandStatus::Finished);
    EXPECT_EQ(m_unit->GetTarget(), nullptr);
    EXPECT_TRUE(m_journal.FailureCodes().empty());

    Act(CActorUnit::ACTION_FIRST_AID, m_unit);  // on itself: 11, for any local unit
    EXPECT_EQ(Status(), GPCommandStatus::Finished);
    EXPECT_EQ(m_journal.FailureCodes(), std::vector<std::int32_t>{Code(EFailedAction::CantTargetSelf)});
}

TEST_F(OrdersTest, APickUpOfAnAllyThatIsNotKnockedOutReports19AndEndsFinishedWithTheTargetChanged)
{
    // The target is set before the knocked-out check fails, and the failure does not undo it.
    Act(CActorUnit::ACTION_PICK_UP, m_ally);
    EXPECT_EQ(Status(), GPCommandStatus::Finished);
    EXPECT_EQ(m_unit->GetTarget(), m_ally);
    EXPECT_EQ(m_journal.FailureCodes(), std::vector<std::int32_t>{Code(EFailedAction::OnlyKoTarget)});

    // Without a target nothing is picked up: the order just ends.
    m_journal.Reset();
    Act(CActorUnit::ACTION_PICK_UP, nullptr);
    EXPECT_EQ(Status(), GPCommandStatus::Finished);
    EXPECT_TRUE(m_journal.FailureCodes().empty());
}

TEST_F(OrdersTest, AnUnknownActionIsRefusedAndAStopFinishesClearsTheQueueAndIdlesThreeMachines)
{
    // Kind 2 stands for an action the unit does not handle; it is refused, not ended as finished.
    Act(2, m_ally);
    EXPECT_EQ(Status(), GPCommandStatus::Refused);

    // A running attack with a walk queued behind it, the unit walking: the stop acts on all of it.
    Give(std::make_unique<CmdAttack>(m_unit, m_enemy, false));
    // The first flag puts the walk behind the running attack instead of replacing it, hence one
    // queued command.
    Give(std::make_unique<CmdMoveTo>(Math::FixedVector3::FromLocal({3.0f, 0.0f, 0.0f}), m_unit, true, false));
    ASSERT_EQ(Queue().NumQueued(), 1u);
    // The queued walk has not begun, so the movement and the action state are set by hand to give
    // the stop something to halt.
    m_unit->GetMoveComponent()->MoveTo({3.0f, 0.0f, 0.0f}, 1.0f);
    m_unit->GetBasicComponent()->SetMove();
    m_fixture.StepWarbands(1);  // the movement component starts walking
    ASSERT_FALSE(m_unit->GetMoveComponent()->IsIdle());
    // The stop is called directly, not sent as a command, so the finished status read next belongs
    // to the attack that was running. The walk behind it is dropped without ever starting.
    m_unit->OrderActionTarget(CActorUnit::ACTION_STOP, nullptr);
    EXPECT_EQ(Status(), GPCommandStatus::Finished);
    EXPECT_EQ(Queue().NumQueued(), 0u);
    EXPECT_TRUE(m_unit->GetBasicComponent()->IsIdle());
    EXPECT_TRUE(m_unit->GetMoveComponent()->IsIdle());
    EXPECT_TRUE(m_unit->GetAttackComponent()->IsIdle());
    EXPECT_EQ(m_unit->GetMoveComponent()->GetMode(), CActorUnitMove::MODE_NONE);
}

TEST_F(OrdersTest, SwappingToASlotWithoutPrimaryWeaponIsLockedAndASwapToAnArmedOneFinishesTheOrder)
{
    // GetCapturedStderr ends the capture, so the log holds the output of this one swap and later
    // messages go to the real stream again.
    testing::internal::CaptureStderr();
    Act(CActorUnit::ACTION_SWAP_SLOT, nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("SwapSlot\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Slots are locked"), std::string::npos) << log;
    EXPECT_TRUE(m_unit->IsFirstSlotCurrent());
    EXPECT_EQ(Status(), GPCommandStatus::Finished);  // a swap that changes nothing does not hold the queue

    // A default-built weapon record is enough for the slot to count as armed, and the same order
    // that was locked before now goes through.
    DataSheet_Weapon bow;
    ArmSlotTwo(bow);
    m_fixture.StepWarbands(1);  // the finished order goes: an equal one would be dropped
    Act(CActorUnit::ACTION_SWAP_SLOT, nullptr);
    EXPECT_FALSE(m_unit->IsFirstSlotCurrent());
    EXPECT_EQ(m_unit->GetCurrentWeaponSlot(), m_unit->GetWeaponSlot2());
    EXPECT_EQ(Status(), GPCommandStatus::Finished);
}

TEST_F(OrdersTest, ASwapDuringAFightStartsItOverAsAHandToHandAttackOnTheSameTarget)
{
    DataSheet_Weapon bow;
    ArmSlotTwo(bow);
    // The fight is put together by hand: a target, a defending action state and an attack
    // component in its attacking mode. The swap turns the defence into an attack, keeps the target
    // and resets the mode, so the attack begins afresh with the new weapon.
    m_unit->SetTarget(m_enemy);
    m_unit->GetBasicComponent()->SetDefendHandToHand();
    ASSERT_TRUE(m_unit->GetBasicComponent()->IsDefendingHandToHand());
    m_unit->GetAttackComponent()->SetMode(CActorUnitAttack::MODE_ATTACKING);
    m_unit->SetCurrentSlot(m_unit->GetWeaponSlot2());
    EXPECT_TRUE(m_unit->GetBasicComponent()->IsCurrentKind(CStateUnitAttackHandToHand::KIND));
    EXPECT_EQ(m_unit->GetTarget(), m_enemy);
    EXPECT_EQ(m_unit->GetAttackComponent()->GetMode(), CActorUnitAttack::MODE_NONE);

    // Outside a fight the action state stays as it is.
    m_unit->GetBasicComponent()->SetIdle();
    // Swaps back to slot one with the unit idle but its target still set; a target alone does not
    // count as a fight.
    m_unit->SetCurrentSlot(m_unit->GetWeaponSlot1());
    EXPECT_TRUE(m_unit->GetBasicComponent()->IsIdle());
}

TEST_F(OrdersTest, ActionCode15OrAnEmptySkillSlotGiveNoSkillAndTheSkillOrderIsRefused)
{
    EXPECT_EQ(m_unit->GetSkillForAction(15), nullptr);
    EXPECT_EQ(m_unit->GetSkillForAction(9), nullptr);  // no skill at all yet
    auto skill = std::make_unique<CActorUnitSkill>(false);
    skill->Init(m_unit, nullptr);
    // AddSkill takes ownership, so the plain pointer has to be taken before the move for the
    // comparison below.
    CActorUnitSkill* first = skill.get();
    ASSERT_TRUE(m_unit->AddSkill(std::move(skill)));
    // Codes from 9 on count through the skill list: 9 is the first skill, and 10 would be the
    // second, which is missing. Code 8 lies below the range; the display test uses it for first
    // aid.
    EXPECT_EQ(m_unit->GetSkillForAction(9), first);
    EXPECT_EQ(m_unit->GetSkillForAction(10), nullptr);
    EXPECT_EQ(m_unit->GetSkillForAction(8), nullptr);

    Give(std::make_unique<TargetSkillCommand>(m_unit, 15, m_enemy, false));
    EXPECT_EQ(Status(), GPCommandStatus::Refused);
    Give(std::make_unique<GroundSkillCommand>(Math::FixedVector3{}, m_unit, 10, false));
    EXPECT_EQ(Status(), GPCommandStatus::Refused);
    m_fixture.StepWarbands(1);
    EXPECT_EQ(Queue().GetCurrentCommand(), nullptr);
    EXPECT_TRUE(m_journal.FailureCodes().empty());
}

TEST_F(OrdersTest, ASkillOrderReportsWhatItsChecksRefuse)
{
    // The spell may be used in a fight and aimed at enemies, so silence is left as the reason for
    // the first two refusals.
    DataSheet_Skill spell;
    spell.m_level = 1;
    spell.m_usage = 2;
    spell.m_isMagic = true;
    spell.m_canTargetEnemy = true;
    spell.m_canBeUseOnFight = true;
    m_unit->GrantSkill(&spell);
    m_unit->SetSilenced(true);
    // Code 9 names the spell because it is the unit's first skill.
    Give(std::make_unique<TargetSkillCommand>(m_unit, 9, m_enemy, false));
    EXPECT_EQ(Status(), GPCommandStatus::Refused);
    m_fixture.StepWarbands(1);
    // An order on the ground goes through the same use check, so the journal now holds the silence
    // code twice.
    Give(std::make_unique<GroundSkillCommand>(Math::FixedVector3{}, m_unit, 9, false));
    EXPECT_EQ(Status(), GPCommandStatus::Refused);
    EXPECT_EQ(m_journal.FailureCodes(),
              (std::vector<std::int32_t>{Code(EFailedAction::Silenced), Code(EFailedAction::Silenced)}));

    // The target check runs after the use check: an ally is no target for this skill.
    m_unit->SetSilenced(false);
    m_fixture.StepWarbands(1);
    // With the silence lifted the use check passes and the target check adds the third code. Only
    // the count is compared, not which code it is.
    Give(std::make_unique<TargetSkillCommand>(m_unit, 9, m_ally, false));
    EXPECT_EQ(Status(), GPCommandStatus::Refused);
    EXPECT_EQ(m_journal.FailureCodes().size(), 3u);
}

TEST_F(OrdersTest, AUseOrderNamingNoActivableIsRefusedAfterTakingTheObjectsId)
{
    // No object in this battle has the id 42. The id is stored on the unit before the lookup
    // fails, and the refusal leaves it there.
    Give(std::make_unique<MoveToNodeCommand>(m_unit, 42, false));
    EXPECT_EQ(Status(), GPCommandStatus::Refused);
    EXPECT_EQ(m_unit->GetActivableId(), 42u);
}

TEST_F(OrdersTest, TheSilenceAndDisarmFailuresAre22WhileStunned)
{
    // The unit is neither silenced nor disarmed here: these calls name the code to report and do
    // not ask whether the condition holds.
    EXPECT_EQ(m_unit->GetSilenceFailure(), EFailedAction::Silenced);
    EXPECT_EQ(m_unit->GetDisarmFailure(), EFailedAction::Disarmed);
    EXPECT_TRUE(m_unit->CanBeStopped());
    // A stun takes precedence over both codes and also keeps the unit from being stopped.
    m_unit->GetBattleComponent()->SetStun();
    EXPECT_EQ(m_unit->GetSilenceFailure(), EFailedAction::Stun);
    EXPECT_EQ(m_unit->GetDisarmFailure(), EFailedAction::Stun);
    EXPECT_FALSE(m_unit->CanBeStopped());
}

TEST_F(OrdersTest, TheOrderDisplayNamesEachCommandsIconAndTarget)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<GPCommand> command;
        const char* icon;
        // Expected description type: 0 for a walk, 1 for an attack, 2 for an action, 3 for a skill
        // on a target, 5 for using an object. With no command at all it is -1, as checked at the
        // end.
        std::int32_t type;
        CActorUnit* unit;
    };
    // Rows 0 and 7 are read again by index after the loop, so new rows belong at the end. None of
    // these commands is given to the unit; the queue describes them from what they carry.
    Case cases[] = {
        {"Move", std::make_unique<CmdMoveTo>(Math::FixedVector3::FromLocal({1.5f, 2.0f, 0.0f}), m_unit, false, false),
         "OrdersMove", 0, nullptr},
        {"Attack", std::make_unique<CmdAttack>(m_unit, m_enemy, false), "OrdersAttack", 1, m_enemy},
        {"FirstAid", std::make_unique<CmdActionTarget>(m_unit, m_ally, 8, false), "Orders1stAid", 2, m_ally},
        {"Swap", std::make_unique<CmdActionTarget>(m_unit, nullptr, 5, false), "OrdersWeaponChange", 2, nullptr},
        {"Stop", std::make_unique<CmdActionTarget>(m_unit, nullptr, 6, false), "OrdersStop", 2, nullptr},
        {"Retreat", std::make_unique<CmdActionTarget>(m_unit, nullptr, 4, false), "", 2, nullptr},
        {"SkillWithoutSkill", std::make_unique<TargetSkillCommand>(m_unit, 9, m_enemy, false), "", 3, m_enemy},
        {"UseObject", std::make_unique<MoveToNodeCommand>(m_unit, 7, false), "OrdersMove", 5, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        char icon[128];
        // Filled with a letter so that a name the call forgot to write cannot pass for the empty
        // string expected of Retreat.
        std::memset(icon, 'x', sizeof(icon));
        Queue().GetOrderIconName(c.command.get(), icon, false);
        EXPECT_STREQ(icon, c.icon);
        const CActorQueuedList::CommandDescription description = Queue().DescribeCommand(c.command.get(), false);
        EXPECT_EQ(description.type, c.type);
        EXPECT_EQ(description.unit, c.unit);
    }
    EXPECT_FLOAT_EQ(Queue().DescribeCommand(cases[0].command.get(), false).position.x, 1.5f);
    EXPECT_EQ(Queue().DescribeCommand(cases[7].command.get(), false).node, 7);

    // Without a command: the attack the unit is carrying out, when asked for.
    char icon[128];
    // The flag asks for the attack in progress. There is none yet, so the name is empty; once
    // StartAttack has run, the same call gives the attack icon, and with the flag off it is empty
    // again.
    Queue().GetOrderIconName(nullptr, icon, true);
    EXPECT_STREQ(icon, "");
    m_unit->SetTarget(m_enemy);
    m_unit->GetAttackComponent()->StartAttack(nullptr);
    Queue().GetOrderIconName(nullptr, icon, true);
    EXPECT_STREQ(icon, "OrdersAttack");
    Queue().GetOrderIconName(nullptr, icon, false);
    EXPECT_STREQ(icon, "");
    EXPECT_EQ(Queue().DescribeCommand(nullptr, true).type, 1);
    EXPECT_EQ(Queue().DescribeCommand(nullptr, true).unit, m_enemy);
    EXPECT_EQ(Queue().DescribeCommand(nullptr, false).type, -1);
}
}
