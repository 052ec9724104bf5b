#include "Battle/Unit/CStateUnitSupportStates.h"

#include "Battle/CActorActivable.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Combat/Effects/CActorEffect.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Combat/UnitAnimStates.h"

#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/GameDesignData.h"
#include "Events/BattleFlowEvents.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// How close a helper stands to work on its patient.
constexpr float WORK_REACH = 1.0f;
// How far beyond its radius a unit may stand from an activable's operating point (the range test adds the radius).
constexpr float OPERATING_REACH = 1.0f;

float Seconds(const Common::Dt& dt)
{
    return static_cast<float>(dt.ms) / 1000.0f;
}

float HandToHandRadius(const CActorUnit& unit)
{
    const GameDesignData* design = unit.GetGameDesignData();
    return design != nullptr ? design->m_handToHandRadius : 0.0f;
}

bool IsMoving(const CActorUnit& unit)
{
    return unit.GetMoveComponent()->GetMode() != CActorUnitMove::MODE_NONE;
}

bool IsReviving(const CActorUnit& unit)
{
    const auto* agony = dynamic_cast<const CStateUnitBattleAgony*>(unit.GetBattleComponent()->GetCurrentState());
    return agony != nullptr && agony->IsReviving();
}

void Refuse(CActorUnit& unit)
{
    unit.GetQueue()->SetCommandStatus(GPCommandStatus::Refused);
}

void Finish(CActorUnit& unit)
{
    unit.GetQueue()->FinishCurrentCommand();
}

// A walk that ended out of reach of what the order is about.
void RefuseUnreachable(CActorUnit& unit)
{
    unit.ReportActionFailed(EFailedAction::CantReachTarget);
    Refuse(unit);
}

// True when the helper stands within reach of its patient; otherwise the order is refused as unreachable.
bool StandsByPatientOrRefuses(CActorUnit& helper, const CActorUnit* patient)
{
    if (CActorUnit::IsInRange(helper, patient, WORK_REACH, 0.0f))
        return true;
    RefuseUnreachable(helper);
    return false;
}

// The unit's target becomes the patient it walks to; none when it has no target.
CActorUnit* FollowPatient(CActorUnit& unit)
{
    CActorUnit* patient = unit.GetTarget();
    if (patient != nullptr)
        unit.GetMoveComponent()->FollowUnit(patient, HandToHandRadius(unit), unit.GetMoveSpeed());
    return patient;
}

// Takes the helper's mark off the patient; true when the mark was the helper's.
bool ReleasePatient(const CActorUnit& helper, CActorUnit* patient)
{
    if (patient == nullptr || patient->GetCarriedBy() != &helper)
        return false;
    patient->SetCarriedBy(nullptr);
    return true;
}

// The pick-up time in whole seconds between the two bounds (taken in either order), never below 1 s.
float DrawPickUpDuration(const GameDesignData* design)
{
    std::int32_t low = design != nullptr ? design->m_pickUpTimeMinRand : 0;
    std::int32_t high = design != nullptr ? design->m_pickUpTimeMaxRand : 0;
    if (low > high)
        std::swap(low, high);
    const std::uint32_t drawn = RandomRange(static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high));
    return std::max(static_cast<float>(static_cast<std::int32_t>(drawn)), 1.0f);
}
}

// Pick-up.

void CStateUnitPickUp::Enter(CState* /*previous*/)
{
    CActorUnit& unit = GetUnit();
    m_patient = FollowPatient(unit);
    m_duration = DrawPickUpDuration(unit.GetGameDesignData());
    m_elapsed = 0.0f;
    m_started = false;
    unit.BreakInvisibility();
}

void CStateUnitPickUp::Exit(CState* /*next*/)
{
    CActorUnit& unit = GetUnit();
    ReleasePatient(unit, m_patient);
    ShowWeapons(unit);
}

bool CStateUnitPickUp::Step(const Common::Dt& dt)
{
    CActorUnit& unit = GetUnit();
    if (m_patient == nullptr)
    {
        Refuse(unit);  // the patient went away before it was raised
        return true;
    }
    const CActorUnit* carrier = m_patient->GetCarriedBy();
    if (carrier != nullptr && carrier != &unit)
    {
        Finish(unit);  // another helper was first
        return true;
    }
    if (m_patient->IsInAgony() && !IsReviving(*m_patient))
    {
        if (IsMoving(unit))
        {
            m_started = false;
            return true;
        }
        if (!StandsByPatientOrRefuses(unit, m_patient))
            return true;
        if (!m_started)
        {
            // A helper that walked again after starting still holds its own mark and starts over.
            m_started = true;
            SetAnimAid(*unit.GetAnimComponent(), true);
            m_patient->SetCarriedBy(&unit);
            HideWeapons(unit);
            return true;
        }
        m_elapsed += Seconds(dt);
        if (m_elapsed >= m_duration)
        {
            auto* agony = static_cast<CStateUnitBattleAgony*>(m_patient->GetBattleComponent()->GetCurrentState());
            agony->BeginRevival();
            const GameDesignData* design = unit.GetGameDesignData();
            if (design != nullptr)
                m_patient->Heal(design->m_firstAidHpBonus * m_patient->GetMaxLife() / 100.0f);
            Finish(unit);
        }
        return true;
    }
    if (m_patient->IsDead())
    {
        if (IsMoving(unit))
            unit.ReportActionFailed(EFailedAction::CantReachTarget);
        Refuse(unit);
        return true;
    }
    if (!m_patient->IsInAgony())
        Finish(unit);  // up again by other means
    return true;  // a revival under way: wait for it
}

bool CStateUnitPickUp::OnInterrupt(std::uint32_t reason)
{
    static constexpr InterruptAnswers ANSWERS{SuspendAndCancel, SuspendClearAndCancel, ClearAndCancel};
    return AnswerInterrupt(GetUnit(), reason, ANSWERS);
}

void CStateUnitPickUp::AddDelay(float seconds)
{
    m_duration += seconds;
    const GameDesignData* design = GetUnit().GetGameDesignData();
    if (design != nullptr && m_duration > design->m_firstAidDurationLimit)
        Refuse(GetUnit());
}

void CStateUnitPickUp::ForgetUnit(const CActorUnit* gone)
{
    if (gone != nullptr && m_patient == gone)
        m_patient = nullptr;
}

// First aid.

void CStateUnitFirstAid::Enter(CState* /*previous*/)
{
    CActorUnit& unit = GetUnit();
    m_patient = FollowPatient(unit);
    const GameDesignData* design = unit.GetGameDesignData();
    m_duration = design != nullptr ? design->m_firstAidDuration : 0.0f;
    m_ticks = 1.0f;
    const float maxLife = m_patient != nullptr ? std::trunc(m_patient->GetMaxLife()) : 0.0f;
    m_totalHeal = (design != nullptr ? design->m_firstAidPvBonus : 0.0f) * maxLife / 100.0f;
    // A duration of 0 or less would divide by 0: the whole heal then comes in the one tick.
    const float tickCount = m_duration / m_ticks;
    m_healPerTick = tickCount > 0.0f ? m_totalHeal / tickCount : m_totalHeal;
    m_tickAccumulator = 0.0f;
    m_done = false;
    m_started = false;
    unit.BreakInvisibility();
}

void CStateUnitFirstAid::Exit(CState* /*next*/)
{
    CActorUnit& unit = GetUnit();
    if (ReleasePatient(unit, m_patient))
        m_patient->RemoveFirstAidHinder();
    ShowWeapons(unit);
}

bool CStateUnitFirstAid::Step(const Common::Dt& dt)
{
    CActorUnit& unit = GetUnit();
    if (m_patient == nullptr)
    {
        Refuse(unit);
        return true;
    }
    const CActorUnit* carrier = m_patient->GetCarriedBy();
    if ((carrier != nullptr && carrier != &unit) || m_patient->IsInAgony() || m_patient->IsDead())
    {
        Finish(unit);
        return true;
    }
    CActorWarband* warband = unit.GetWarband();
    const std::int32_t bandages = warband != nullptr ? warband->GetBandages() : 0;
    if (IsMoving(unit))
    {
        if (bandages <= 0)
        {
            unit.ReportActionFailed(EFailedAction::NotEnoughtBandanges);
            Finish(unit);
        }
        return true;
    }
    if (!StandsByPatientOrRefuses(unit, m_patient))
        return true;
    if (!m_started)
    {
        m_elapsed = 0.0f;
        m_started = true;
        if (bandages > 0)
        {
            warband->SetBandages(bandages - 1);
            HideWeapons(unit);
            SetAnimAid(*unit.GetAnimComponent(), false);
        }
        m_patient->SetCarriedBy(&unit);
        m_patient->ApplyFirstAidHinder();
        if (bandages <= 0)
        {
            // No heal without a bandage, not even the final one of an aid that lasts no time.
            unit.ReportActionFailed(EFailedAction::NotEnoughtBandanges);
            Finish(unit);
            return true;
        }
    }
    m_elapsed += Seconds(dt);
    if (m_elapsed < m_duration && m_patient->GetLife() != m_patient->GetMaxLife())
    {
        if (m_done)
            return true;
        if (m_tickAccumulator < 1.0f)
            m_tickAccumulator += Seconds(dt);
        else
        {
            m_tickAccumulator -= 1.0f;
            m_patient->Heal(m_healPerTick);
        }
        return true;
    }
    if (!m_done)
    {
        m_done = true;
        m_patient->Heal(m_healPerTick);
        Finish(unit);
    }
    return true;
}

bool CStateUnitFirstAid::OnInterrupt(std::uint32_t reason)
{
    static constexpr InterruptAnswers ANSWERS{SuspendAndCancel, SuspendClearAndCancel, ClearAndCancel};
    // A held helper stops healing: its patient is free of the hinder for that time.
    if ((reason == INTERRUPT_STUN || reason == INTERRUPT_REVERSED || reason == INTERRUPT_STUN_ALIAS) &&
        m_patient != nullptr)
        m_patient->RemoveFirstAidHinder();
    return AnswerInterrupt(GetUnit(), reason, ANSWERS);
}

void CStateUnitFirstAid::ForgetUnit(const CActorUnit* gone)
{
    if (gone != nullptr && m_patient == gone)
        m_patient = nullptr;
}

// Using an activable.

void CStateUnitUseActivable::Enter(CState* /*previous*/)
{
    CActorUnit& unit = GetUnit();
    const CActorBattle* battle = unit.GetBattle();
    m_activable = battle != nullptr ? battle->FindActivable(static_cast<std::int32_t>(unit.GetActivableId())) : nullptr;
    if (m_activable == nullptr)
    {
        Refuse(unit);
        return;
    }
    unit.GetMoveComponent()->MoveTo(m_activable->GetOperatingPoint(), unit.GetMoveSpeed());
}

// Only the unit's own activation: one that found the object worked by another unit leaves that work alone.
void CStateUnitUseActivable::Exit(CState* /*next*/)
{
    if (m_activable != nullptr && m_activable->IsActivating() && m_activable->GetUser() == &GetUnit())
        m_activable->CancelActivation();
    ShowWeapons(GetUnit());
}

bool CStateUnitUseActivable::Step(const Common::Dt& /*dt*/)
{
    if (m_activable == nullptr)
        return true;
    CActorUnit& unit = GetUnit();
    CActorActivable& activable = *m_activable;
    if (IsMoving(unit))
    {
        // Someone else got there first, or the object was switched off: no failure to report.
        if (!activable.CanUse() || activable.IsActivating())
            Finish(unit);
        return true;
    }
    if (!CActorUnit::IsPointInRange(unit, activable.GetOperatingPoint(), OPERATING_REACH, 0.0f))
    {
        RefuseUnreachable(unit);
        return true;
    }
    // The object itself, not the point the unit stands on: facing that would give no direction at all.
    unit.FacePoint(activable.GetPosition());
    if (activable.IsActivating())
    {
        // A held button is worked until the order ends; the others end once their work is done.
        if (activable.IsEnded() && activable.GetElapsed() >= activable.GetActivationTime() &&
            activable.GetType() != ActivableType::MaintainedButton)
        {
            activable.CancelActivation();
            Finish(unit);
        }
        return true;
    }
    // Switched off or used up while the unit stood waiting at it (a once-object another unit has just worked):
    // as on the way there, the order ends without a failure.
    if (!activable.CanUse())
    {
        Finish(unit);
        return true;
    }
    unit.GetAnimComponent()->RequestActivation();
    activable.StartActivation(&unit);
    unit.BreakInvisibility();
    HideWeapons(unit);
    return true;
}

bool CStateUnitUseActivable::OnInterrupt(std::uint32_t reason)
{
    // Taken over or lost, the order waits under the hold rather than staying cancelled.
    static constexpr InterruptAnswers ANSWERS{SuspendAndCancel, ClearCancelAndSuspend, ClearCancelAndSuspend};
    return AnswerInterrupt(GetUnit(), reason, ANSWERS);
}

void CStateUnitUseActivable::Approach()
{
    Exit(this);
    m_activable = nullptr;
    Enter(this);
}

// Sleep.

void CStateUnitSleep::Enter(CState* previous)
{
    CActorUnit& unit = GetUnit();
    unit.SetTarget(nullptr);
    unit.BreakInvisibility();
    // The state being left answers: it is still alive until the machine's next step.
    m_lockHeld = unit.Interrupt(INTERRUPT_SLEEP, static_cast<CStateUnit*>(previous));
}

void CStateUnitSleep::Exit(CState* /*next*/)
{
    CActorUnit& unit = GetUnit();
    if (CActorEffectManager* effects = unit.GetEffectManager())
        effects->RemoveEffectsOfType(CActorEffect::TYPE_SLEEP, false);
    if (m_lockHeld)
    {
        unit.GetQueue()->Release();
        m_lockHeld = false;
    }
}
