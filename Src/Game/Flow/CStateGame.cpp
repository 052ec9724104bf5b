#include "Flow/CStateGame.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Battle/CActorWarband.h"
#include "Database/CSaveGame.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateCameraEditor.h"
#include "Flow/CStateGameMainMenu.h"
#include "Flow/CStateGui.h"
#include "Rendering/CGui3D.h"

#include "Common/DebugOutput.h"

CGameActor& CStateGame::GetGameActor() const
{
    return *static_cast<CGameActor*>(GetOwner());
}

void CStateGamePlay::Enter(CState*)
{
    CreatePlayOverlays();
    CGameActor& game = GetGameActor();
    CActorBattle* battle = game.GetBattle();
    CActorCamera* camera = game.GetCamera();
    if (battle == nullptr || camera == nullptr)
        return;
    if (const CActorWarband* local = battle->GetLocalWarband())
    {
        camera->SetEye(local->GetCameraPosition(), true);
        camera->SetTarget(local->GetStartPosition(), true);
    }
    const CSaveGame* save = game.GetPendingSave();
    if (battle->IsRestoredFromSave() && save != nullptr)
    {
        camera->SetEye({save->m_cameraEye[0], save->m_cameraEye[1], save->m_cameraEye[2]}, true);
        camera->SetTarget({save->m_cameraTarget[0], save->m_cameraTarget[1], save->m_cameraTarget[2]}, true);
    }
}

bool CStateGamePlay::Step(const Common::Dt& dt)
{
    CActorBattle* battle = GetGameActor().GetBattle();
    return battle == nullptr || battle->Step(dt);
}

void CStateGamePlay::Exit(CState*)
{
    DestroyPlayOverlays();
}

bool CStateGamePlay::Update(const Common::Dt& dt)
{
    CActorBattle* battle = GetGameActor().GetBattle();
    if (battle != nullptr && !battle->Update(dt))
        return false;
    UpdatePlayOverlays();
    return true;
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
    CGameActor& game = GetGameActor();
    if (CActorCamera* camera = game.GetCamera())
        ChangeStateOrDelete(*camera, new CStateCameraEditor(game));
}
