#include "Battle/Unit/CActorUnitBasic.h"

#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitMove.h"

#include "Common/Dt.h"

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

void CStateUnit::OnAnimationEnd(std::uint32_t /*nameHash*/)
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

// The answers say whether the command queue was suspended; suspending, clearing and cancelling are the queue's.
bool CStateUnitIdle::OnInterrupt(std::uint32_t reason)
{
    switch (reason)
    {
    case INTERRUPT_STUN:
    case INTERRUPT_REVERSED:
    case INTERRUPT_STUN_ALIAS:
    case INTERRUPT_SLEEP:
    case INTERRUPT_FEAR:
    case INTERRUPT_PROVOKED:
    case INTERRUPT_AGONY:
        return true;
    default:
        // Rout and death clear the queue without holding it; disarm, hinder and silence leave it.
        return false;
    }
}
