/*
 * Describes visual effects and the placements they are made of, in two static tables. The
 * placement's three texts are marked Tagged::No, its offsets, orientation and link flag
 * Tagged::Yes.
 */
#include "Database/DataSheet_Fx.h"

namespace
{
using P = DataSheet_FxPosition;
const DataSheetField POSITION_FIELDS[] = {
    Field<&P::m_layout>("Layout", Tagged::No),
    Field<&P::m_bone>("Bone", Tagged::No),
    Field<&P::m_linkBone>("LinkBone", Tagged::No),
    Field<&P::m_xOffset>("X Offset", Tagged::Yes),
    Field<&P::m_yOffset>("Y Offset", Tagged::Yes),
    Field<&P::m_zOffset>("Z Offset", Tagged::Yes),
    Field<&P::m_orientation>("Orientation", Tagged::Yes),
    Field<&P::m_link>("Link", Tagged::Yes),
};

using F = DataSheet_Fx;
// Fx 1 to 3 are placements held by value, so each is present even when unused, with an empty
// layout by default.
const DataSheetField FX_FIELDS[] = {
    Field<&F::m_fx1>("Fx 1", Tagged::Yes),
    Field<&F::m_fx2>("Fx 2", Tagged::Yes),
    Field<&F::m_fx3>("Fx 3", Tagged::Yes),
    Field<&F::m_fadeOut>("Fade out", Tagged::Yes),
};
}

std::span<const DataSheetField> DataSheet_FxPosition::GetFieldTable() const
{
    return POSITION_FIELDS;
}

std::span<const DataSheetField> DataSheet_Fx::GetFieldTable() const
{
    return FX_FIELDS;
}
