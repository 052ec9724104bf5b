#pragma once  // Src/Game/Database/DataSheet_Glyph.h
#include "Database/DataSheetFields.h"

class DataSheet_Skill;

// Glyph families, as glyph slots and the game design record's glyph lists number them.
enum class GlyphFamily : std::int32_t
{
    Offensive = 2,
    Support = 3,
    Defensive = 4,
};

// A glyph: a family and the skills it grants.
class DataSheet_Glyph : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 13;
    static constexpr std::uint32_t MAX_SKILLS = 512;
    DataSheet_Glyph() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    TextKeyValue m_glyphName;
    TextKeyValue m_glyphDesc;
    std::int32_t m_category = 0;  // a GlyphFamily
    HeapText m_glyphIcon;
    CList<DataSheet_Skill*, MAX_SKILLS> m_skills;
};

// A list of glyphs, held inside another record.
class GlyphList : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 14;
    static constexpr std::uint32_t MAX_GLYPHS = 512;
    GlyphList() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    CList<DataSheet_Glyph*, MAX_GLYPHS> m_glyphs;
};

// A slot for one glyph of a family, held inside an equipment evolution.
class DataSheet_GlyphSlot : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 15;
    DataSheet_GlyphSlot() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    DataSheet_Glyph* m_glyph = nullptr;  // null while the slot is empty
    std::int32_t m_glyphCat = 0;         // the GlyphFamily it takes
};
