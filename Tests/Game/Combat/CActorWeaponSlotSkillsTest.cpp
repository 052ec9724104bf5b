#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/Effects/CActorEffectManager.h"

#include "Database/DataSheet_Evolution.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_Weapon.h"
#include "Support/BattleFixtures.h"
#include "Support/SkillFixtures.h"
#include "Support/WeaponFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr std::int32_t PASSIVE = 1;
constexpr std::int32_t ON_TARGET = 2;
constexpr std::uint32_t MOD_SWORD = 21;          // what the sword slot's passive lends
constexpr std::uint32_t MOD_CONSTITUTION = 3;    // what the bow slot's passive lends: it feeds the maximum life
constexpr float CONSTITUTION_GAIN = 4.0f;

// A unit with a sword in its first slot and a bow in its second; each slot's evolutions give it one passive skill
// with a launcher effect and one active skill.
class WeaponSlotSkillsTest : public testing::Test
{
protected:
    WeaponSlotSkillsTest()
    {
        FillTestSword(m_sword, 1, 1.0f);
        FillTestBow(m_bow, 1, 1.0f, 10.0f);
        m_swordPassive.m_usage = PASSIVE;
        SkillRecords::Link(m_swordPassive.m_effectsLauncher, m_records.Modifier("Eff_Edge", MOD_SWORD));
        m_bowPassive.m_usage = PASSIVE;
        SkillRecords::Link(m_bowPassive.m_effectsLauncher,
                           m_records.Modifier("Eff_Steady", MOD_CONSTITUTION, CONSTITUTION_GAIN));
        m_swordActive.m_usage = ON_TARGET;
        m_bowActive.m_usage = ON_TARGET;
        m_fixture.Design().m_regenHp = 0.0f;  // life changes only with its maximum
        m_fixture.Build();
    }
    static void Give(DataSheet_Unit::EvolutionList& evolutions, DataSheet_Skill& skill)
    {
        DataSheet_EquipmentEvo* evolution = evolutions.AppendNew();
        evolution->m_state = DataSheet_EquipmentEvo::STATE_LEFT;
        evolution->m_leftSkill = &skill;
    }
    CActorUnit* AddUnit(bool bowArmed = true)
    {
        std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord("Unit_TwoSlots");
        record->m_firstSlotType = CActorWeaponSlot::HAND_TO_HAND;
        record->m_firstSlotPrimary = &m_sword;
        record->m_secondSlotType = CActorWeaponSlot::DISTANCE;
        record->m_secondSlotPrimary = bowArmed ? &m_bow : nullptr;
        Give(record->m_slot1Evolution, m_swordPassive);
        Give(record->m_slot1Evolution, m_swordActive);
        Give(record->m_slot2Evolution, m_bowPassive);
        Give(record->m_slot2Evolution, m_bowActive);
        return m_fixture.AddUnit(0, std::move(record), {0.0f, 0.0f, 0.0f});
    }
    static float Modifier(CActorUnit& unit, std::uint32_t index)
    {
        unit.GetEffectManager()->FlushPendingChanges();
        return unit.GetModifier(index);
    }
    static bool HasSkill(const CActorUnit& unit, const DataSheet_Skill& skill)
    {
        for (std::uint32_t i = 0; i < unit.GetSkillCount(); ++i)
            if (unit.GetSkill(i)->GetSkill() == &skill)
                return true;
        return false;
    }

    DataSheet_Weapon m_sword;
    DataSheet_Weapon m_bow;
    DataSheet_Skill m_swordPassive;
    DataSheet_Skill m_swordActive;
    DataSheet_Skill m_bowPassive;
    DataSheet_Skill m_bowActive;
    SkillRecords m_records;  // the effect records outlive the effects made of them
    UnitBattleFixture m_fixture;
};

TEST_F(WeaponSlotSkillsTest, TheSlotSkillsFollowTheCurrentSlotBothWaysAndBack)
{
    CActorUnit* unit = AddUnit();
    ASSERT_NE(unit, nullptr);
    ASSERT_TRUE(unit->IsFirstSlotCurrent());
    const float baseMaxLife = unit->GetMaxLife();
    const float lifeGain = CONSTITUTION_GAIN * m_fixture.Design().m_hpConst;
    unit->SetLife(baseMaxLife - 30.0f);  // the life moves with its maximum, wounds stay

    struct Row
    {
        const char* after;
        bool swap;
        bool firstCurrent;
        bool bowActiveHeld;
    };
    const Row rows[] = {
        {"built", false, true, false},
        {"swap to the bow", true, false, true},
        {"swap back to the sword", true, true, true},  // a withdrawn active skill stays in the list
        {"swap to the bow again", true, false, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.after);
        if (row.swap)
        {
            ASSERT_TRUE(unit->SwapWeaponSlot());
        }
        // A withdrawn effect ends when the unit's effects step; the maxima follow at the end of that step.
        m_fixture.StepWarbands(1);
        ASSERT_EQ(unit->IsFirstSlotCurrent(), row.firstCurrent);
        EXPECT_EQ(Modifier(*unit, MOD_SWORD) > 0.0f, row.firstCurrent);
        EXPECT_EQ(Modifier(*unit, MOD_CONSTITUTION), row.firstCurrent ? 0.0f : CONSTITUTION_GAIN);
        const float maxLife = baseMaxLife + (row.firstCurrent ? 0.0f : lifeGain);
        EXPECT_FLOAT_EQ(unit->GetMaxLife(), maxLife);
        EXPECT_FLOAT_EQ(unit->GetLife(), maxLife - 30.0f);
        EXPECT_EQ(HasSkill(*unit, m_bowActive), row.bowActiveHeld);
    }
    // Given twice, each skill has one actor: the unit's own is taken again.
    unit->SwapWeaponSlot();
    unit->SwapWeaponSlot();
    EXPECT_EQ(unit->GetSkillCount(), 2u);  // both actives, each once
    EXPECT_TRUE(HasSkill(*unit, m_swordActive));
    EXPECT_EQ(unit->GetPassiveSkillCount(), 2u);
}

TEST_F(WeaponSlotSkillsTest, ALockedSlotChangesNoSkill)
{
    CActorUnit* unit = AddUnit(false);
    ASSERT_NE(unit, nullptr);
    const float maxLife = unit->GetMaxLife();
    EXPECT_FALSE(unit->SwapWeaponSlot());
    EXPECT_GT(Modifier(*unit, MOD_SWORD), 0.0f);
    EXPECT_EQ(Modifier(*unit, MOD_CONSTITUTION), 0.0f);
    EXPECT_FLOAT_EQ(unit->GetMaxLife(), maxLife);
    EXPECT_EQ(unit->GetSkillCount(), 0u);
}
}
