#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Combat/CActorAnimSequence.h"
#include "Combat/UnitAnimStates.h"

#include "Battle/CActorWarband.h"
#include "Battle/GPCommand.h"
#include "Combat/CActorWeaponSlot.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitMove.h"

#include "Common/Dt.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"

bool CActorUnitBasic::IsIdle() const
{
    return IsCurrentKind(CStateUnitIdle::KIND);
}

void CActorUnitBasic::SetIdle()
{
    auto* state = new CStateUnitIdle(*this);
    if (!ChangeState(state))
        delete state;  // the machine refused it and logged why
}

bool CActorUnitBasic::IsMoving() const
{
    return IsCurrentKind(CStateUnitMove::KIND);
}

void CActorUnitBasic::SetMove()
{
    auto* state = new CStateUnitMove(*this);
    if (!ChangeState(state))
        delete state;  // the machine refused it and logged why
}

bool SuspendQueue(CActorUnit& unit)
{
    if (CActorQueuedList* queue = unit.GetQueue())
        queue->Suspend();
    return true;
}

bool SuspendClearAndCancel(CActorUnit& unit)
{
    if (CActorQueuedList* queue = unit.GetQueue())
    {
        queue->Suspend();
        queue->ClearQueue();
        queue->SetCommandStatus(GPCommandStatus::Cancelled);
    }
    return true;
}

bool ClearAndCancel(CActorUnit& unit)
{
    if (CActorQueuedList* queue = unit.GetQueue())
    {
        queue->ClearQueue();
        queue->SetCommandStatus(GPCommandStatus::Cancelled);
    }
    return false;
}

bool CStateUnit::Step(const Common::Dt& /*dt*/)
{
    return true;
}

bool CStateUnit::Update(const Common::Dt& /*dt*/)
{
    return true;
}

bool CStateUnit::OnInterrupt(std::uint32_t /*reason*/)
{
    return false;
}

void CStateUnit::OnAttackStrike(std::int32_t /*first*/, std::int32_t /*second*/)
{
}

void CStateUnit::OnSequenceTransition(CActorAnimSequence*, std::int32_t, std::int32_t)
{
}

void CStateUnit::OnSequenceEntryStart(CActorAnimSequence*, std::int32_t, std::int32_t)
{
}

void CStateUnit::OnSequenceEntryEnd(CActorAnimSequence*, std::int32_t, std::int32_t)
{
}

void CStateUnit::OnSequenceSignal(CActorAnimSequence*, std::int32_t, std::int32_t)
{
}

void CStateUnit::OnAnimationEnd(CActorAnimSequence*, std::int32_t, std::int32_t)
{
}

void CStateUnitIdle::Enter(CState* /*previous*/)
{
    CActorUnit& unit = GetUnit();
    unit.SetTarget(nullptr);

    CActorUnitMove* move = unit.GetMoveComponent();
    if (move->GetMode() != CActorUnitMove::MODE_NONE)
        move->SetMode(CActorUnitMove::MODE_NONE);

    // Stop also resets the strike hand and the special-attack count: leave them alone when not attacking.
    CActorUnitAttack* attack = unit.GetAttackComponent();
    if (attack->GetMode() != CActorUnitAttack::MODE_NONE)
        attack->Stop();

    // A fresh request would restart the idle animation's clock.
    CActorUnitAnim* anim = unit.GetAnimComponent();
    if (!anim->IsIdle())
        anim->RequestIdle();
}

// The answers say whether the command queue was suspended.
// The first enemy that qualifies wins: there is no search for the nearest one.
bool CStateUnitIdle::Step(const Common::Dt& dt)
{
    CStateUnit::Step(dt);
    CActorUnit& unit = GetUnit();
    if (unit.IsScripted() || !unit.IsAutoHelpOn() || !unit.GetStance() || !unit.IsReady() || unit.IsTotem())
        return true;
    const CActorWarband* warband = unit.GetWarband();
    const CActorWarband* enemies = warband != nullptr ? warband->GetOpponent() : nullptr;
    CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    if (enemies == nullptr || slot == nullptr || !slot->IsUsable())
        return true;
    const GameDesignData* design = unit.GetGameDesignData();
    const DataSheet_Weapon* weapon = slot->GetPrimaryWeapon();
    for (std::uint32_t i = 0; i < enemies->GetActiveUnits().Count(); ++i)
    {
        CActorUnit* enemy = enemies->GetActiveUnits().At(i);
        if (enemy == nullptr || enemy->IsDead() || enemy->IsHidden() || enemy->IsInAgony())
            continue;
        if (slot->GetMode() == CActorWeaponSlot::DISTANCE)
        {
            if (weapon != nullptr && CActorUnit::IsInRange(*enemy, &unit, weapon->m_range, 0.0f))
            {
                unit.SetTarget(enemy);
                GetComponent().SetDefendDistance();
                return true;
            }
        }
        else if (design != nullptr && CActorUnit::GetEdgeDistance(*enemy, unit) <= design->m_handToHandRadius)
        {
            unit.SetTarget(enemy);
            GetComponent().SetDefendHandToHand();
            return true;
        }
    }
    if (unit.GetTarget() == nullptr)
        unit.AutoHelp(nullptr);
    return true;
}

bool CStateUnitIdle::OnInterrupt(std::uint32_t reason)
{
    CActorUnit& unit = GetUnit();
    switch (reason)
    {
    case INTERRUPT_STUN:
    case INTERRUPT_REVERSED:
    case INTERRUPT_STUN_ALIAS:
        return SuspendQueue(unit);
    case INTERRUPT_SLEEP:
    case INTERRUPT_FEAR:
    case INTERRUPT_PROVOKED:
    case INTERRUPT_AGONY:
        return SuspendClearAndCancel(unit);
    case INTERRUPT_ROUT:
    case INTERRUPT_DEATH:
        return ClearAndCancel(unit);
    default:
        return false;  // disarm, hinder and silence leave the queue alone
    }
}

void CStateUnitMove::Enter(CState* /*previous*/)
{
    CActorUnit& unit = GetUnit();
    CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    if (unit.GetMoveComponent()->IsRunning() && slot != nullptr && slot->CanHideWeapons())
    {
        slot->SetWeaponMeshesVisible(false);
        slot->SetWeaponsHidden(true);
    }
}

bool CStateUnitMove::Step(const Common::Dt& /*dt*/)
{
    CActorUnit& unit = GetUnit();
    if (unit.GetMoveComponent()->GetMode() == CActorUnitMove::MODE_NONE)
        unit.GetQueue()->FinishCurrentCommand();
    return true;
}

// Whatever ends the move, the walk stops and the weapons come back.
void CStateUnitMove::Exit(CState* /*next*/)
{
    CActorUnit& unit = GetUnit();
    unit.GetMoveComponent()->SetIdle();
    CActorUnitAnim* anim = unit.GetAnimComponent();
    CActorAnimSequence* sequence = anim->GetCurrentSequence();
    if (anim->IsCurrentKind(CStateUnitAnimMove::KIND) && sequence != nullptr)
    {
        sequence->SetFinished(true);
        sequence->SignalAnimEnd();
        sequence->StopAnimations();
    }
    CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    if (slot != nullptr && slot->CanHideWeapons())
    {
        slot->SetWeaponsHidden(false);
        slot->SetWeaponMeshesVisible(true);
    }
}
