/*
 * Launches skills in a small two-warband battle and checks which units their effect lists reach,
 * how the dice tests are drawn and what cooldowns and costs come out. The test skill has one
 * effect in each of its four lists, and those effects raise different modifiers, so a unit's
 * modifiers tell which lists arrived. Some tests go through LaunchSkill, others call a later stage
 * such as ApplySkillHit or ApplySkillEffectsByRelation directly. The dice tests peek at the shared
 * generator's next output and set a design constant relative to it, so no draw may slip in between
 * the peek and the call under test.
 */
#include "Combat/SkillLaunch.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorSkillArea.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorProjectile.h"
#include "Combat/CActorProjectileManager.h"
#include "Combat/CActorTrap.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Combat/SkillCosts.h"

#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/DataSheet_Projectile.h"
#include "Events/CombatRollEvents.h"
#include "Events/SkillEffectEvents.h"
#include "Support/BattleFixtures.h"
#include "Support/SkillFixtures.h"
#include "Support/WeaponFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Fifty milliseconds, the step given to the projectile manager and to the battle's skill areas.
const Common::Dt STEP(50);
// Modifier types the fixture effects raise, one per list, so a unit's modifiers show which lists reached it.
constexpr std::int32_t MOD_TARGET = 10;
// The four types must stay different from one another, and a test that sets modifiers of its own
// has to pick other numbers (20, 47 and 66 below), or Lists would report a list that never
// arrived.
constexpr std::int32_t MOD_LAUNCHER = 11;
constexpr std::int32_t MOD_ALLY = 12;
constexpr std::int32_t MOD_ENEMY = 13;

// A test unit record whose name text (what event lines print) is its name.
std::unique_ptr<DataSheet_Unit> NamedRecord(const char* name)
{
    std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord(name);
    record->m_name.text = name;
    return record;
}

// Puts two units of warband 0 and two of warband 1 on the x axis at 0, 2, 4 and 40. The area tests
// choose their radii to fit these distances, so moving a unit changes who is touched there.
class SkillLaunchTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Seeding first gives each test the same sequence of rolls, whatever ran before it in the
        // process.
        SfmtSeed(5489u);
        fixture.Build();
        launcher = fixture.AddUnit(0, NamedRecord("Unit_Launcher"), {0.0f, 0.0f, 0.0f});
        ally = fixture.AddUnit(0, NamedRecord("Unit_Ally"), {2.0f, 0.0f, 0.0f});
        enemy = fixture.AddUnit(1, NamedRecord("Unit_Enemy"), {4.0f, 0.0f, 0.0f});
        // Far outside the circles the area test lays around x = 0 and x = 3, so an effect on this
        // unit would show that the radius is being ignored.
        farEnemy = fixture.AddUnit(1, NamedRecord("Unit_FarEnemy"), {40.0f, 0.0f, 0.0f});
        skill = records.Skill("Skill_Test");
        // One effect in each list. Tests that need a list empty or filled differently call Clear
        // on it first, because Link adds to what is already there.
        SkillRecords::Link(skill->m_effectsTarget, records.Modifier("Eff_Target", MOD_TARGET));
        SkillRecords::Link(skill->m_effectsLauncher, records.Modifier("Eff_Launcher", MOD_LAUNCHER));
        SkillRecords::Link(skill->m_effectsAlly, records.Modifier("Eff_Ally", MOD_ALLY));
        SkillRecords::Link(skill->m_effectsEnemy, records.Modifier("Eff_Enemy", MOD_ENEMY));
    }
    // Which lists reached the unit: "T", "L", "A", "E" in that order.
    static std::string Lists(const CActorUnit& unit)
    {
        // Looks only for a value above zero, so the text tells that a list arrived but not how
        // often. Tests that care about repeats count event lines, draws or stamina instead.
        std::string lists;
        lists += unit.GetModifier(MOD_TARGET) > 0.0f ? "T" : "";
        lists += unit.GetModifier(MOD_LAUNCHER) > 0.0f ? "L" : "";
        lists += unit.GetModifier(MOD_ALLY) > 0.0f ? "A" : "";
        lists += unit.GetModifier(MOD_ENEMY) > 0.0f ? "E" : "";
        return lists;
    }
    // The upcoming d100 of the shared generator, read without drawing.
    static float NextRoll() { return static_cast<float>(SfmtPeekNext32() % 100u + 1u); }

    // Declared before the battle fixture on purpose: members are destroyed in reverse order, so
    // the battle goes before the skill and effect records that were used in it.
    SkillRecords records;
    UnitBattleFixture fixture;
    // Plain pointers to units of the battle. Once a test passes one to RemoveUnit, it must not use
    // that pointer again.
    CActorUnit* launcher = nullptr;
    CActorUnit* ally = nullptr;
    CActorUnit* enemy = nullptr;
    CActorUnit* farEnemy = nullptr;
    DataSheet_Skill* skill = nullptr;
};

// One launcher, one touched unit and the letters Lists should give for that unit.
struct RelationCase
{
    std::string name;
    int launcherIndex;  // -1: no launcher; else 0 launcher, 1 ally, 2 enemy
    int unitIndex;
    // The side carried by the cast, which decides when there is no launcher. With a launcher the
    // relation comes from the launcher's own warband: the first row leaves the side at NO_SIDE and
    // still expects the ally list.
    std::int32_t side;
    bool launcherIncluded;
    std::string lists;
};
// Without a launcher the unit's warband is compared with the cast's side: the enemy unit of
// warband 1 under side 1 gets the ally list, while the launcher unit of warband 0 under the same
// side gets the enemy list. NO_SIDE matches neither warband, so both rows using it expect "E".
const RelationCase RELATION_CASES[] = {
    {"AllyOfTheLauncher", 0, 1, SkillCast::NO_SIDE, false, "A"},
    {"EnemyOfTheLauncher", 0, 2, SkillCast::NO_SIDE, false, "E"},
    {"EnemyLauncherSeesTheOtherWarbandAsEnemy", 2, 0, 1, false, "E"},
    {"TheLauncherItselfIsSkipped", 0, 0, SkillCast::NO_SIDE, false, ""},
    {"TheLauncherItselfWithLauncherIncludedInAlly", 0, 0, SkillCast::NO_SIDE, true, "A"},
    {"NoLauncherTheSideDecidesAlly", -1, 2, 1, false, "A"},
    {"NoLauncherAnotherSideIsEnemy", -1, 0, 1, false, "E"},
    {"NoLauncherSide3MakesEveryoneAnEnemyWarband0", -1, 0, SkillCast::NO_SIDE, false, "E"},
    {"NoLauncherSide3MakesEveryoneAnEnemyWarband1", -1, 2, SkillCast::NO_SIDE, false, "E"},
};
// Inherits the whole set-up, so each row runs in a fresh battle and no modifier carries over from
// one row to the next.
class SkillRelationTest : public SkillLaunchTest, public testing::WithParamInterface<RelationCase>
{
};
TEST_P(SkillRelationTest, TheAllyOrEnemyListFollowsTheLauncherOrWithoutOneTheCastSide)
{
    const RelationCase& c = GetParam();
    CActorUnit* units[] = {launcher, ally, enemy};
    skill->m_launcherIncludedInAlly = c.launcherIncluded;
    // The negative index has to be caught before the array is read, since -1 stands for no
    // launcher and is not a position.
    CActorUnit* from = c.launcherIndex < 0 ? nullptr : units[c.launcherIndex];
    ApplySkillEffectsByRelation(MakeSkillCast(*skill, c.side), from, *units[c.unitIndex], false);
    // This call works below LaunchSkill and leaves its effects pending in the unit's effect
    // manager. Without the flush, Lists would read the modifiers before they change.
    units[c.unitIndex]->GetEffectManager()->FlushPendingChanges();
    EXPECT_EQ(Lists(*units[c.unitIndex]), c.lists);
}
// The row's name becomes part of the test's name, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(SkillLaunch, SkillRelationTest, testing::ValuesIn(RELATION_CASES),
                         [](const auto& info) { return info.param.name; });

TEST_F(SkillLaunchTest, ATargetSkillGivesTheLauncherListToTheLauncherAndTheTargetAndRelationListsToTheTarget)
{
    EventTextJournal journal;
    journal.Listen<CEventUseSkill>();
    // The enemy is the skill's target and is also touched by relation, so it collects two lists,
    // while the ally standing between the two gets none because the skill has no area here.
    ASSERT_TRUE(LaunchSkill(MakeSkillCast(*skill), enemy, enemy->GetPosition(), false, true, launcher));
    EXPECT_EQ(Lists(*launcher), "L");
    EXPECT_EQ(Lists(*enemy), "TE");
    EXPECT_EQ(Lists(*ally), "");
    ASSERT_EQ(journal.lines.size(), 1u);
    EXPECT_EQ(journal.lines[0], "Use Skill: (Unit Unit_Launcher launches skill Skill_Test : 0.000 life used, 0.000 "
                                "mana used, 0.000 stamina used, 0.000 faith used)");
}

TEST_F(SkillLaunchTest, TheLaunchHalfAloneLeavesTheTargetUntouched)
{
    // The fifth argument is false here and true in the other launches: it decides whether the hit
    // follows the launch. Without it the launcher list is applied and the target stays untouched.
    LaunchSkill(MakeSkillCast(*skill), enemy, enemy->GetPosition(), false, false, launcher);
    EXPECT_EQ(Lists(*launcher), "L");
    EXPECT_EQ(Lists(*enemy), "");
}

struct ExcludeCase
{
    std::string name;
    // When set, the launcher is its own target, so launcherLists and targetLists describe the same
    // unit and must be equal.
    bool onItself;
    bool exclude;
    bool targetEffects;
    std::string launcherLists;
    std::string targetLists;
};
// The exclusion depends on the target list having something in it. In the third row the flag is
// set but the target list is empty, so the enemy list still arrives; in the last row the launcher,
// being the target, keeps the target list and loses the launcher list.
const ExcludeCase EXCLUDE_CASES[] = {
    {"ExcludeOthersTouchesOnlyTheTarget", false, true, true, "L", "T"},
    {"WithoutExcludeTheTargetAlsoGetsItsRelationList", false, false, true, "L", "TE"},
    {"ExcludeWithoutTargetEffectsExcludesNothing", false, true, false, "L", "E"},
    {"OnTheLauncherItselfExcludeAlsoSkipsTheLauncherList", true, true, true, "T", "T"},
};
class SkillExcludeTest : public SkillLaunchTest, public testing::WithParamInterface<ExcludeCase>
{
};
TEST_P(SkillExcludeTest, TargetEffectExcludeOthersKeepsTheTargetListAlone)
{
    const ExcludeCase& c = GetParam();
    skill->m_targetEffectExcludeOthers = c.exclude;
    // Emptying the list is how a row without target effects is made, as SetUp has already put one
    // effect in it.
    if (!c.targetEffects)
        skill->m_effectsTarget.Clear();
    CActorUnit* target = c.onItself ? launcher : enemy;
    LaunchSkill(MakeSkillCast(*skill), target, target->GetPosition(), false, true, launcher);
    EXPECT_EQ(Lists(*launcher), c.launcherLists);
    EXPECT_EQ(Lists(*target), c.targetLists);
}
INSTANTIATE_TEST_SUITE_P(SkillLaunch, SkillExcludeTest, testing::ValuesIn(EXCLUDE_CASES),
                         [](const auto& info) { return info.param.name; });

TEST_F(SkillLaunchTest, AnAreaSkillTouchesEveryUnitInItsCirclesOnceAndAnAreaOfType2TouchesNone)
{
    // No target unit is passed in this test, just a ground point, so the target list reaches
    // nobody and the ally shows "A" alone.
    skill->m_behaviourTarget = SKILL_AREA_BEHAVIOUR_FIRST;
    skill->m_areaLocation = 3;  // both circles; the launcher's overlaps the target's
    skill->m_areaTargetType = 1;
    skill->m_areaTargetRadius = 1.0f;  // around the ground point (3, 0, 0): ally (2) and enemy (4)
    skill->m_areaLauncherType = 1;
    skill->m_areaLauncherRadius = 2.0f;  // around the launcher: itself and the ally
    skill->m_effectsEnemy.Clear();
    SkillRecords::Link(skill->m_effectsEnemy, records.Effect("Eff_Hurt", 2, 10.0f, 0.0f));
    // Both relation lists get a resist test, so a touched unit leaves one line whichever list it
    // falls under, and counting lines counts touches.
    skill->m_canResistEnemy = true;
    skill->m_canResistAlly = true;
    EventTextJournal journal;
    journal.Listen<CEventResistTest>();
    LaunchSkill(MakeSkillCast(*skill), nullptr, {3.0f, 0.0f, 0.0f}, false, true, launcher);
    // Touched in collection order: the target circle's units (ally, enemy), then the launcher circle's new one
    // (the launcher, skipped as it may not be touched); each touched unit draws one resist test.
    const std::vector<std::string> tests = journal.Starting("ResistTest");
    // The ally lies in both circles, 1 from the ground point and 2 from the launcher, yet is
    // tested once. It and the enemy stand exactly a radius away from a centre, so a distance equal
    // to the radius counts as inside.
    ASSERT_EQ(tests.size(), 2u);
    EXPECT_NE(tests[0].find("(on Unit_Ally 0)"), std::string::npos);
    EXPECT_NE(tests[1].find("(on Unit_Enemy 1)"), std::string::npos);
    EXPECT_EQ(Lists(*ally), "A");
    EXPECT_EQ(Lists(*farEnemy), "");

    // Dropping the first launch's lines lets the empty result below speak for the second launch
    // alone.
    journal.lines.clear();
    skill->m_areaTargetType = 2;
    skill->m_areaLauncherType = 2;
    LaunchSkill(MakeSkillCast(*skill), nullptr, {3.0f, 0.0f, 0.0f}, false, true, launcher);
    EXPECT_TRUE(journal.Starting("ResistTest").empty());
}

TEST_F(SkillLaunchTest, ResistTestsAreDrawnLauncherListFirstThenTargetThenTouchedUnitsEvenForEmptyLists)
{
    skill->m_canResistLauncher = true;
    skill->m_canResistTarget = true;
    skill->m_canResistEnemy = true;
    skill->m_effectsLauncher.Clear();  // an empty list with its flag set still draws
    EventTextJournal journal;
    journal.Listen<CEventResistTest>();
    // Counting draws as well as lines catches a roll made without an event, which would shift the
    // later results of the shared generator.
    const std::uint64_t before = SfmtGetDrawCount();
    LaunchSkill(MakeSkillCast(*skill), enemy, enemy->GetPosition(), false, true, launcher);
    EXPECT_EQ(SfmtGetDrawCount() - before, 3u);
    ASSERT_EQ(journal.lines.size(), 3u);
    // The enemy appears twice after the launcher: once for the target list and once more as a
    // touched unit for the enemy list. That makes three draws for two units.
    EXPECT_NE(journal.lines[0].find("(on Unit_Launcher 0)"), std::string::npos);
    EXPECT_NE(journal.lines[1].find("(on Unit_Enemy 1)"), std::string::npos);
    EXPECT_NE(journal.lines[2].find("(on Unit_Enemy 1)"), std::string::npos);
}

TEST_F(SkillLaunchTest, ABonusSkillLaunchesWhereItsLinksEffectWasMadeAndNotWhereItWasRefused)
{
    DataSheet_Skill* bonus = records.Skill("Skill_Bonus");
    SkillRecords::Link(bonus->m_effectsTarget, records.Modifier("Eff_BonusMark", 20));
    // Removes the link made in SetUp, so the target list holds a single link and that one carries
    // the bonus skill.
    skill->m_effectsTarget.Clear();
    SkillRecords::Link(skill->m_effectsTarget, records.Modifier("Eff_Target", MOD_TARGET), bonus);
    EventTextJournal journal;
    journal.Listen<CEventUseSkill>();
    LaunchSkill(MakeSkillCast(*skill), enemy, enemy->GetPosition(), false, true, launcher);
    EXPECT_GT(enemy->GetModifier(20), 0.0f);
    // One line for the skill itself and one for the bonus skill it set off.
    EXPECT_EQ(journal.lines.size(), 2u);

    journal.lines.clear();
    ally->RequestAgony();
    // The request takes effect when the warbands step. The assertion below guards the case,
    // because a unit not yet in agony would accept the effect and launch the bonus skill.
    fixture.StepWarbands(1);  // in agony: effects are refused
    ASSERT_TRUE(ally->IsInAgony());
    LaunchSkill(MakeSkillCast(*skill), ally, ally->GetPosition(), false, true, launcher);
    EXPECT_EQ(journal.lines.size(), 1u);  // only the skill's own launch
}

TEST_F(SkillLaunchTest, AProjectileSkillHitsOnArrivalAndWithoutALauncherAtOnce)
{
    skill->m_isProjectile = true;
    fixture.Design().m_defaultProjectile.m_speed = 20.0f;
    fixture.Design().m_defaultProjectile.m_constraintType = 1;
    CActorProjectileManager& projectiles = *fixture.Battle().GetProjectileManager();
    LaunchSkill(MakeSkillCast(*skill), enemy, enemy->GetPosition(), false, true, launcher);
    ASSERT_EQ(projectiles.NumActive(), 1u);
    // Launching sends the projectile off and nothing more for the target; its lists wait for the
    // arrival.
    EXPECT_EQ(Lists(*enemy), "");
    // The limit of ten steps makes a projectile that never arrives fail the next check and not
    // hang the test.
    for (int i = 0; i < 10 && projectiles.NumActive() > 0; ++i)
        projectiles.Step(STEP);
    EXPECT_EQ(projectiles.NumActive(), 0u);
    EXPECT_EQ(Lists(*enemy), "TE");

    // With no launcher the hit comes at once and no projectile is left flying. The cast's side 0
    // then makes the ally, of warband 0, receive the ally list next to the target list.
    LaunchSkill(MakeSkillCast(*skill, 0), ally, ally->GetPosition(), false, true, nullptr);
    EXPECT_EQ(projectiles.NumActive(), 0u);
    EXPECT_EQ(Lists(*ally), "TA");
}

TEST_F(SkillLaunchTest, AProjectileSkillWhoseLauncherAndTargetAreDeletedInFlightStillLandsAtTheLastPoint)
{
    skill->m_isProjectile = true;
    skill->m_behaviourTarget = SKILL_AREA_BEHAVIOUR_FIRST;
    skill->m_areaLocation = 1;
    skill->m_areaTargetType = 1;
    // Wide enough to reach the ally at x = 2 from the enemy's last place at x = 4.
    skill->m_areaTargetRadius = 3.0f;
    fixture.Design().m_defaultProjectile.m_speed = 10.0f;
    fixture.Design().m_defaultProjectile.m_constraintType = 1;
    CActorProjectileManager& projectiles = *fixture.Battle().GetProjectileManager();
    LaunchSkill(MakeSkillCast(*skill), enemy, enemy->GetPosition(), false, true, launcher);
    // Both units go after the launch and before the first projectile step, so the landing can rely
    // on neither of them and has to use the stored point.
    fixture.Warband(1).RemoveUnit(enemy);
    fixture.Warband(0).RemoveUnit(launcher);
    for (int i = 0; i < 10 && projectiles.NumActive() > 0; ++i)
        projectiles.Step(STEP);
    // Without a launcher every unit is an enemy: the ally standing 2 from the enemy's last place is touched.
    EXPECT_EQ(Lists(*ally), "E");
}

TEST_F(SkillLaunchTest, ALastingAreaSkillLeavesAnAreaAtTheTargetFollowingItWhenLinkedAndOneAtTheLauncher)
{
    skill->m_behaviourTarget = SKILL_AREA_BEHAVIOUR_LASTING;
    skill->m_areaLocation = 3;
    skill->m_areaTargetType = 2;  // touches no one at the hit
    skill->m_areaLauncherType = 2;
    skill->m_areaLinkToTarget = true;
    skill->m_areaTargetRadius = 1.0f;
    skill->m_areaLauncherRadius = 1.0f;
    skill->m_areaTargetDuration = 5.0f;
    skill->m_areaLauncherDuration = 5.0f;
    skill->m_areaTargetFrequencyTicks = 2;
    skill->m_areaLauncherFrequencyTicks = 2;
    // Calls the hit stage directly, so no launcher list is applied. The last argument marks the
    // hit as a critic, which the area then reports through IsCritic.
    ApplySkillHit(MakeSkillCast(*skill), launcher, enemy, enemy->GetPosition(), true);
    CActorBattle& battle = fixture.Battle();
    ASSERT_EQ(battle.GetSkillAreaCount(), 2u);
    // The target's area is made before the launcher's, which fixes their indices.
    const CActorSkillArea& atTarget = *battle.GetSkillArea(0);
    const CActorSkillArea& atLauncher = *battle.GetSkillArea(1);
    EXPECT_FALSE(atTarget.IsLauncherArea());
    EXPECT_TRUE(atLauncher.IsLauncherArea());
    EXPECT_EQ(atTarget.GetAttached(), enemy);
    EXPECT_EQ(atLauncher.GetAttached(), nullptr);  // not linked: it stays where the launcher stood
    EXPECT_EQ(atTarget.GetCaster(), launcher);
    EXPECT_TRUE(atTarget.IsCritic());
    // Type 2 touches no one at the hit; the enemy list comes from the area's set-up, which hears the target enter.
    EXPECT_EQ(Lists(*enemy), "TE");
    EXPECT_EQ(Lists(*launcher), "");  // its own area does not touch its caster
    // Moving both units shows the difference between the areas: after the update the linked one
    // has followed the enemy to x = 8, while the other remains at x = 0 although the launcher went
    // to -8.
    enemy->SetPosition({8.0f, 0.0f, 0.0f}, true);
    launcher->SetPosition({-8.0f, 0.0f, 0.0f}, true);
    battle.UpdateSkillAreas(STEP);
    EXPECT_EQ(atTarget.GetPosition().x, 8.0f);
    EXPECT_EQ(atLauncher.GetPosition().x, 0.0f);

    // Location 1 asks for the target's area alone, so the count rises by one, from two to three.
    // The link flag is still set but has no unit to attach to.
    skill->m_areaLocation = 1;
    ApplySkillHit(MakeSkillCast(*skill), launcher, nullptr, {20.0f, 0.0f, 0.0f}, false);
    ASSERT_EQ(battle.GetSkillAreaCount(), 3u);
    EXPECT_EQ(battle.GetSkillArea(2)->GetPosition().x, 20.0f);  // without a target: at the point
    EXPECT_EQ(battle.GetSkillArea(2)->GetAttached(), nullptr);
}

TEST_F(SkillLaunchTest, ATrapSkillNeedsALauncherAndLaysItsTrapForTheLaunchersSide)
{
    skill->m_behaviourTarget = SKILL_BEHAVIOUR_TRAP;
    skill->m_trapRadius = 1.0f;
    skill->m_trapTimer = 5.0f;
    // A trap takes its side from its launcher, so a hit without one lays nothing, even with a
    // valid point.
    ApplySkillHit(MakeSkillCast(*skill), nullptr, nullptr, {10.0f, 0.0f, 0.0f}, false);
    EXPECT_EQ(fixture.Battle().GetTrapCount(), 0u);
    // Launched by a unit of warband 1, so the owner side checked below cannot be mistaken for a
    // zero default.
    ApplySkillHit(MakeSkillCast(*skill), enemy, nullptr, {10.0f, 0.0f, 0.0f}, true);
    ASSERT_EQ(fixture.Battle().GetTrapCount(), 1u);
    const CActorTrap& trap = *fixture.Battle().GetTrap(0);
    EXPECT_EQ(trap.GetOwnerSide(), 1);
    // The record gives the timer in seconds and the trap counts in milliseconds: 5 becomes 5000.
    EXPECT_EQ(trap.GetTimer(), 5000.0f);
    EXPECT_TRUE(trap.IsCritic());
    EXPECT_EQ(trap.GetPosition().x, 10.0f);
}

// Chances: 2 x Wisdom(target) - 2 x Intelligence(launcher) + modifier + MagicResistConst; test units have 10 of
// every characteristic, so the constant alone sets the chance.
struct ResistCase
{
    std::string name;
    // Given relative to the roll because the roll is known only while the test runs. At 0 the
    // chance equals the roll, which still resists; at -1 it is one short and fails.
    float constantMinusRoll;  // the chance as the upcoming roll plus this
    float absoluteConstant;   // used when not 0: the chance before clamping
    std::int32_t category;
    bool withLauncher;
    float expectedChance;  // -1: the roll plus constantMinusRoll
    bool resisted;
};
// The clamp rows hold for any roll from 20 to 80: 95 is above all of them and 5 below. In the
// category 6 row the constant is the roll minus 20, and twice the target's Bravery of 10 brings
// the chance back to the roll.
const ResistCase RESIST_CASES[] = {
    {"ARollEqualToTheChanceResists", 0.0f, 0.0f, 3, true, -1.0f, true},
    {"ARollAboveTheChanceFails", -1.0f, 0.0f, 3, true, -1.0f, false},
    {"ChancesAbove95Are95", 0.0f, 300.0f, 3, true, 95.0f, true},
    {"ChancesBelow5Are5", 0.0f, -300.0f, 3, true, 5.0f, false},
    {"Category6AddsTwiceTheTargetsBravery", -20.0f, 0.0f, 6, true, -1.0f, true},
    // Without a launcher DefaulCaracsVal (15 here) stands for its intelligence: 10 less.
    {"WithoutALauncherTheDefaultCharacteristicStands", 10.0f, 0.0f, 3, false, -1.0f, true},
};
class SkillResistTest : public SkillLaunchTest, public testing::WithParamInterface<ResistCase>
{
};
TEST_P(SkillResistTest, TheResistChanceIsClampedAndComparedWithOneRoll)
{
    const ResistCase& c = GetParam();
    // Throws outputs away until the next roll lies between 20 and 80. Chances built from it then
    // stay inside 5 to 95, so the rows about equality and about the formula are not disturbed by
    // the clamp.
    while (NextRoll() < 20.0f || NextRoll() > 80.0f)  // a roll that no clamp reaches
        SfmtNext32();
    const float roll = NextRoll();
    // Differs from the units' 10, so the row without a launcher shows which value was used: 2 x 10
    // - 2 x 15 = -10, and the constant of roll + 10 makes the chance equal the roll.
    fixture.Design().m_defaulCaracsVal = 15;
    fixture.Design().m_magicResistConst = c.absoluteConstant != 0.0f ? c.absoluteConstant : roll + c.constantMinusRoll;
    skill->m_category = c.category;
    EventTextJournal journal;
    journal.Listen<CEventResistTest>();
    // Taken after the search above, whose draws must not be counted.
    const std::uint64_t before = SfmtGetDrawCount();
    EXPECT_EQ(RollResist(c.withLauncher ? launcher : nullptr, *skill, *enemy), c.resisted);
    EXPECT_EQ(SfmtGetDrawCount() - before, 1u);
    ASSERT_EQ(journal.lines.size(), 1u);
    // Rebuilds the chance the log line should print: the fixed value of a clamp row, or else the
    // roll plus the offset, with 20 added for Bravery or 10 taken off for the default
    // Intelligence.
    const float chance = c.expectedChance >= 0.0f ? c.expectedChance
                         : c.category == 6         ? roll + c.constantMinusRoll + 20.0f
                         : c.withLauncher          ? roll + c.constantMinusRoll
                                                   : roll + c.constantMinusRoll - 10.0f;
    char expected[512];
    std::snprintf(expected, sizeof(expected),
                  "ResistTest: %sResist Test Formula -> 2*Wisdom (10.000) + Skill X (0.000) = %.3f . Roll result "
                  "%.3f --> %s",
                  c.withLauncher ? "Resist Test for Unit_Launcher 0 (on Unit_Enemy 1) -> "
                                 : "Resist Test (on Unit_Enemy 1) -> ",
                  chance, roll, c.resisted ? "RESIST" : "FAILED");
    EXPECT_EQ(journal.lines[0], expected);
}
INSTANTIATE_TEST_SUITE_P(SkillLaunch, SkillResistTest, testing::ValuesIn(RESIST_CASES),
                         [](const auto& info) { return info.param.name; });

TEST_F(SkillLaunchTest, TheCriticTestDrawsOnlyForASkillThatCanCriticAndReadsTheLaunchersTarget)
{
    EventTextJournal journal;
    journal.Listen<CEventCriticTest>();
    const std::uint64_t before = SfmtGetDrawCount();
    skill->m_canCritic = false;
    // A skill that cannot critic fails without touching the generator, yet still sends its event,
    // so the log shows why there was no roll.
    EXPECT_FALSE(RollCritic(*launcher, *skill));
    EXPECT_EQ(SfmtGetDrawCount(), before);
    ASSERT_EQ(journal.lines.size(), 1u);
    EXPECT_EQ(journal.lines[0], "CriticTest: Critic Test for Unit_Launcher 0 (no target) -> Unit cannot critic --> "
                                "FAILED");

    // The lower bound of 30 keeps the constant set below positive: it is the roll minus 22, so at
    // least 8.
    while (NextRoll() < 30.0f || NextRoll() > 80.0f)
        SfmtNext32();
    const float roll = NextRoll();
    skill->m_canCritic = true;
    // RollCritic is given no target; the name in the line comes from the unit's current target,
    // which was empty in the first half of the test.
    launcher->SetTarget(enemy);
    launcher->AddModifier(47, 2.0f);
    fixture.Design().m_magicCriticConst = roll - 22.0f;  // 2 x 10 + 2 + (roll - 22): exactly the roll
    journal.lines.clear();
    // The chance equals the roll, and equality is enough for a critic, as it is for a resist.
    EXPECT_TRUE(RollCritic(*launcher, *skill));
    ASSERT_EQ(journal.lines.size(), 1u);
    char expected[512];
    std::snprintf(expected, sizeof(expected),
                  "CriticTest: Critic Test for Unit_Launcher 0 (on Unit_Enemy 1) -> Critic Test Formula -> "
                  "Intelligence (10.000) + Skill X (2.000) = %.3f . Roll result %.3f --> CRITIC",
                  roll, roll);
    EXPECT_EQ(journal.lines[0], expected);
}

// The percentages are set on the launcher in each row; withUnit decides whether the launcher is
// passed to the calculation at all.
struct CooldownCase
{
    std::string name;
    std::int32_t level;
    bool interrupted;
    float unitPercent;   // modifier 66
    float skillPercent;  // the unit's skill-modifier entry
    bool withUnit;
    float expectedMs;
};
// Levels above the first add the multiplier: 10 + 2 x 2 = 14 s at level 3, and 4 + 0.5 = 4.5 s
// when interrupted at level 2. The two percentages multiply one after the other: 10 x 1.2 x 0.5 =
// 6 s, where adding them first would give 7. A unit percentage of -150 stops at -100 and gives 0,
// not a negative time.
const CooldownCase COOLDOWN_CASES[] = {
    {"Level1", 1, false, 0.0f, 0.0f, true, 10000.0f},
    {"Level3AddsTheMultiplierTwice", 3, false, 0.0f, 0.0f, true, 14000.0f},
    {"InterruptedUsesItsOwnFields", 2, true, 0.0f, 0.0f, true, 4500.0f},
    {"UnitPercentRaises", 1, false, 50.0f, 0.0f, true, 15000.0f},
    {"UnitPercentBelowMinus100CountsAsMinus100", 1, false, -150.0f, 0.0f, true, 0.0f},
    {"SkillPercentMinus50HalvesAfterTheUnitPercent", 1, false, 20.0f, -50.0f, true, 6000.0f},
    {"WithoutAUnitOnlyTheRecord", 1, false, 50.0f, -50.0f, false, 10000.0f},
};
class SkillCooldownTest : public SkillLaunchTest, public testing::WithParamInterface<CooldownCase>
{
};
TEST_P(SkillCooldownTest, TheCooldownTakesTheLevelThenTheUnitThenTheSkillModifier)
{
    const CooldownCase& c = GetParam();
    skill->m_level = c.level;
    skill->m_cooldown = 10.0f;
    skill->m_cooldownMulti = 2.0f;
    skill->m_cooldownInterrupted = 4.0f;
    skill->m_cooldownInterruptedMulti = 0.5f;
    launcher->AddModifier(66, c.unitPercent);
    // The entry is stored under the skill's name text, so the same text must be used here as in
    // the record handed to the calculation.
    if (c.skillPercent != 0.0f)
        launcher->GetEffectManager()->ChangeSkillModifier(SkillModifierChange{5, c.skillPercent, true},
                                                          skill->m_name.text);
    EXPECT_FLOAT_EQ(ComputeSkillCooldownMs(c.withUnit ? launcher : nullptr, *skill, c.interrupted), c.expectedMs);
}
INSTANTIATE_TEST_SUITE_P(SkillLaunch, SkillCooldownTest, testing::ValuesIn(COOLDOWN_CASES),
                         [](const auto& info) { return info.param.name; });

// Level 3 adds each multiplier twice. Mana is 4 + 2 x 1.5 = 7; life is 2 - 2 x 5 = -8 and is held
// at 0; stamina has no base and comes to 2 x 0.25 = 0.5, so fractions are kept.
TEST_F(SkillLaunchTest, MaintainedCostsScaleWithTheLevelAndNeverGoBelowZero)
{
    skill->m_level = 3;
    skill->m_manaCostMaintained = 4;
    skill->m_manaCostMaintainedMulti = 1.5f;
    skill->m_lifeCostMaintained = 2;
    skill->m_lifeCostMaintainedMulti = -5.0f;
    skill->m_faithCostMaintained = 1;
    skill->m_staminaCostMaintainedMulti = 0.25f;
    EXPECT_FLOAT_EQ(ComputeSkillMaintainedManaCost(*skill), 7.0f);
    EXPECT_FLOAT_EQ(ComputeSkillMaintainedLifeCost(*skill), 0.0f);
    EXPECT_FLOAT_EQ(ComputeSkillMaintainedFaithCost(*skill), 1.0f);
    EXPECT_FLOAT_EQ(ComputeSkillMaintainedStaminaCost(*skill), 0.5f);
}
}

namespace
{
struct RangePenaltyCase
{
    std::string name;
    bool physical;
    std::int32_t attackerMode;
    std::int32_t defenderMode;
    bool penalised;
};
// The first row meets all the conditions: a physical blow, a hand-to-hand attacker and a distance
// defender. The other rows each change one of them, and that is enough to lose the penalty.
const RangePenaltyCase RANGE_PENALTY_CASES[] = {
    {"AMeleeBlowOnADistanceUnit", true, CActorWeaponSlot::HAND_TO_HAND, CActorWeaponSlot::DISTANCE, true},
    {"ANonPhysicalBlow", false, CActorWeaponSlot::HAND_TO_HAND, CActorWeaponSlot::DISTANCE, false},
    {"AShotOnADistanceUnit", true, CActorWeaponSlot::DISTANCE, CActorWeaponSlot::DISTANCE, false},
    {"AMeleeBlowOnAMeleeUnit", true, CActorWeaponSlot::HAND_TO_HAND, CActorWeaponSlot::HAND_TO_HAND, false},
};
// Does not use the launch fixture, because its units need weapons chosen by the row and the
// penalty skill is filled in before the battle is built.
class RangePenaltyTest : public testing::TestWithParam<RangePenaltyCase>
{
};
TEST_P(RangePenaltyTest, AMeleeBlowGivesADistanceUnitTheRangePenaltySkillFromItsAttacker)
{
    const RangePenaltyCase& c = GetParam();
    SkillRecords records;
    UnitBattleFixture fixture;
    DataSheet_Skill& penalty = fixture.Design().m_rangePenaltySkill;
    penalty.m_level = 1;
    SkillRecords::Link(penalty.m_effectsTarget, records.Modifier("Eff_RangePenalty", MOD_TARGET));
    fixture.Build();
    DataSheet_Weapon sword;
    FillTestSword(sword, 5, 1.0f);
    DataSheet_Weapon bow;
    FillTestBow(bow, 0, 1.0f, 8.0f);
    // Makes the slot type and the weapon agree with the wanted mode. The record keeps a pointer to
    // the sword or bow declared above, not a copy.
    auto armed = [&](const char* name, std::int32_t mode) {
        std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord(name);
        record->m_firstSlotType = mode;
        record->m_firstSlotPrimary = mode == CActorWeaponSlot::DISTANCE ? &bow : &sword;
        return record;
    };
    CActorUnit* attacker = fixture.AddUnit(0, armed("Unit_Melee", c.attackerMode), {0.0f, 0.0f, 0.0f});
    CActorUnit* defender = fixture.AddUnit(1, armed("Unit_Archer", c.defenderMode), {1.0f, 0.0f, 0.0f});
    ASSERT_NE(attacker->GetCurrentWeaponSlot(), nullptr);
    ASSERT_NE(defender->GetCurrentWeaponSlot(), nullptr);
    // Checks that the units really hold the modes of the row; otherwise a row expecting no penalty
    // could pass for the wrong reason.
    ASSERT_EQ(attacker->GetCurrentWeaponSlot()->GetMode(), c.attackerMode);
    ASSERT_EQ(defender->GetCurrentWeaponSlot()->GetMode(), c.defenderMode);
    defender->TakeDamage(5.0f, attacker, false, c.physical);
    // The penalty's effect waits in the defender's effect manager until it is flushed.
    defender->GetEffectManager()->FlushPendingChanges();
    EXPECT_EQ(defender->GetModifier(MOD_TARGET) > 0.0f, c.penalised);
    // The penalty comes on top of the blow: the defender loses the full 5 life in all rows.
    EXPECT_EQ(defender->GetLife(), defender->GetMaxLife() - 5.0f);
}
INSTANTIATE_TEST_SUITE_P(SkillLaunch, RangePenaltyTest, testing::ValuesIn(RANGE_PENALTY_CASES),
                         [](const auto& info) { return info.param.name; });
}

namespace
{
// Records whose bonus skills come back round (a skill lending itself, or two lending each other) would launch
// without end: each skill goes at most once in a chain of bonus launches.
TEST_F(SkillLaunchTest, ABonusSkillAlreadyInTheChainOfBonusLaunchesIsSkipped)
{
    // Takes one stamina each time it is applied, so the total counts how often the chain ran. A
    // modifier seen through Lists would not show a repeat.
    DataSheet_Effect* drain = records.Effect("Eff_Drain", 13, 1.0f, 0.0f);
    DataSheet_Skill* looping = records.Skill("Skill_Loop");
    // The link lends the very skill that owns it: the first launch drains 1, and the bonus launch
    // is skipped because the skill is already in the chain.
    SkillRecords::Link(looping->m_effectsTarget, drain, looping);
    LaunchSkill(MakeSkillCast(*looping), enemy, enemy->GetPosition(), false, true, launcher);
    EXPECT_EQ(StaminaTaken(*enemy), 1.0f);

    DataSheet_Skill* first = records.Skill("Skill_First");
    DataSheet_Skill* second = records.Skill("Skill_Second");
    SkillRecords::Link(first->m_effectsTarget, drain, second);
    SkillRecords::Link(second->m_effectsTarget, drain, first);
    LaunchSkill(MakeSkillCast(*first), ally, ally->GetPosition(), false, true, launcher);
    // The first skill drains 1 and launches the second, which drains 1 more; the second's link
    // back to the first is skipped, so the total stops at 2.
    EXPECT_EQ(StaminaTaken(*ally), 2.0f);
    // The chain is over: the same records launch again in full.
    LaunchSkill(MakeSkillCast(*second), ally, ally->GetPosition(), false, true, launcher);
    // Stamina taken adds up over launches: 2 from the chain before and 2 from this one, which
    // starts at the other skill.
    EXPECT_EQ(StaminaTaken(*ally), 4.0f);
}
}
