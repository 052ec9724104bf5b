/*
 * Shows the end-of-game screen and clears up the finished battle. Enter leaves the battle and the
 * world in place behind the screen; Exit deletes the battle first, since it was built on the
 * world's level, and then empties the world.
 */
#include "Flow/CStateGameEndGame.h"

#include "Battle/CActorCamera.h"
#include "Battle/CStateCamera.h"
#include "Common/DebugOutput.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGui.h"
#include "Flow/CStateGuiEndGame.h"
#include "Flow/IPvpSetUpNetwork.h"
#include "World/CWorld.h"

void CStateGameEndGame::Enter(CState* previous)
{
    CGameActor& game = GetGameActor();
    if (CActorGui* gui = game.GetGui())
        ChangeStateOrDelete(*gui, new CStateGuiEndGame());
    if (CActorCamera* camera = game.GetCamera())
    {
        // PushState owns the state once it returns true; a refused one is still this method's to
        // delete.
        auto* idle = new CStateCameraIdle(camera->m_eye, camera->m_target, true);
        if (!camera->PushState(idle))
            delete idle;
    }
    // The match is over: the PvP game ends, its battle kept for this screen.
    if (previous != nullptr && previous->GetKind() == KIND_PVP_INIT && game.GetServices().pvp != nullptr)
        game.GetServices().pvp->EndPvpGame(false);
}

void CStateGameEndGame::Exit(CState*)
{
    CGameActor& game = GetGameActor();
    game.DeleteBattle();
    if (CWorld* world = game.GetServices().world)
    {
        world->Unload();
        world->Init();
    }
}
