/*
 * Supplies the field tables for a single colour and for an army's six colours, and indexed access
 * to those six. Each row of the army table is a whole DataSheet_Color held by value, which
 * COLOR_FIELDS describes in turn.
 */
#include "Database/DataSheet_Color.h"

#include <cassert>

namespace
{
using C = DataSheet_Color;
const DataSheetField COLOR_FIELDS[] = {
    Field<&C::m_red>("Red", Tagged::Yes),
    Field<&C::m_green>("Green", Tagged::Yes),
    Field<&C::m_blue>("Blue", Tagged::Yes),
};

using A = DataSheet_ArmyColor;
const DataSheetField ARMY_FIELDS[] = {
    Field<&A::m_gradient1Start>("Gradient 1 Start", Tagged::Yes),
    Field<&A::m_gradient1End>("Gradient 1 End", Tagged::Yes),
    Field<&A::m_gradient2Start>("Gradient 2 Start", Tagged::Yes),
    Field<&A::m_gradient2End>("Gradient 2 End", Tagged::Yes),
    Field<&A::m_gradient3Start>("Gradient 3 Start", Tagged::Yes),
    Field<&A::m_gradient3End>("Gradient 3 End", Tagged::Yes),
};

// Must keep the order of ARMY_FIELDS, so that index 3 means "Gradient 2 End" in both. An
// initialiser too few would leave a null member pointer at the end; one too many does not compile.
constexpr DataSheet_Color A::*MEMBERS[A::COLOR_COUNT] = {&A::m_gradient1Start, &A::m_gradient1End,
    &A::m_gradient2Start, &A::m_gradient2End, &A::m_gradient3Start, &A::m_gradient3End};
}

DataSheet_Color& DataSheet_ArmyColor::ColorAt(std::size_t index)
{
    // The caller has to keep the index in 0 to 5, as the assert disappears when NDEBUG is defined.
    assert(index < COLOR_COUNT);
    return this->*MEMBERS[index];
}

const DataSheet_Color& DataSheet_ArmyColor::ColorAt(std::size_t index) const
{
    assert(index < COLOR_COUNT);
    return this->*MEMBERS[index];
}

std::span<const DataSheetField> DataSheet_Color::GetFieldTable() const
{
    return COLOR_FIELDS;
}

std::span<const DataSheetField> DataSheet_ArmyColor::GetFieldTable() const
{
    return ARMY_FIELDS;
}
