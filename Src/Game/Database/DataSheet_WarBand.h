#pragma once  // Src/Game/Database/DataSheet_WarBand.h
#include "Database/DataSheetFields.h"

class DataSheet_ArmyColor;
class DataSheet_GlyphSlot;
class DataSheet_Unit;
class GameDesignData;

// A warband: faction, gold, units, rune stocks, colours and the stock of glyphs of each family, counted by
// position in the game design record's catalogue of that family. Its tagged form, units inside, is the saved
// state of the player's warband.
class DataSheet_WarBand : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 21;
    static constexpr std::uint32_t MAX_UNITS = 512;
    // Units a battle can take from one warband: a command names a unit by its position in 5 bits.
    static constexpr std::uint32_t MAX_BATTLE_UNITS = 32;
    static constexpr std::uint32_t MAX_GLYPH_COUNTS = 128;
    using GlyphStock = CList<std::int32_t, MAX_GLYPH_COUNTS>;
    DataSheet_WarBand() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    // Puts glyph index of the slot's family (the game design record's catalogue) into the slot, taking one from
    // the warband's stock. False, nothing changed, without a record, for a family other than 2 to 4, or for an
    // index outside the catalogue or the stock, or when none is in stock.
    static bool TakeGlyphFromStock(DataSheet_WarBand* warband, const GameDesignData* design,
                                   DataSheet_GlyphSlot* slot, std::int32_t index);

    HeapText m_label;
    std::int32_t m_race = 0;  // faction: 1 Veskar, 2 Tyrrak, 3 Ukra, 4 Hrolmar
    std::int32_t m_gold = 0;
    CList<DataSheet_Unit*, MAX_UNITS> m_units;  // in order; may hold none entries
    std::int32_t m_armorBook = 0;   // armour runes in stock
    std::int32_t m_weaponBook = 0;  // weapon runes in stock
    DataSheet_ArmyColor* m_armyColor = nullptr;
    GlyphStock m_offensiveGlyphs;
    GlyphStock m_supportGlyphs;
    GlyphStock m_defensiveGlyphs;
};

// Forms of two and three int32 that no record of the game holds; the record forms read and write them for an
// object that carries their class ids.
class ArrayXValue : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 23;
    ArrayXValue() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    std::int32_t m_x = 0;
    std::int32_t m_value = 0;
};

class ArrayXYValue : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 24;
    ArrayXYValue() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
    std::int32_t m_value = 0;
};
