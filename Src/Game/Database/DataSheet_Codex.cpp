/*
 * Holds the field tables of the nine codex record types and the GetFieldTable() overrides that
 * return them. The tables follow the three trees: a list row in one table leads to records
 * described by another, down to unit pages, paragraphs and pictures. Texts are marked Tagged::No
 * throughout. The New and Enable flags are Tagged::Yes, and so is each list on the way from a root
 * to them.
 */
#include "Database/DataSheet_Codex.h"

#include "Database/DataSheet_Unit.h"

namespace
{
using U = DataSheet_CodexUnit;
// Unit points to a unit record that the page does not hold itself, which is why the unit header is
// included above; the codex header only forward-declares the class.
const DataSheetField UNIT_FIELDS[] = {
    Field<&U::m_unit>("Unit", Tagged::Yes),
    Field<&U::m_desc>("Desc", Tagged::No),
    Field<&U::m_new>("New", Tagged::Yes),
    Field<&U::m_enable>("Enable", Tagged::Yes),
    Field<&U::m_extra1>("Extra1", Tagged::No),
    Field<&U::m_extra2>("Extra2", Tagged::No),
};

using F = DataSheet_CodexFaction;
const DataSheetField FACTION_FIELDS[] = {
    Field<&F::m_name>("Name", Tagged::No),
    Field<&F::m_desc>("Desc", Tagged::No),
    Field<&F::m_units>("Units", Tagged::Yes),
};

const DataSheetField FACTION_LIST_FIELDS[] = {
    Field<&DataSheet_CodexListFaction::m_factions>("Factions", Tagged::Yes),
};

// Both fields are texts, so this is the one codex table without a Tagged::Yes row: a paragraph
// carries no progress of its own.
const DataSheetField PARAGRAPH_FIELDS[] = {
    Field<&DataSheet_CodexParagraph::m_text>("Text", Tagged::No),
    Field<&DataSheet_CodexParagraph::m_image>("Image", Tagged::No),
};

using S = DataSheet_CodexSubChapter;
const DataSheetField SUB_CHAPTER_FIELDS[] = {
    Field<&S::m_title>("Title", Tagged::No),
    Field<&S::m_paragraphs>("Paragraphs", Tagged::Yes),
    Field<&S::m_new>("New", Tagged::Yes),
    Field<&S::m_enable>("Enable", Tagged::Yes),
};

// The field name is the singular "Sub Chapter" with a space, although the member is a list; the
// string is independent of the member's name, so renaming m_subChapters leaves it unchanged.
const DataSheetField CHAPTER_FIELDS[] = {
    Field<&DataSheet_CodexChapter::m_title>("Title", Tagged::No),
    Field<&DataSheet_CodexChapter::m_subChapters>("Sub Chapter", Tagged::Yes),
};

const DataSheetField CHAPTER_LIST_FIELDS[] = {
    Field<&DataSheet_CodexListChapter::m_chapters>("Chapters", Tagged::Yes),
};

using I = DataSheet_CodexImage;
const DataSheetField IMAGE_FIELDS[] = {
    Field<&I::m_text>("Text", Tagged::No),
    Field<&I::m_new>("New", Tagged::Yes),
    Field<&I::m_enable>("Enable", Tagged::Yes),
    Field<&I::m_image>("Image", Tagged::No),
};

const DataSheetField GALLERY_FIELDS[] = {
    Field<&DataSheet_CodexGallery::m_images>("Images", Tagged::Yes),
};
}

// Each override returns a view of a static array, so all records of a type share one table and the
// span stays valid after the record is gone.
std::span<const DataSheetField> DataSheet_CodexUnit::GetFieldTable() const { return UNIT_FIELDS; }
std::span<const DataSheetField> DataSheet_CodexFaction::GetFieldTable() const { return FACTION_FIELDS; }
std::span<const DataSheetField> DataSheet_CodexListFaction::GetFieldTable() const { return FACTION_LIST_FIELDS; }
std::span<const DataSheetField> DataSheet_CodexParagraph::GetFieldTable() const { return PARAGRAPH_FIELDS; }
std::span<const DataSheetField> DataSheet_CodexSubChapter::GetFieldTable() const { return SUB_CHAPTER_FIELDS; }
std::span<const DataSheetField> DataSheet_CodexChapter::GetFieldTable() const { return CHAPTER_FIELDS; }
std::span<const DataSheetField> DataSheet_CodexListChapter::GetFieldTable() const { return CHAPTER_LIST_FIELDS; }
std::span<const DataSheetField> DataSheet_CodexImage::GetFieldTable() const { return IMAGE_FIELDS; }
std::span<const DataSheetField> DataSheet_CodexGallery::GetFieldTable() const { return GALLERY_FIELDS; }
