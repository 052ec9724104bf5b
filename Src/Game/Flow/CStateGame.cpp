#include "Flow/CStateGame.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Battle/CActorWarband.h"
#include "Database/CSaveGame.h"
#include "Flow/CGameActor.h"
#include "Rendering/CGui3D.h"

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

void ChangeStateToIdle(CFSM& machine)
{
    auto* idle = new CStateGameIdle();
    if (!machine.ChangeState(idle))
        delete idle;
}
