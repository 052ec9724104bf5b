/*
 * Lays traps by applying a trap skill, then moves units in and steps the battle by 50 ms to check
 * who sets a trap off, when it counts as finished and when it leaves the battle's list. The units
 * start far outside the radius of 1, so nothing fires until a test moves one in. Hits are counted
 * through stamina, since a strike has no other visible result here. A finished trap stays in the
 * list until a later UpdateTraps removes it, so pointers to it are good only up to that call.
 */
#include "Combat/CActorTrap.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorProjectileManager.h"
#include "Combat/SkillLaunch.h"

#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/DataSheet_Projectile.h"
#include "Support/BattleFixtures.h"
#include "Support/SkillFixtures.h"

#include <gtest/gtest.h>

namespace
{
const Common::Dt STEP(50);

class TrapTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SfmtSeed(99u);
        fixture.Build();
        layer = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Layer"), {-20.0f, 0.0f, 0.0f});
        first = fixture.AddUnit(1, MakeTestUnitRecord("Unit_First"), {30.0f, 0.0f, 0.0f});
        second = fixture.AddUnit(1, MakeTestUnitRecord("Unit_Second"), {31.0f, 0.0f, 0.0f});
        // Each strike takes 1 stamina at once: the stamina counts them.
        strike = records.Skill("Skill_TrapStrike");
        SkillRecords::Link(strike->m_effectsTarget, records.Effect("Eff_Drain", 13, 1.0f, 0.0f));
        trapSkill = records.Skill("Skill_Trap");
        // This behaviour makes ApplySkillHit lay a trap at the hit position; the strike in
        // m_trapSkills is what the trap fires once an enemy steps in.
        trapSkill->m_behaviourTarget = SKILL_BEHAVIOUR_TRAP;
        trapSkill->m_trapRadius = 1.0f;
        trapSkill->m_trapSkills.InsertAt(0, strike);
    }
    // Lays at the origin with no target unit. It returns the trap at index 0, which is the new one
    // only if the list was empty before, or null if none was laid.
    CActorTrap* Lay()
    {
        ApplySkillHit(MakeSkillCast(*trapSkill), layer, nullptr, {0.0f, 0.0f, 0.0f}, false);
        return fixture.Battle().GetTrapCount() > 0 ? fixture.Battle().GetTrap(0) : nullptr;
    }
    // Projectiles move before the traps update, so a trap finished by an arrival is removed within
    // the same step.
    void Update(int steps)
    {
        for (int i = 0; i < steps; ++i)
        {
            fixture.Battle().GetProjectileManager()->Step(STEP);
            fixture.Battle().UpdateTraps(STEP);
        }
    }

    SkillRecords records;
    UnitBattleFixture fixture;
    CActorUnit* layer = nullptr;
    CActorUnit* first = nullptr;
    CActorUnit* second = nullptr;
    DataSheet_Skill* strike = nullptr;
    DataSheet_Skill* trapSkill = nullptr;
};

// Both enemies stand 0.5 from the centre, so distance cannot decide between them. The first one
// added to the warband takes the strike.
TEST_F(TrapTest, OfTwoEnemiesInsideOnOneStepOnlyTheFirstInMemberOrderIsStruck)
{
    CActorTrap* trap = Lay();
    ASSERT_NE(trap, nullptr);
    first->SetPosition({0.5f, 0.0f, 0.0f}, true);
    second->SetPosition({-0.5f, 0.0f, 0.0f}, true);
    Update(1);
    EXPECT_EQ(StaminaTaken(*first), 1.0f);
    EXPECT_EQ(StaminaTaken(*second), 0.0f);
    Update(1);  // finished at once: deleted by the next update
    EXPECT_EQ(fixture.Battle().GetTrapCount(), 0u);
    EXPECT_EQ(StaminaTaken(*second), 0.0f);
}

TEST_F(TrapTest, TheOwnersUnitsWalkOverItWithoutSettingItOff)
{
    const CActorTrap* trap = Lay();
    layer->SetPosition({0.0f, 0.0f, 0.0f}, true);
    Update(5);
    // Reading the trap after five updates relies on it still being in the list, which the count
    // below confirms.
    EXPECT_FALSE(trap->IsSetOff());
    EXPECT_EQ(StaminaTaken(*layer), 0.0f);
    EXPECT_EQ(fixture.Battle().GetTrapCount(), 1u);
}

TEST_F(TrapTest, ATimerReachedOnTheStepAnEnemyEntersExpiresWithoutFiring)
{
    // The timer is in seconds and the steps in milliseconds: two steps of 50 reach 0.1 s, yet the
    // trap is still unfinished after them. The third update tests the timer before it looks for
    // enemies, so the unit at the centre is not struck.
    trapSkill->m_trapTimer = 0.1f;
    const CActorTrap* trap = Lay();
    Update(2);  // elapsed 100 ms: reached at the next step
    EXPECT_FALSE(trap->IsFinished());
    first->SetPosition({0.0f, 0.0f, 0.0f}, true);
    fixture.Battle().UpdateTraps(STEP);
    EXPECT_TRUE(trap->IsFinished());
    EXPECT_FALSE(trap->IsSetOff());
    EXPECT_EQ(StaminaTaken(*first), 0.0f);
}

TEST_F(TrapTest, AProjectileTrapStaysSetOffUntilTheFirstArrivalAndALaterOneLandsSafelyAfterTheTrapWent)
{
    // The skills keep the addresses of these local records, so both shots have to land before the
    // test returns. The fast one has five times the speed of the slow one and arrives first.
    DataSheet_Projectile fast;
    fast.m_constraintType = 1;
    fast.m_speed = 10.0f;
    DataSheet_Projectile slow;
    slow.m_constraintType = 1;
    slow.m_speed = 2.0f;
    strike->m_isProjectile = true;
    strike->m_projectile = &fast;
    DataSheet_Skill* late = records.Skill("Skill_TrapLate");
    late->m_isProjectile = true;
    late->m_projectile = &slow;
    SkillRecords::Link(late->m_effectsTarget, records.Effect("Eff_Drain2", 13, 1.0f, 0.0f));
    trapSkill->m_trapSkills.InsertAt(1, late);

    CActorTrap* trap = Lay();
    first->SetPosition({0.8f, 0.0f, 0.0f}, true);
    fixture.Battle().UpdateTraps(STEP);
    // Firing sets the trap off but does not finish it: with projectile strikes it waits for the
    // first arrival.
    EXPECT_TRUE(trap->IsSetOff());
    EXPECT_FALSE(trap->IsFinished());
    CActorProjectileManager& projectiles = *fixture.Battle().GetProjectileManager();
    EXPECT_EQ(projectiles.NumActive(), 2u);

    int steps = 0;
    // The limit of 20 steps ends the loop if nothing lands. The count is checked between the two
    // calls because a trap finished by the arrival is still listed until UpdateTraps runs.
    while (StaminaTaken(*first) < 1.0f && steps++ < 20)
    {
        projectiles.Step(STEP);
        EXPECT_EQ(fixture.Battle().GetTrapCount(), 1u);
        fixture.Battle().UpdateTraps(STEP);
    }
    ASSERT_EQ(StaminaTaken(*first), 1.0f);
    EXPECT_EQ(fixture.Battle().GetTrapCount(), 0u);  // finished by the first arrival, deleted the same step
    EXPECT_EQ(projectiles.NumActive(), 1u);
    Update(20);  // the slow one lands on a trap that is gone
    EXPECT_EQ(projectiles.NumActive(), 0u);
    // The late strike still takes its stamina, so a shot in flight does not depend on its trap
    // being alive.
    EXPECT_EQ(StaminaTaken(*first), 2.0f);
}

TEST_F(TrapTest, ATargetDeletedBeforeTheProjectileLandsLeavesTheHitWithoutAUnit)
{
    DataSheet_Projectile slow;
    slow.m_constraintType = 1;
    slow.m_speed = 1.0f;
    strike->m_isProjectile = true;
    strike->m_projectile = &slow;
    CActorTrap* trap = Lay();
    first->SetPosition({0.8f, 0.0f, 0.0f}, true);
    fixture.Battle().UpdateTraps(STEP);
    ASSERT_TRUE(trap->IsSetOff());
    // The unit is gone from here on, so the test reads only the counts and leaves first alone. The
    // landing must still finish the trap although there is nobody to hit.
    fixture.Warband(1).RemoveUnit(first);
    Update(40);
    EXPECT_EQ(fixture.Battle().GetProjectileManager()->NumActive(), 0u);
    EXPECT_EQ(fixture.Battle().GetTrapCount(), 0u);
}

TEST_F(TrapTest, AFullTrapListLaysNoMore)
{
    // The fillers lie at x = 100 and the extra one at the origin, so the last entry still being at
    // 100 shows that the extra neither was added nor replaced it.
    for (std::uint32_t i = 0; i < CActorBattle::MAX_TRAPS; ++i)
        ApplySkillHit(MakeSkillCast(*trapSkill), layer, nullptr, {100.0f, 0.0f, 0.0f}, false);
    ApplySkillHit(MakeSkillCast(*trapSkill), layer, nullptr, {0.0f, 0.0f, 0.0f}, false);
    EXPECT_EQ(fixture.Battle().GetTrapCount(), CActorBattle::MAX_TRAPS);
    EXPECT_EQ(fixture.Battle().GetTrap(CActorBattle::MAX_TRAPS - 1)->GetPosition().x, 100.0f);
}

TEST_F(TrapTest, TheFightStateStepsTrapsAfterTheUnitsAndDeletesThemAtItsNextStep)
{
    fixture.Battle().ChangeState(new CStateBattleFight);
    auto* fight = dynamic_cast<CStateBattleFight*>(fixture.Battle().GetCurrentState());
    ASSERT_NE(fight, nullptr);
    Lay();
    first->SetPosition({0.0f, 0.0f, 0.0f}, true);
    // One TurnStep both moves the battle on and updates the traps, so the strike lands in this
    // call. The finished trap is removed only by the second call.
    fight->TurnStep(STEP);
    EXPECT_FLOAT_EQ(StaminaTaken(*first), 1.0f);
    EXPECT_EQ(fixture.Battle().GetTrapCount(), 1u);
    fight->TurnStep(STEP);
    EXPECT_EQ(fixture.Battle().GetTrapCount(), 0u);
}
}
