/*
 * Ties the record field names of glyphs, glyph lists and glyph slots to the members that hold
 * their values, and hands each class its own table through its GetFieldTable override.
 */
#include "Database/DataSheet_Glyph.h"

#include "Database/DataSheet_Skill.h"

namespace
{
using G = DataSheet_Glyph;
// Name, description and icon are Tagged::No, so the tagged form of a glyph has just its family and
// its skills.
const DataSheetField GLYPH_FIELDS[] = {
    Field<&G::m_glyphName>("GlyphName", Tagged::No),
    Field<&G::m_glyphDesc>("GlyphDesc", Tagged::No),
    Field<&G::m_category>("Category", Tagged::Yes),
    Field<&G::m_glyphIcon>("GlyphIcon", Tagged::No),
    Field<&G::m_skills>("Skills", Tagged::Yes),
};

const DataSheetField LIST_FIELDS[] = {
    Field<&GlyphList::m_glyphs>("Glyphs", Tagged::Yes),
};

using S = DataSheet_GlyphSlot;
const DataSheetField SLOT_FIELDS[] = {
    Field<&S::m_glyph>("Glyph", Tagged::Yes),
    Field<&S::m_glyphCat>("GlyphCat", Tagged::Yes),
};
}

std::span<const DataSheetField> DataSheet_Glyph::GetFieldTable() const
{
    return GLYPH_FIELDS;
}

std::span<const DataSheetField> GlyphList::GetFieldTable() const
{
    return LIST_FIELDS;
}

std::span<const DataSheetField> DataSheet_GlyphSlot::GetFieldTable() const
{
    return SLOT_FIELDS;
}
