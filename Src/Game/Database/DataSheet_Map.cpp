/*
 * Describes the fields of a map record and of an ordered map list, one row for each data member,
 * and returns each table from the matching GetFieldTable override.
 */
#include "Database/DataSheet_Map.h"

#include "Database/DataSheet_Sound.h"
#include "Database/DataSheet_WarBand.h"

namespace
{
using M = DataSheet_Map;
// Four fields go by different names in the record: Extra1 is the warband page's level, Extra2 the
// achievement, Extra3 the quick save statistic and Extra4 the quick load one. The quoted names are
// record spelling, so renaming a member must leave them alone.
const DataSheetField MAP_FIELDS[] = {
    Field<&M::m_mapName>("MapName", Tagged::No),
    Field<&M::m_levelName>("LevelName", Tagged::No),
    Field<&M::m_chapter>("Chapter", Tagged::No),
    Field<&M::m_title>("Title", Tagged::No),
    Field<&M::m_desc>("Desc", Tagged::No),
    Field<&M::m_objs>("Objs", Tagged::No),
    Field<&M::m_img1>("Img1", Tagged::No),
    Field<&M::m_img2>("Img2", Tagged::No),
    Field<&M::m_imgLoading>("ImgLoading", Tagged::No),
    Field<&M::m_unlocked>("Unlocked", Tagged::Yes),
    Field<&M::m_warbandLevel>("Extra1", Tagged::No),
    Field<&M::m_skilpWbPage>("SkilpWbPage", Tagged::Yes),
    Field<&M::m_briefing>("Briefing", Tagged::Yes),
    Field<&M::m_warBand>("WarBand", Tagged::Yes),
    Field<&M::m_nbZoomStep>("NbZoomStep", Tagged::Yes),
    Field<&M::m_defaultZoom>("DefaultZoom", Tagged::Yes),
    Field<&M::m_maxZoom>("MaxZoom", Tagged::Yes),
    Field<&M::m_minZoom>("MinZoom", Tagged::Yes),
    Field<&M::m_achievementKey>("Extra2", Tagged::No),
    Field<&M::m_quickSaveStat>("Extra3", Tagged::No),
    Field<&M::m_quickLoadStat>("Extra4", Tagged::No),
};

const DataSheetField LIST_FIELDS[] = {
    Field<&MapList::m_maps>("Map list", Tagged::Yes),
};
}

std::span<const DataSheetField> DataSheet_Map::GetFieldTable() const
{
    return MAP_FIELDS;
}

std::span<const DataSheetField> MapList::GetFieldTable() const
{
    return LIST_FIELDS;
}
