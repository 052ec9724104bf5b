/*
 * Drives skill areas through a small battle of two warbands and reads what they did from the
 * units' stamina, their modifiers and the battle's area count. The tests share one skill record: a
 * test first adjusts its fields, then makes an area from it, then advances the areas in 50 ms
 * steps. Units are moved by hand between steps, so what counts is who stands inside when the area
 * is set up and when it next steps. The cases cover timing, entry and exit, taking effects back,
 * removal, the upper limit, trap detection, a lost caster and the checksum.
 */
#include "Battle/CActorSkillArea.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorTrap.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Combat/SkillLaunch.h"

#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Events/SkillEffectEvents.h"
#include "Support/BattleFixtures.h"
#include "Support/SkillFixtures.h"

#include <gtest/gtest.h>

namespace
{
// One step is 50 ms, so the one-second duration set below takes 20 steps to pass.
const Common::Dt STEP(50);
// The modifier that the Eff_Mark records raise. A reading above 0 means the mark is in force on
// the unit.
constexpr std::int32_t MOD_MARK = 12;

class SkillAreaTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed seed makes the shared generator give the same draws from run to run.
        SfmtSeed(1234u);
        fixture.Build();
        // With the centre at the origin and a radius of 2, the friend at 0 and the foe at 1 stand
        // inside, while the caster at -10 stands well outside.
        caster = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Caster"), {-10.0f, 0.0f, 0.0f});
        friendUnit = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Friend"), {0.0f, 0.0f, 0.0f});
        foe = fixture.AddUnit(1, MakeTestUnitRecord("Unit_Foe"), {1.0f, 0.0f, 0.0f});
        skill = records.Skill("Skill_Area");
        skill->m_behaviourTarget = SKILL_AREA_BEHAVIOUR_LASTING;
        skill->m_areaLocation = 1;
        skill->m_areaTargetRadius = 2.0f;
        skill->m_areaTargetDuration = 1.0f;
        skill->m_areaTargetFrequencyTicks = 1;
        // Each application takes 1 stamina at once: the stamina counts them.
        drain = records.Effect("Eff_Drain", 13, 1.0f, 0.0f);
        // Both lists hold the same drain, so StaminaTaken counts applications on friend and foe
        // alike.
        SkillRecords::Link(skill->m_effectsEnemy, drain);
        SkillRecords::Link(skill->m_effectsAlly, drain);
    }
    // Writes the kind into the shared skill record before the cast is built from it. The battle
    // keeps the area and deletes it, so the returned pointer is only borrowed; it is null when the
    // battle takes no more areas.
    CActorSkillArea* Make(std::int32_t kind, const Math::LocalVector3& centre = {0.0f, 0.0f, 0.0f})
    {
        skill->m_areaTargetType = kind;
        CActorSkillArea::Setup setup;
        setup.cast = MakeSkillCast(*skill);
        setup.caster = caster;
        setup.centre = centre;
        return CActorSkillArea::Create(fixture.Battle(), setup);
    }
    // Steps the areas alone. The warbands stand still meanwhile, so changes that wait for a unit's
    // own step need a flush or StepWarbands.
    void Update(int steps)
    {
        for (int i = 0; i < steps; ++i)
            fixture.Battle().UpdateSkillAreas(STEP);
    }

    // Declared before the fixture and therefore destroyed after it: the battle and its areas go
    // while the skill and effect records still exist.
    SkillRecords records;
    UnitBattleFixture fixture;
    CActorUnit* caster = nullptr;
    CActorUnit* friendUnit = nullptr;
    CActorUnit* foe = nullptr;
    DataSheet_Skill* skill = nullptr;
    DataSheet_Effect* drain = nullptr;
};

TEST_F(SkillAreaTest, AOneTickEveryTickAreaAppliesOnceWhenItsDurationHasPassedAndGoesAtTheNextStep)
{
    const CActorSkillArea* area = Make(CActorSkillArea::KIND_EVERY_TICK);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->GetTickCount(), 1);
    EXPECT_FLOAT_EQ(area->GetTickInterval(), 1000.0f);
    EXPECT_EQ(StaminaTaken(*foe), 0.0f);  // kind 3 hears no entry at its set-up
    Update(20);                           // 20 x 50 ms: the timer reaches the interval
    EXPECT_EQ(StaminaTaken(*foe), 0.0f);
    // The timer reached 1000 ms in step 20, but the tick is handed out in step 21, and the
    // finished area still counts until the step after that.
    Update(1);
    EXPECT_EQ(StaminaTaken(*foe), 1.0f);
    EXPECT_EQ(StaminaTaken(*friendUnit), 1.0f);
    EXPECT_EQ(fixture.Battle().GetSkillAreaCount(), 1u);
    Update(1);
    EXPECT_EQ(fixture.Battle().GetSkillAreaCount(), 0u);
    EXPECT_EQ(StaminaTaken(*foe), 1.0f);
}

TEST_F(SkillAreaTest, EnteringAndLeavingAnEnterAndLeaveAreaGivesTheSkillTwice)
{
    // Put outside before the area exists, so that the foe's later move is a real entry and only
    // the friend is counted at the set-up.
    foe->SetPosition({10.0f, 0.0f, 0.0f}, true);
    skill->m_areaTargetFrequencyTicks = 100;
    Make(CActorSkillArea::KIND_ENTER_AND_LEAVE);
    EXPECT_EQ(StaminaTaken(*friendUnit), 1.0f);  // inside at the set-up: an entry
    foe->SetPosition({1.0f, 0.0f, 0.0f}, true);
    // Moving a unit does nothing by itself; the area notices the entry when it next steps.
    Update(1);
    EXPECT_EQ(StaminaTaken(*foe), 1.0f);
    foe->SetPosition({10.0f, 0.0f, 0.0f}, true);
    Update(1);
    EXPECT_EQ(StaminaTaken(*foe), 2.0f);
    // Staying outside must not count as leaving again.
    Update(3);
    EXPECT_EQ(StaminaTaken(*foe), 2.0f);
}

TEST_F(SkillAreaTest, AWhileInsideAreaTakesItsEffectsBackAsAUnitLeavesAndWhenItGoes)
{
    // The drain is swapped for a modifier because a modifier can be seen to go away again, while
    // spent stamina would stay spent.
    skill->m_effectsEnemy.Clear();
    SkillRecords::Link(skill->m_effectsEnemy, records.Modifier("Eff_Mark", MOD_MARK));
    skill->m_areaTargetFrequencyTicks = 3;  // 2 ticks of 500 ms
    Make(CActorSkillArea::KIND_WHILE_INSIDE);
    // Additions and removals can wait in the effect manager; the flush puts them in force before
    // the modifier is read.
    foe->GetEffectManager()->FlushPendingChanges();
    EXPECT_GT(foe->GetModifier(MOD_MARK), 0.0f);
    foe->SetPosition({10.0f, 0.0f, 0.0f}, true);
    Update(1);
    foe->GetEffectManager()->FlushPendingChanges();
    EXPECT_EQ(foe->GetModifier(MOD_MARK), 0.0f);

    foe->SetPosition({1.0f, 0.0f, 0.0f}, true);
    Update(1);
    foe->GetEffectManager()->FlushPendingChanges();
    EXPECT_GT(foe->GetModifier(MOD_MARK), 0.0f);
    Update(25);  // two ticks done: finished and deleted, its effects taken back
    EXPECT_EQ(fixture.Battle().GetSkillAreaCount(), 0u);
    foe->GetEffectManager()->FlushPendingChanges();
    EXPECT_EQ(foe->GetModifier(MOD_MARK), 0.0f);
}

TEST_F(SkillAreaTest, TheExcludedUnitTheCasterAndUnitsInAgonyAreNotTouched)
{
    // Moved to within the radius, so that distance cannot be the reason why the caster is spared.
    caster->SetPosition({0.5f, 0.0f, 0.0f}, true);
    foe->RequestAgony();
    // The request only takes hold when the warband steps.
    fixture.StepWarbands(1);
    ASSERT_TRUE(foe->IsInAgony());
    skill->m_areaTargetType = CActorSkillArea::KIND_ENTER_AND_LEAVE;
    CActorSkillArea::Setup setup;
    setup.cast = MakeSkillCast(*skill);
    setup.caster = caster;
    setup.excluded = friendUnit;
    CActorSkillArea::Create(fixture.Battle(), setup);
    EXPECT_EQ(StaminaTaken(*caster), 0.0f);
    EXPECT_EQ(StaminaTaken(*friendUnit), 0.0f);
    EXPECT_EQ(StaminaTaken(*foe), 0.0f);

    skill->m_launcherIncludedInAlly = true;  // what a hit hands the area as its affects-caster flag
    setup.affectsCaster = true;
    setup.excluded = nullptr;
    CActorSkillArea::Create(fixture.Battle(), setup);
    // The first area touched no one and is not stepped again, so this single application comes
    // from the second area's set-up.
    EXPECT_EQ(StaminaTaken(*caster), 1.0f);
    EXPECT_EQ(StaminaTaken(*friendUnit), 1.0f);
}

TEST_F(SkillAreaTest, AMaintainedAreaLastsUntilRemovedAndRemovalAskedDuringTheUpdateWaitsForTheStepToReturn)
{
    skill->m_behaviourTarget = SKILL_AREA_BEHAVIOUR_MAINTAINED;
    // Two ticks within 100 ms would be over long before the 30 steps, 1500 ms, have passed. That
    // the area is still there comes from the maintained behaviour.
    skill->m_areaTargetFrequencyTicks = 2;
    skill->m_areaTargetDuration = 0.1f;
    Make(CActorSkillArea::KIND_EVERY_TICK);
    Update(30);
    EXPECT_EQ(fixture.Battle().GetSkillAreaCount(), 1u);
    EXPECT_GT(StaminaTaken(*foe), 1.0f);

    // A reaction inside an area's step (an effect that ends its caster's maintained skill) removes the area.
    class RemoveOnStart final : public EventLogCallback<CEventCreateEffect>
    {
    public:
        RemoveOnStart(CActorBattle& battle, CActorUnit* caster, const DataSheet_Skill* skill)
            : m_battle(battle), m_caster(caster), m_skill(skill)
        {
        }
        // Runs while the battle is walking through its areas, so the area cannot be deleted on the
        // spot without pulling it from under its own step.
        void OnEvent(CEventCreateEffect&) override { m_battle.RemoveSkillAreasOf(m_caster, m_skill); }

    private:
        CActorBattle& m_battle;
        CActorUnit* m_caster;
        const DataSheet_Skill* m_skill;
    };
    skill->m_effectsEnemy.Clear();
    SkillRecords::Link(skill->m_effectsEnemy, records.Modifier("Eff_Mark", MOD_MARK, 1.0f, 0.2f));
    auto* listener = new RemoveOnStart(fixture.Battle(), caster, skill);  // the pool deletes it on removal
    CEventPool<CEventCreateEffect>::AddListener(listener);
    Update(3);
    // The listener refers to the fixture's battle and caster, so it has to leave the pool before
    // they are destroyed.
    CEventPool<CEventCreateEffect>::RemoveListener(listener);
    EXPECT_EQ(fixture.Battle().GetSkillAreaCount(), 0u);

    Make(CActorSkillArea::KIND_EVERY_TICK);
    fixture.Battle().RemoveSkillAreasOf(caster, skill);  // outside the update: at once
    EXPECT_EQ(fixture.Battle().GetSkillAreaCount(), 0u);
}

TEST_F(SkillAreaTest, A129thAreaIsNotMadeAndActsOnNoOne)
{
    skill->m_areaTargetFrequencyTicks = 100;
    // The fillers stand 50 away from the origin, out of reach of the three units, so they cannot
    // disturb the foe's count.
    for (std::uint32_t i = 0; i < CActorBattle::MAX_SKILL_AREAS; ++i)
        ASSERT_NE(Make(CActorSkillArea::KIND_ENTER_AND_LEAVE, {50.0f, 0.0f, 0.0f}), nullptr);
    EXPECT_EQ(Make(CActorSkillArea::KIND_ENTER_AND_LEAVE), nullptr);
    // An area here would have caught the foe at its set-up, so zero shows that the refusal comes
    // before anything is applied.
    EXPECT_EQ(StaminaTaken(*foe), 0.0f);
    EXPECT_EQ(fixture.Battle().GetSkillAreaCount(), CActorBattle::MAX_SKILL_AREAS);
}

TEST_F(SkillAreaTest, DetectionEffectsRevealTheTrapsInsideUntilTheAreaGoes)
{
    SkillRecords::Link(skill->m_effectsEnemy, records.Effect("Eff_Detect", 36, 1.0f, 5.0f));
    auto trap = std::make_unique<CActorTrap>(&fixture.Battle());
    trap->Init({1.5f, 0.0f, 0.0f}, 1.0f, 1, 0.0f, false, {});
    // Taken before the move hands the trap to the battle; afterwards the unique_ptr is empty.
    CActorTrap* laid = trap.get();
    fixture.Battle().AddTrap(std::move(trap));
    skill->m_areaTargetFrequencyTicks = 2;
    Make(CActorSkillArea::KIND_WHILE_INSIDE);
    EXPECT_TRUE(laid->IsDetected());
    Update(25);
    EXPECT_EQ(fixture.Battle().GetSkillAreaCount(), 0u);
    EXPECT_FALSE(laid->IsDetected());
}

TEST_F(SkillAreaTest, AnAreaForgetsADeletedCasterAndItsWarbandStillTellsAlliesFromEnemies)
{
    skill->m_effectsAlly.Clear();
    SkillRecords::Link(skill->m_effectsAlly, records.Modifier("Eff_Mark", MOD_MARK));
    skill->m_areaTargetFrequencyTicks = 100;
    // Both units start outside, so the area first meets them after the caster has gone and has to
    // judge their side without it.
    friendUnit->SetPosition({10.0f, 0.0f, 0.0f}, true);
    foe->SetPosition({12.0f, 0.0f, 0.0f}, true);
    CActorSkillArea* area = Make(CActorSkillArea::KIND_ENTER_AND_LEAVE);
    // The caster member points to a deleted unit from here on and must not be used again in this
    // test.
    fixture.Warband(0).RemoveUnit(caster);
    EXPECT_EQ(area->GetCaster(), nullptr);

    friendUnit->SetPosition({0.0f, 0.0f, 0.0f}, true);
    foe->SetPosition({1.0f, 0.0f, 0.0f}, true);
    Update(1);
    EXPECT_GT(friendUnit->GetModifier(MOD_MARK), 0.0f);  // the gone caster's ally: the ally effects
    EXPECT_EQ(StaminaTaken(*friendUnit), 0.0f);
    EXPECT_EQ(foe->GetModifier(MOD_MARK), 0.0f);  // its enemy: the enemy effects
    EXPECT_EQ(StaminaTaken(*foe), 1.0f);
}
}

namespace
{
TEST_F(SkillAreaTest, TheChecksumCoversTheSkillAreasAndTheirTicks)
{
    const std::uint32_t without = fixture.Battle().ComputeSyncChecksum();
    skill->m_areaTargetFrequencyTicks = 100;
    // This kind acts on no one at its set-up, so the difference in the checksum comes from the
    // area and not from changed units. That is also why removing it can bring the first value
    // back.
    Make(CActorSkillArea::KIND_EVERY_TICK);
    const std::uint32_t with = fixture.Battle().ComputeSyncChecksum();
    EXPECT_NE(with, without);
    Update(1);  // only its tick timer moved
    EXPECT_NE(fixture.Battle().ComputeSyncChecksum(), with);
    fixture.Battle().RemoveSkillAreasOf(caster, skill);
    EXPECT_EQ(fixture.Battle().ComputeSyncChecksum(), without);
}
}
