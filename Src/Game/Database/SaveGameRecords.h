#pragma once  // Src/Game/Database/SaveGameRecords.h
#include "Database/DataSheetRecordForms.h"

class CDataSheet;
class CDataSheetManager;

// The records saved games and codex files carry, and how they are put back to the database's state.
namespace SaveGameRecords
{
constexpr const char* OFFICIAL_WARBAND = "CAMP_OfficialWarband.warband";
constexpr const char* CAMPAIGN_MAP_LIST = "CampaignMapList.maplist";
constexpr const char* CHALLENGE_MAP_LIST = "ChallengeMapList.maplist";

// Warband, unit, skill evolution, equipment evolution, glyph slot.
const DataSheetRecordForms::ClassIdFilter& OfficialWarbandFilter();

// Re-reads the cached record and everything it refers to from the database, with a fresh visited set.
void Reload(CDataSheetManager& sheets, CDataSheet& record);
}
