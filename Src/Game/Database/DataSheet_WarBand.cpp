/*
 * Binds the members of three record classes to field names, and moves glyphs from a warband's
 * stock into a slot. Each GetFieldTable returns one constant table shared by the objects of its
 * class. Stock and catalogue are matched by position alone: the count at position 5 of a family's
 * stock belongs to the glyph at position 5 of the design record's list of that family.
 */
#include "Database/DataSheet_WarBand.h"

#include "Database/DataSheet_Color.h"
#include "Database/DataSheet_Glyph.h"
#include "Database/DataSheet_Unit.h"
#include "Database/GameDesignData.h"

namespace
{
using W = DataSheet_WarBand;
// The names are strings of their own, not derived from the members: "Army Color" has a space that
// m_armyColor lacks. Label is the one entry marked Tagged::No.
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

// The stock is padded to the catalogue's length only inside a battle: the index is checked against both.
bool DataSheet_WarBand::TakeGlyphFromStock(DataSheet_WarBand* warband, const GameDesignData* design,
                                           DataSheet_GlyphSlot* slot, std::int32_t index)
{
    if (warband == nullptr || design == nullptr || slot == nullptr || index < 0)
        return false;
    const GlyphList* catalogue = nullptr;
    GlyphStock* stock = nullptr;
    // Catalogue and stock are chosen in the same case so that they belong to one family; a mixed
    // pair would charge one family's stock for another's glyph.
    switch (static_cast<GlyphFamily>(slot->m_glyphCat))
    {
    case GlyphFamily::Offensive:
        catalogue = &design->m_offensiveGlyphs;
        stock = &warband->m_offensiveGlyphs;
        break;
    case GlyphFamily::Support:
        catalogue = &design->m_supportGlyphs;
        stock = &warband->m_supportGlyphs;
        break;
    case GlyphFamily::Defensive:
        catalogue = &design->m_defensiveGlyphs;
        stock = &warband->m_defensiveGlyphs;
        break;
    default:
        return false;
    }
    const auto position = static_cast<std::uint32_t>(index);
    // Both bounds are tested before At reads the count. With 10 glyphs in the catalogue and 4
    // counts in stock, index 6 is refused by the second test.
    if (position >= catalogue->m_glyphs.Count() || position >= stock->Count() || stock->At(position) <= 0)
        return false;
    // The refusals all lie above this line, so a call that returns false has changed neither count
    // nor slot.
    --stock->At(position);
    if (DataSheet_Glyph* glyph = catalogue->m_glyphs.At(position); glyph != nullptr)
        slot->m_glyph = glyph;
    return true;
}
