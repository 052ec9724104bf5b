/*
 * Maps the fields of a projectile record to the members for its flight, model and hit effects, and
 * returns that table from GetFieldTable.
 */
#include "Database/DataSheet_Projectile.h"

#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Sound.h"

namespace
{
using P = DataSheet_Projectile;
// Label and model are texts and stay out of the tagged form; speeds, constraint and hit references
// are in it.
const DataSheetField FIELDS[] = {
    Field<&P::m_label>("Label", Tagged::No),
    Field<&P::m_speed>("Speed", Tagged::Yes),
    Field<&P::m_constraintType>("ConstraintType", Tagged::Yes),
    Field<&P::m_model>("Model", Tagged::No),
    Field<&P::m_hitFxs>("Hit Fxs", Tagged::Yes),
    Field<&P::m_hitSfx>("Hit Sfx", Tagged::Yes),
    Field<&P::m_initSpeedX>("InitSpeedX", Tagged::Yes),
    Field<&P::m_initSpeedY>("InitSpeedY", Tagged::Yes),
    Field<&P::m_initSpeedZ>("InitSpeedZ", Tagged::Yes),
};
}

std::span<const DataSheetField> DataSheet_Projectile::GetFieldTable() const
{
    return FIELDS;
}
