/*
 * Checks the bounded list of skills that effects add to a weapon slot. Adding appends at the end
 * and is refused for a null skill or a full list; removing needs both the effect and the skill to
 * match and takes out one entry. Each entry has its own level where it matters, so the tests can
 * tell which one went.
 */
#include "Combat/CActorWeaponSlot.h"

#include "Database/DataSheet_Skill.h"

#include <gtest/gtest.h>

namespace
{
// The entries only compare the adding effect's address, so two distinct addresses stand in for two effects.
const CActorEffect* EffectAt(const int& place)
{
    return reinterpret_cast<const CActorEffect*>(&place);
}

TEST(CActorWeaponSlotAddedSkills, RemovingTakesTheLastEntryOfThatEffectAndSkillOnly)
{
    const int first = 0;
    const int second = 0;
    DataSheet_Skill burn;
    DataSheet_Skill frost;
    CActorWeaponSlot slot;
    ASSERT_TRUE(slot.AddAddedSkill({EffectAt(first), &burn, 1, 0}));
    ASSERT_TRUE(slot.AddAddedSkill({EffectAt(second), &burn, 2, 0}));
    ASSERT_TRUE(slot.AddAddedSkill({EffectAt(first), &burn, 3, 0}));
    ASSERT_TRUE(slot.AddAddedSkill({EffectAt(first), &frost, 4, 0}));
    EXPECT_FALSE(slot.AddAddedSkill({EffectAt(first), nullptr, 5, 0}));

    // Levels 1 and 3 both match this effect and skill. The later one goes and the others keep
    // their order, leaving 1, 2 and 4.
    slot.RemoveAddedSkill(EffectAt(first), &burn);
    ASSERT_EQ(slot.GetAddedSkills().size(), 3u);
    EXPECT_EQ(slot.GetAddedSkills()[0].level, 1);
    EXPECT_EQ(slot.GetAddedSkills()[1].level, 2);
    EXPECT_EQ(slot.GetAddedSkills()[2].level, 4);
    slot.RemoveAddedSkill(EffectAt(second), &frost);  // no such entry: nothing changes
    EXPECT_EQ(slot.GetAddedSkills().size(), 3u);
}

TEST(CActorWeaponSlotAddedSkills, AFullListRefusesTheNextEntry)
{
    const int effect = 0;
    DataSheet_Skill skill;
    CActorWeaponSlot slot;
    for (std::uint32_t i = 0; i < CActorWeaponSlot::MAX_ADDED_SKILLS; ++i)
        ASSERT_TRUE(slot.AddAddedSkill({EffectAt(effect), &skill, 1, 0}));
    EXPECT_FALSE(slot.AddAddedSkill({EffectAt(effect), &skill, 1, 0}));
    EXPECT_EQ(slot.GetAddedSkills().size(), CActorWeaponSlot::MAX_ADDED_SKILLS);
}
}
