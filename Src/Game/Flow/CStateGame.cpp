/*
 * Creates game states and hands them to a state machine, with one shared rule for who owns them.
 * The helpers that switch to idle, play or the main menu all go through ChangeStateOrDelete, so a
 * refused state does not leak. The idle state's Init carries the change over to the GUI actor,
 * which runs its own screens.
 */
#include "Flow/CStateGame.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Battle/CActorWarband.h"
#include "Database/CSaveGame.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGameMainMenu.h"
#include "Flow/CStateGamePlay.h"
#include "Flow/CStateGui.h"
#include "Rendering/CGui3D.h"

#include "Common/DebugOutput.h"

CGameActor& CStateGame::GetGameActor() const
{
    // The cast is unchecked: the state must already have an owner, and that owner must be a
    // CGameActor.
    return *static_cast<CGameActor*>(GetOwner());
}

bool IsPlayStateCurrent(const CFSM& machine)
{
    return machine.IsCurrentKind(CStateGame::KIND_PLAY);
}

bool ChangeStateOrDelete(CFSM& machine, CState* state)
{
    if (state == nullptr)
        return false;
    if (machine.ChangeState(state))
        return true;
    // After a refusal the pointer is dead, so callers must not touch the state once this returns
    // false.
    delete state;
    return false;
}

void ChangeStateToIdle(CFSM& machine)
{
    ChangeStateOrDelete(machine, new CStateGameIdle());
}

void ChangeStateToGamePlay(CFSM& machine)
{
    ChangeStateOrDelete(machine, new CStateGamePlay());
}

void GoToMainMenu(CFSM& machine)
{
    ChangeStateOrDelete(machine, new CStateGameMainMenu(1));
}

const char* GetGameStateClassName(std::int32_t kind)
{
    // Indexed by Kind, which starts at 1, hence the null first entry; kind 2 gives
    // "CStateGamePlay". The assertion checks only the count, so the order must be kept by hand.
    static const char* const names[] = {
        nullptr,
        "CStateGameIdle",
        "CStateGamePlay",
        "CStateGameMainMenu",
        "CStateGameLoading",
        "CStateGameEditor",
        "CStateGameEndGame",
        "CStateGameCampaignScenario",
        "CStateGameCampaignWarband",
        "CStateGamePvpInit",
        "CStateGameCredits",
        "CStateGameArmyPainter",
        "CStateGameCodex",
        "CStateGameAnimViewer",
        "CStateGameGallery",
        "CStateGameUnits",
        "CStateGameVideo",
    };
    static_assert(sizeof(names) / sizeof(names[0]) == CStateGame::KIND_COUNT);
    return kind > 0 && kind < CStateGame::KIND_COUNT ? names[kind] : nullptr;
}

bool CStateGameIdle::Init()
{
    CActorGui* gui = GetGameActor().GetGui();
    if (gui == nullptr)
        return true;
    if (gui->IsCurrentKind(CStateGui::KIND_KINEMATIC))
        gui->ReturnToPreviousState();
    ChangeStateToGuiIdle(*gui);
    return true;
}

void CStateGameEditor::Enter(CState*)
{
    // The editor's camera state is not built yet: the camera keeps its state.
    Common::DebugPrint("CStateGameEditor: no editor camera exists; the camera keeps its state\n");
}
