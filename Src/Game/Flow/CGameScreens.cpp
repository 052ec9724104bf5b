#include "Flow/CGameScreens.h"

#include "Flow/CGameActor.h"
#include "Flow/CStateGameCampaignScenario.h"
#include "Flow/CStateGuiMenuInGame.h"
#include "Flow/CStateGuiUnitSheet.h"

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

void CGameScreens::GoToUnitSheet()
{
    if (CActorGui* gui = m_game != nullptr ? m_game->GetGui() : nullptr)
        ChangeStateOrDelete(*gui, new CStateGuiUnitSheet());
}
