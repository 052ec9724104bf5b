/*
 * Runs a campaign briefing from its narration to the start of the battle. Init prepares the
 * narration ticket, Enter saves the game if needed and sets up screen and camera, and Update asks
 * for playback until it is accepted. Step polls a script global and, once it is true, either opens
 * the warband page or fills a battle set-up and requests the level load. The ticket lives as long
 * as the state and is released by the destructor, not by Exit.
 */
#include "Flow/CStateGameCampaignScenario.h"

#include "Battle/BattleInit.h"
#include "Battle/CActorCamera.h"
#include "Common/DebugOutput.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveManager.h"
#include "Database/DataSheet_Map.h"
#include "Database/DataSheet_WarBand.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGameCampaignWarband.h"
#include "Flow/CStateGui.h"
#include "Flow/CStateGuiCampaignScenario.h"
#include "Flow/FlowScripts.h"
#include "Script/CLuaManager.h"
#include "SoundManager/SoundManager.h"

#include <cstdio>
#include <cstring>

CStateGameCampaignScenario::~CStateGameCampaignScenario()
{
    if (m_sound != nullptr && m_narration != nullptr)
        m_sound->ReleaseTicket(m_narration, false);
    m_narration = nullptr;
}

bool CStateGameCampaignScenario::Init()
{
    const CGameActor::Services& services = GetGameActor().GetServices();
    // Kept in a member so that Update and the destructor can use it without going through the game
    // actor.
    m_sound = services.sound;
    // The ticket is created only after the sound has loaded; if a link of this chain fails, the
    // narration stays null and the briefing runs silently.
    if (m_sound != nullptr && m_map != nullptr && m_map->m_briefing != nullptr && m_sound->LoadSound(m_map->m_briefing))
        m_narration = m_sound->CreateTicketForSheet(m_map->m_briefing);
    return true;
}

// The prefix takes 9 of the 255 usable characters, so a record name is cut after 246.
void CStateGameCampaignScenario::MakeAutoSaveName(const DataSheet_Map& map, char (&outName)[AUTO_SAVE_NAME_SIZE])
{
    // The record's name, not the display name: record names are file-safe and have no spaces.
    std::snprintf(outName, sizeof(outName), "%s%s", AUTO_SAVE_PREFIX, map.GetName());
}

void CStateGameCampaignScenario::Enter(CState* previous)
{
    CGameActor& game = GetGameActor();
    const CGameActor::Services& services = game.GetServices();
    // Only a map just won (the end of game comes before) is saved: a briefing opened from the menu or a save is not.
    if (m_map != nullptr && previous != nullptr && previous->GetKind() == KIND_END_GAME && services.saves != nullptr)
    {
        char name[AUTO_SAVE_NAME_SIZE];
        MakeAutoSaveName(*m_map, name);
        services.saves->Save(name, DataSheet_Map::DEFAULT_WARBAND);
    }
    if (CActorGui* gui = game.GetGui())
        ChangeStateOrDelete(*gui, new CStateGuiCampaignScenario(m_map));
    if (CActorCamera* camera = game.GetCamera())
        camera->SetIdleState();
}

bool CStateGameCampaignScenario::Update(const Common::Dt&)
{
    if (!m_narrationStarted && m_narration != nullptr && m_sound != nullptr)
        m_narrationStarted = m_sound->Play(m_narration);
    return true;
}

bool CStateGameCampaignScenario::Step(const Common::Dt&)
{
    CGameActor& game = GetGameActor();
    const CGameActor::Services& services = game.GetServices();
    bool goToLoading = false;
    if (services.scripts == nullptr || !services.scripts->GetGlobalBool("bGoToLoading", goToLoading) || !goToLoading)
        return true;
    if (m_map == nullptr)
        return true;
    if (!m_map->m_skilpWbPage)
    {
        ChangeStateOrDelete(game, new CStateGameCampaignWarband(m_map, m_difficulty));
        return true;
    }
    // No warband, no save, no campaign flag and no maps yet: the set-up's defaults, with difficulty 1.
    BattleInit init;
    // Must come before the fill, which leaves the set-up's difficulty alone when given 3: a state
    // difficulty of 3 thus ends as 1, while 2 ends as 2.
    init.difficulty = 1;
    FillBattleInitInfos(init, m_map, m_difficulty, services.sheets);
    // The fill does not write the selection, so the human entry is explicitly marked as having no
    // units selected.
    init.warbands[0].selectedUnits.fill(BattleInit::NO_SELECTION);
    game.RequestLevelLoad(init, true);
    return true;
}

void CStateGameCampaignScenario::Exit(CState*)
{
    FlowScripts::Reset(GetGameActor().GetServices().scripts);
    FlowScripts::DestroyGuiObject("DrawnObjRoot/HomePage");
}

void CStateGameCampaignScenario::FillBattleInitInfos(BattleInit& init, const DataSheet_Map* map,
                                                     std::int32_t difficulty, CDataSheetManager* sheets)
{
    init.warbandCount = 2;
    const char* warband = map != nullptr && map->m_warBand != nullptr ? map->m_warBand->GetName()
                                                                      : DataSheet_Map::DEFAULT_WARBAND;
    BattleInit::Warband& first = init.warbands[0];
    first.index = 0;
    first.controllerType = static_cast<std::int32_t>(ControllerType::Human);
    first.sheetName.fill('\0');
    // The size includes the terminator, so a name of exactly that length is already too long. It
    // is rejected rather than cut, since a shortened name would no longer be the record's; the
    // entry keeps the zeros filled in above.
    if (std::strlen(warband) >= BattleInit::SHEET_NAME_SIZE)
        Common::DebugPrint("FillBattleInitInfos: the warband record name \"%s\" is longer than %zu characters; the "
                           "entry is left without a warband\n",
                           warband, BattleInit::SHEET_NAME_SIZE - 1);
    else
        std::snprintf(first.sheetName.data(), first.sheetName.size(), "%s", warband);
    BattleInit::Warband& second = init.warbands[1];
    second.index = 1;
    second.controllerType = static_cast<std::int32_t>(ControllerType::AI);
    second.sheetName.fill('\0');
    init.map = map;
    if (difficulty != 3)
        init.difficulty = difficulty;
    const MapList* list = sheets != nullptr ? sheets->GetDataSheet<MapList>(CAMPAIGN_MAP_LIST) : nullptr;
    // Everything above is already written at this point; only the campaign flag and the next map
    // keep the caller's values.
    if (list == nullptr || map == nullptr)
        return;
    // A missing level name compares as an empty string, so a map without one matches list entries
    // that lack one too.
    const char* level = map->m_levelName.get() != nullptr ? map->m_levelName.get() : "";
    const std::uint32_t count = list->m_maps.Count();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const DataSheet_Map* entry = list->m_maps.At(i);
        const char* entryLevel = entry != nullptr && entry->m_levelName.get() != nullptr ? entry->m_levelName.get() : "";
        if (entry == nullptr || std::strcmp(entryLevel, level) != 0)
            continue;
        // The search goes on after a match, so a later one overrides the next map: in a list A, B,
        // A, C, map A first gets B and finally C.
        init.campaignMap = true;
        // The last entry has no successor, so a match there sets the flag but leaves the next map
        // as it was: in A, B, A it stays B.
        if (i + 1 < count)
            init.nextMap = list->m_maps.At(i + 1);
    }
}
