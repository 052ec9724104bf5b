/*
 * Gives the loading-screen tip and each of the small list records a one-row field table, which its
 * GetFieldTable override returns as a span. With the reading rules kept in the rows, the classes
 * differ here just in field name, element type and whether the row is tagged.
 */
#include "Database/DataSheet_Lists.h"

#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Sound.h"
#include "Database/DataSheet_Unit.h"

namespace
{
// The text stays out of the tagged form, even though the Tips row that holds the tips is part of
// it.
const DataSheetField TIP_FIELDS[] = {Field<&DataSheet_Tip::m_text>("Text", Tagged::No)};
const DataSheetField TIPS_FIELDS[] = {Field<&DataSheet_Tips::m_tips>("Tips", Tagged::Yes)};
const DataSheetField SKILL_LIST_FIELDS[] = {Field<&SkillList::m_skills>("Skills", Tagged::Yes)};
const DataSheetField UNIT_LIST_FIELDS[] = {Field<&UnitList::m_units>("Units", Tagged::Yes)};
const DataSheetField EFFECT_LIST_FIELDS[] = {Field<&EffectList::m_effects>("Effects", Tagged::Yes)};
// The one list row here marked Tagged::No: its entries are plain texts, not records.
const DataSheetField STRING_LIST_FIELDS[] = {Field<&StringList::m_strings>("Strings", Tagged::No)};
const DataSheetField SOUND_LIST_FIELDS[] = {Field<&SoundList::m_sounds>("Sounds", Tagged::Yes)};
}

std::span<const DataSheetField> DataSheet_Tip::GetFieldTable() const { return TIP_FIELDS; }
std::span<const DataSheetField> DataSheet_Tips::GetFieldTable() const { return TIPS_FIELDS; }
std::span<const DataSheetField> SkillList::GetFieldTable() const { return SKILL_LIST_FIELDS; }
std::span<const DataSheetField> UnitList::GetFieldTable() const { return UNIT_LIST_FIELDS; }
std::span<const DataSheetField> EffectList::GetFieldTable() const { return EFFECT_LIST_FIELDS; }
std::span<const DataSheetField> StringList::GetFieldTable() const { return STRING_LIST_FIELDS; }
std::span<const DataSheetField> SoundList::GetFieldTable() const { return SOUND_LIST_FIELDS; }
