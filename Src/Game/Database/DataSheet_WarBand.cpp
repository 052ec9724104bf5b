#include "Database/DataSheet_WarBand.h"

#include "Database/DataSheet_Color.h"
#include "Database/DataSheet_Unit.h"

namespace
{
using W = DataSheet_WarBand;
const DataSheetField WARBAND_FIELDS[] = {
    Field<&W::m_label>("Label", Tagged::No),
    Field<&W::m_race>("Race", Tagged::Yes),
    Field<&W::m_gold>("Gold", Tagged::Yes),
    Field<&W::m_units>("Units", Tagged::Yes),
    Field<&W::m_armorBook>("ArmorBook", Tagged::Yes),
    Field<&W::m_weaponBook>("WeaponBook", Tagged::Yes),
    Field<&W::m_armyColor>("Army Color", Tagged::Yes),
    Field<&W::m_offensiveGlyphs>("OffensiveGlyphs", Tagged::Yes),
    Field<&W::m_supportGlyphs>("SupportGlyphs", Tagged::Yes),
    Field<&W::m_defensiveGlyphs>("DefensiveGlyphs", Tagged::Yes),
};

const DataSheetField X_VALUE_FIELDS[] = {
    Field<&ArrayXValue::m_x>("X", Tagged::Yes),
    Field<&ArrayXValue::m_value>("Value", Tagged::Yes),
};

const DataSheetField XY_VALUE_FIELDS[] = {
    Field<&ArrayXYValue::m_x>("X", Tagged::Yes),
    Field<&ArrayXYValue::m_y>("Y", Tagged::Yes),
    Field<&ArrayXYValue::m_value>("Value", Tagged::Yes),
};
}

std::span<const DataSheetField> DataSheet_WarBand::GetFieldTable() const
{
    return WARBAND_FIELDS;
}

std::span<const DataSheetField> ArrayXValue::GetFieldTable() const
{
    return X_VALUE_FIELDS;
}

std::span<const DataSheetField> ArrayXYValue::GetFieldTable() const
{
    return XY_VALUE_FIELDS;
}
