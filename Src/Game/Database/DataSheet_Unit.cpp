/*
 * Describes a unit record as one table that pairs each field name with the member holding its
 * value and says whether the field belongs to the tagged form. GetFieldTable hands the table out,
 * so the class itself has no reading code here. The same rows serve a unit's full record and the
 * tagged form that carries its campaign progress, so a change to a row touches both. The included
 * sheets complete types that the unit's header just forward declares, such as the armour, weapons,
 * skills and sounds its members point to.
 */
#include "Database/DataSheet_Unit.h"

#include "Database/DataSheet_Armor.h"
#include "Database/DataSheet_Codex.h"
#include "Database/DataSheet_Color.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Sound.h"
#include "Database/DataSheet_Weapon.h"

namespace
{
using U = DataSheet_Unit;
// Texts are Tagged::No, and everything else is Tagged::Yes: level, experience, points, equipment
// and skills travel in the tagged form, while name, model, avatar and the statistic keys do not. A
// new member needs a row here, or users of the table will not see it, and one that changes during
// a campaign needs Tagged::Yes to be part of the saved progress. The seven characteristics fill
// four runs of seven rows (value, major flag, given points, cost limit), each from Force to
// Bravery. Agility, for example, is third in each run, as Charac_Agility, Major_Agility,
// Charac_AgilityGivenPoints and Charac_AgilityCostLimit.
const DataSheetField FIELDS[] = {
    Field<&U::m_race>("Race", Tagged::Yes),
    Field<&U::m_name>("Name", Tagged::No),
    Field<&U::m_labelName>("LabelName", Tagged::No),
    Field<&U::m_class>("Class", Tagged::No),
    Field<&U::m_extraString1>("ExtraString1", Tagged::No),
    Field<&U::m_role>("Role", Tagged::Yes),
    Field<&U::m_competenceType>("CompetenceType", Tagged::Yes),
    Field<&U::m_level>("Level", Tagged::Yes),
    Field<&U::m_playing>("Playing", Tagged::Yes),
    Field<&U::m_xp>("XP", Tagged::Yes),
    Field<&U::m_xpWeight>("XPWeight", Tagged::Yes),
    Field<&U::m_characPoints>("CharacPoints", Tagged::Yes),
    Field<&U::m_skillPoints>("SkillPoints", Tagged::Yes),
    Field<&U::m_characForce>("Charac_Force", Tagged::Yes),
    Field<&U::m_characConstitution>("Charac_Constitution", Tagged::Yes),
    Field<&U::m_characAgility>("Charac_Agility", Tagged::Yes),
    Field<&U::m_characVivacity>("Charac_Vivacity", Tagged::Yes),
    Field<&U::m_characIntelligence>("Charac_Intelligence", Tagged::Yes),
    Field<&U::m_characWisdom>("Charac_Wisdom", Tagged::Yes),
    Field<&U::m_characBravery>("Charac_Bravery", Tagged::Yes),
    Field<&U::m_majorForce>("Major_Force", Tagged::Yes),
    Field<&U::m_majorConstitution>("Major_Constitution", Tagged::Yes),
    Field<&U::m_majorAgility>("Major_Agility", Tagged::Yes),
    Field<&U::m_majorVivacity>("Major_Vivacity", Tagged::Yes),
    Field<&U::m_majorIntelligence>("Major_Intelligence", Tagged::Yes),
    Field<&U::m_majorWisdom>("Major_Wisdom", Tagged::Yes),
    Field<&U::m_majorBravery>("Major_Bravery", Tagged::Yes),
    Field<&U::m_characForceGivenPoints>("Charac_ForceGivenPoints", Tagged::Yes),
    Field<&U::m_characConstitutionGivenPoints>("Charac_ConstitutionGivenPoints", Tagged::Yes),
    Field<&U::m_characAgilityGivenPoints>("Charac_AgilityGivenPoints", Tagged::Yes),
    Field<&U::m_characVivacityGivenPoints>("Charac_VivacityGivenPoints", Tagged::Yes),
    Field<&U::m_characIntelligenceGivenPoints>("Charac_IntelligenceGivenPoints", Tagged::Yes),
    Field<&U::m_characWisdomGivenPoints>("Charac_WisdomGivenPoints", Tagged::Yes),
    Field<&U::m_characBraveryGivenPoints>("Charac_BraveryGivenPoints", Tagged::Yes),
    Field<&U::m_characForceCostLimit>("Charac_ForceCostLimit", Tagged::Yes),
    Field<&U::m_characConstitutionCostLimit>("Charac_ConstitutionCostLimit", Tagged::Yes),
    Field<&U::m_characAgilityCostLimit>("Charac_AgilityCostLimit", Tagged::Yes),
    Field<&U::m_characVivacityCostLimit>("Charac_VivacityCostLimit", Tagged::Yes),
    Field<&U::m_characIntelligenceCostLimit>("Charac_IntelligenceCostLimit", Tagged::Yes),
    Field<&U::m_characWisdomCostLimit>("Charac_WisdomCostLimit", Tagged::Yes),
    Field<&U::m_characBraveryCostLimit>("Charac_BraveryCostLimit", Tagged::Yes),
    Field<&U::m_life>("Life", Tagged::Yes),
    Field<&U::m_lifeMulti>("LifeMulti", Tagged::Yes),
    Field<&U::m_stamina>("Stamina", Tagged::Yes),
    Field<&U::m_staminaMulti>("StaminaMulti", Tagged::Yes),
    Field<&U::m_mana>("Mana", Tagged::Yes),
    Field<&U::m_manaMulti>("ManaMulti", Tagged::Yes),
    Field<&U::m_faith>("Faith", Tagged::Yes),
    Field<&U::m_faithMulti>("FaithMulti", Tagged::Yes),
    Field<&U::m_armor>("Armor", Tagged::Yes),
    Field<&U::m_firstSlotType>("FirstSlotType", Tagged::Yes),
    Field<&U::m_firstSlotPrimary>("FirstSlotPrimary", Tagged::Yes),
    Field<&U::m_firstSlotSecondary>("FirstSlotSecondary", Tagged::Yes),
    Field<&U::m_secondSlotType>("SecondSlotType", Tagged::Yes),
    Field<&U::m_secondSlotPrimary>("SecondSlotPrimary", Tagged::Yes),
    Field<&U::m_secondSlotSecondary>("SecondSlotSecondary", Tagged::Yes),
    Field<&U::m_armorEvolution>("ArmorEvolution", Tagged::Yes),
    Field<&U::m_slot1Evolution>("Slot1Evolution", Tagged::Yes),
    Field<&U::m_slot2Evolution>("Slot2Evolution", Tagged::Yes),
    Field<&U::m_skills>("Skills", Tagged::Yes),
    Field<&U::m_skillEvo>("SkillEvo", Tagged::Yes),
    Field<&U::m_model>("Model", Tagged::No),
    Field<&U::m_radius>("Radius", Tagged::Yes),
    Field<&U::m_scale>("Scale", Tagged::Yes),
    Field<&U::m_avatar>("Avatar", Tagged::No),
    Field<&U::m_color>("Color", Tagged::Yes),
    Field<&U::m_extraString2>("ExtraString2", Tagged::No),
    Field<&U::m_hitSfx>("Hit Sfx", Tagged::Yes),
    Field<&U::m_deathSfx>("Death Sfx", Tagged::Yes),
    Field<&U::m_agonySfx>("Agony Sfx", Tagged::Yes),
    Field<&U::m_interjectionSfx>("Interjection Sfx", Tagged::Yes),
    Field<&U::m_attackSfx>("Attack Sfx", Tagged::Yes),
    Field<&U::m_codexUnit>("CodexUnit", Tagged::Yes),
    Field<&U::m_deathStat>("DeathStat", Tagged::No),
    Field<&U::m_agonyStat>("AgonyStat", Tagged::No),
    Field<&U::m_battleTimeStat>("BattleTimeStat", Tagged::No),
};
}

std::span<const DataSheetField> DataSheet_Unit::GetFieldTable() const
{
    // The span takes its length from the array, so a row can be added without updating a count. It
    // points at static storage shared by all units and stays valid after this unit is gone.
    return FIELDS;
}
