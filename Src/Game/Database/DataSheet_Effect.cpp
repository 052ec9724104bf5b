/*
 * Defines the field tables of effects, of the conditions inside them, and of the links that skills
 * use to refer to them. A link points to an effect; an effect owns its conditions in a nested list
 * but reaches skills, fx, sounds and other effects through pointers. Each GetFieldTable() returns
 * the table of its own class, so code holding a CDataSheet can walk the fields without knowing the
 * type.
 */
#include "Database/DataSheet_Effect.h"

#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Sound.h"

namespace
{
using C = EffectCondition;
// These rows describe one element of the list behind "EffectConditionArray" below. The
// ModifierType here is the condition's own member, separate from the effect's field of the same
// name.
const DataSheetField CONDITION_FIELDS[] = {
    Field<&C::m_effectType>("EffectType", Tagged::Yes),
    Field<&C::m_modifierType>("ModifierType", Tagged::Yes),
};

using E = DataSheet_Effect;
// The rows follow the declaration order in the header. Only the name and description, both texts,
// are marked Tagged::No. "Child Effects" and "ConsequenceEffects" hold pointers to records of this
// same type, so following them leads back into this table. The names do not follow one pattern
// ("Child Effects" has a space, "SkillModifier_Type" an underscore), so they cannot be derived
// from the member names.
const DataSheetField EFFECT_FIELDS[] = {
    Field<&E::m_name>("Name", Tagged::No),
    Field<&E::m_desc>("Desc", Tagged::No),
    Field<&E::m_type>("Type", Tagged::Yes),
    Field<&E::m_category>("Category", Tagged::Yes),
    Field<&E::m_baseValue>("BaseValue", Tagged::Yes),
    Field<&E::m_duration>("Duration", Tagged::Yes),
    Field<&E::m_valueBonusPerAlly>("ValueBonusPerAlly", Tagged::Yes),
    Field<&E::m_valueBonusPerEnnemy>("ValueBonusPerEnnemy", Tagged::Yes),
    Field<&E::m_criticModifyValue>("CriticModifyValue", Tagged::Yes),
    Field<&E::m_criticModifyDuration>("CriticModifyDuration", Tagged::Yes),
    Field<&E::m_resistModifyValue>("ResistModifyValue", Tagged::Yes),
    Field<&E::m_resistModifyDuration>("ResistModifyDuration", Tagged::Yes),
    Field<&E::m_valueInfluencedByCharac>("ValueInfluencedByCharac", Tagged::Yes),
    Field<&E::m_durationInfluencedByCharac>("DurationInfluencedByCharac", Tagged::Yes),
    Field<&E::m_division>("Division", Tagged::Yes),
    Field<&E::m_endLess>("EndLess", Tagged::Yes),
    Field<&E::m_coefResist>("CoefResist", Tagged::Yes),
    Field<&E::m_coefCritic>("CoefCritic", Tagged::Yes),
    Field<&E::m_childEffects>("Child Effects", Tagged::Yes),
    Field<&E::m_modifierType>("ModifierType", Tagged::Yes),
    Field<&E::m_counterMagicCategory>("CounterMagicCategory", Tagged::Yes),
    Field<&E::m_skillModifierType>("SkillModifier_Type", Tagged::Yes),
    Field<&E::m_skillModifierCategory>("SkillModifierCategory", Tagged::Yes),
    Field<&E::m_skillModifiedList>("SkillModifiedList", Tagged::Yes),
    Field<&E::m_leechDamageType>("LeechDamageType", Tagged::Yes),
    Field<&E::m_launcherLeechType>("LauncherLeechType", Tagged::Yes),
    Field<&E::m_targetLeechType>("TargetLeechType", Tagged::Yes),
    Field<&E::m_leechRate>("LeechRate", Tagged::Yes),
    Field<&E::m_effectConditionArray>("EffectConditionArray", Tagged::Yes),
    Field<&E::m_consequenceEffects>("ConsequenceEffects", Tagged::Yes),
    Field<&E::m_addedSkills>("AddedSkills", Tagged::Yes),
    Field<&E::m_fx>("Fx", Tagged::Yes),
    Field<&E::m_sfx>("Sfx", Tagged::Yes),
};

using L = DataSheet_EffectLink;
// Both pointers start as null in a new link, so code that walks these rows can meet a link with no
// effect or no bonus skill.
const DataSheetField LINK_FIELDS[] = {
    Field<&L::m_effect>("Effect", Tagged::Yes),
    Field<&L::m_bonusSkill>("BonusSkill", Tagged::Yes),
    Field<&L::m_alwaysApplied>("AlwaysApplied", Tagged::Yes),
};
}

std::span<const DataSheetField> EffectCondition::GetFieldTable() const
{
    return CONDITION_FIELDS;
}

std::span<const DataSheetField> DataSheet_Effect::GetFieldTable() const
{
    return EFFECT_FIELDS;
}

std::span<const DataSheetField> DataSheet_EffectLink::GetFieldTable() const
{
    return LINK_FIELDS;
}
