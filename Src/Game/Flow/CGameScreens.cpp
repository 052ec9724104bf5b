/*
 * Lets scripts query and switch screens by looking at two separate state machines: the game
 * actor's for campaign maps and difficulty, the GUI actor's for the screen on display. The private
 * getters and the local helpers compare the current state's kind before casting, and return null
 * on a mismatch, which turns the calls built on them into no-ops or false. The GoTo methods create
 * a new screen and give it to the GUI actor.
 */
#include "Flow/CGameScreens.h"

#include "Flow/CGameActor.h"
#include "Flow/CStateGameCampaignScenario.h"
#include "Flow/CStateGameCampaignWarband.h"
#include "Flow/CStateGuiCampaignWarband.h"
#include "Flow/CStateGuiMaxiMap.h"
#include "Flow/CStateGuiMenuInGame.h"
#include "Flow/CStateGuiPlay.h"
#include "Flow/CStateGuiUnitSheet.h"

#include "Battle/CActorBattle.h"

namespace
{
// The static_cast has no check of its own; the kind test above it is what makes it valid, so a
// state reporting KIND_CAMPAIGN_SCENARIO must be of this class.
const DataSheet_Map* GetScenarioMap(const CGameActor& game)
{
    if (!game.IsCurrentKind(CStateGame::KIND_CAMPAIGN_SCENARIO))
        return nullptr;
    return static_cast<const CStateGameCampaignScenario*>(game.GetCurrentState())->GetMap();
}

const CStateGameCampaignWarband* GetWarbandState(const CGameActor& game)
{
    if (!game.IsCurrentKind(CStateGame::KIND_CAMPAIGN_WARBAND))
        return nullptr;
    return static_cast<const CStateGameCampaignWarband*>(game.GetCurrentState());
}
}

const DataSheet_Map* GetCurrentCampaignMap(const CGameActor& game)
{
    // Only one state is current, so at most one of the two lookups finds a map and their order
    // does not affect the result.
    if (const CStateGameCampaignWarband* warband = GetWarbandState(game))
        return warband->GetMap();
    return GetScenarioMap(game);
}

const DataSheet_Map* CGameScreens::GetCurrentMissionMap() const
{
    // Answers for the scenario state only: in the campaign warband state this is null, while
    // GetCurrentCampaignMap still returns a map.
    return m_game != nullptr ? GetScenarioMap(*m_game) : nullptr;
}

bool CGameScreens::GetCampaignWarbandDifficulty(std::int32_t& outDifficulty) const
{
    const CStateGameCampaignWarband* warband = m_game != nullptr ? GetWarbandState(*m_game) : nullptr;
    // The output is written in both cases. A 0 can be a real difficulty or the fallback, so
    // callers need the return value to tell them apart.
    outDifficulty = warband != nullptr ? warband->GetDifficulty() : 0;
    return warband != nullptr;
}

CStateGuiCampaignWarband* CGameScreens::GetWarbandScreen() const
{
    // This looks at the GUI actor's state, while GetWarbandState looks at the game actor's; one
    // can match without the other.
    CActorGui* gui = m_game != nullptr ? m_game->GetGui() : nullptr;
    if (gui == nullptr || !gui->IsCurrentKind(CStateGui::KIND_CAMPAIGN_WARBAND))
        return nullptr;
    return static_cast<CStateGuiCampaignWarband*>(gui->GetCurrentState());
}

bool CGameScreens::IsCampaignWarbandScreen() const
{
    return GetWarbandScreen() != nullptr;
}

void CGameScreens::ChangePlacementAnimation(std::int32_t index)
{
    if (CStateGuiCampaignWarband* screen = GetWarbandScreen())
        screen->ChangePlacementAnimation(index);
}

void CGameScreens::UpdateArmorVisibility(const char* unitName)
{
    if (CStateGuiCampaignWarband* screen = GetWarbandScreen())
        screen->UpdateArmorVisibility(unitName);
}

bool CGameScreens::IsInGameMenuScreen() const
{
    const CActorGui* gui = m_game != nullptr ? m_game->GetGui() : nullptr;
    return gui != nullptr && gui->IsCurrentKind(CStateGui::KIND_MENU_IN_GAME);
}

void CGameScreens::GoToInGameMenu()
{
    if (CActorGui* gui = m_game != nullptr ? m_game->GetGui() : nullptr)
        OpenInGameMenu(*gui);
}

CStateGuiPlay* CGameScreens::GetPlayScreen() const
{
    CActorGui* gui = m_game != nullptr ? m_game->GetGui() : nullptr;
    // The returned pointer belongs to the GUI actor's current state, so it is fetched again for
    // each call and not stored.
    if (gui == nullptr || !IsGuiPlayStateCurrent(*gui))
        return nullptr;
    return static_cast<CStateGuiPlay*>(gui->GetCurrentState());
}

bool CGameScreens::IsPlayScreen() const
{
    return GetPlayScreen() != nullptr;
}

void CGameScreens::GoToPlay()
{
    CActorGui* gui = m_game != nullptr ? m_game->GetGui() : nullptr;
    if (gui == nullptr)
        return;
    const CActorBattle* battle = m_game->GetBattle();
    // The screen can open without a battle; it then gets a null warband.
    auto* play = new CStateGuiPlay(battle != nullptr ? battle->GetWarband(0) : nullptr);
    // The GUI actor takes the screen only when the change is accepted; a refused one is still
    // owned here.
    if (!gui->ChangeState(play))
        delete play;
}

void CGameScreens::SetAreaCursor(bool shown, bool keepVisible, float radius, CActorUnit* unit)
{
    if (CStateGuiPlay* play = GetPlayScreen())
        play->SetAreaCursor(shown, keepVisible, radius, unit);
}

void CGameScreens::SetAreaCursorAt(bool shown, bool keepVisible, float radius, float x, float y, float z)
{
    if (CStateGuiPlay* play = GetPlayScreen())
        play->SetAreaCursorAt(shown, keepVisible, radius, {x, y, z});
}

void CGameScreens::GoToUnitSheet()
{
    if (CActorGui* gui = m_game != nullptr ? m_game->GetGui() : nullptr)
        ChangeStateOrDelete(*gui, new CStateGuiUnitSheet());
}

void CGameScreens::GoToMaxiMap()
{
    if (CActorGui* gui = m_game != nullptr ? m_game->GetGui() : nullptr)
        ChangeStateOrDelete(*gui, new CStateGuiMaxiMap());
}
