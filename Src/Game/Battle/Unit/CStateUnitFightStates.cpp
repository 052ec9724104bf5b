/*
 * Runs the fight of a unit in one of four variants, chosen by two flags: at a distance or hand to
 * hand, attacking or defending. Entering a state sends the unit after a target out of reach, and
 * stepping it starts the attack component once the target is in reach. After a strike,
 * OnAttackStrike decides whether the strikes go on, a new chase starts or the fight ends. The
 * states share the unit's target, weapon slot, move component and command queue, so a change to
 * any of these shows up at the next step.
 */
#include "Battle/Unit/CStateUnitFightStates.h"

#include "Battle/CActorWarband.h"
#include "Battle/GPCommand.h"
#include "Combat/CActorWeaponSlot.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Battle/Unit/UnitConditionComponents.h"
#include "Combat/CStateUnitAttackFight.h"

#include "Common/DebugOutput.h"
#include "Common/Math/Quaternion.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"
#include "Events/BattleFlowEvents.h"

namespace
{
constexpr float FACING_TOLERANCE = 0.9f;  // cosine: about 25.8 degrees off the target before turning

// Null is tested first, so the short circuit keeps the other tests from dereferencing it.
bool IsValidTarget(const CActorUnit* target)
{
    return target != nullptr && !target->IsDead() && !target->IsInAgony() && !target->IsRouted() &&
           !target->IsHidden();
}

template <typename State>
void ChangeTo(CActorUnitBasic& basic)
{
    // Until ChangeState accepts the state, this function owns it; afterwards it belongs to the
    // machine and must not be deleted here.
    auto* state = new State(basic);
    if (!basic.ChangeState(state))
        delete state;  // the machine refused it and logged why
}

// The fight state's mark after a strike: the target out of reach, or orders waiting behind the attack.
bool StopsAfterStrike(const CActorUnit& unit)
{
    const auto* fight = dynamic_cast<const CStateUnitAttackFight*>(unit.GetAttackComponent()->GetCurrentState());
    // The cast gives null when the attack component has no state or a different one, which counts
    // as no mark.
    return fight != nullptr && fight->IsOutOfReach();
}

bool IsQueueFree(const CActorUnit& unit)
{
    const CActorQueuedList* queue = unit.GetQueue();
    return !queue->IsLocked() && unit.GetMoveComponent()->GetMode() == CActorUnitMove::MODE_NONE &&
           queue->NumQueued() > 0;
}
}

void CActorUnitBasic::SetAttackDistance()
{
    ChangeTo<CStateUnitAttackDistance>(*this);
}

void CActorUnitBasic::SetAttackHandToHand()
{
    ChangeTo<CStateUnitAttackHandToHand>(*this);
}

void CActorUnitBasic::SetDefendDistance()
{
    ChangeTo<CStateUnitDefendDistance>(*this);
}

void CActorUnitBasic::SetDefendHandToHand()
{
    ChangeTo<CStateUnitDefendHandToHand>(*this);
}

bool CActorUnitBasic::IsDefendingHandToHand() const
{
    return IsCurrentKind(CStateUnitDefendHandToHand::KIND);
}

CStateUnitFight::CStateUnitFight(CActorUnitBasic& owner, std::int32_t kind, bool distance, bool defence)
    : CStateUnit(owner, kind), m_distance(distance), m_defence(defence)
{
}

float CStateUnitFight::GetReach() const
{
    const CActorUnit& unit = GetUnit();
    // Hand to hand ignores the weapon and uses the radius from the design data. Missing data, slot
    // or weapon gives a reach of 0 instead of an error.
    if (!m_distance)
    {
        const GameDesignData* design = unit.GetGameDesignData();
        return design != nullptr ? design->m_handToHandRadius : 0.0f;
    }
    const CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    const DataSheet_Weapon* weapon = slot != nullptr ? slot->GetPrimaryWeapon() : nullptr;
    return weapon != nullptr ? weapon->m_range : 0.0f;
}

bool CStateUnitFight::IsTargetInReach() const
{
    const CActorUnit& unit = GetUnit();
    const CActorUnit* target = unit.GetTarget();
    return target != nullptr && CActorUnit::IsInRange(*target, &unit, GetReach(), 0.0f);
}

void CStateUnitFight::StopAttack() const
{
    CActorUnitAttack* attack = GetUnit().GetAttackComponent();
    // Callers often stop the attack and then leave the state, whose Exit calls this again; the
    // mode test keeps an idle component from being stopped twice.
    if (attack->GetMode() != CActorUnitAttack::MODE_NONE)
        attack->Stop();
}

void CStateUnitFight::Follow() const
{
    CActorUnit& unit = GetUnit();
    unit.GetMoveComponent()->FollowUnit(unit.GetTarget(), GetReach(), unit.GetMoveSpeed());
}

void CStateUnitFight::Enter(CState* /*previous*/)
{
    // IsTargetInReach is also false without a target, so the null test is what keeps Follow from
    // being given none.
    if (GetUnit().GetTarget() != nullptr && !IsTargetInReach())
        Follow();
    if (!m_distance)
        Common::DebugPrint(m_defence ? "Enter defend hand to hand \n" : "Enter hand to hand \n");
}

void CStateUnitFight::Exit(CState* /*next*/)
{
    StopAttack();
}

bool CStateUnitFight::Step(const Common::Dt& /*dt*/)
{
    return m_defence ? StepDefence() : StepAttack();
}

bool CStateUnitFight::StepAttack()
{
    CActorUnit& unit = GetUnit();
    if (IsValidTarget(unit.GetTarget()))
    {
        CActorUnitAttack* attack = unit.GetAttackComponent();
        // The reach asks the level for a line of sight: only worth it while no attack runs.
        if (attack->GetMode() == CActorUnitAttack::MODE_NONE && IsTargetInReach())
        {
            const CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
            // Hand to hand reach doesn't depend on a weapon, so an attack can start here with a
            // null one.
            attack->StartAttack(slot != nullptr ? slot->GetPrimaryWeapon() : nullptr);
        }
        return true;
    }
    // An attack ordered directly (a cut scene's) has no command whose refusal would end the state: it ends here,
    // or the unit would stand in it without a target for the rest of the battle.
    if (unit.GetQueue()->GetCurrentCommand() == nullptr)
    {
        StopAttack();
        GetComponent().SetIdle();
        return true;
    }
    // The player is told only if the target was lost while the unit was still moving, and only for
    // a unit controlled locally that is neither scripted nor unable to act.
    if (unit.GetMoveComponent()->GetMode() != CActorUnitMove::MODE_NONE && !unit.IsScripted() && unit.CanAct() &&
        unit.IsControlledLocally())
        unit.PostActionFailed(EFailedAction::CantReachTarget);
    unit.GetQueue()->SetCommandStatus(GPCommandStatus::Refused);
    StopAttack();
    return true;
}

bool CStateUnitFight::StepDefence()
{
    CActorUnit& unit = GetUnit();
    const CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    // Hand to hand accepts any usable slot, a distance fight only one in distance mode. A null
    // slot fails too, so the code below uses it untested.
    const bool slotFits =
        slot != nullptr && slot->IsUsable() && (!m_distance || slot->GetMode() == CActorWeaponSlot::DISTANCE);
    if (!IsValidTarget(unit.GetTarget()) || !slotFits)
    {
        StopAttack();
        GetComponent().SetIdle();
        return true;
    }
    CActorUnitAttack* attack = unit.GetAttackComponent();
    if (IsTargetInReach())
    {
        // Forward is the local negative Y axis turned by the unit's orientation. With no rotation
        // and a target straight along positive X, the dot product is 0, below 0.9, so a turn is
        // requested.
        const Math::LocalVector3 forward = unit.GetOrientation().Rotate({0.0f, -1.0f, 0.0f});
        Math::LocalVector3 direction = unit.GetTarget()->GetPosition().Subtract(unit.GetPosition());
        // Two units on the same spot give no direction to normalize; the turn is skipped but the
        // attack still starts.
        if (direction.Length() > 0.0f)
        {
            direction.Normalize();
            if (Math::Dot(forward, direction) < FACING_TOLERANCE)
                unit.GetMoveComponent()->RequestTurn(direction, unit.GetMoveSpeed());
        }
        if (attack->GetMode() == CActorUnitAttack::MODE_NONE)
            attack->StartAttack(slot->GetPrimaryWeapon());
        return true;
    }
    // One chase only, from Enter: once it is over the unit gives up.
    if (attack->GetMode() == CActorUnitAttack::MODE_NONE &&
        unit.GetMoveComponent()->GetMode() == CActorUnitMove::MODE_NONE)
        GetComponent().SetIdle();
    return true;
}

void CStateUnitFight::OnAttackStrike(std::int32_t /*first*/, std::int32_t /*second*/)
{
    if (!StopsAfterStrike(GetUnit()))
        return;
    if (m_defence)
        StrikeDefence();
    else
        StrikeAttack();
}

void CStateUnitFight::StrikeAttack()
{
    CActorUnit& unit = GetUnit();
    // Waiting orders come before the chase: the current command is finished even if the target is
    // still in reach.
    if (IsQueueFree(unit))
    {
        unit.GetQueue()->FinishCurrentCommand();
        StopAttack();
        return;
    }
    if (unit.GetTarget() != nullptr && !IsTargetInReach())
    {
        StopAttack();
        Follow();
    }
}

void CStateUnitFight::StrikeDefence()
{
    CActorUnit& unit = GetUnit();
    if (IsTargetInReach())
        return;
    if (unit.GetTarget() != nullptr)
    {
        StopAttack();
        Follow();
        return;
    }
    // Hand to hand does nothing here without a target; the next StepDefence finds it invalid and
    // goes idle.
    if (m_distance)
    {
        StopAttack();
        GetComponent().SetIdle();
        Common::DebugPrint("Unit %i wb %i leave CStateUnitDefendDistance \n", unit.GetIndex(),
                           unit.GetWarbandIndex());
    }
}

// Disarm, hinder and silence leave a fight alone (a disarmed attacker's order is cancelled); stuns and reversals
// suspend it; every other reason takes the fight and the queue with it.
bool CStateUnitFight::OnInterrupt(std::uint32_t reason)
{
    CActorUnit& unit = GetUnit();
    CActorQueuedList* queue = unit.GetQueue();
    const bool stun = reason == INTERRUPT_STUN || reason == INTERRUPT_REVERSED || reason == INTERRUPT_STUN_ALIAS;
    const bool heavy = stun || reason == INTERRUPT_SLEEP || reason == INTERRUPT_FEAR ||
                       reason == INTERRUPT_PROVOKED || reason == INTERRUPT_AGONY || reason == INTERRUPT_ROUT ||
                       reason == INTERRUPT_DEATH;
    // The result is true exactly for the heavy reasons, stuns included. A defender treats them all
    // alike and drops its target.
    if (m_defence)
    {
        if (!heavy)
            return false;
        queue->Suspend();
        StopAttack();
        unit.SetTarget(nullptr);
        return true;
    }
    // Stuns also count as heavy, so they must be tested first; otherwise they would take the
    // branch that clears the queue.
    if (stun)
    {
        queue->Suspend();
        queue->SetCommandStatus(GPCommandStatus::Cancelled);
        StopAttack();
        return true;
    }
    if (heavy)
    {
        SuspendClearAndCancel(unit);
        StopAttack();
        return true;
    }
    // The attacker's order is cancelled and its strikes stop, yet the result stays false because
    // nothing was suspended.
    if (reason == INTERRUPT_DISARM)
    {
        queue->SetCommandStatus(GPCommandStatus::Cancelled);
        StopAttack();
    }
    return false;
}
