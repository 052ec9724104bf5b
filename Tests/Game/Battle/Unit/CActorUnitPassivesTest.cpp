/*
 * Checks that passive skills and auras start and stop with what grants them: armour, weapon, the
 * unit's own state or a withdrawal. Each test gives a unit one or both of the skills built in
 * SetUp, then reads two things: the modifier an effect leaves on a unit, and the number of skill
 * areas the unit has cast. A passive shows only in the modifiers, while an aura also needs its
 * area to exist.
 */
#include "../../Combat/SkillStateFixture.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorSkillArea.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Database/DataSheet_Armor.h"

using namespace SkillTest;

namespace
{
// Two separate indices, so a reading tells which skill acted. The last test borrows the first one
// for an effect the aura puts on its bearer.
constexpr std::uint32_t MOD_OWN = 21;
constexpr std::uint32_t MOD_AURA = 22;

// A passive of the caster's own (a launcher effect) and an aura (a kind-1 area of radius 4 at the launcher whose
// allies get a modifier while inside).
class PassiveTest : public SkillStateTest
{
protected:
    void SetUp() override
    {
        SkillStateTest::SetUp();
        m_passive = &NewSkill("Skill_Tough");
        m_passive->m_usage = 1;
        SkillRecords::Link(m_passive->m_effectsLauncher, m_records.Modifier("Eff_Tough", MOD_OWN));
        m_aura = &NewSkill("Skill_Banner");
        m_aura->m_usage = 1;
        m_aura->m_behaviourTarget = 5;
        m_aura->m_areaLocation = 2;
        m_aura->m_areaLauncherType = CActorSkillArea::KIND_WHILE_INSIDE;
        m_aura->m_areaLauncherRadius = 4.0f;
        m_aura->m_areaLauncherDuration = 10.0f;
        m_aura->m_areaLauncherFrequencyTicks = 1;
        SkillRecords::Link(m_aura->m_effectsAlly, m_records.Modifier("Eff_Banner", MOD_AURA));
    }
    static float Modifier(CActorUnit& unit, std::uint32_t index)
    {
        // Effect changes wait in the manager until flushed. Without this, a modifier just granted
        // or withdrawn would still read as before.
        unit.GetEffectManager()->FlushPendingChanges();
        return unit.GetModifier(index);
    }
    // Counts by caster, so areas cast by other units do not disturb the result.
    std::uint32_t AreasOf(const CActorUnit& unit)
    {
        std::uint32_t count = 0;
        const CActorBattle& battle = m_fixture.Battle();
        for (std::uint32_t i = 0; i < battle.GetSkillAreaCount(); ++i)
            if (battle.GetSkillArea(i)->GetCaster() == &unit)
                ++count;
        return count;
    }

    DataSheet_Skill* m_passive = nullptr;
    DataSheet_Skill* m_aura = nullptr;
};

TEST_F(PassiveTest, AnArmoursPassiveTakesEffectAtInitAndEndsWithRelease)
{
    DataSheet_Armor armor;
    // Nothing is applied by hand: adding a unit whose record wears this armour is enough.
    armor.m_skills.InsertAt(0, m_passive);
    std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord("Unit_Armoured");
    record->m_armor = &armor;
    CActorUnit* unit = m_fixture.AddUnit(0, std::move(record), Ground(-42.0f, -6.0f));
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(unit->ArePassivesApplied());
    EXPECT_GT(Modifier(*unit, MOD_OWN), 0.0f);
    unit->Release();
    EXPECT_FALSE(unit->ArePassivesApplied());
    EXPECT_EQ(Modifier(*unit, MOD_OWN), 0.0f);
}

TEST_F(PassiveTest, AWeaponsAuraFollowsItsUnitAndTouchesTheAlliesInside)
{
    m_caster->AddWeaponPassive(m_aura);
    ASSERT_EQ(AreasOf(*m_caster), 1u);
    Step(2);
    EXPECT_GT(Modifier(*m_ally, MOD_AURA), 0.0f);  // 2 away, inside
    // Only the ally list of the aura holds an effect, so the enemy's modifier stays at 0.
    EXPECT_EQ(Modifier(*m_enemy, MOD_AURA), 0.0f);
    m_caster->RemoveAuras();
    EXPECT_EQ(AreasOf(*m_caster), 0u);
    EXPECT_EQ(Modifier(*m_ally, MOD_AURA), 0.0f);  // the kind-1 area took its effects back
}

TEST_F(PassiveTest, TheConditionsSwitchAurasAndPassivesOnlyWhenTheirFlagChanges)
{
    m_caster->AddWeaponPassive(m_passive);
    m_caster->AddWeaponPassive(m_aura);
    EXPECT_TRUE(m_caster->AreAurasOn());
    m_caster->ApplyAuras();  // already on: no second area
    EXPECT_EQ(AreasOf(*m_caster), 1u);
    // The test switches nothing off itself; the next step notices the rout and ends both skills.
    m_caster->GetBattleComponent()->SetRout();
    Step();
    EXPECT_FALSE(m_caster->AreAurasOn());
    EXPECT_FALSE(m_caster->ArePassivesApplied());
    EXPECT_EQ(AreasOf(*m_caster), 0u);
    EXPECT_EQ(Modifier(*m_caster, MOD_OWN), 0.0f);
}

TEST_F(PassiveTest, AWithdrawnAreaSkillTakesItsAreasAndLauncherEffects)
{
    // Linked before the skill is added, because the launcher effect is expected as soon as the
    // aura starts. Withdrawing the skill must then end both the area and this effect.
    SkillRecords::Link(m_aura->m_effectsLauncher, m_records.Modifier("Eff_Bearer", MOD_OWN));
    m_caster->AddWeaponPassive(m_aura);
    ASSERT_GT(Modifier(*m_caster, MOD_OWN), 0.0f);
    m_caster->WithdrawSkill(m_aura);
    EXPECT_EQ(AreasOf(*m_caster), 0u);
    EXPECT_EQ(Modifier(*m_caster, MOD_OWN), 0.0f);
}
}
