/*
 * Puts a condition on the target unit for as long as the effect is in force, chosen by the
 * effect's type. Start imposes it through ConditionOn, Reassert imposes it again when something
 * else has lifted it, and ConditionOff takes it away on Stop, Clear, Finish or destruction. Some
 * conditions are plain flags on the unit or its weapon slots; the others are states in its battle,
 * basic, mental or physic component. Nothing counts overlapping effects, so the three switches
 * must stay in step: a type added to one needs its case in the others.
 */
#include "Combat/Effects/CActorEffectGeneral.h"

#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CStateUnitSupportStates.h"
#include "Battle/Unit/UnitConditionComponents.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Combat/UnitConditionStates.h"

#include "Database/DataSheet_Effect.h"
#include "Events/SkillEffectEvents.h"

namespace
{
// These complete the type numbers declared in CActorEffect. The switches below mix both sets, so a
// value here must not repeat one there.
constexpr std::int32_t TYPE_SILENCE = 21;
constexpr std::int32_t TYPE_DISARM = 22;
constexpr std::int32_t TYPE_STUN = 23;

void PostHinder(CActorUnit& unit)
{
    auto* event = new CEventHinder;
    event->m_unit = &unit;
    event->Dispatch();
}

// Acts on both slots together and skips a missing one. Weapon meshes are restored only on arming;
// disarming just makes the slots unusable.
void SetSlotsArmed(CActorUnit& unit, bool armed)
{
    for (CActorWeaponSlot* slot : {unit.GetWeaponSlot1(), unit.GetWeaponSlot2()})
    {
        if (slot == nullptr)
            continue;
        slot->SetUsable(armed);
        if (armed)
            slot->RestoreWeaponMeshes();
    }
}

// One usable slot is enough, so Reassert disarms both again when only one came back. A unit
// without slots gives false and is not interrupted again and again.
bool AnySlotArmed(const CActorUnit& unit)
{
    return (unit.GetWeaponSlot1() != nullptr && unit.GetWeaponSlot1()->IsUsable()) ||
           (unit.GetWeaponSlot2() != nullptr && unit.GetWeaponSlot2()->IsUsable());
}

// Also posts the hinder event, which silence and disarm have no counterpart for. Reassert calls
// this only once the unit is mobile again, so the event is not repeated while the condition holds.
void Hinder(CActorUnit& unit)
{
    unit.SetMobile(false);
    unit.Interrupt(INTERRUPT_HINDER);
    PostHinder(unit);
}

void Silence(CActorUnit& unit)
{
    unit.SetSilenced(true);
    unit.Interrupt(INTERRUPT_SILENCE);
}

void Disarm(CActorUnit& unit)
{
    SetSlotsArmed(unit, false);
    unit.Interrupt(INTERRUPT_DISARM);
}

// The conditions of fear, charm, sleep and provocation exclude one another: the newest wins.
void EndExclusiveConditions(CActorUnit& unit, std::int32_t keep)
{
    // Without a manager nothing is removed and the new condition still goes on.
    CActorEffectManager* manager = unit.GetEffectManager();
    if (manager == nullptr)
        return;
    // Skipping keep spares the effect being started, along with others of its type. Stun, hinder,
    // silence, disarm and reversal are not in the list and can coexist with these four.
    for (std::int32_t type : {CActorEffect::TYPE_AFRAID, CActorEffect::TYPE_CHARM, CActorEffect::TYPE_SLEEP,
                              CActorEffect::TYPE_PROVOKED})
        if (type != keep)
            manager->RemoveEffectsOfType(type, true);
}

// Builds the state and offers it to the machine, which keeps it on success; on refusal it is still
// ours to delete. The caller is not told which happened.
template <typename State, typename Machine, typename... Args>
void ChangeTo(Machine& machine, Args&&... args)
{
    auto* state = new State(machine, args...);
    if (!machine.ChangeState(state))
        delete state;  // refused: the re-imposition tries again at the next step
}
}

// Does the revert itself, because once this destructor has finished, a virtual call from the base
// can no longer reach this class.
CActorEffectGeneral::~CActorEffectGeneral()
{
    if (!m_heldByFather && m_started && m_target != nullptr)
        ConditionOff();
}

// An effect held by its father leaves the condition in place, and one that never started has
// nothing to revert. Without the second test, discarding a refused hinder would free a unit that
// another effect still holds.
void CActorEffectGeneral::Clear()
{
    if (!m_heldByFather && m_started)
        ConditionOff();
}

// Calls the base Apply by name, then imposes the condition. m_tookEffect becomes true even if a
// component refused the new state, since Reassert can still impose it later.
void CActorEffectGeneral::Start()
{
    CActorEffect::Start();
    CActorEffect::Apply();
    ConditionOn();
    m_tookEffect = true;
}

// Lifts the condition without looking at m_heldByFather, unlike Clear: a suspended effect must not
// keep acting on the unit.
void CActorEffectGeneral::Stop()
{
    CActorEffect::Stop();
    ConditionOff();
}

// Reverts before End, so the end event and the father's notice come after the condition has been
// lifted.
void CActorEffectGeneral::Finish()
{
    Clear();
    End();
}

// Fear, charm, sleep and provocation first remove the effects they exclude, then ask for their own
// state. Charm and provocation hand the launcher to the state, and it may be null.
void CActorEffectGeneral::ConditionOn()
{
    CActorUnit& unit = *m_target;
    switch (GetType())
    {
    case TYPE_HINDER:
        Hinder(unit);
        break;
    case TYPE_SILENCE:
        Silence(unit);
        break;
    case TYPE_DISARM:
        Disarm(unit);
        break;
    case TYPE_STUN:
        // A stun on a stunned unit makes it available for the step; the next re-imposition stuns it again.
        if (unit.GetBattleComponent()->IsAvailable())
            unit.GetBattleComponent()->SetStun();
        else if (unit.IsStunned())
            unit.GetBattleComponent()->SetAvailable();
        break;
    case TYPE_AFRAID:
        EndExclusiveConditions(unit, TYPE_AFRAID);
        ChangeTo<CStateUnitMentalFear>(*unit.GetMentalComponent());
        break;
    case TYPE_CHARM:
        EndExclusiveConditions(unit, TYPE_CHARM);
        ChangeTo<CStateUnitCharmed>(*unit.GetBasicComponent(), m_launcher);
        break;
    case TYPE_SLEEP:
        EndExclusiveConditions(unit, TYPE_SLEEP);
        ChangeTo<CStateUnitSleep>(*unit.GetBasicComponent());
        break;
    case TYPE_REVERSED:
        ChangeTo<CStateUnitPhysicReversed>(*unit.GetPhysicComponent(), m_duration);
        break;
    case TYPE_PROVOKED:
        EndExclusiveConditions(unit, TYPE_PROVOKED);
        SetDuration(m_duration);
        ChangeTo<CStateUnitMentalProvoked>(*unit.GetMentalComponent(), m_launcher);
        break;
    default:
        break;
    }
}

// Component states are left only if they are still the current one, so a state that has since
// replaced them is not disturbed. The flags have no such test: when one of two hinder effects
// ends, the unit is mobile until the other's Reassert stops it again.
void CActorEffectGeneral::ConditionOff()
{
    CActorUnit& unit = *m_target;
    switch (GetType())
    {
    case TYPE_HINDER:
        unit.SetMobile(true);
        break;
    case TYPE_SILENCE:
        unit.SetSilenced(false);
        // Silence and disarm interrupt the unit when they end as well as when they begin; hinder
        // does so only when it begins.
        unit.Interrupt(INTERRUPT_SILENCE);
        break;
    case TYPE_DISARM:
        SetSlotsArmed(unit, true);
        unit.Interrupt(INTERRUPT_DISARM);
        break;
    case TYPE_STUN:
        if (unit.IsStunned())
            unit.GetBattleComponent()->SetAvailable();
        break;
    case TYPE_AFRAID:
        // The cast gives null when the unit has already left the fear state, and nothing is done;
        // reversal and provocation below work the same way.
        if (auto* fear = dynamic_cast<CStateUnitMentalFear*>(unit.GetMentalComponent()->GetCurrentState()))
            fear->EndFear();
        break;
    case TYPE_CHARM:
        if (unit.GetBasicComponent()->IsCharmed())
            unit.GetBasicComponent()->SetIdle();
        break;
    case TYPE_SLEEP:
        // Only a unit still asleep wakes to idle: an order or another condition may have taken it already.
        if (unit.GetBasicComponent()->IsSleeping())
            unit.GetBasicComponent()->SetIdle();
        break;
    case TYPE_REVERSED:
        if (auto* reversed = dynamic_cast<CStateUnitPhysicReversed*>(unit.GetPhysicComponent()->GetCurrentState()))
            reversed->EndReversed();
        break;
    case TYPE_PROVOKED:
        if (auto* provoked = dynamic_cast<CStateUnitMentalProvoked*>(unit.GetMentalComponent()->GetCurrentState()))
            provoked->EndProvocation();
        break;
    default:
        break;
    }
}

// Each case first checks that the condition is missing or its component free, so a unit already
// under it is not interrupted or given a new state. Unlike ConditionOn, this removes no competing
// effects.
void CActorEffectGeneral::Reassert()
{
    CActorUnit& unit = *m_target;
    switch (GetType())
    {
    case TYPE_HINDER:
        if (unit.IsMobile())
            Hinder(unit);
        break;
    case TYPE_SILENCE:
        if (!unit.IsSilenced())
            Silence(unit);
        break;
    case TYPE_DISARM:
        if (AnySlotArmed(unit))
            Disarm(unit);
        break;
    // Only ever stuns, with none of the toggling in ConditionOn: a unit that a second stun made
    // available is stunned again here.
    case TYPE_STUN:
        if (unit.GetBattleComponent()->IsAvailable())
            unit.GetBattleComponent()->SetStun();
        break;
    // Fear and reversal wait until their component is available, whereas charm and sleep ask for
    // their state whenever the unit is not already in it.
    case TYPE_AFRAID:
        if (unit.GetMentalComponent()->IsAvailable())
            ChangeTo<CStateUnitMentalFear>(*unit.GetMentalComponent());
        break;
    case TYPE_CHARM:
        if (!unit.GetBasicComponent()->IsCharmed())
            ChangeTo<CStateUnitCharmed>(*unit.GetBasicComponent(), m_launcher);
        break;
    case TYPE_SLEEP:
        if (!unit.GetBasicComponent()->IsSleeping())
            ChangeTo<CStateUnitSleep>(*unit.GetBasicComponent());
        break;
    case TYPE_REVERSED:
        if (unit.GetPhysicComponent()->IsAvailable())
            ChangeTo<CStateUnitPhysicReversed>(*unit.GetPhysicComponent(), m_duration);
        break;
    case TYPE_PROVOKED:
        if (!unit.GetMentalComponent()->IsProvoked())
        {
            // A truncated whole percentage of the ticks done, then a fraction: 2 ticks of 4 leave half.
            const std::int32_t percentDone = m_ticksDone * 100 / m_tickCount;
            SetDuration((1.0f - static_cast<float>(percentDone) / 100.0f) * m_duration);
            ChangeTo<CStateUnitMentalProvoked>(*unit.GetMentalComponent(), m_launcher);
        }
        break;
    default:
        break;
    }
}
