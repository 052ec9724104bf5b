/*
 * Runs a unit's orders one after another. AddCommand decides on arrival whether an order starts,
 * waits or is dropped; Update, run by Step, then moves on according to the status of the current
 * command. SetCommandStatus, FinishCurrentCommand and Suspend change only that status, and Update
 * acts on it at a later step. Suspend and Release count, so they must be called in pairs. The
 * icon, description and timer methods at the end read the same state for the order display and
 * change nothing.
 */
#include "Battle/Unit/CActorQueuedList.h"
#include "Combat/CStateUnitUseSkill.h"

#include "Battle/CActorBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/ICommandUnit.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CStateUnitSupportStates.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitSkill.h"

#include "Common/DebugOutput.h"
#include "Database/DataSheet_Skill.h"
#include "Events/BattleFlowEvents.h"
#include "World/CCrowd.h"

#include <cstdio>
#include <cstring>

namespace
{
// What a scripted unit's agent gains for an order other than a move (side-step avoidance and obstacle avoidance).
constexpr std::uint8_t SCRIPTED_ORDER_AGENT_FLAGS = 0x22;

CActorUnit* ActorOf(ICommandUnit* unit)
{
    return unit != nullptr ? unit->GetCommandActor() : nullptr;
}
}

CActorQueuedList::CActorQueuedList() = default;

CActorQueuedList::~CActorQueuedList()
{
    delete m_current;
    m_current = nullptr;
    ClearQueue();
}

// The position is unsigned, so one comparison covers the range: with 3 orders waiting, 0 to 2 are
// valid and 3 changes nothing.
bool CActorQueuedList::RemoveQueued(std::uint32_t position)
{
    if (position >= m_queued.Count())
        return false;
    delete m_queued.RemoveAt(position);
    return true;
}

// The lock and its count keep their values too, so a suspended queue is still suspended
// afterwards.
void CActorQueuedList::Clear()
{
    CActor::Clear();
    ClearQueue();
}

bool CActorQueuedList::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    Update();
    return true;
}

bool CActorQueuedList::SetOwner(CActorUnit* owner)
{
    m_owner = owner;
    delete m_current;
    m_current = nullptr;
    ClearQueue();
    m_locked = false;
    return true;
}

// A queue without an owner, or whose owner has no battle, counts as not paused.
bool CActorQueuedList::IsBattlePaused() const
{
    const CActorBattle* battle = m_owner != nullptr ? m_owner->GetBattle() : nullptr;
    return battle != nullptr && battle->IsPaused();
}

// Takes ownership; null just empties the place. The old command is freed here, so a pointer read
// earlier through GetCurrentCommand is dead afterwards, and the command passed in must not be the
// current one.
void CActorQueuedList::MakeCurrent(GPCommand* command)
{
    delete m_current;
    m_current = command;
}

// Takes ownership but checks no limit: callers have either tested MAX_QUEUED or just emptied the
// queue.
void CActorQueuedList::Append(GPCommand* command)
{
    m_queued.InsertAt(m_queued.Count(), command);
}

// The command is deleted on any return that comes before its release(), because the parameter
// still owns it. That is how refused orders disappear without a delete in sight.
void CActorQueuedList::AddCommand(std::unique_ptr<GPCommand> command)
{
    if (command == nullptr || m_owner == nullptr)
        return;
    CActorBattle* battle = m_owner->GetBattle();
    if (battle == nullptr)
        return;
    const bool scripted = m_owner->IsScripted();
    if (!scripted && !battle->IsFighting())
        return;
    // The flags are added to those the agent has. MoveToNode is a type of its own, so it gets them
    // as well.
    if (scripted && command->GetType() != GPCommandType::MoveTo)
    {
        if (CrowdAgent* agent = m_owner->GetCrowdAgentRecord())
            agent->params.updateFlags |= SCRIPTED_ORDER_AGENT_FLAGS;
    }

    if (!command->IsQueued())
    {
        // The current command is left alone under a lock. Emptying the queue first makes the
        // latest immediate order the only one waiting.
        if (m_locked)
        {
            // It starts once the lock ends.
            ClearQueue();
            Append(command.release());
            return;
        }
        // On false the order has either moved into the queue, leaving command empty, or it equals
        // the current one and dies with this return.
        if (!AcceptsImmediate(command))
            return;
        MakeCurrent(command.release());
        // Update executes a Waiting command again at its steps, so this order starts at the first
        // unlocked step after the pause.
        if (battle->IsPaused())
            m_current->SetStatus(GPCommandStatus::Waiting);  // no event: nothing has started
        else
            m_current->Execute();
        return;
    }

    // With 5 waiting an order still gets through and may become the sixth; with 6 it is refused.
    // This test comes before the look at the current command, so a full queue refuses even when
    // that one has finished.
    if (m_queued.Count() >= MAX_QUEUED)
    {
        if (!scripted && m_owner->IsControlledLocally())
            m_owner->PostActionFailed(EFailedAction::MaxQueuedReach);
        return;
    }
    // Nothing is being carried out, so the order starts now instead of waiting for the next step.
    if (!m_locked && (m_current == nullptr || m_current->GetStatus() == GPCommandStatus::Finished))
    {
        MakeCurrent(command.release());
        m_current->Execute();
        return;
    }
    // With nobody waiting, the current command is the one this order would follow, so the
    // duplicate test is made against it.
    if (m_queued.Count() == 0)
    {
        // A locked queue holding nothing drops it.
        if (m_current != nullptr && !m_current->Equals(*command))
            Append(command.release());
        return;
    }
    // Only the last waiting order is compared: A, B, A is kept in full, while A, B, B loses its
    // second B.
    if (!m_queued.At(m_queued.Count() - 1)->Equals(*command))
        Append(command.release());
}

bool CActorQueuedList::AcceptsImmediate(std::unique_ptr<GPCommand>& command)
{
    if (m_current == nullptr)
    {
        ClearQueue();
        return true;
    }
    // The same order again must not restart the work under way, but it still cancels what was
    // planned behind it.
    if (m_current->Equals(*command))
    {
        ClearQueue();
        return false;
    }
    // An attack order gives way directly only while the attack machine is in MODE_NONE. With that
    // machine active, the new order goes behind it in the queue.
    if (CanReplaceCurrent() && (m_current->GetType() != GPCommandType::Attack ||
                                m_owner->GetAttackComponent()->GetMode() == CActorUnitAttack::MODE_NONE))
    {
        ClearQueue();
        return true;
    }
    // It waits as the only order behind the current one.
    ClearQueue();
    Append(command.release());
    return false;
}

// With no basic component there is no charge or cast to protect, so the answer is true. Skill
// phases other than preparation and cast do not hold the order back.
bool CActorQueuedList::CanReplaceCurrent() const
{
    const CActorUnitBasic* basic = m_owner != nullptr ? m_owner->GetBasicComponent() : nullptr;
    if (basic == nullptr)
        return true;
    if (basic->IsCharging())
        return false;
    const CStateUnitUseSkill* skill = basic->GetUseSkill();
    return skill == nullptr ||
           (skill->GetPhase() != CStateUnitUseSkill::PHASE_PREPARE && skill->GetPhase() != CStateUnitUseSkill::PHASE_CAST);
}

void CActorQueuedList::ClearQueue()
{
    // The test comes before the decrement, so the unsigned index cannot wrap: 2 entries go as 1
    // then 0, and an empty queue never enters the body.
    for (std::uint32_t i = m_queued.Count(); i-- > 0;)
        delete m_queued.RemoveAt(i);
}

// Deals with the status found on entry. A command that finishes inside its own Execute is
// therefore noticed at the next call, not in this one.
void CActorQueuedList::Update()
{
    if (m_owner == nullptr || IsBattlePaused())
        return;
    if (m_current == nullptr)
    {
        if (!m_locked && m_queued.Count() > 0)
        {
            m_current = m_queued.RemoveAt(0);
            m_current->Execute();
        }
        return;
    }
    const GPCommandStatus status = m_current->GetStatus();
    // Tested before the lock, so a cancelled command is dropped even while the queue is suspended.
    if (status == GPCommandStatus::Cancelled)
    {
        MakeCurrent(nullptr);
        if (m_queued.Count() == 0)
            ReturnToIdle();
        return;  // the next one starts at the next update
    }
    // Suspend leaves the current command Waiting. Under the lock that sends the unit to idle
    // instead of executing the command again.
    if (m_locked)
    {
        // Finished and refused commands stay until the lock ends.
        if (status == GPCommandStatus::Waiting)
            ReturnToIdle();
        return;
    }
    switch (status)
    {
    // Unlike after a cancellation, the next order starts in this same call, so no step is lost
    // between two orders.
    case GPCommandStatus::Finished:
        MakeCurrent(nullptr);
        if (m_queued.Count() > 0)
        {
            m_current = m_queued.RemoveAt(0);
            m_current->Execute();
        }
        else
            ReturnToIdle();
        break;
    // Waiting orders are kept; the first of them starts at the next unlocked update, when there is
    // no current command.
    case GPCommandStatus::Refused:
        MakeCurrent(nullptr);
        m_owner->GetBasicComponent()->SetIdle();  // whatever the state, charmed and asleep included
        break;
    case GPCommandStatus::Waiting:
        m_current->Execute();  // again at every step until it leaves that status
        break;
    default:
        break;
    }
}

void CActorQueuedList::ReturnToIdle()
{
    // Charmed and sleeping units stay so: their conditions end those states.
    CActorUnitBasic* basic = m_owner->GetBasicComponent();
    if (!basic->IsIdle() && !basic->IsCharmed() && !basic->IsSleeping())
        basic->SetIdle();
}

// The status is written before the event goes out, so a listener reading the command sees the new
// value. The event carries the raw pointer, which stays the queue's.
void CActorQueuedList::SetCommandStatus(GPCommandStatus status)
{
    if (m_current == nullptr)
        return;
    m_current->SetStatus(status);
    auto* event = new CEventCommand;
    event->m_unit = m_owner;
    event->m_command = m_current;
    event->Dispatch();
}

// Cancelled and Refused are kept because Update treats them differently from Finished. The command
// is not deleted here; Update drops it later.
void CActorQueuedList::FinishCurrentCommand()
{
    if (m_current == nullptr)
    {
        ReturnToIdle();
        return;
    }
    const GPCommandStatus status = m_current->GetStatus();
    if (status != GPCommandStatus::Cancelled && status != GPCommandStatus::Refused)
        SetCommandStatus(GPCommandStatus::Finished);
}

// Locks nest: two calls bring the count to 2, the first Release leaves 1 and the queue locked, the
// second reaches 0 and unlocks it. Update then finds the command Waiting and executes it again.
void CActorQueuedList::Suspend()
{
    ++m_lockCount;
    m_locked = true;
    SetCommandStatus(GPCommandStatus::Waiting);
}

void CActorQueuedList::Release()
{
    --m_lockCount;
    if (m_lockCount < 0)
        Common::DebugPrint("CActorQueuedList::Release: lock count %d below zero\n", m_lockCount);
    if (m_lockCount == 0)
        m_locked = false;
}

// The name is only borrowed, from a literal or the skill's record, until the copy at the end,
// which cuts it to fit. An order without an icon leaves the buffer an empty string.
void CActorQueuedList::GetOrderIconName(const GPCommand* command, char (&buffer)[128], bool showAttack) const
{
    std::memset(buffer, 0, sizeof(buffer));
    const char* name = nullptr;
    if (command == nullptr)
    {
        if (showAttack && m_owner->GetAttackComponent()->GetMode() != CActorUnitAttack::MODE_NONE)
            name = "OrdersAttack";
    }
    else
    {
        switch (command->GetType())
        {
        case GPCommandType::MoveTo:
        case GPCommandType::MoveToNode:
            name = "OrdersMove";
            break;
        case GPCommandType::Attack:
            name = "OrdersAttack";
            break;
        case GPCommandType::ActionTarget:
            switch (static_cast<const CmdActionTarget*>(command)->GetAction())
            {
            case CActorUnit::ACTION_PICK_UP:
            case CActorUnit::ACTION_FIRST_AID:
                name = "Orders1stAid";
                break;
            case CActorUnit::ACTION_SWAP_SLOT:
                name = "OrdersWeaponChange";
                break;
            case CActorUnit::ACTION_STOP:
                name = "OrdersStop";
                break;
            default:
                break;
            }
            break;
        case GPCommandType::TargetSkill:
        case GPCommandType::GroundSkill:
        {
            // The skill is looked up on the unit now, so an order for a skill the unit no longer
            // has gives no icon.
            const CActorUnitSkill* skill =
                m_owner->GetSkillForAction(static_cast<const SkillCommand*>(command)->GetSkill());
            if (skill != nullptr && skill->GetSkill() != nullptr)
                name = skill->GetSkill()->m_image.get();
            break;
        }
        default:
            break;
        }
    }
    if (name != nullptr)
        std::snprintf(buffer, sizeof(buffer), "%s", name);
}

// Only the field that suits the command's type is filled; the others keep their defaults, so the
// reader must look at type first.
CActorQueuedList::CommandDescription CActorQueuedList::DescribeCommand(const GPCommand* command,
                                                                       bool showAttack) const
{
    CommandDescription description;
    if (command == nullptr)
    {
        if (showAttack && m_owner->GetAttackComponent()->GetMode() != CActorUnitAttack::MODE_NONE)
        {
            description.type = static_cast<std::int32_t>(GPCommandType::Attack);
            description.unit = m_owner->GetTarget();
        }
        return description;
    }
    description.type = static_cast<std::int32_t>(command->GetType());
    switch (command->GetType())
    {
    case GPCommandType::MoveTo:
        description.position = static_cast<const CmdMoveTo*>(command)->GetPosition().ToLocal();
        break;
    case GPCommandType::GroundSkill:
        description.position = static_cast<const GroundSkillCommand*>(command)->GetPosition().ToLocal();
        break;
    case GPCommandType::Attack:
        description.unit = ActorOf(static_cast<const CmdAttack*>(command)->GetTarget());
        break;
    case GPCommandType::ActionTarget:
        description.unit = ActorOf(static_cast<const CmdActionTarget*>(command)->GetTarget());
        break;
    case GPCommandType::TargetSkill:
        description.unit = ActorOf(static_cast<const TargetSkillCommand*>(command)->GetTarget());
        break;
    case GPCommandType::MoveToNode:
        description.node = static_cast<const MoveToNodeCommand*>(command)->GetNodeId();
        break;
    default:
        break;
    }
    return description;
}

// Cases are tried in order: fight, skill, then pick-up or first aid. The outputs are milliseconds
// for the first two and seconds for the last, so the caller must know which applies.
void CActorQueuedList::GetActionTimers(float& outElapsed, float& outTotal) const
{
    outElapsed = 0.0f;
    outTotal = 0.0f;
    if (m_owner == nullptr || m_owner->GetAttackComponent() == nullptr)
        return;
    const CActorUnitAttack& attack = *m_owner->GetAttackComponent();
    const bool running = m_current != nullptr && m_current->GetStatus() == GPCommandStatus::Running;
    const bool attackOrder = running && m_current->GetType() == GPCommandType::Attack;
    // The second half covers a unit that fights without a running order, for which there is no
    // attack command to go by.
    if (attackOrder || (!running && attack.GetMode() != CActorUnitAttack::MODE_NONE))
    {
        // Both read 0 outside the fight state, so an order still walking into reach shows nothing yet.
        outElapsed = attack.GetFightShownTime();
        outTotal = attack.GetFightInterval();
        return;
    }
    const bool skillOrder = m_current != nullptr && (m_current->GetType() == GPCommandType::TargetSkill ||
                                                     m_current->GetType() == GPCommandType::GroundSkill);
    // The order's status is not asked for here: being in the skill state is enough, even if the
    // command is not marked Running.
    if (const CStateUnitUseSkill* skill = m_owner->GetBasicComponent()->GetUseSkill(); skillOrder && skill != nullptr)
    {
        skill->GetProgress(outElapsed, outTotal);
        return;
    }
    if (!running || m_current->GetType() != GPCommandType::ActionTarget)
        return;
    // A pick-up or a first aid shows its seconds once the work has begun.
    const std::int32_t action = static_cast<const CmdActionTarget*>(m_current)->GetAction();
    // The order can be Running while the unit is in some other state. The casts below then give
    // null and the timers stay 0.
    CState* state = m_owner->GetBasicComponent()->GetCurrentState();
    if (action == CActorUnit::ACTION_PICK_UP)
    {
        const auto* pickUp = dynamic_cast<const CStateUnitPickUp*>(state);
        if (pickUp != nullptr && pickUp->IsStarted())
        {
            outElapsed = pickUp->GetElapsed();
            outTotal = pickUp->GetDuration();
        }
    }
    else if (action == CActorUnit::ACTION_FIRST_AID)
    {
        const auto* firstAid = dynamic_cast<const CStateUnitFirstAid*>(state);
        if (firstAid != nullptr && firstAid->IsStarted())
        {
            outElapsed = firstAid->GetElapsed();
            outTotal = firstAid->GetDuration();
        }
    }
}
