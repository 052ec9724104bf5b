/*
 * Exercises how a unit enters, runs and leaves its fighting states, both on an attack order and
 * when it engages by itself. The tests place units through Add, give an order or set a state by
 * hand, advance the battle with StepWarbands and then read three components of the unit. The basic
 * component holds the attack, defend or idle state, the move component following and turning, and
 * the attack component the blow itself. An order already shows in the first two when
 * ReceiveCommand returns, while engagement, blows and endings are read after a step, so the number
 * of steps before a check matters.
 */
#include "Battle/Unit/CStateUnitFightStates.h"

#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorWeaponSlot.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitMove.h"

#include "Common/CrtRandom.h"
#include "Common/Math/Quaternion.h"
#include "Common/Sfmt.h"
#include "Database/DataSheet_Weapon.h"
#include "Support/BattleFixtures.h"
#include "Support/WeaponFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// Swordsmen and archers with real slots on flat ground, the battle fighting; hand-to-hand radius 1, bow range 8.
class FightStatesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The blows' rolls from a known start, whatever ran before in the process.
        SfmtSeed(1);
        // A second generator with its own seed, so both are reset for the rolls to repeat.
        Common::CrtSrand(1);
        FillTestSword(m_sword, 5, 1.0f);
        FillTestBow(m_bow, 0, 1.0f, 8.0f);
        m_fixture.Design().m_handToHandRadius = 1.0f;
        m_fixture.Design().m_hitChanceConst = 500.0f;
        m_fixture.Design().m_criticMulti = 2.0f;
        m_fixture.Build();
        m_fixture.Battle().ChangeState(new CStateBattleFight);
        m_fixture.Battle().SetExploration(false);  // no life regeneration out of fight
        m_fixture.Battle().SetExplorationSettled(false);
    }
    // The first slot decides how the unit fights: DISTANCE with the bow or HAND_TO_HAND with the
    // sword. The record must be complete before std::move hands it to the fixture, and it points
    // at this class's own weapon sheets, so those have to outlive the unit.
    CActorUnit* Add(std::int32_t warband, const char* name, bool archer, const Math::LocalVector3& at)
    {
        std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord(name);
        record->m_firstSlotType = archer ? CActorWeaponSlot::DISTANCE : CActorWeaponSlot::HAND_TO_HAND;
        record->m_firstSlotPrimary = archer ? &m_bow : &m_sword;
        CActorUnit* unit = m_fixture.AddUnit(warband, std::move(record), at);
        unit->SetStance(false);  // no engagement unless a test asks for it
        return unit;
    }

    // Both sheets are declared before m_fixture and so destroyed after it, because the unit
    // records given to the fixture point at them.
    DataSheet_Weapon m_sword;
    DataSheet_Weapon m_bow;
    UnitBattleFixture m_fixture;
};

TEST_F(FightStatesTest, AnAttackOrderOnATargetInReachStrikesWithoutMovingAndEndsRefusedWhenTheTargetFalls)
{
    CActorUnit* attacker = Add(0, "Unit_Attacker", false, {0.0f, 0.0f, 0.0f});
    // The two radii together make 1, so 1.5 between the centres leaves a gap of 0.5, inside the
    // hand-to-hand radius of 1.
    CActorUnit* defender = Add(1, "Unit_Defender", false, {1.5f, 0.0f, 0.0f});
    attacker->ReceiveCommand(CmdAttack(attacker, defender, false));
    EXPECT_TRUE(attacker->GetBasicComponent()->IsCurrentKind(CStateUnitAttackHandToHand::KIND));
    EXPECT_EQ(attacker->GetMoveComponent()->GetMode(), CActorUnitMove::MODE_NONE);
    m_fixture.StepWarbands(1);
    EXPECT_NE(attacker->GetAttackComponent()->GetMode(), CActorUnitAttack::MODE_NONE);
    // Step 2 takes the attack machine into the fight, which counts from step 3: with an attack speed of 1 s
    // its 20th step is step 22.
    const float life = defender->GetLife();
    // Steps 2 to 21, one short of the blow: life lost here would mean that it fell too early.
    m_fixture.StepWarbands(20);
    EXPECT_EQ(defender->GetLife(), life);
    m_fixture.StepWarbands(1);
    EXPECT_LT(defender->GetLife(), life);

    // Taken before the fall, to show that the same order stays current and only its status
    // changes.
    const GPCommand* order = attacker->GetQueue()->GetCurrentCommand();
    defender->GetBattleComponent()->SetAgony();
    m_fixture.StepWarbands(1);
    // Must hold before order is read below, since the pointer may not outlast its place in the
    // queue.
    ASSERT_EQ(attacker->GetQueue()->GetCurrentCommand(), order);
    EXPECT_EQ(order->GetStatus(), GPCommandStatus::Refused);
    EXPECT_EQ(attacker->GetAttackComponent()->GetMode(), CActorUnitAttack::MODE_NONE);
}

TEST_F(FightStatesTest, AnAttackOrderOnATargetOutOfReachFollowsItAndADistanceSlotGetsTheDistanceState)
{
    CActorUnit* swordsman = Add(0, "Unit_Swordsman", false, {0.0f, 0.0f, 0.0f});
    CActorUnit* archer = Add(0, "Unit_Archer", true, {0.0f, 3.0f, 0.0f});
    // 6 from the swordsman leaves 5 between the edges against a reach of 1, so he has to walk. No
    // step is run in this test: following or standing is settled as the order arrives.
    CActorUnit* defender = Add(1, "Unit_Defender", false, {6.0f, 0.0f, 0.0f});
    swordsman->ReceiveCommand(CmdAttack(swordsman, defender, false));
    EXPECT_EQ(swordsman->GetMoveComponent()->GetMode(), CActorUnitMove::MODE_FOLLOW);
    EXPECT_EQ(swordsman->GetMoveComponent()->GetFollowTarget(), defender);
    archer->ReceiveCommand(CmdAttack(archer, defender, false));
    EXPECT_TRUE(archer->GetBasicComponent()->IsCurrentKind(CStateUnitAttackDistance::KIND));
    EXPECT_EQ(archer->GetMoveComponent()->GetMode(), CActorUnitMove::MODE_NONE);  // 6.7 away, within 8 + radii
}

TEST_F(FightStatesTest, AnIdleUnitEngagesTheFirstEnemyThatComesIntoItsReachAndSkipsHiddenAndFallenOnes)
{
    CActorUnit* guard = Add(0, "Unit_Guard", false, {0.0f, 0.0f, 0.0f});
    guard->SetStance(true);
    // The hidden and the fallen unit both stand at 1.5, well in reach, so the guard stays idle
    // only if it skips them.
    CActorUnit* hidden = Add(1, "Unit_Hidden", false, {1.5f, 0.0f, 0.0f});
    hidden->SetInvisible(true);
    CActorUnit* fallen = Add(1, "Unit_Fallen", false, {0.0f, 1.5f, 0.0f});
    fallen->GetBattleComponent()->SetAgony();
    CActorUnit* far = Add(1, "Unit_Far", false, {5.0f, 0.0f, 0.0f});
    m_fixture.StepWarbands(1);
    EXPECT_TRUE(guard->GetBasicComponent()->IsIdle());
    EXPECT_EQ(guard->GetTarget(), nullptr);

    far->SetPosition({2.1f, 0.0f, 0.0f}, true);  // 1.1 between the edges: still beyond the radius of 1
    m_fixture.StepWarbands(1);
    EXPECT_EQ(guard->GetTarget(), nullptr);
    // 0.9 between the edges, now inside the radius of 1.
    far->SetPosition({1.9f, 0.0f, 0.0f}, true);
    m_fixture.StepWarbands(1);
    EXPECT_EQ(guard->GetTarget(), far);
    EXPECT_TRUE(guard->GetBasicComponent()->IsDefendingHandToHand());

    // Starts about 20 from the enemies around the guard, far beyond the bow's range, so that only
    // the unit moved next can be engaged.
    CActorUnit* archer = Add(0, "Unit_Archer", true, {0.0f, -20.0f, 0.0f});
    archer->SetStance(true);
    far->SetPosition({0.0f, -11.2f, 0.0f}, true);  // 8.8 apart: within the range of 8 and both radii
    m_fixture.StepWarbands(1);
    EXPECT_EQ(archer->GetTarget(), far);
    EXPECT_TRUE(archer->GetBasicComponent()->IsCurrentKind(CStateUnitDefendDistance::KIND));
}

TEST_F(FightStatesTest, ADefendingArcherFacingAwayTurnsWhileOneNearlyFacingItsTargetDoesNot)
{
    CActorUnit* archer = Add(0, "Unit_Archer", true, {0.0f, 0.0f, 0.0f});
    CActorUnit* target = Add(1, "Unit_Target", false, {0.0f, -5.0f, 0.0f});  // straight ahead: forward is -Y
    // The target is set before the state, because a defender without a valid one drops back to
    // idle. With the stance off, the test itself picks the target.
    archer->SetTarget(target);
    archer->GetBasicComponent()->SetDefendDistance();
    m_fixture.StepWarbands(1);
    EXPECT_FALSE(archer->GetMoveComponent()->IsTurnRequested());
    target->SetPosition({5.0f, 0.0f, 0.0f}, true);  // a quarter turn off
    m_fixture.StepWarbands(1);
    EXPECT_TRUE(archer->GetMoveComponent()->IsTurnRequested());
    // The attack machine runs although the turn is still requested, so turning does not hold it
    // back.
    EXPECT_NE(archer->GetAttackComponent()->GetMode(), CActorUnitAttack::MODE_NONE);

    target->GetBattleComponent()->SetDead();  // a defender without a valid target goes back to idle
    m_fixture.StepWarbands(1);
    EXPECT_TRUE(archer->GetBasicComponent()->IsIdle());
    EXPECT_EQ(archer->GetAttackComponent()->GetMode(), CActorUnitAttack::MODE_NONE);
}
}
