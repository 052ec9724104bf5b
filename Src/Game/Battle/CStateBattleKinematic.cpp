/*
 * Keeps a battle moving during a cut scene. Enter and Exit bracket the time in which the crowd's
 * avoidance is off, and in between the frame and fixed steps drive the kinematic actor until the
 * finished marker is 1.
 */
#include "Battle/CStateBattleKinematic.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorFxManager.h"
#include "Battle/CActorKinematic.h"
#include "Combat/CActorProjectileManager.h"
#include "World/CCrowd.h"

#include "Common/DebugOutput.h"

namespace
{
// Does nothing without a battle or without a crowd.
void SetCutSceneSwitch(const CActorBattle* battle, bool on)
{
    if (CCrowd* crowd = battle != nullptr ? battle->GetCrowd() : nullptr)
        crowd->SetAvoidanceOff(on);
}
}

void CStateBattleKinematic::Enter(CState* /*previous*/)
{
    OutputDebugLocked("Enter In battle Kinematic\n");
    // Cleared on each entry, or a marker left at 1 would keep the next cut scene from running.
    m_finished = 0;
    SetCutSceneSwitch(GetBattle(), true);
}

void CStateBattleKinematic::Exit(CState* /*next*/)
{
    SetCutSceneSwitch(GetBattle(), false);
    OutputDebugLocked("Exit In battle kinematic\n");
}

bool CStateBattleKinematic::Update(const Common::Dt& dt)
{
    CActorKinematic* kinematic = GetBattle() != nullptr ? GetBattle()->GetKinematic() : nullptr;
    if (kinematic != nullptr && m_finished != 1)
        kinematic->Update(dt);
    return true;
}

bool CStateBattleKinematic::TurnStep(const Common::Dt& dt)
{
    CActorBattle* battle = GetBattle();
    if (battle == nullptr)
        return true;
    if (CActorKinematic* kinematic = battle->GetKinematic(); kinematic != nullptr && m_finished != 1)
        kinematic->Step(dt);
    // Outside the marker test, so projectiles and effects already under way go on after the cut
    // scene has finished.
    if (CActorProjectileManager* projectiles = battle->GetProjectileManager())
        projectiles->Step(dt);
    if (CActorFxManager* fx = battle->GetFxManager())
        fx->Step(dt);
    return true;
}
