/*
 * Maps the fields of a sound record, from its source files to its repetition waits, to the members
 * that hold them, and returns the table from GetFieldTable.
 */
#include "Database/DataSheet_Sound.h"

namespace
{
using S = DataSheet_Sound;
// Label and Files are the texts here and stay out of the tagged form. The names 2D/3D and
// Step/Loop cannot be C++ identifiers, hence m_dimensions and m_stepLoop.
const DataSheetField FIELDS[] = {
    Field<&S::m_label>("Label", Tagged::No),
    Field<&S::m_files>("Files", Tagged::No),
    Field<&S::m_dimensions>("2D/3D", Tagged::Yes),
    Field<&S::m_distanceMin>("DistanceMin", Tagged::Yes),
    Field<&S::m_distanceMax>("DistanceMax", Tagged::Yes),
    Field<&S::m_volume>("Volume", Tagged::Yes),
    Field<&S::m_fadeIn>("FadeIn", Tagged::Yes),
    Field<&S::m_fadeOut>("FadeOut", Tagged::Yes),
    Field<&S::m_playInFow>("PlayInFow", Tagged::Yes),
    Field<&S::m_loop>("Loop", Tagged::Yes),
    Field<&S::m_priority>("Priority", Tagged::Yes),
    Field<&S::m_maxInstances>("MaxInstances", Tagged::Yes),
    Field<&S::m_killMode>("KillMode", Tagged::Yes),
    Field<&S::m_bus>("Bus", Tagged::Yes),
    Field<&S::m_stepLoop>("Step/Loop", Tagged::Yes),
    Field<&S::m_listMode>("ListMode", Tagged::Yes),
    Field<&S::m_minWait>("MinWait", Tagged::Yes),
    Field<&S::m_maxWait>("MaxWait", Tagged::Yes),
};
}

std::span<const DataSheetField> DataSheet_Sound::GetFieldTable() const
{
    return FIELDS;
}
