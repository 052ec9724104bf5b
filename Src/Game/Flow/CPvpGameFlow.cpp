/*
 * Carries out the network manager's requests to the game flow by querying the game actor or
 * changing its state. Apart from ReturnToMenu each method is a single statement; ReturnToMenu
 * takes a match down in a fixed order.
 */
#include "Flow/CPvpGameFlow.h"

#include "Flow/CGameActor.h"
#include "Flow/CStateGame.h"
#include "Flow/CStateGameMainMenu.h"
#include "Flow/CStateGamePvpInit.h"
#include "Flow/CStateGui.h"
#include "World/CWorld.h"

CActorBattle* CPvpGameFlow::GetBattle()
{
    return m_game.GetBattle();
}

BattleInit& CPvpGameFlow::GetSetUp()
{
    return m_game.GetSetUp();
}

void CPvpGameFlow::RequestLevelLoad(const BattleInit& init)
{
    m_game.RequestLevelLoad(init, false);
}

void CPvpGameFlow::RequestBattleStart()
{
    m_game.RequestBattleStart();
}

bool CPvpGameFlow::IsPvpSetUpCurrent() const
{
    return m_game.IsCurrentKind(CStateGame::KIND_PVP_INIT);
}

void CPvpGameFlow::EnterPvpSetUp()
{
    ChangeStateOrDelete(m_game, new CStateGamePvpInit(false));
}

void CPvpGameFlow::EnterPlay()
{
    ChangeStateToGamePlay(m_game);
}

void CPvpGameFlow::ReturnToMenu()
{
    // The GUI goes idle while the battle still exists, so the screen being left can still reach
    // it.
    if (CActorGui* gui = m_game.GetGui())
        ChangeStateToGuiIdle(*gui);
    m_game.DeleteBattle();  // drains the render thread first
    ChangeStateOrDelete(m_game, new CStateGameMainMenu(0));
    if (CWorld* world = m_game.GetServices().world)
    {
        // Init follows Unload so that the menu is left with an initialised world, not an emptied
        // one.
        world->Unload();
        world->Init();
    }
}

bool CPvpGameFlow::IsLoadingIdle() const
{
    return m_game.IsLoadingFinished();
}

bool CPvpGameFlow::IsMainMenuCurrent() const
{
    return m_game.IsCurrentKind(CStateGame::KIND_MAIN_MENU);
}
