/*
 * Describes a camera shake's fields through one static table; the two texts are marked Tagged::No,
 * the duration, which play changes, Tagged::Yes.
 */
#include "Database/DataSheet_CameraShakeEffect.h"

namespace
{
const DataSheetField FIELDS[] = {
    Field<&DataSheet_CameraShakeEffect::m_label>("Label", Tagged::No),
    Field<&DataSheet_CameraShakeEffect::m_shakeFile>("ShakeFile", Tagged::No),
    Field<&DataSheet_CameraShakeEffect::m_duration>("Duration", Tagged::Yes),
};
}

std::span<const DataSheetField> DataSheet_CameraShakeEffect::GetFieldTable() const
{
    return FIELDS;
}
