/*
 * Checks how a unit's step runs down a chain: the battle component lets it through to the physical
 * component, that one to the mental one, and that one to the action machine. A physical or mental
 * component that isn't available steps its own state and holds back what lies below it, which the
 * tests see by pushing counting states and comparing the counts. The later tests turn to the idle
 * action state: what entering it clears, what it leaves alone and how it answers interruptions.
 */
#include "Battle/Unit/UnitConditionComponents.h"

#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Support/BattleFixtures.h"

#include "Common/Dt.h"

#include <gtest/gtest.h>

namespace
{
const Common::Dt STEP(50);

// States that count their steps, one for each machine of the chain. Pushed over a machine's first state, they
// also take that machine out of its available state.
template <typename Base, typename Owner>
class Counting final : public Base
{
public:
    // The counter is a local of the test body, so it is gone before the fixture takes the unit
    // down. The state touches it in Step alone, which means no step may run once the body has
    // returned.
    Counting(Owner& owner, int& steps) : Base(owner), m_steps(steps) {}
    bool Step(const Common::Dt&) override
    {
        ++m_steps;
        return true;
    }

private:
    int& m_steps;
};
using CountingPhysic = Counting<CStateUnitPhysic, CActorUnitPhysic>;
using CountingMental = Counting<CStateUnitMental, CActorUnitMental>;
using CountingAction = Counting<CStateUnit, CActorUnitBasic>;

class UnstoppableAnimState final : public CStateUnitAnim
{
public:
    using CStateUnitAnim::CStateUnitAnim;
    // Refusing to be left makes the machine keep a requested change as pending instead of carrying
    // it out.
    bool CanLeave() const override { return false; }
};

class UnitComponentChainTest : public testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may use m_unit unchecked
    // and may count on all four machines starting in their available or idle state.
    void SetUp() override
    {
        m_fixture.Build();
        m_unit = m_fixture.AddUnit(0, MakeTestUnitRecord("Chained"), {0.0f, 0.0f, 0.0f});
        ASSERT_NE(m_unit, nullptr);
        ASSERT_TRUE(m_unit->GetBattleComponent()->IsAvailable());
        ASSERT_TRUE(m_unit->GetPhysicComponent()->IsAvailable());
        ASSERT_TRUE(m_unit->GetMentalComponent()->IsAvailable());
        ASSERT_TRUE(m_unit->GetBasicComponent()->IsIdle());
    }

    // Each pushes a counting state over the machine's current one.
    void PushAction(int& steps)
    {
        // ASSERT in a helper leaves the helper and not the test, so a failed push is reported but
        // the calling test goes on.
        ASSERT_TRUE(m_unit->GetBasicComponent()->PushState(new CountingAction(*m_unit->GetBasicComponent(), steps)));
    }
    void PushMental(int& steps)
    {
        ASSERT_TRUE(m_unit->GetMentalComponent()->PushState(new CountingMental(*m_unit->GetMentalComponent(), steps)));
    }
    void PushPhysic(int& steps)
    {
        ASSERT_TRUE(m_unit->GetPhysicComponent()->PushState(new CountingPhysic(*m_unit->GetPhysicComponent(), steps)));
    }

    UnitBattleFixture m_fixture;
    CActorUnit* m_unit = nullptr;
};

TEST_F(UnitComponentChainTest, AnAvailableUnitStepsItsActionMachineOncePerStep)
{
    int actionSteps = 0;
    PushAction(actionSteps);
    m_unit->Step(STEP);
    m_unit->Step(STEP);
    EXPECT_EQ(actionSteps, 2);
}

TEST_F(UnitComponentChainTest, AUnitOutOfPlayStepsNoConditionOrActionState)
{
    int physicSteps = 0;
    int mentalSteps = 0;
    int actionSteps = 0;
    PushAction(actionSteps);
    m_unit->GetBattleComponent()->SetDisable();
    ASSERT_FALSE(m_unit->GetBattleComponent()->IsAvailable());

    // The action state first, under available physical and mental machines.
    m_unit->Step(STEP);
    // Nothing below the battle component is blocked yet, so the zero can come from the battle
    // component alone. With a counting state already on the physical machine, that state would
    // explain the zero just as well.
    EXPECT_EQ(actionSteps, 0);

    PushMental(mentalSteps);
    PushPhysic(physicSteps);
    m_unit->Step(STEP);
    EXPECT_EQ(physicSteps, 0);
    EXPECT_EQ(mentalSteps, 0);
    EXPECT_EQ(actionSteps, 0);

    m_unit->GetBattleComponent()->SetAvailable();
    m_unit->Step(STEP);
    // The pushed states outlasted the time out of play: the first step after the return reaches
    // the physical one at once.
    EXPECT_EQ(physicSteps, 1);
    EXPECT_EQ(mentalSteps, 0);  // the counting state holds the body back
}

TEST_F(UnitComponentChainTest, ThePhysicalComponentStepsTheMindOnlyWhileAvailable)
{
    CActorUnitPhysic& physic = *m_unit->GetPhysicComponent();
    int physicSteps = 0;
    int mentalSteps = 0;
    PushMental(mentalSteps);

    // The component is stepped directly, without the unit, so the battle component has no part in
    // the counts.
    EXPECT_TRUE(physic.Step(STEP));
    EXPECT_EQ(mentalSteps, 1);

    ASSERT_TRUE(physic.PushState(new CountingPhysic(physic, physicSteps)));
    EXPECT_FALSE(physic.IsAvailable());
    EXPECT_TRUE(physic.Step(STEP));
    EXPECT_EQ(physicSteps, 1);
    // The count stays at 1 from the step before, since the step now ends at the physical counting
    // state.
    EXPECT_EQ(mentalSteps, 1);

    // This replaces the counting state, so its count stays at 1 below while the mind goes from 1
    // to 2.
    physic.SetAvailable();
    EXPECT_TRUE(physic.IsAvailable());
    physic.Step(STEP);
    EXPECT_EQ(physicSteps, 1);
    EXPECT_EQ(mentalSteps, 2);
}

TEST_F(UnitComponentChainTest, TheMentalComponentStepsTheActionMachineOnlyWhileAvailable)
{
    CActorUnitMental& mental = *m_unit->GetMentalComponent();
    int mentalSteps = 0;
    int actionSteps = 0;
    PushAction(actionSteps);

    EXPECT_TRUE(mental.Step(STEP));
    EXPECT_EQ(actionSteps, 1);

    ASSERT_TRUE(mental.PushState(new CountingMental(mental, mentalSteps)));
    // The push alone takes the component out of its available state, with no step in between.
    EXPECT_FALSE(mental.IsAvailable());
    EXPECT_TRUE(mental.Step(STEP));
    EXPECT_EQ(mentalSteps, 1);
    EXPECT_EQ(actionSteps, 1);

    mental.SetAvailable();
    EXPECT_TRUE(mental.IsAvailable());
    mental.Step(STEP);
    // The action count runs 1, 1, 2 over the three steps: the middle one was spent on the mental
    // counting state.
    EXPECT_EQ(actionSteps, 2);
}

TEST_F(UnitComponentChainTest, EnteringIdleDropsTheTargetTheMoveTheAttackAndTheAnimation)
{
    CActorUnit* enemy = m_fixture.AddUnit(1, MakeTestUnitRecord("Enemy"), {3.0f, 0.0f, 0.0f});
    ASSERT_NE(enemy, nullptr);
    CActorUnitAnim& anim = *m_unit->GetAnimComponent();
    int animSteps = 0;
    // Used here as a state that isn't idle; its count is not looked at.
    ASSERT_TRUE(anim.ChangeState(new Counting<CStateUnitAnim, CActorUnitAnim>(anim, animSteps)));
    m_unit->SetTarget(enemy);
    m_unit->GetMoveComponent()->FollowUnit(enemy, 1.0f, 2.0f);
    m_unit->GetAttackComponent()->StartAttack(nullptr);
    // The off hand is chosen so that the return to the main hand below shows that the attack was
    // really stopped.
    m_unit->GetAttackComponent()->SetMainHand(false);
    ASSERT_EQ(m_unit->GetAttackComponent()->GetMode(), CActorUnitAttack::MODE_ATTACKING);

    m_unit->GetBasicComponent()->SetIdle();
    EXPECT_TRUE(m_unit->GetBasicComponent()->IsIdle());
    EXPECT_EQ(m_unit->GetTarget(), nullptr);
    EXPECT_EQ(m_unit->GetMoveComponent()->GetMode(), CActorUnitMove::MODE_NONE);
    EXPECT_EQ(m_unit->GetAttackComponent()->GetMode(), CActorUnitAttack::MODE_NONE);
    EXPECT_TRUE(m_unit->GetAttackComponent()->IsMainHand());
    EXPECT_TRUE(anim.IsIdle());
}

TEST_F(UnitComponentChainTest, EnteringIdleLeavesAnIdleAttackAndAnIdleAnimationAlone)
{
    CActorUnitAttack& attack = *m_unit->GetAttackComponent();
    CActorUnitAnim& anim = *m_unit->GetAnimComponent();
    ASSERT_EQ(attack.GetMode(), CActorUnitAttack::MODE_NONE);
    attack.SetMainHand(false);
    ASSERT_TRUE(anim.IsIdle());
    // One step of 50 ms puts the idle clock at 0.05 s. An idle animation started afresh would be
    // back at zero, which shows a restart even if the new state had the old one's address.
    anim.Step(STEP);
    const CState* idleAnim = anim.GetCurrentState();

    m_unit->GetBasicComponent()->SetIdle();
    EXPECT_FALSE(attack.IsMainHand());  // no Stop, which would have reset the hand
    EXPECT_EQ(anim.GetCurrentState(), idleAnim);
    EXPECT_FLOAT_EQ(anim.GetClock(), 0.05f);
}

TEST_F(UnitComponentChainTest, EnteringIdleWhileTheAnimationCannotBeLeftHoldsTheIdleAnimation)
{
    CActorUnitAnim& anim = *m_unit->GetAnimComponent();
    ASSERT_TRUE(anim.ChangeState(new UnstoppableAnimState(anim)));
    m_unit->GetBasicComponent()->SetIdle();
    EXPECT_FALSE(anim.IsIdle());
    // The cast gives null for a state of another kind and also when nothing is pending, so this
    // one check covers both.
    EXPECT_NE(dynamic_cast<CStateUnitAnimIdle*>(anim.GetPendingState()), nullptr);
}

TEST_F(UnitComponentChainTest, AnIdleStateAnswersEachInterruptionReason)
{
    struct Answer
    {
        std::uint32_t reason;
        // The answer expected from OnInterrupt.
        bool suspended;
    };
    const Answer answers[] = {
        {INTERRUPT_STUN, true},        {INTERRUPT_SLEEP, true},   {INTERRUPT_DISARM, false},
        {INTERRUPT_FEAR, true},        {INTERRUPT_REVERSED, true}, {INTERRUPT_SILENCE_ALIAS, false},
        {INTERRUPT_PROVOKED, true},    {INTERRUPT_HINDER, false}, {INTERRUPT_SILENCE, false},
        {INTERRUPT_STUN_ALIAS, true},  {INTERRUPT_ROUT, false},   {INTERRUPT_AGONY, true},
        {INTERRUPT_DEATH, false},      {13, false},
    };
    // The state is asked directly and not through its machine, so one idle state can answer the
    // whole table without being replaced between two reasons.
    auto* idle = dynamic_cast<CStateUnitIdle*>(m_unit->GetBasicComponent()->GetCurrentState());
    ASSERT_NE(idle, nullptr);
    for (const Answer& answer : answers)
    {
        SCOPED_TRACE(answer.reason);
        EXPECT_EQ(idle->OnInterrupt(answer.reason), answer.suspended);
    }
}
}
