#include "Battle/Unit/CActorUnitMove.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Combat/UnitAnimStates.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Events/BattleFlowEvents.h"
#include "World/CCrowd.h"
#include "World/CLevelNavMesh.h"
#include "World/IBattleLevel.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Common/Math/MathConstants.h"
#include "Common/Math/Quaternion.h"
#include "Database/GameDesignData.h"

namespace
{
const Math::LocalVector3 LOCAL_FORWARD{0.0f, -1.0f, 0.0f};
const Math::LocalVector3 UP{0.0f, 0.0f, 1.0f};

Math::LocalVector3 ForwardOf(const Math::Quaternion& orientation)
{
    return orientation.Rotate(LOCAL_FORWARD);
}

// The orientation whose forward axis lies along direction, with +Z up. Forward is the image of -Y, so the Y column
// is -direction; X completes the right-handed frame (X = Y x Z). [Limit: horizontal unit direction]
Math::Quaternion FacingExactly(const Math::LocalVector3& direction)
{
    const Math::LocalVector3 yAxis{-direction.x, -direction.y, -direction.z};
    return Math::Quaternion::FromAxes(Math::Cross(yAxis, UP), yAxis, UP);
}
}

CActorUnitMove::CActorUnitMove(CActorUnit& owner)
    : m_owner(owner),
      m_turnDirection(ForwardOf(owner.GetOrientation()))
{
}

void CActorUnitMove::MoveTo(const Math::LocalVector3& destination, float speed)
{
    m_running = false;
    m_destination = destination;
    m_stopDistance = 0.0f;
    m_speed = speed;
    m_mode = MODE_MOVE_TO;
    RequestPath(destination, nullptr);
}

void CActorUnitMove::FollowUnit(CActorUnit* target, float stopDistance, float speed)
{
    if (target == nullptr)
    {
        Common::DebugPrint("CActorUnitMove::FollowUnit: no target (stop distance %f, speed %f)\n",
                           static_cast<double>(stopDistance), static_cast<double>(speed));
        return;
    }
    m_running = false;
    m_followTarget = target;
    m_destination = target->GetPosition();
    m_stopDistance = stopDistance;
    m_speed = speed;
    m_mode = MODE_FOLLOW;
    RequestPath(target->GetPosition(), target);
}

void CActorUnitMove::RequestPath(const Math::LocalVector3& goal, const CActorUnit* followed)
{
    CCrowd* crowd = m_owner.GetCrowd();
    if (crowd == nullptr)
        return;
    const int agent = m_owner.GetCrowdAgent();
    float meshGoal[3];
    CLevelNavMesh::ToMesh(goal, meshGoal);
    float nearest[3];
    const dtPolyRef polygon = crowd->FindNearestPolygon(meshGoal, nearest);
    if (followed != nullptr)
    {
        if (CrowdAgent* record = crowd->GetAgent(agent))
            record->ignoredAgent = followed->GetCrowdAgent();
    }
    // No polygon near the goal: the crowd refuses the request and the walk's progress check ends the move.
    crowd->RequestMoveTarget(agent, polygon, nearest);
    if (auto* walk = dynamic_cast<CStateUnitMoveWalk*>(GetCurrentState()))
        walk->Restart();
}

void CActorUnitMove::RequestTurn(const Math::LocalVector3& direction, float rate)
{
    m_turnRate = rate;
    m_turnDirection = direction;
    m_turnRequested = true;
}

bool CActorUnitMove::OnInterrupt(std::uint32_t reason, bool& handled)
{
    handled = false;
    if (m_mode == MODE_NONE)
        return false;  // no move: the action state answers, and the queue is not touched here

    switch (reason)
    {
    case INTERRUPT_STUN:
    case INTERRUPT_REVERSED:
    case INTERRUPT_STUN_ALIAS:
        handled = true;
        return SuspendQueue(m_owner);
    case INTERRUPT_SLEEP:
    case INTERRUPT_FEAR:
    case INTERRUPT_PROVOKED:
    case INTERRUPT_AGONY:
        handled = true;
        return SuspendClearAndCancel(m_owner);
    case INTERRUPT_HINDER:
        handled = true;
        if (CActorQueuedList* queue = m_owner.GetQueue())
            queue->SetCommandStatus(GPCommandStatus::Cancelled);
        return false;
    case INTERRUPT_ROUT:
    case INTERRUPT_DEATH:
        handled = true;
        return ClearAndCancel(m_owner);
    default:
        // Disarm and silence leave a move alone; the action state answers them.
        return false;
    }
}

// Each step turns by turnRate x pi rad/s about +Z, towards the side where the direction lies (a direction exactly
// behind turns counter-clockwise). A step that would not bring the forward closer to the direction would overshoot,
// so the unit is put facing it exactly and the turn ends.
void CActorUnitMove::StepTurn(const Common::Dt& dt)
{
    if (!m_turnRequested)
        return;

    if (m_turnDirection.Length() == 0.0f)
    {
        m_turnRequested = false;  // no direction to face: the request ends without turning
        return;
    }
    m_turnDirection.Normalize();
    const Math::Quaternion orientation = m_owner.GetOrientation();
    const Math::LocalVector3 forward = ForwardOf(orientation);
    const float crossZ = forward.x * m_turnDirection.y - forward.y * m_turnDirection.x;
    const float sign = crossZ < 0.0f ? -1.0f : 1.0f;
    const float angle = m_turnRate * sign * Math::Constants().pi * static_cast<float>(dt.ms) * 0.001f;

    const Math::Quaternion candidate = Math::Quaternion::FromAxisAngle(UP, angle).Multiply(orientation);
    if (Math::Dot(ForwardOf(candidate), m_turnDirection) > Math::Dot(forward, m_turnDirection))
    {
        m_owner.SetOrientation(candidate);
        return;
    }
    m_owner.SetOrientation(FacingExactly(m_turnDirection));
    m_turnRequested = false;
}

bool CActorUnitMove::IsIdle() const
{
    return IsCurrentKind(CStateUnitMoveIdle::KIND);
}

void CActorUnitMove::SetIdle()
{
    auto* state = new CStateUnitMoveIdle(*this);
    if (!ChangeState(state))
        delete state;  // the machine refused it and logged why
}

void CActorUnitMove::ForgetFollowTarget(const CActorUnit* gone)
{
    if (gone != nullptr && m_followTarget == gone)
        m_followTarget = nullptr;
}

void CStateUnitMoveIdle::Enter(CState*)
{
    CActorUnit& unit = m_owner.GetUnit();
    if (CCrowd* crowd = unit.GetCrowd())
        crowd->SetAgentState(unit.GetCrowdAgent(), CROWD_AGENT_STOPPED);
}

bool CStateUnitMoveIdle::Step(const Common::Dt& dt)
{
    // The turn runs first, so the step that starts a walk still turns once.
    m_owner.StepTurn(dt);
    const CActorUnitMove::EUnitMoveMode mode = m_owner.GetMode();
    if (mode == CActorUnitMove::MODE_FOLLOW || mode == CActorUnitMove::MODE_MOVE_TO)
    {
        auto* walk = new CStateUnitMoveWalk(m_owner);
        if (!m_owner.ChangeState(walk))
            delete walk;  // the machine refused it and logged why
    }
    return true;
}

bool CStateUnitMoveIdle::Update(const Common::Dt& /*dt*/)
{
    return true;
}

namespace
{
// Every active unit of the warband is free: no target, and no running order but a walk.
bool IsWarbandAtRest(const CActorUnit& unit)
{
    const CActorWarband* warband = unit.GetWarband();
    if (warband == nullptr)
        return true;
    const auto& active = warband->GetActiveUnits();
    for (std::uint32_t i = 0; i < active.Count(); ++i)
        if (!active.At(i)->IsFree())
            return false;
    return true;
}

// A walk given up ends its order as refused.
void RefuseCurrentCommand(CActorUnit& unit)
{
    if (CActorQueuedList* queue = unit.GetQueue())
        queue->SetCommandStatus(GPCommandStatus::Refused);
}
}

void CStateUnitMoveWalk::SetAgentWalking() const
{
    CActorUnit& unit = m_owner.GetUnit();
    if (CCrowd* crowd = unit.GetCrowd())
        crowd->SetAgentState(unit.GetCrowdAgent(), unit.IsMobile() ? CROWD_AGENT_WALKING : CROWD_AGENT_STOPPED);
}

void CStateUnitMoveWalk::Restart()
{
    m_facingPoint = m_owner.GetUnit().GetPosition();
    m_checkpoint = m_facingPoint;
    m_progressTimerS = 0.0f;
}

void CStateUnitMoveWalk::Enter(CState*)
{
    CActorUnit& unit = m_owner.GetUnit();
    if (unit.IsMobile() && !unit.GetBasicComponent()->IsCharging())
        RequestAnimMove(*unit.GetAnimComponent());
    SetAgentWalking();
    Restart();
}

void CStateUnitMoveWalk::Exit(CState*)
{
    if (CrowdAgent* agent = m_owner.GetUnit().GetCrowdAgentRecord())
        agent->ignoredAgent = -1;
}

bool CStateUnitMoveWalk::Step(const Common::Dt& dt)
{
    FollowAgent(dt);
    switch (m_owner.GetMode())
    {
    case CActorUnitMove::MODE_FOLLOW:
        StepFollow();
        break;
    case CActorUnitMove::MODE_MOVE_TO:
        StepToPoint();
        break;
    default:
        m_owner.SetIdle();
        break;
    }
    CActorUnit& unit = m_owner.GetUnit();
    CActorUnitAnim& anim = *unit.GetAnimComponent();
    if (m_owner.GetMode() != CActorUnitMove::MODE_NONE && unit.IsMobile() && !unit.GetBasicComponent()->IsCharging() &&
        !anim.IsCurrentKind(CStateUnitAnimMove::KIND))
        RequestAnimMove(anim);
    return true;
}

bool CStateUnitMoveWalk::Update(const Common::Dt&)
{
    return true;
}

// The unit takes the agent's place: the agent's speed comes from the unit, its position (on the ground) goes to
// the unit. The position copies are written as one move, not as a placement, which would end the order and put
// the agent back.
void CStateUnitMoveWalk::FollowAgent(const Common::Dt& dt)
{
    CActorUnit& unit = m_owner.GetUnit();
    CrowdAgent* agent = unit.GetCrowdAgentRecord();
    if (agent == nullptr)
        return;
    float speed = unit.GetMoveSpeed();
    const GameDesignData* design = unit.GetGameDesignData();
    if (unit.GetBasicComponent()->IsCharging() && design != nullptr)
        speed = design->m_chargeSpeed;  // whatever the unit's own pace
    else if (m_owner.IsRunning() && design != nullptr)
        speed *= design->m_walkMulti;
    agent->params.maxSpeed = speed;

    Math::LocalVector3 walked = CLevelNavMesh::FromMesh(agent->position);
    const CActorBattle* battle = unit.GetBattle();
    const IBattleLevel* level = battle != nullptr ? battle->GetLevel() : nullptr;
    walked.z = level != nullptr ? level->GetHeight(walked, 1.0f) : IBattleLevel::NO_GROUND_HEIGHT;

    m_progressTimerS += static_cast<float>(dt.ms) / 1000.0f;
    // No period ends before the busy one, so the warband's scan waits until it can matter.
    if (m_progressTimerS >= BUSY_PROGRESS_PERIOD_S)
    {
        const bool atRest = IsWarbandAtRest(unit);
        const float period = atRest ? RESTING_PROGRESS_PERIOD_S : BUSY_PROGRESS_PERIOD_S;
        if (m_progressTimerS >= period)
        {
            m_progressTimerS = 0.0f;
            const float moved = walked.Subtract(m_checkpoint).Length();
            m_checkpoint = walked;
            const float reach = period * speed;
            if (moved * moved < reach * reach * 0.25f)
            {
                if (!unit.IsScripted() && !atRest && unit.CanAct() && unit.IsControlledLocally())
                    unit.PostActionFailed(EFailedAction::CantReachTarget);
                m_owner.SetMode(CActorUnitMove::MODE_NONE);
                RefuseCurrentCommand(unit);
            }
        }
    }

    unit.MoveAlong(walked);
    // The warband's ally counts of this step were taken from the old positions.
    if (CActorWarband* warband = unit.GetWarband())
        warband->NoteLayoutChanged();

    const Math::LocalVector3& position = unit.GetPosition();
    Math::LocalVector3 back{-(position.x - m_facingPoint.x), -(position.y - m_facingPoint.y), 0.0f};
    if (back.Length() > MIN_TURN_DISTANCE)
    {
        back.Normalize();
        unit.SetOrientation(FacingExactly(Math::LocalVector3{-back.x, -back.y, 0.0f}));
        m_facingPoint = position;
    }
}

void CStateUnitMoveWalk::StepFollow()
{
    SetAgentWalking();
    CActorUnit& unit = m_owner.GetUnit();
    const CActorUnit* target = m_owner.GetFollowTarget();
    if (target == nullptr || CActorUnit::IsInRange(*target, &unit, m_owner.GetStopDistance(), 0.0f))
    {
        m_owner.SetMode(CActorUnitMove::MODE_NONE);  // in reach, or the followed unit is gone
        return;
    }
    if (!unit.IsMobile())
    {
        if (!unit.IsScripted() && unit.IsControlledLocally())
            unit.PostActionFailed(EFailedAction::Root);
        m_owner.SetMode(CActorUnitMove::MODE_NONE);
        RefuseCurrentCommand(unit);
        return;
    }
    const Math::LocalVector3 gap = m_owner.GetDestination().Subtract(target->GetPosition());
    if (gap.x * gap.x + gap.y * gap.y + gap.z * gap.z <= FOLLOW_REPLAN_DISTANCE_SQR)
        return;
    CCrowd* crowd = unit.GetCrowd();
    if (crowd == nullptr)
        return;
    float meshTarget[3];
    CLevelNavMesh::ToMesh(target->GetPosition(), meshTarget);
    float nearest[3];
    const dtPolyRef polygon = crowd->FindNearestPolygon(meshTarget, nearest);
    crowd->AdjustMoveTarget(unit.GetCrowdAgent(), polygon, nearest);
}

void CStateUnitMoveWalk::StepToPoint()
{
    SetAgentWalking();
    CActorUnit& unit = m_owner.GetUnit();
    const CCrowd* crowd = unit.GetCrowd();
    const float distance =
        crowd != nullptr ? crowd->GetDistanceToGoal(unit.GetCrowdAgent(), ARRIVAL_DISTANCE) : ARRIVAL_DISTANCE;
    if (distance < ARRIVAL_DISTANCE)
        m_owner.SetMode(CActorUnitMove::MODE_NONE);
}
