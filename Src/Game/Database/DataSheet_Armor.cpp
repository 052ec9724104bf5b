/*
 * Gives armour records their field table: GetFieldTable() hands out one static array that ties a
 * field name to each member, in the order the header declares them. The text label is marked
 * Tagged::No; numbers, the skill list and the gem pointer are Tagged::Yes.
 */
#include "Database/DataSheet_Armor.h"

#include "Database/DataSheet_Skill.h"

namespace
{
using A = DataSheet_Armor;
const DataSheetField FIELDS[] = {
    Field<&A::m_label>("Label", Tagged::No),
    Field<&A::m_armorType>("ArmorType", Tagged::Yes),
    Field<&A::m_edgeArmorModifier>("EdgeArmorModifier", Tagged::Yes),
    Field<&A::m_bluntArmorModifier>("BluntArmorModifier", Tagged::Yes),
    Field<&A::m_pierceArmorModifier>("PierceArmorModifier", Tagged::Yes),
    Field<&A::m_fireArmorModifier>("FireArmorModifier", Tagged::Yes),
    Field<&A::m_iceArmorModifier>("IceArmorModifier", Tagged::Yes),
    Field<&A::m_lightningArmorModifier>("LightningArmorModifier", Tagged::Yes),
    Field<&A::m_darknessArmorModifier>("DarknessArmorModifier", Tagged::Yes),
    Field<&A::m_natureArmorModifier>("NatureArmorModifier", Tagged::Yes),
    Field<&A::m_poisonArmorModifier>("PoisonArmorModifier", Tagged::Yes),
    Field<&A::m_skills>("Skills", Tagged::Yes),
    Field<&A::m_gem>("Gem", Tagged::Yes),
};
}

std::span<const DataSheetField> DataSheet_Armor::GetFieldTable() const
{
    // The span takes its length from the array, so a row added to FIELDS needs no count changed.
    return FIELDS;
}
