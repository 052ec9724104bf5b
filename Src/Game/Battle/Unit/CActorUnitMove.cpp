#include "Battle/Unit/CActorUnitMove.h"

#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Common/Math/MathConstants.h"
#include "Common/Math/Quaternion.h"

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
        return false;

    // Suspending, clearing and cancelling belong to the command queue, which answers through these results.
    switch (reason)
    {
    case INTERRUPT_STUN:
    case INTERRUPT_REVERSED:
    case INTERRUPT_STUN_ALIAS:
        handled = true;
        return true;
    case INTERRUPT_SLEEP:
    case INTERRUPT_FEAR:
    case INTERRUPT_PROVOKED:
    case INTERRUPT_AGONY:
        handled = true;
        return true;
    case INTERRUPT_HINDER:
        handled = true;
        return false;
    case INTERRUPT_ROUT:
    case INTERRUPT_DEATH:
        handled = true;
        return false;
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

bool CStateUnitMoveIdle::Step(const Common::Dt& dt)
{
    // The turn runs first, so the step that starts a walk still turns once.
    m_owner.StepTurn(dt);
    return true;
}

bool CStateUnitMoveIdle::Update(const Common::Dt& /*dt*/)
{
    return true;
}
