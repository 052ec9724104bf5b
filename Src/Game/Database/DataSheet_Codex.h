#pragma once  // Src/Game/Database/DataSheet_Codex.h
#include "Database/DataSheetFields.h"

class DataSheet_Unit;

// The codex, the game's encyclopedia, in three trees rooted in "main.codexfactionlist" (factions and their unit
// pages), "main.codexchapterlist" (chapters, sub-chapters, paragraphs) and "main.codexgallery" (pictures). Below
// a root every record is owned by its list and unnamed; only unit pages are cached records. The progress is the
// New and Enable flags, saved in the tagged form. An entry is shown "locked" until enabled, then "new" while New
// is set, else "normal".
class DataSheet_CodexUnit : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 32;
    DataSheet_CodexUnit() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    DataSheet_Unit* m_unit = nullptr;  // the page takes its name from the unit
    TextKeyValue m_desc;
    bool m_new = false;
    bool m_enable = false;
    HeapText m_extra1;
    HeapText m_extra2;
};

class DataSheet_CodexFaction : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 33;
    static constexpr std::uint32_t MAX_UNITS = 512;
    DataSheet_CodexFaction() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    TextKeyValue m_name;
    TextKeyValue m_desc;
    CList<DataSheet_CodexUnit*, MAX_UNITS> m_units;
};

class DataSheet_CodexListFaction : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 34;
    static constexpr const char* RECORD_NAME = "main.codexfactionlist";
    DataSheet_CodexListFaction() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    TNestedList<DataSheet_CodexFaction, 256> m_factions;
};

// A paragraph of text, or a picture ("IMG:" and m_image) when m_image is not empty.
class DataSheet_CodexParagraph : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 35;
    DataSheet_CodexParagraph() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    TextKeyValue m_text;
    HeapText m_image;
};

class DataSheet_CodexSubChapter : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 36;
    DataSheet_CodexSubChapter() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    TextKeyValue m_title;
    TNestedList<DataSheet_CodexParagraph, 256> m_paragraphs;
    bool m_new = false;
    bool m_enable = false;
};

class DataSheet_CodexChapter : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 37;
    DataSheet_CodexChapter() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    TextKeyValue m_title;
    TNestedList<DataSheet_CodexSubChapter, 256> m_subChapters;
};

class DataSheet_CodexListChapter : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 38;
    static constexpr const char* RECORD_NAME = "main.codexchapterlist";
    DataSheet_CodexListChapter() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    TNestedList<DataSheet_CodexChapter, 256> m_chapters;
};

class DataSheet_CodexImage : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 39;
    DataSheet_CodexImage() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    TextKeyValue m_text;
    bool m_new = false;
    bool m_enable = false;
    HeapText m_image;  // shown by the gallery's picture pop-up
};

class DataSheet_CodexGallery : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 40;
    static constexpr const char* RECORD_NAME = "main.codexgallery";
    DataSheet_CodexGallery() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    TNestedList<DataSheet_CodexImage, 256> m_images;
};
