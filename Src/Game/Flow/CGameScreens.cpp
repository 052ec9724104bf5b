#include "Flow/CGameScreens.h"

#include "Flow/CGameActor.h"
#include "Flow/CStateGameCampaignScenario.h"
#include "Flow/CStateGuiMaxiMap.h"
#include "Flow/CStateGuiMenuInGame.h"
#include "Flow/CStateGuiPlay.h"
#include "Flow/CStateGuiUnitSheet.h"

#include "Battle/CActorBattle.h"

const DataSheet_Map* GetCurrentCampaignMap(const CGameActor& game)
{
    if (!game.IsCurrentKind(CStateGame::KIND_CAMPAIGN_SCENARIO))
        return nullptr;
    return static_cast<const CStateGameCampaignScenario*>(game.GetCurrentState())->GetMap();
}

const DataSheet_Map* CGameScreens::GetCurrentMissionMap() const
{
    return m_game != nullptr ? GetCurrentCampaignMap(*m_game) : nullptr;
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
    auto* play = new CStateGuiPlay(battle != nullptr ? battle->GetWarband(0) : nullptr);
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
