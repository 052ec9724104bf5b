/*
 * Runs the charmed, knocked-over, afraid and provoked conditions as states of a unit's action,
 * physical and mental machines. Enter stops what the unit was doing and keeps in m_interrupted
 * whether its queue must be released; Step then drives the unit, and Exit hands control back. The
 * knocked-over, afraid and provoked states carry an m_lifted flag: the effect's ending sets it
 * before the machine leaves the state, so Exit can tell that case from an outside change and
 * remove the effect itself. Charm instead ends from its own Step by removing the charm effects.
 */
#include "Combat/UnitConditionStates.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/IBattleStatistics.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorWeaponSlot.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Combat/CActorAnimSequence.h"
#include "Combat/Effects/CActorEffect.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Combat/UnitAnimStates.h"

#include "World/CLevelNavMesh.h"
#include "World/IBattleLevel.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"
#include "Events/SkillEffectEvents.h"

#include <algorithm>
#include <limits>

namespace
{
void RemoveEffects(CActorUnit& unit, std::int32_t type)
{
    if (CActorEffectManager* manager = unit.GetEffectManager())
        manager->RemoveEffectsOfType(type, false);
}

// A moving unit's queue is held (and, for fear and provocation, cleared with its order cancelled); a standing
// unit's action state answers the interruption. True when the queue is held.
bool InterruptAtEntry(CActorUnit& unit, std::uint32_t reason, bool clearQueue)
{
    // Both tests must hold: a standing unit, or a moving one without a queue, goes on to ask its
    // action state.
    CActorQueuedList* queue = unit.GetQueue();
    if (unit.GetMoveComponent()->GetMode() != CActorUnitMove::MODE_NONE && queue != nullptr)
    {
        queue->Suspend();
        if (clearQueue)
        {
            queue->ClearQueue();
            queue->SetCommandStatus(GPCommandStatus::Cancelled);
        }
        return true;
    }
    // The cast is unchecked, so the action machine may hold only states derived from CStateUnit.
    // With no current state the answer is false and the later Exit releases nothing.
    auto* state = static_cast<CStateUnit*>(unit.GetBasicComponent()->GetCurrentState());
    return state != nullptr && state->OnInterrupt(reason);
}

// Takes the answer saved at entry. When that was false the queue is left alone, so a condition
// does not release a hold it never reported.
void ReleaseHold(CActorUnit& unit, bool interrupted)
{
    if (interrupted && unit.GetQueue() != nullptr)
        unit.GetQueue()->Release();
}

void ToIdleAction(CActorUnit& unit)
{
    if (!unit.GetBasicComponent()->IsIdle())
        unit.GetBasicComponent()->SetIdle();
}

void StopAttacking(CActorUnit& unit)
{
    // The idle test comes after Stop because it looks at what Stop left behind; only a component
    // that is still busy is forced to idle.
    CActorUnitAttack* attack = unit.GetAttackComponent();
    attack->Stop();
    if (!attack->IsIdle())
        attack->SetIdle();
}

// Null outside a battle and in network battles, so only local battles are counted. The context's
// own pointer is passed on unchecked, so callers must test the result.
IBattleStatistics* LocalStatistics(const CActorUnit& unit)
{
    const CActorBattle* battle = unit.GetBattle();
    if (battle == nullptr || battle->IsNetworkBattle())
        return nullptr;
    return GetBattleContext().statistics;
}
}

// Charmed.

void CStateUnitCharmed::Enter(CState*)
{
    CActorUnit& unit = GetUnit();
    // Dropping the old target makes the first Step go straight to choosing a victim; otherwise the
    // unit would carry on against the enemy it had before the charm.
    unit.SetTarget(nullptr);
    Common::DebugPrint("Unit enter in state charmed \n");
    unit.BreakInvisibility();
    if (unit.GetQueue() != nullptr)
        unit.GetQueue()->ClearQueue();
    m_interrupted = unit.Interrupt(INTERRUPT_SLEEP, nullptr);
    auto* event = new CEventCharme;
    event->m_unit = &unit;
    event->Dispatch();
}

void CStateUnitCharmed::Exit(CState*)
{
    CActorUnit& unit = GetUnit();
    StopAttacking(unit);
    // The victim was one of the unit's own side, so it must not remain the target once the charm
    // is over.
    unit.SetTarget(nullptr);
    ReleaseHold(unit, m_interrupted);
    m_interrupted = false;
    Common::DebugPrint("Unit exit state charmed \n");
}

// The pointer is only compared, never followed. Once the charmer is null, the next Step ends the
// charm.
void CStateUnitCharmed::ForgetUnit(const CActorUnit* gone)
{
    if (m_charmer == gone)
        m_charmer = nullptr;
}

// Removes the effects and leaves the state change to that removal. Step returns right after each
// call and touches no member, since this state may have ended by then.
void CStateUnitCharmed::EndCharm()
{
    RemoveEffects(GetUnit(), CActorEffect::TYPE_CHARM);
}

// Scans the unit's own warband for the smallest edge distance. The comparison is strict, so on a
// tie the earlier unit wins: distances 4, 2.5 and 2.5 give the second unit.
CActorUnit* CStateUnitCharmed::ChooseVictim() const
{
    CActorUnit& unit = GetUnit();
    const CActorWarband* warband = unit.GetWarband();
    if (warband == nullptr)
        return nullptr;
    CActorUnit* best = nullptr;
    float bestDistance = std::numeric_limits<float>::infinity();
    const auto& units = warband->GetUnits();
    for (std::uint32_t i = 0; i < units.Count(); ++i)
    {
        CActorUnit* other = units.At(i);
        // The infinite range takes distance out of this test, leaving only the other conditions
        // IsInRange checks; the distance is compared separately below.
        if (other == nullptr || other == &unit || other->IsDead() || other->IsInAgony() || other->IsHidden() ||
            !CActorUnit::IsInRange(unit, other, std::numeric_limits<float>::infinity(), 0.0f))
            continue;
        const float distance = CActorUnit::GetEdgeDistance(unit, *other);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = other;
        }
    }
    return best;
}

void CStateUnitCharmed::Follow(CActorUnit& victim)
{
    CActorUnit& unit = GetUnit();
    // m_attackRange is the distance to keep, so it must be set for the current weapon before this
    // is called, as Step does.
    unit.GetMoveComponent()->FollowUnit(&victim, m_attackRange, unit.GetMoveSpeed());
}

// A usable target is attacked or followed; without one, a new victim is chosen, and when there is
// none the charm ends.
bool CStateUnitCharmed::Step(const Common::Dt&)
{
    CActorUnit& unit = GetUnit();
    if (m_charmer == nullptr || m_charmer->IsDead())
    {
        EndCharm();
        return true;
    }
    CActorUnit* target = unit.GetTarget();
    if (target != nullptr && !target->IsDead() && !target->IsInAgony() && !target->IsHidden())
    {
        if (CActorUnit::IsInRange(unit, target, m_attackRange, 0.0f))
        {
            // Starts an attack only when none is under way, so a running one is not begun again at
            // every step.
            if (unit.GetAttackComponent()->IsIdle() && unit.GetAttackComponent()->GetMode() == CActorUnitAttack::MODE_NONE)
                unit.GetAttackComponent()->StartAttack(m_weapon);
        }
        else if (unit.GetMoveComponent()->GetMode() == CActorUnitMove::MODE_NONE)
        {
            // Reached only when out of range and not moving. A unit already on its way keeps its
            // present follow order.
            StopAttacking(unit);
            Follow(*target);
        }
        return true;
    }
    StopAttacking(unit);
    CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    // Without a weapon slot there is nothing to attack with, which is treated like having no
    // victim.
    CActorUnit* victim = slot != nullptr ? ChooseVictim() : nullptr;
    if (victim == nullptr)
    {
        EndCharm();
        return true;
    }
    unit.SetTarget(victim);
    m_weapon = slot->GetPrimaryWeapon();
    const GameDesignData* design = unit.GetGameDesignData();
    // A ranged slot with a weapon uses the weapon's range, other cases the hand-to-hand radius, or
    // 0 without design data. Weapon and range then stay fixed until the next victim is chosen.
    m_attackRange = slot->GetMode() == CActorWeaponSlot::DISTANCE && m_weapon != nullptr
                        ? m_weapon->m_range
                        : (design != nullptr ? design->m_handToHandRadius : 0.0f);
    Follow(*victim);
    return true;
}

// Knocked over.

void CStateUnitPhysicReversed::Enter(CState*)
{
    CActorUnit& unit = m_owner.GetUnit();
    m_interrupted = InterruptAtEntry(unit, INTERRUPT_REVERSED, false);
    unit.GetBasicComponent()->SetIdle();
    CActorUnitAnim& anim = *unit.GetAnimComponent();
    RequestAnimReversed(anim);
    // The requested animation state may not be current yet. In that case nothing plays here, and
    // Step starts the sequence once the state is there.
    if (auto* reversed = dynamic_cast<CStateUnitAnimReversed*>(anim.GetCurrentState()))
        PlayReversedSequence(*reversed, m_remainingS);
    unit.BreakInvisibility();
}

bool CStateUnitPhysicReversed::Step(const Common::Dt& dt)
{
    // Milliseconds to seconds: a step of 50 ms takes off 0.05. Reaching zero ends nothing here;
    // the value only tells a late-starting sequence how long is left, so 2.0 s after two such
    // steps plays for 1.9 s.
    m_remainingS -= static_cast<float>(dt.ms) / 1000.0f;
    CActorUnitAnim& anim = *m_owner.GetUnit().GetAnimComponent();
    auto* reversed = dynamic_cast<CStateUnitAnimReversed*>(anim.GetCurrentState());
    if (reversed != nullptr && !reversed->IsStarted())
        PlayReversedSequence(*reversed, m_remainingS);
    return true;
}

void CStateUnitPhysicReversed::Exit(CState*)
{
    CActorUnit& unit = m_owner.GetUnit();
    if (!m_lifted)
        RemoveEffects(unit, CActorEffect::TYPE_REVERSED);
    CActorUnitAnim& anim = *unit.GetAnimComponent();
    // If the animation machine has already moved on, the current sequence belongs to another state
    // and must not be cut short.
    if (dynamic_cast<CStateUnitAnimReversed*>(anim.GetCurrentState()) != nullptr)
    {
        if (CActorAnimSequence* sequence = anim.GetCurrentSequence())
        {
            sequence->SetFinished(true);
            sequence->SignalAnimEnd();
            sequence->ClearCallbacks();
        }
    }
    ReleaseHold(unit, m_interrupted);
    m_interrupted = false;
}

void CStateUnitPhysicReversed::EndReversed()
{
    // Must be set before SetAvailable: leaving the state runs Exit, which would otherwise remove
    // the effect that is already ending.
    m_lifted = true;
    m_owner.SetAvailable();
}

// Afraid.

std::int32_t CStateUnitMentalFear::DrawChangeTime() const
{
    const GameDesignData* design = m_owner.GetUnit().GetGameDesignData();
    // Design times are in seconds, the timers in milliseconds: 1.5 becomes 1500. Without design
    // data both bounds are 0, and a new point is drawn at every step.
    const auto minimum = static_cast<std::int32_t>(design != nullptr ? design->m_minTimeChangeDir * 1000.0f : 0.0f);
    auto maximum = static_cast<std::int32_t>(design != nullptr ? design->m_maxTimeChangeDir * 1000.0f : 0.0f);
    // A maximum below the minimum gives the minimum: the range must not be empty.
    maximum = std::max(maximum, minimum);
    // Negative bounds are raised to 0 before the unsigned cast, where -1000 would turn into a
    // value above four billion.
    return static_cast<std::int32_t>(
        RandomRange(static_cast<std::uint32_t>(std::max(minimum, 0)), static_cast<std::uint32_t>(std::max(maximum, 0))));
}

void CStateUnitMentalFear::Enter(CState*)
{
    CActorUnit& unit = m_owner.GetUnit();
    m_nextChangeMs = DrawChangeTime();
    // Starting with the timer already full makes the first Step run off at once instead of waiting
    // one interval.
    m_elapsedMs = m_nextChangeMs;
    const GameDesignData* design = unit.GetGameDesignData();
    m_squareSide = design != nullptr ? design->m_fearSquareSide : 0.0f;
    // Taken once, so every later point is drawn around this place and the unit does not drift
    // further away with each run.
    m_origin = unit.GetPosition();
    m_interrupted = InterruptAtEntry(unit, INTERRUPT_FEAR, true);
    unit.BreakInvisibility();
    ToIdleAction(unit);
    auto* event = new CEventFear;
    event->m_unit = &unit;
    event->Dispatch();
    if (IBattleStatistics* statistics = LocalStatistics(unit); statistics != nullptr && !unit.IsScripted())
        statistics->UpdateIntStat("ID_TOTAL_FEAR", 1, true);
}

// Without a battle, level or navigation mesh no move is ordered, and the unit stays where it is.
void CStateUnitMentalFear::RunToNewPoint()
{
    CActorUnit& unit = m_owner.GetUnit();
    const CActorBattle* battle = unit.GetBattle();
    const IBattleLevel* level = battle != nullptr ? battle->GetLevel() : nullptr;
    const CLevelNavMesh* mesh = level != nullptr ? level->GetNavMesh() : nullptr;
    if (mesh == nullptr)
        return;
    float centre[3];
    CLevelNavMesh::ToMesh(m_origin, centre);
    const Math::LocalVector3 point = mesh->RandomPointNear({centre[0], centre[1], centre[2]}, m_squareSide);
    unit.GetMoveComponent()->MoveTo(point, unit.GetMoveSpeed());
}

bool CStateUnitMentalFear::Step(const Common::Dt& dt)
{
    // While the interval lasts, time counts only when the unit is moving; one that arrived early
    // gets another point and the timer stands still for that step. With an interval of 2000 ms and
    // steps of 50 ms, forty moving steps fill it and the next one changes direction.
    if (m_elapsedMs < m_nextChangeMs)
    {
        if (m_owner.GetUnit().GetMoveComponent()->GetMode() == CActorUnitMove::MODE_NONE)
            RunToNewPoint();
        else
            m_elapsedMs += dt.ms;
        return true;
    }
    RunToNewPoint();
    m_elapsedMs = 0;
    m_nextChangeMs = DrawChangeTime();
    return true;
}

void CStateUnitMentalFear::Exit(CState*)
{
    CActorUnit& unit = m_owner.GetUnit();
    if (!m_lifted)
        RemoveEffects(unit, CActorEffect::TYPE_AFRAID);
    // The flight is stopped before the queue is released, so held orders do not resume on top of
    // the random run.
    unit.GetMoveComponent()->SetMode(CActorUnitMove::MODE_NONE);
    unit.GetAnimComponent()->RequestIdle();
    ReleaseHold(unit, m_interrupted);
    m_interrupted = false;
}

void CStateUnitMentalFear::EndFear()
{
    m_lifted = true;
    m_owner.SetAvailable();
}

// Provoked.

void CStateUnitMentalProvoked::Enter(CState*)
{
    CActorUnit& unit = m_owner.GetUnit();
    m_interrupted = InterruptAtEntry(unit, INTERRUPT_PROVOKED, true);
    // Provocation is fought hand to hand, so a unit holding another kind of slot swaps once, here
    // at entry.
    if (unit.GetCurrentWeaponSlot() != nullptr && unit.GetCurrentWeaponSlot()->GetMode() != CActorWeaponSlot::HAND_TO_HAND)
        unit.SwapWeaponSlot();
    ToIdleAction(unit);
    auto* event = new CEventProvocation;
    event->m_unit = &unit;
    event->m_provoker = m_provoker;
    event->Dispatch();
}

bool CStateUnitMentalProvoked::Step(const Common::Dt&)
{
    CActorUnit& unit = m_owner.GetUnit();
    CActorUnit* provoker = m_provoker;
    if (provoker != nullptr)
    {
        // Set again at every step, so a target chosen by anything else lasts at most until the
        // next one.
        unit.SetTarget(provoker);
        if (!unit.GetBasicComponent()->IsDefendingHandToHand())
            unit.GetBasicComponent()->SetDefendHandToHand();
    }
    // Sleeping provokers release their victims too, once sleep exists.
    const bool holds = provoker != nullptr && provoker->IsAvailable() && provoker->GetMentalComponent()->IsAvailable() &&
                       provoker->GetPhysicComponent()->IsAvailable() && !provoker->GetBasicComponent()->IsCharmed();
    // The provoker must be free of conditions on all its machines. Ending goes through the effect
    // manager, so the effects go along with the state.
    if (!holds)
    {
        if (CActorEffectManager* manager = unit.GetEffectManager())
            manager->EndProvocations();
    }
    return true;
}

void CStateUnitMentalProvoked::Exit(CState*)
{
    CActorUnit& unit = m_owner.GetUnit();
    if (!m_lifted)
    {
        if (CActorEffectManager* manager = unit.GetEffectManager())
            manager->EndProvocations();
    }
    ReleaseHold(unit, m_interrupted);
    m_interrupted = false;
}

void CStateUnitMentalProvoked::EndProvocation()
{
    // Set first, so that the Exit caused by the next call does not ask the manager to end the
    // provocations again.
    m_lifted = true;
    m_owner.SetAvailable();
}

// With the provoker null, the next Step finds that nothing holds the unit and ends the
// provocation.
void CStateUnitMentalProvoked::ForgetUnit(const CActorUnit* gone)
{
    if (m_provoker == gone)
        m_provoker = nullptr;
}

// The components' condition queries.

bool CActorUnitBasic::IsCharmed() const
{
    return IsCurrentKind(CStateUnitCharmed::KIND);
}

// KIND values are unique only within one machine: 2 is knocked over here but fear in the mental
// machine, so each query must ask its own component.
bool CActorUnitPhysic::IsReversed() const
{
    return IsCurrentKind(CStateUnitPhysicReversed::KIND);
}

bool CActorUnitMental::IsFeared() const
{
    return IsCurrentKind(CStateUnitMentalFear::KIND);
}

bool CActorUnitMental::IsProvoked() const
{
    return IsCurrentKind(CStateUnitMentalProvoked::KIND);
}
