/*
 * Sets out the field tables of equipment evolution steps and of skill groups unlocked at a level.
 * Both refer to skills by pointer, singly or in a list, and only their labels are marked
 * Tagged::No.
 */
#include "Database/DataSheet_Evolution.h"

#include "Database/DataSheet_Skill.h"

namespace
{
using E = DataSheet_EquipmentEvo;
// Glyph is a slot held by value inside the step, unlike the two skills, which are pointers to
// separate records.
const DataSheetField EQUIPMENT_FIELDS[] = {
    Field<&E::m_label>("Label", Tagged::No),
    Field<&E::m_leftSkill>("LeftSkill", Tagged::Yes),
    Field<&E::m_rightSkill>("RightSkill", Tagged::Yes),
    Field<&E::m_state>("State", Tagged::Yes),
    Field<&E::m_glyph>("Glyph", Tagged::Yes),
};

using S = DataSheet_SkillEvolution;
const DataSheetField SKILL_FIELDS[] = {
    Field<&S::m_label>("Label", Tagged::No),
    Field<&S::m_unlockLvl>("UnlockLvl", Tagged::Yes),
    Field<&S::m_internalUnlockIndex>("Internal_UnlockIndex", Tagged::Yes),
    Field<&S::m_skills>("Skills", Tagged::Yes),
};
}

std::span<const DataSheetField> DataSheet_EquipmentEvo::GetFieldTable() const
{
    return EQUIPMENT_FIELDS;
}

std::span<const DataSheetField> DataSheet_SkillEvolution::GetFieldTable() const
{
    return SKILL_FIELDS;
}
