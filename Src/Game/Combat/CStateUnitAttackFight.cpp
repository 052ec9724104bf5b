/*
 * Drives a unit's weapon attacks through two states that hand over to each other: one strikes, the
 * other waits while the current slot is unusable. The owner's mode is the shared control:
 * MODE_ATTACKING asks for a start, MODE_FIGHTING lets the fight run, and MODE_NONE sends either
 * state to idle. Step checks the mode and then the slot, StartFight sets the timers, and FightStep
 * counts time up to the next strike, then updates the hands, the animation and the out-of-reach
 * mark.
 */
#include "Combat/CStateUnitAttackFight.h"

#include "Battle/CActorWarband.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Battle/Unit/UnitConditionComponents.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/Effects/CActorEffect.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Combat/CStateUnitAnimAttack.h"

#include "Common/Dt.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"

#include <memory>

void CStateUnitAttackFight::Enter(CState* /*previous*/)
{
    m_owner.GetUnit().GetAnimComponent()->SetFighting(true);
}

void CStateUnitAttackFight::Exit(CState* /*next*/)
{
    m_owner.GetUnit().GetAnimComponent()->SetFighting(false);
}

// A unit without a current slot cannot strike at all: its fight ends before the armed test would send it to
// wait for a slot it will never have.
bool CStateUnitAttackFight::Step(const Common::Dt& dt)
{
    if (m_owner.GetMode() == CActorUnitAttack::MODE_NONE)
    {
        m_owner.SetIdle();
        return true;
    }
    const CActorWeaponSlot* slot = m_owner.GetUnit().GetCurrentWeaponSlot();
    if (slot == nullptr)
    {
        EndFight();
        return true;
    }
    if (!slot->IsUsable())
    {
        // The change hands the new state to the machine; a refused one still belongs to this
        // method and must be deleted.
        auto* disarmed = new CStateUnitAttackDisarmed(m_owner);
        if (!m_owner.ChangeState(disarmed))
            delete disarmed;
        // The mode goes back to attacking so that the next fight state runs StartFight. Entered in
        // MODE_FIGHTING it would keep its interval of 0 and strike in its first step.
        m_owner.SetMode(CActorUnitAttack::MODE_ATTACKING);
        return true;
    }
    if (m_owner.GetMode() == CActorUnitAttack::MODE_ATTACKING)
    {
        // The fight step below runs in this same step, so the time of the starting step already
        // counts towards the first attack.
        StartFight();
        m_owner.SetMode(CActorUnitAttack::MODE_FIGHTING);
    }
    if (m_owner.GetMode() == CActorUnitAttack::MODE_FIGHTING)
        FightStep(dt);
    return true;
}

bool CStateUnitAttackFight::Update(const Common::Dt& /*dt*/)
{
    return true;
}

void CStateUnitAttackFight::StartFight()
{
    CActorUnit& unit = m_owner.GetUnit();
    m_elapsedMs = 0.0f;
    m_struck = false;
    // The attack speed is a period in seconds: 1.5 gives an interval of 1500 ms.
    m_intervalMs = unit.GetAttackSpeed() * 1000.0f;
    const CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    if (slot == nullptr || !slot->IsUsable())
        return;
    CActorUnitMove* move = unit.GetMoveComponent();
    if (move->GetMode() != CActorUnitMove::MODE_NONE)
        move->SetMode(CActorUnitMove::MODE_NONE);
    if (!move->IsIdle())
        move->SetIdle();
    unit.RevealIfInvisible();
    CActorUnitAnim* anim = unit.GetAnimComponent();
    // An attack animation that is already current gets a fresh sequence; otherwise the state is
    // requested, and its Enter starts one.
    if (auto* attack = dynamic_cast<CStateUnitAnimAttack*>(anim->GetCurrentState()))
        attack->Restart();
    else
        anim->Request(std::make_unique<CStateUnitAnimAttack>(*anim));
    // Arms the part of FightStep that ends invisibility and detection at the first strike.
    m_firstAttackDone = false;
}

// A target that is alive and not in agony is kept, for example when the fight ends because the
// unit is feared.
void CStateUnitAttackFight::EndFight()
{
    CActorUnit& unit = m_owner.GetUnit();
    m_owner.Stop();
    const CActorUnit* target = unit.GetTarget();
    if (target != nullptr && (target->IsInAgony() || target->IsDead()))
        unit.SetTarget(nullptr);
}

void CStateUnitAttackFight::FightStep(const Common::Dt& dt)
{
    CActorUnit& unit = m_owner.GetUnit();
    CActorUnit* target = unit.GetTarget();
    CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    if (target == nullptr || !unit.IsAvailable() || !unit.GetPhysicComponent()->IsAvailable() ||
        unit.GetMentalComponent()->IsFeared() || target->IsInAgony() || target->IsDead() || slot == nullptr)
    {
        EndFight();
        return;
    }
    m_elapsedMs += static_cast<float>(dt.ms);
    // One strike at most is made in a step, and m_struck is true only after the step that made it.
    if (m_elapsedMs < m_intervalMs)
    {
        m_struck = false;
        return;
    }
    // Read before the strike and the hand update, so that the roll below concerns the attack just
    // made: a special attack does not roll for another.
    const bool doubleAttack = m_owner.IsSpecial();
    const bool hit = slot->Attack(target, -1.0f);
    if (!m_firstAttackDone)
    {
        // Striking from invisibility ends it, and the detection that a strike gave.
        unit.BreakInvisibility();
        unit.GetEffectManager()->RemoveEffectsOfType(CActorEffect::TYPE_DETECTION, false);
    }
    m_firstAttackDone = true;
    // The interval is subtracted rather than the timer cleared, so the rhythm does not drift. With
    // 1000 ms and steps of 30 ms the first strike falls at 1020, leaves 20, and the next comes 33
    // steps later instead of 34.
    m_elapsedMs -= m_intervalMs;
    m_struck = true;
    if (slot->HasLeftHandAttack())
    {
        m_owner.SetMainHand(!m_owner.IsMainHand());
        if (hit && !doubleAttack)
            m_owner.RollAmbidexterity();
        m_owner.UpdateSpecialAttack();
    }
    ++m_attackCount;
    // Read after the old interval was subtracted: a changed attack speed counts from the next
    // attack on.
    m_intervalMs = unit.GetAttackSpeed() * 1000.0f;
    if (auto* attack = dynamic_cast<CStateUnitAnimAttack*>(unit.GetAnimComponent()->GetCurrentState()))
        attack->Resynchronise(m_attackCount);

    const GameDesignData* design = unit.GetGameDesignData();
    const DataSheet_Weapon* primary = slot->GetPrimaryWeapon();
    // Hand-to-hand reach comes from the design data and distance reach from the primary weapon;
    // where the source is missing the reach is 0.
    const float reach = slot->GetMode() == CActorWeaponSlot::HAND_TO_HAND
                            ? (design != nullptr ? design->m_handToHandRadius : 0.0f)
                            : (primary != nullptr ? primary->m_range : 0.0f);
    // The mark is renewed only at a strike, so between strikes it keeps its last value.
    m_outOfReach = !CActorUnit::IsInRange(*target, &unit, reach, 0.0f);
    // With orders waiting the strike is the last one: the queue goes on to the next order.
    const CActorQueuedList* queue = unit.GetQueue();
    const GPCommand* current = queue->GetCurrentCommand();
    if (queue->NumQueued() > 0 && (current == nullptr || current->GetStatus() != GPCommandStatus::Waiting) &&
        unit.GetMoveComponent()->GetMode() == CActorUnitMove::MODE_NONE)
        m_outOfReach = true;
}

void CStateUnitAttackDisarmed::Enter(CState* /*previous*/)
{
    CActorUnitAnim* anim = m_owner.GetUnit().GetAnimComponent();
    if (!anim->IsIdle())
        anim->RequestIdle();
}

// Waits for a usable slot. The fight state left the mode at attacking, so the new fight goes
// through StartFight. If the change is refused, the new state is deleted and the test runs again
// at the next step.
bool CStateUnitAttackDisarmed::Step(const Common::Dt& /*dt*/)
{
    if (m_owner.GetMode() == CActorUnitAttack::MODE_NONE)
    {
        m_owner.SetIdle();
        return true;
    }
    const CActorWeaponSlot* slot = m_owner.GetUnit().GetCurrentWeaponSlot();
    if (slot != nullptr && slot->IsUsable())
    {
        auto* fight = new CStateUnitAttackFight(m_owner);
        if (!m_owner.ChangeState(fight))
            delete fight;
    }
    return true;
}

bool CStateUnitAttackDisarmed::Update(const Common::Dt& /*dt*/)
{
    return true;
}
