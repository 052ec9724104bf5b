// The unit's orders: the command entry, the order operations the commands carry out, the weapon-slot swap, and
// the walking distances the orders and the automatic help measure with.
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorWeaponSlot.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Battle/Unit/CStateUnitFightStates.h"
#include "Battle/Unit/CStateUnitSupportStates.h"
#include "Battle/Unit/UnitConditionComponents.h"
#include "Combat/CStateUnitUseSkill.h"

#include "Common/DebugOutput.h"
#include "Events/BattleFlowEvents.h"
#include "World/CLevelNavMesh.h"
#include "World/IBattleLevel.h"
#include "World/NavPath.h"

#include <limits>

namespace
{
// A null unit gives a null actor, so callers convert first and test only the result.
CActorUnit* ActorOf(ICommandUnit* unit)
{
    return unit != nullptr ? unit->GetCommandActor() : nullptr;
}

bool SameSide(const CActorUnit& a, const CActorUnit& b)
{
    return a.GetWarbandIndex() == b.GetWarbandIndex();
}
}

// The command passed in is left to the caller: a clone is what runs or waits in the queue.
void CActorUnit::ReceiveCommand(const GPCommand& command)
{
    if (command.GetType() == GPCommandType::ChangeBehavior)
    {
        // A stance change is no order: it never waits behind one.
        command.Clone()->Execute();
        return;
    }
    m_queue->AddCommand(command.Clone());
}

// The common gate of the move, skill, object, pick-up and first-aid orders. It says nothing of
// totems or of a charge under way, so an order that those forbid has to test them itself, as
// OrderMove does.
bool CActorUnit::IsReady() const
{
    return m_battle->IsAvailable() && m_physic->IsAvailable() && m_mental->IsAvailable() && !m_basic->IsCharmed() &&
           !m_basic->IsSleeping();
}

// A unit without a warband, or whose warband has no controller, counts as not local.
bool CActorUnit::IsControlledLocally() const
{
    return m_warband != nullptr && m_warband->GetController() != nullptr && m_warband->GetController()->IsLocal();
}

// A scripted unit stays silent even when the local player controls its warband.
bool CActorUnit::ReportsFailures() const
{
    return !m_scripted && IsControlledLocally();
}

// Posts without any test of its own. ReportActionFailed adds the ReportsFailures test; the other
// callers make theirs before they come here.
void CActorUnit::PostActionFailed(EFailedAction code)
{
    auto* event = new CEventActionFailed;
    event->m_code = static_cast<std::int32_t>(code);
    event->m_unit = this;
    event->Dispatch();
}

void CActorUnit::ReportActionFailed(EFailedAction code)
{
    if (ReportsFailures())
        PostActionFailed(code);
}

// The first condition that holds the unit is reported; the order is refused anyway.
void CActorUnit::ReportBlocked()
{
    if (ReportsFailures())
    {
        // The order of the tests is the order of precedence: a unit both feared and asleep reports
        // fear only. When none of the five holds, as for a totem or a charging unit, the order is
        // refused without an event.
        if (m_physic->IsReversed())
            PostActionFailed(EFailedAction::EventFailReversed);
        else if (m_mental->IsFeared())
            PostActionFailed(EFailedAction::EventFailFear);
        else if (m_mental->IsProvoked())
            PostActionFailed(EFailedAction::EventFailProvocked);
        else if (m_basic->IsCharmed())
            PostActionFailed(EFailedAction::EventFailCharmed);
        else if (m_basic->IsSleeping())
            PostActionFailed(EFailedAction::EventFailSleep);
    }
    // Stands outside the reporting test, so that scripted and remote units have their order
    // refused too, only without a message.
    m_queue->SetCommandStatus(GPCommandStatus::Refused);
}

// Stun has two outcomes of its own: a scripted unit's order is refused in silence, while a locally
// controlled unit gets a message and keeps its order. A stunned unit that is neither falls through
// to ReportBlocked, which then refuses without a message.
void CActorUnit::RefuseMoveOrAttack()
{
    if (IsStunned())
    {
        if (m_scripted)
        {
            m_queue->SetCommandStatus(GPCommandStatus::Refused);
            return;
        }
        if (IsControlledLocally())
        {
            // The status stays: a waiting order is tried again at the queue's next update.
            PostActionFailed(EFailedAction::Stun);
            return;
        }
    }
    ReportBlocked();
}

void CActorUnit::OrderMove(const Math::FixedVector3& destination, bool moveMode, float speed)
{
    // IsReady does not cover a charge, so it is tested here; OrderAttack has no such test and
    // accepts a charging unit.
    if (m_totem || !IsReady() || m_basic->IsCharging())
    {
        RefuseMoveOrAttack();
        return;
    }
    m_queue->SetCommandStatus(GPCommandStatus::Running);
    m_target = nullptr;
    // A speed of zero or less means that the command names none, and the unit's own move speed is
    // used.
    m_move->MoveTo(destination.ToLocal(), speed > 0.0f ? speed : GetMoveSpeed());
    m_move->SetRunning(moveMode);
    // A unit already moving only gets the new destination: its basic state is kept and not entered
    // again. From another state, a skill cast is interrupted before the move state takes over.
    if (!m_basic->IsMoving())
    {
        StopSkillCast();
        m_basic->SetMove();
    }
}

void CActorUnit::OrderAttack(ICommandUnit* targetUnit)
{
    CActorUnit* target = ActorOf(targetUnit);
    // Repeats the conditions of IsReady and adds those on the target, which must be a living,
    // visible unit of another warband and not in agony. The null test comes first because the
    // later ones dereference the target.
    const bool accepted = target != nullptr && !m_totem && m_battle->IsAvailable() && m_physic->IsAvailable() &&
                          m_mental->IsAvailable() && !m_basic->IsCharmed() && !m_basic->IsSleeping() &&
                          !target->IsDead() && !target->IsInAgony() &&
                          !SameSide(*this, *target) && !target->IsHidden();
    if (!accepted)
    {
        // Stun is looked at before the state of the target, so a stunned local unit keeps its
        // order waiting even if the target is already dead. The condition matches the two stunned
        // branches of RefuseMoveOrAttack, so ReportBlocked is not reached from here.
        if (IsStunned() && (m_scripted || IsControlledLocally()))
        {
            RefuseMoveOrAttack();
            return;
        }
        if (ReportsFailures() && target != nullptr && (target->IsDead() || target->IsInAgony()))
        {
            PostActionFailed(EFailedAction::TargetAgonyOrDead);
            m_queue->SetCommandStatus(GPCommandStatus::Refused);
            return;
        }
        ReportBlocked();
        return;
    }
    // Done only once the order is accepted: a refused attack leaves a running cast and the old
    // target alone.
    StopSkillCast();
    m_target = target;
    if (m_currentSlot == nullptr || !m_currentSlot->IsUsable())
    {
        // The order stays as it is until the slot can strike again or another order replaces it.
        if (ReportsFailures())
            PostActionFailed(EFailedAction::Disarmed);
        return;
    }
    m_queue->SetCommandStatus(GPCommandStatus::Running);
    if (m_currentSlot->GetMode() == CActorWeaponSlot::DISTANCE)
        m_basic->SetAttackDistance();
    else
        m_basic->SetAttackHandToHand();
}

// Each kind sets the command's status only if it really starts something that lasts. A kind whose
// conditions fail just breaks out of the switch, and the check at the end finishes the command so
// that the queue can go on.
void CActorUnit::OrderActionTarget(std::int32_t kind, ICommandUnit* targetUnit)
{
    if (m_totem)
        return;
    CActorUnit* target = ActorOf(targetUnit);
    switch (kind)
    {
    case ACTION_PICK_UP:
        // A missing target fails the same-side test: the order just ends.
        if (IsReady() && target != nullptr && SameSide(*this, *target))
        {
            // The cast stops and the target changes before the agony test, so an order on a unit
            // of the same side that is still standing interrupts the cast as well.
            StopSkillCast();
            m_target = target;
            if (target->IsInAgony())
            {
                m_queue->SetCommandStatus(GPCommandStatus::Running);
                m_basic->SetPickUp();
            }
            else if (ReportsFailures())
                PostActionFailed(EFailedAction::OnlyKoTarget);
        }
        break;
    case ACTION_RETREAT:
        // Asks less than IsReady: the mental component, charm and sleep are not looked at, so they
        // do not keep a unit from retreating.
        if (m_battle->IsAvailable() && m_physic->IsAvailable())
        {
            StopSkillCast();
            m_target = target;
            m_battle->SetRout();
            m_queue->SetCommandStatus(GPCommandStatus::Running);
        }
        break;
    case ACTION_SWAP_SLOT:
        // Has to come before the swap: on success SetCurrentSlot finishes this command itself, and
        // a status set afterwards would no longer belong to a command under way.
        m_queue->SetCommandStatus(GPCommandStatus::Running);
        // A swap that changes nothing would leave the order running for ever and hold up the queue.
        if (!SwapWeaponSlot())
            m_queue->FinishCurrentCommand();
        break;
    case ACTION_STOP:
        // No readiness test, so a stunned unit can be stopped too. The current order and the
        // waiting ones go before the move, attack and basic machines are set idle, so that no
        // earlier order is left to wake them again.
        m_queue->FinishCurrentCommand();
        m_queue->ClearQueue();
        m_move->SetIdle();
        m_attack->SetIdle();
        m_basic->SetIdle();
        break;
    case ACTION_ENTER_FIELD:
        m_queue->FinishCurrentCommand();
        if (m_warband != nullptr)
            m_warband->AddReinforcementToField(this, m_warband->GetStartPosition());
        break;
    case ACTION_FIRST_AID:
    {
        // Tested before readiness and life, so that aiming at oneself gets its own message. It
        // asks only for local control, so a scripted unit under local control reports this one
        // too.
        if (target == this)
        {
            if (IsControlledLocally())
                PostActionFailed(EFailedAction::CantTargetSelf);
            break;
        }
        const CActorBattle* battle = GetBattle();
        // The order ends without a message outside a scenario battle, for a unit that is not
        // ready, for a target of another side and for one at full life.
        if (battle == nullptr || !battle->IsScenarioBattle() || !IsReady() || target == nullptr ||
            !SameSide(*this, *target) || !(target->GetLife() < target->GetMaxLife()))
            break;
        if (target->IsInAgony() || target->IsDead())
        {
            if (ReportsFailures())
                PostActionFailed(EFailedAction::TargetAgonyOrDead);
            break;
        }
        m_queue->SetCommandStatus(GPCommandStatus::Running);
        StopSkillCast();
        m_target = target;
        m_basic->SetFirstAid();
        break;
    }
    default:
        m_queue->SetCommandStatus(GPCommandStatus::Refused);
        break;
    }
    // Catches the kinds that broke out without starting anything. The command is fetched again and
    // tested for null, because a case above may already have finished it.
    const GPCommand* command = m_queue->GetCurrentCommand();
    if (command != nullptr && command->GetStatus() != GPCommandStatus::Running &&
        command->GetStatus() != GPCommandStatus::Finished)
        m_queue->FinishCurrentCommand();  // cancelled and refused ones stay so
}

void CActorUnit::OrderSkillOnUnit(std::int32_t actionCode, ICommandUnit* targetUnit)
{
    if (!IsReady())
    {
        ReportBlocked();
        return;
    }
    // The checks below get the scripted flag alone, not ReportsFailures, so local control is not
    // taken into account here.
    const bool report = !m_scripted;
    CActorUnit* target = ActorOf(targetUnit);
    CActorUnitSkill* skill = GetSkillForAction(actionCode);
    if (skill == nullptr || !CanUseSkill(skill, report) || !CanTargetWithSkill(skill->GetSkill(), target, report))
    {
        m_queue->SetCommandStatus(GPCommandStatus::Refused);
        return;
    }
    m_queue->SetCommandStatus(GPCommandStatus::Running);
    // The old cast is interrupted before SetUseSkill provides the state for the new one; the other
    // way round, StopSkillCast could interrupt the cast just ordered.
    StopSkillCast();
    CStateUnitUseSkill* state = m_basic->SetUseSkill();
    m_target = target;
    // The skill state has the last word: if it does not take the target, the Running status set
    // above is turned into Refused.
    if (state == nullptr || !state->SetTargetUnit(skill, target))
        m_queue->SetCommandStatus(GPCommandStatus::Refused);
}

// Only the use check here: the ground checks belong to the skill state.
void CActorUnit::OrderSkillOnGround(std::int32_t actionCode, const Math::FixedVector3& point)
{
    if (!IsReady())
    {
        ReportBlocked();
        return;
    }
    CActorUnitSkill* skill = GetSkillForAction(actionCode);
    if (skill == nullptr || !CanUseSkill(skill, !m_scripted))
    {
        m_queue->SetCommandStatus(GPCommandStatus::Refused);
        return;
    }
    m_queue->SetCommandStatus(GPCommandStatus::Running);
    StopSkillCast();
    CStateUnitUseSkill* state = m_basic->SetUseSkill();
    if (state == nullptr || !state->SetTargetGround(skill, point.ToLocal()))
        m_queue->SetCommandStatus(GPCommandStatus::Refused);
}

// Does nothing when there is no skill state, so orders can call it without asking what the unit is
// doing.
void CActorUnit::StopSkillCast()
{
    if (CStateUnitUseSkill* state = m_basic->GetUseSkill())
        state->Interrupt();
}

void CActorUnit::OrderUseObject(std::int32_t objectId, bool controlPoint)
{
    if (!IsReady())
    {
        ReportBlocked();
        return;
    }
    if (m_totem)
        return;
    // Target and object id change before the object is checked, so a refused order has dropped the
    // previous target as well.
    m_target = nullptr;
    m_activableId = static_cast<std::uint32_t>(objectId);
    const CActorBattle* battle = GetBattle();
    if (battle == nullptr || !battle->CanUseObject(m_activableId, controlPoint))
    {
        m_queue->SetCommandStatus(GPCommandStatus::Refused);
        return;
    }
    m_queue->SetCommandStatus(GPCommandStatus::Running);
    // A unit already in the use state is sent to the new object through Approach instead of
    // entering that state again. Control points have a state of their own and are handled first.
    if (controlPoint)
        m_basic->SetInfluencePoint();
    else if (auto* use = dynamic_cast<CStateUnitUseActivable*>(m_basic->GetCurrentState()))
        use->Approach();
    else
        m_basic->SetUseActivable();
}

bool CActorUnit::SwapWeaponSlot()
{
    Common::DebugPrint("SwapSlot\n");
    // A slot is worth swapping to only if it exists, is usable and holds a primary weapon.
    const auto armed = [](const CActorWeaponSlot* slot)
    { return slot != nullptr && slot->IsUsable() && slot->GetPrimaryWeapon() != nullptr; };
    // The current slot has to be one of the unit's two. When the other one is not armed nothing
    // changes, and the caller learns it from the false result.
    if (m_currentSlot != nullptr && m_currentSlot == m_slot1.get() && armed(m_slot2.get()))
    {
        SetCurrentSlot(m_slot2.get());
        return true;
    }
    if (m_currentSlot != nullptr && m_currentSlot == m_slot2.get() && armed(m_slot1.get()))
    {
        SetCurrentSlot(m_slot1.get());
        return true;
    }
    Common::DebugPrint("Slots are locked\n");
    return false;
}

void CActorUnit::SetCurrentSlot(CActorWeaponSlot* slot)
{
    // Only the unit's own two slots are taken, since below any slot other than the first is
    // treated as the second.
    if (slot == nullptr || (slot != m_slot1.get() && slot != m_slot2.get()))
        return;
    ChangeWeaponSlot(slot == m_slot1.get());
    // The swap order ends here, where the slot changes. The type is compared before the
    // static_cast, which checks nothing itself, and a current command of another kind goes on
    // running.
    const GPCommand* command = m_queue->GetCurrentCommand();
    if (command != nullptr && command->GetType() == GPCommandType::ActionTarget &&
        static_cast<const CmdActionTarget*>(command)->GetAction() == ACTION_SWAP_SLOT)
        m_queue->FinishCurrentCommand();
    // A fight goes on against the same target with the new weapons: it starts over as a hand-to-hand attack
    // whatever the new slot's mode, with the attack machine's fight stopped.
    if (m_basic->IsCurrentKind(CStateUnitAttackHandToHand::KIND) ||
        m_basic->IsCurrentKind(CStateUnitAttackDistance::KIND) ||
        m_basic->IsCurrentKind(CStateUnitDefendHandToHand::KIND) ||
        m_basic->IsCurrentKind(CStateUnitDefendDistance::KIND))
    {
        m_attack->Stop();
        m_basic->SetAttackHandToHand();
    }
}

// Differs from IsReady in two ways: the physical component is not asked, and a charge under way
// rules the stop out.
bool CActorUnit::CanBeStopped() const
{
    return m_mental->IsAvailable() && m_battle->IsAvailable() && !m_basic->IsCharmed() && !m_basic->IsSleeping() &&
           !m_basic->IsCharging();
}

// Stun is named before silence, as GetDisarmFailure names it before a lost weapon.
EFailedAction CActorUnit::GetSilenceFailure() const
{
    return IsStunned() ? EFailedAction::Stun : EFailedAction::Silenced;
}

EFailedAction CActorUnit::GetDisarmFailure() const
{
    return IsStunned() ? EFailedAction::Stun : EFailedAction::Disarmed;
}

// The code is an offset into the skill list: FIRST_SKILL_ACTION gives entry 0, the next code entry
// 1. The range test has to precede the unsigned cast, and a code in range but past the unit's last
// skill gives null.
CActorUnitSkill* CActorUnit::GetSkillForAction(std::int32_t actionCode) const
{
    if (actionCode < FIRST_SKILL_ACTION || actionCode > LAST_SKILL_ACTION)
        return nullptr;
    const auto entry = static_cast<std::uint32_t>(actionCode - FIRST_SKILL_ACTION);
    return entry < m_skills.Count() ? m_skills.At(entry) : nullptr;
}

// A path that is not found counts as no way at all: a length of minus the radius would make an unreachable unit
// the nearest of all.
float CActorUnit::GetPathLengthTo(const CActorUnit& unit, const Math::LocalVector3& point)
{
    constexpr float UNREACHABLE = std::numeric_limits<float>::infinity();
    const CActorBattle* battle = unit.GetBattle();
    const IBattleLevel* level = battle != nullptr ? battle->GetLevel() : nullptr;
    const CLevelNavMesh* mesh = level != nullptr ? level->GetNavMesh() : nullptr;
    if (mesh == nullptr)
        return UNREACHABLE;
    NavPath path;
    mesh->FindPath(point, path, unit.GetPosition(), false);
    if (path.points.empty())
        return UNREACHABLE;
    // Adds up the legs from the unit through each corner. From (0, 0, 0) over (3, 0, 0) to (3, 4,
    // 0) that is 3 + 4 = 7, and a radius of 0.5 leaves 6.5. A point closer than the radius gives a
    // negative length.
    float length = 0.0f;
    Math::LocalVector3 from = unit.GetPosition();
    for (const Math::LocalVector3& corner : path.points)
    {
        length += corner.Subtract(from).Length();
        from = corner;
    }
    return length - unit.GetRadius();
}

float CActorUnit::GetPathDistance(const CActorUnit& unit, const CActorUnit& other)
{
    return GetPathLengthTo(unit, other.GetPosition()) - other.GetRadius();
}
