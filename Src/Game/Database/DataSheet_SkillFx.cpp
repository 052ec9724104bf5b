/*
 * Maps the fields of a skill's effect record to its members and returns the table from
 * GetFieldTable.
 */
#include "Database/DataSheet_SkillFx.h"

#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Sound.h"

namespace
{
using S = DataSheet_SkillFx;
// Rows come in pairs, effect then sound, for each phase; all are references, and all are tagged.
const DataSheetField FIELDS[] = {
    Field<&S::m_warmupFx>("Warmup Fx", Tagged::Yes),
    Field<&S::m_warmupSfx>("Warmup Sfx", Tagged::Yes),
    Field<&S::m_castFx>("Cast Fx", Tagged::Yes),
    Field<&S::m_castSfx>("Cast Sfx", Tagged::Yes),
    Field<&S::m_channelFx>("Channel Fx", Tagged::Yes),
    Field<&S::m_channelSfx>("Channel Sfx", Tagged::Yes),
    Field<&S::m_behaviourFx>("Behaviour Fx", Tagged::Yes),
    Field<&S::m_behaviourSfx>("Behaviour Sfx", Tagged::Yes),
};
}

std::span<const DataSheetField> DataSheet_SkillFx::GetFieldTable() const
{
    return FIELDS;
}
