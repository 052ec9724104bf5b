/*
 * Checks how a unit's current-skill list and passive-skill list are built from its record's skill
 * evolutions, its equipment and skills granted directly. Tests fill shared skills and evolutions,
 * give the fixture a record that points at them, and read the lists back as record pointers, so
 * order and duplicates count as much as content. The unit reads these sources when it is added. A
 * later edit to an evolution or to the armour shows in the lists after the unit is told to rebuild
 * or collect again.
 */
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Combat/CActorWeaponSlot.h"

#include "Database/DataSheet_Armor.h"
#include "Database/DataSheet_Evolution.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"
#include "Support/BattleFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// PASSIVE is the usage that qualifies a skill for the passive list. ON_TARGET serves here as a
// usage that does not.
constexpr std::int32_t PASSIVE = 1;
constexpr std::int32_t ON_TARGET = 2;

// Returns records instead of actors, so one vector comparison covers identity, order and count.
// Two actors made for the same record would show as a repeated pointer.
std::vector<const DataSheet_Skill*> SkillsOf(const CActorUnit& unit)
{
    std::vector<const DataSheet_Skill*> skills;
    for (std::uint32_t i = 0; i < unit.GetSkillCount(); ++i)
        skills.push_back(unit.GetSkill(i)->GetSkill());
    return skills;
}

// Reads a list separate from the one in SkillsOf. A passive skill that is an evolution's current
// skill appears in both.
std::vector<const DataSheet_Skill*> PassivesOf(const CActorUnit& unit)
{
    std::vector<const DataSheet_Skill*> skills;
    for (std::uint32_t i = 0; i < unit.GetPassiveSkillCount(); ++i)
        skills.push_back(unit.GetPassiveSkill(i)->GetSkill());
    return skills;
}

// Skills a..f (a, b, c active; p, q, r passive) and a unit record that builds on them.
class SkillListsTest : public testing::Test
{
protected:
    SkillListsTest()
    {
        for (DataSheet_Skill* skill : {&m_a, &m_b, &m_c})
            skill->m_usage = ON_TARGET;
        for (DataSheet_Skill* skill : {&m_p, &m_q, &m_r})
            skill->m_usage = PASSIVE;
        m_fixture.Build();
    }
    // The index counts unlocked skills from 1, and the last unlocked one is current: index 2 over
    // {c, a} gives a, index 0 gives nothing. Calling it twice on one evolution would append to the
    // skills already there.
    static void Fill(DataSheet_SkillEvolution& evolution, std::int32_t unlockLevel, std::int32_t index,
                     std::initializer_list<DataSheet_Skill*> skills)
    {
        evolution.m_unlockLvl = unlockLevel;
        evolution.m_internalUnlockIndex = index;
        for (DataSheet_Skill* skill : skills)
            evolution.m_skills.InsertAt(evolution.m_skills.Count(), skill);
    }
    // Attaches all five evolutions in a fixed order, which becomes the order of the skill list. An
    // evolution that a test leaves unfilled has no skills and so adds nothing.
    std::unique_ptr<DataSheet_Unit> Record(std::int32_t level)
    {
        std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord("Unit_Skilled");
        record->m_level = level;
        // A weapon in slot 1 makes that slot current when the unit is added, and equipment
        // passives depend on the current slot.
        record->m_firstSlotPrimary = &m_sword;
        for (DataSheet_SkillEvolution* evolution : {&m_evoA, &m_evoB, &m_evoC, &m_evoD, &m_evoE})
            record->m_skillEvo.InsertAt(record->m_skillEvo.Count(), evolution);
        return record;
    }
    DataSheet_Skill m_a, m_b, m_c, m_p, m_q, m_r;
    DataSheet_Weapon m_sword;
    DataSheet_SkillEvolution m_evoA, m_evoB, m_evoC, m_evoD, m_evoE;
    // Declared last so that it is destroyed first: its units point at the skills, weapon and
    // evolutions above, which must outlive them.
    UnitBattleFixture m_fixture;
};

TEST_F(SkillListsTest, EverySkillEvolutionTheLevelUnlocksGivesItsCurrentSkillInOrder)
{
    Fill(m_evoA, 1, 2, {&m_c, &m_a});  // the second unlocked skill is current
    Fill(m_evoB, 1, 0, {&m_b});        // nothing unlocked yet
    // An index of 3 over two skills gives no skill at all; it does not fall back to the last one.
    Fill(m_evoC, 1, 3, {&m_b, &m_c});  // unlock index past its skills
    Fill(m_evoD, 3, 1, {&m_c});        // level too low
    // Unlock level 2 equals the unit's level, so the limit is inclusive. Index 1 makes b current
    // and leaves p locked, which is why the passive list stays empty.
    Fill(m_evoE, 2, 1, {&m_b, &m_p});
    CActorUnit* unit = m_fixture.AddUnit(0, Record(2), {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(SkillsOf(*unit), (std::vector<const DataSheet_Skill*>{&m_a, &m_b}));
    EXPECT_TRUE(PassivesOf(*unit).empty());
    // Skill actions are offsets into the current-skill list, so offset 1 is its second entry, b
    // from the fifth evolution. The three evolutions that gave nothing leave no gaps.
    EXPECT_EQ(unit->GetSkillForAction(CActorUnit::FIRST_SKILL_ACTION + 1)->GetSkill(), &m_b);
}

TEST_F(SkillListsTest, RebuildKeepsTheActorOfAStayingSkillAndRetiresOneThatLeaves)
{
    Fill(m_evoA, 1, 1, {&m_a, &m_c});
    Fill(m_evoB, 1, 1, {&m_b});
    CActorUnit* unit = m_fixture.AddUnit(0, Record(1), {0.0f, 0.0f, 0.0f});
    ASSERT_EQ(unit->GetSkillCount(), 2u);
    CActorUnitSkill* staying = unit->GetSkill(1);
    // The cooldown marks this actor: a newly created one for the same skill would be ready, so
    // losing the mark would reveal a replacement.
    staying->StartCooldown(3000.0f);
    CActorUnitSkill* leaving = unit->GetSkill(0);

    m_evoA.m_internalUnlockIndex = 2;  // a gives way to c
    // Changing the evolution does not touch the unit's lists by itself; the rebuild reads the new
    // index.
    unit->RebuildSkills();
    EXPECT_EQ(SkillsOf(*unit), (std::vector<const DataSheet_Skill*>{&m_c, &m_b}));
    EXPECT_EQ(unit->GetSkill(1), staying);
    EXPECT_FALSE(unit->GetSkill(1)->IsReady());
    EXPECT_FLOAT_EQ(unit->GetSkill(1)->GetCooldown(), 3000.0f);
    // The actor of a moves to a retired list, where the pointer taken before the rebuild can still
    // be found.
    ASSERT_EQ(unit->GetRetiredSkillCount(), 1u);
    EXPECT_EQ(unit->GetRetiredSkill(0), leaving);
}

TEST_F(SkillListsTest, ALevelGainedInBattleRebuildsTheSkillList)
{
    Fill(m_evoA, 2, 1, {&m_a});
    // 150 points pass the first threshold of 100 and stay below 1000, so the unit rises exactly
    // one level, from 1 to 2.
    m_fixture.Design().m_xpArray.InsertAt(0, 100);
    m_fixture.Design().m_xpArray.InsertAt(1, 1000);
    CActorUnit* unit = m_fixture.AddUnit(0, Record(1), {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(unit->GetSkillCount(), 0u);
    // The experience goes through the warband, and the test makes no rebuild call of its own: the
    // level gain has to trigger it.
    m_fixture.Warband(0).GiveXp(unit, 150.0f);
    EXPECT_EQ(unit->GetRecord()->m_level, 2);
    EXPECT_EQ(SkillsOf(*unit), (std::vector<const DataSheet_Skill*>{&m_a}));
}

TEST_F(SkillListsTest, PassiveSkillEvolutionsAndEquipmentGivePassiveActors)
{
    Fill(m_evoA, 1, 1, {&m_p});
    m_sword.m_skills.InsertAt(0, &m_q);
    m_sword.m_skills.InsertAt(1, &m_a);  // not passive: no passive actor
    CActorUnit* unit = m_fixture.AddUnit(0, Record(1), {0.0f, 0.0f, 0.0f});
    // The skill evolution's passive is also its current skill.
    EXPECT_EQ(SkillsOf(*unit), (std::vector<const DataSheet_Skill*>{&m_p}));
    // Evolution passives come before equipment passives. The weapon's active skill a reaches
    // neither list.
    EXPECT_EQ(PassivesOf(*unit), (std::vector<const DataSheet_Skill*>{&m_p, &m_q}));

    unit->RemoveEquipmentSkills();
    EXPECT_EQ(PassivesOf(*unit), (std::vector<const DataSheet_Skill*>{&m_p}));
    // Coming back to the field gathers the equipment's passives once more, without doubling them.
    unit->Reset(false);
    unit->Reset(false);
    EXPECT_EQ(PassivesOf(*unit), (std::vector<const DataSheet_Skill*>{&m_p, &m_q}));
}

TEST_F(SkillListsTest, AUnitThatLeavesTheFieldLetsGoOfItsEquipmentPassivesOnly)
{
    Fill(m_evoA, 1, 1, {&m_p});
    m_sword.m_skills.InsertAt(0, &m_q);
    CActorUnit* dying = m_fixture.AddUnit(0, Record(1), {0.0f, 0.0f, 0.0f});
    CActorUnit* reserve = m_fixture.AddUnit(0, Record(1), {3.0f, 0.0f, 0.0f});
    ASSERT_EQ(PassivesOf(*dying), (std::vector<const DataSheet_Skill*>{&m_p, &m_q}));
    // The passives go at the moment the condition changes; no step is needed. Both units share one
    // sword and one evolution, but each keeps its own list.
    dying->GetBattleComponent()->SetDead();
    EXPECT_EQ(PassivesOf(*dying), (std::vector<const DataSheet_Skill*>{&m_p}));
    reserve->GetBattleComponent()->SetRenforcement();
    EXPECT_EQ(PassivesOf(*reserve), (std::vector<const DataSheet_Skill*>{&m_p}));
}

TEST_F(SkillListsTest, ArmourPassivesAndArmourEvolutionSkillsCountOnlyWithAnArmour)
{
    DataSheet_Glyph glyph;
    glyph.m_skills.InsertAt(0, &m_r);
    std::unique_ptr<DataSheet_Unit> record = Record(1);
    DataSheet_EquipmentEvo* evolution = record->m_armorEvolution.AppendNew();
    // The left state picks m_leftSkill, here q. The glyph's skill r comes along separately and
    // does not need an armour to be gathered.
    evolution->m_state = DataSheet_EquipmentEvo::STATE_LEFT;
    evolution->m_leftSkill = &m_q;
    evolution->m_glyph.m_glyph = &glyph;
    DataSheet_EquipmentEvo* slotEvolution = record->m_slot2Evolution.AppendNew();
    slotEvolution->m_state = DataSheet_EquipmentEvo::STATE_OPEN;  // grants nothing yet
    slotEvolution->m_rightSkill = &m_p;
    // The fixture takes ownership of the record below, so this plain pointer is kept to put an
    // armour on it later.
    DataSheet_Unit* bare = record.get();
    CActorUnit* unit = m_fixture.AddUnit(0, std::move(record), {0.0f, 0.0f, 0.0f});
    // Without an armour only the glyph's skill is gathered, and it is not a candidate either.
    EXPECT_EQ(unit->GetEvolutionSkills(), (std::vector<const DataSheet_Skill*>{&m_r}));
    EXPECT_EQ(unit->GetWeaponSlot2()->GetSlotSkills().Count(), 0u);
    EXPECT_TRUE(PassivesOf(*unit).empty());

    DataSheet_Armor armor;
    armor.m_skills.InsertAt(0, &m_p);
    bare->m_armor = &armor;
    // The unit does not notice the new armour until its equipment is collected again.
    unit->CollectEquipmentSkills(false);
    EXPECT_EQ(unit->GetEvolutionSkills(), (std::vector<const DataSheet_Skill*>{&m_r, &m_q}));
    // The armour's own p comes first, then the evolution skills in gathered order: glyph r, then
    // left skill q.
    EXPECT_EQ(PassivesOf(*unit), (std::vector<const DataSheet_Skill*>{&m_p, &m_r, &m_q}));
    unit->RemoveEquipmentSkills();
    // The skill evolutions are unfilled here, so all three passives came from equipment and none
    // remains.
    EXPECT_TRUE(PassivesOf(*unit).empty());
}

TEST_F(SkillListsTest, OnlyTheCurrentSlotsEvolutionSkillsAreCandidates)
{
    std::unique_ptr<DataSheet_Unit> record = Record(1);
    DataSheet_EquipmentEvo* first = record->m_slot1Evolution.AppendNew();
    first->m_state = 3;  // any value but open and left: the right skill
    first->m_rightSkill = &m_p;
    DataSheet_EquipmentEvo* second = record->m_slot2Evolution.AppendNew();
    second->m_state = 3;
    second->m_rightSkill = &m_q;
    CActorUnit* unit = m_fixture.AddUnit(0, std::move(record), {0.0f, 0.0f, 0.0f});
    // Holds because the record puts the sword in slot 1; without a weapon there, neither slot
    // would be current.
    ASSERT_TRUE(unit->IsFirstSlotCurrent());
    // Each slot holds its own evolutions' skills; only the current one's count.
    ASSERT_EQ(unit->GetWeaponSlot1()->GetSlotSkills().Count(), 1u);
    EXPECT_EQ(unit->GetWeaponSlot1()->GetSlotSkills().At(0), &m_p);
    ASSERT_EQ(unit->GetWeaponSlot2()->GetSlotSkills().Count(), 1u);
    EXPECT_EQ(unit->GetWeaponSlot2()->GetSlotSkills().At(0), &m_q);
    // q has been gathered into slot 2 but stays out of the list while slot 1 is current.
    EXPECT_EQ(PassivesOf(*unit), (std::vector<const DataSheet_Skill*>{&m_p}));
}

TEST_F(SkillListsTest, GrantAndWeaponPassiveReuseTheUnitsActor)
{
    CActorUnit* unit = m_fixture.AddUnit(0, Record(1), {0.0f, 0.0f, 0.0f});
    // The unit had no skills, so the grant creates the actor and marks it as a weapon skill.
    // Granting the same record again returns this actor, and the count stays at 1.
    CActorUnitSkill* granted = unit->GrantSkill(&m_a);
    ASSERT_NE(granted, nullptr);
    EXPECT_TRUE(granted->IsWeaponSkill());
    EXPECT_EQ(unit->GrantSkill(&m_a), granted);
    EXPECT_EQ(unit->GetSkillCount(), 1u);
    EXPECT_EQ(unit->GrantSkill(nullptr), nullptr);

    CActorUnitSkill* passive = unit->AddWeaponPassive(&m_q);
    ASSERT_NE(passive, nullptr);
    EXPECT_EQ(unit->AddWeaponPassive(&m_q), passive);
    EXPECT_EQ(PassivesOf(*unit), (std::vector<const DataSheet_Skill*>{&m_q}));
}
}
