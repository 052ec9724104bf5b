#pragma once  // Src/Game/Database/DataSheet_Map.h
#include "Database/DataSheetFields.h"

class DataSheet_Sound;
class DataSheet_WarBand;

// A playable battle map: the level it loads, its menu and loading-screen texts and images, the player's warband
// of its campaign battle, its briefing, whether it is unlocked, the camera's zoom range, and four texts kept with
// the record: the warband page's level, the achievement a won scenario unlocks, and the statistics a quick save
// and a quick load raise.
class DataSheet_Map : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 30;
    // Level names are compared byte for byte with the world's; longer ones are cut there.
    static constexpr std::size_t LEVEL_NAME_LIMIT = 127;
    // The warband of a map whose m_warBand is none.
    static constexpr const char* DEFAULT_WARBAND = "CAMP_OfficialWarband.warband";
    DataSheet_Map() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    HeapText m_mapName;
    HeapText m_levelName;  // also how the campaign map list finds the map
    TextKeyValue m_chapter;
    TextKeyValue m_title;
    TextKeyValue m_desc;
    TextKeyValue m_objs;
    HeapText m_img1;
    HeapText m_img2;
    HeapText m_imgLoading;
    bool m_unlocked = false;  // map lists handed to scripts hold only unlocked maps
    HeapText m_warbandLevel;  // "Data\...\Name.layout.xml"; none: the page's default level
    bool m_skilpWbPage = false;  // the campaign starts the battle without the warband page
    DataSheet_Sound* m_briefing = nullptr;
    DataSheet_WarBand* m_warBand = nullptr;
    std::int32_t m_nbZoomStep = 0;
    float m_defaultZoom = 0.0f;  // camera distances
    float m_maxZoom = 0.0f;
    float m_minZoom = 0.0f;
    HeapText m_achievementKey;
    HeapText m_quickSaveStat;
    HeapText m_quickLoadStat;

    // Each null when the record leaves the text out or empty (a database built before the texts were read has
    // them empty).
    const char* GetWarbandLevel() const { return TextOrNull(m_warbandLevel); }
    const char* GetAchievementKey() const { return TextOrNull(m_achievementKey); }
    const char* GetQuickSaveStat() const { return TextOrNull(m_quickSaveStat); }
    const char* GetQuickLoadStat() const { return TextOrNull(m_quickLoadStat); }

private:
    static const char* TextOrNull(const HeapText& text)
    {
        return text.get() != nullptr && text.get()[0] != '\0' ? text.get() : nullptr;
    }
};

// An ordered list of maps ("CampaignMapList.maplist" is the campaign's order).
class MapList : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 31;
    static constexpr std::uint32_t MAX_MAPS = 512;
    MapList() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    CList<DataSheet_Map*, MAX_MAPS> m_maps;  // none entries included
};
