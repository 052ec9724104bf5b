#pragma once  // Src/Game/Battle/Unit/CActorUnitMove.h
#include "StateMachine/CActor.h"
#include "StateMachine/CState.h"

#include "Common/Math/LocalVector3.h"

#include <cstdint>

class CActorUnit;

// The unit's current move order and its turning on the spot. Action states watch the mode to see a move end.
// The unit's forward direction is its orientation applied to (0, -1, 0); up is +Z. Owned by its unit. Main
// thread only.
class CActorUnitMove : public CActor
{
public:
    enum EUnitMoveMode : std::int32_t
    {
        MODE_FOLLOW = 0,
        MODE_MOVE_TO = 1,
        MODE_NONE = 2,
    };

    // Turns the unit's forward direction towards turnDirection when asked.
    explicit CActorUnitMove(CActorUnit& owner);
    CActorUnit& GetUnit() const { return m_owner; }

    // Go to a point (world coordinates) at speed units per second.
    void MoveTo(const Math::LocalVector3& destination, float speed);
    // Go until the target [not null] is within stopDistance.
    void FollowUnit(CActorUnit* target, float stopDistance, float speed);
    // Turn towards direction at rate x pi radians per second, while no move order runs.
    void RequestTurn(const Math::LocalVector3& direction, float rate);
    // The component's answer to an interruption: whether the command queue was suspended; handled tells whether
    // the component dealt with the reason (then the action state is not asked).
    bool OnInterrupt(std::uint32_t reason, bool& handled);
    // One step of a requested turn (see RequestTurn); nothing when no turn is pending.
    void StepTurn(const Common::Dt& dt);

    bool IsIdle() const;
    void SetIdle();

    EUnitMoveMode GetMode() const { return m_mode; }
    void SetMode(EUnitMoveMode mode) { m_mode = mode; }
    const Math::LocalVector3& GetDestination() const { return m_destination; }
    CActorUnit* GetFollowTarget() const { return m_followTarget; }
    void ForgetFollowTarget(const CActorUnit* gone);
    float GetStopDistance() const { return m_stopDistance; }
    float GetSpeed() const { return m_speed; }
    bool IsTurnRequested() const { return m_turnRequested; }
    float GetTurnRate() const { return m_turnRate; }
    const Math::LocalVector3& GetTurnDirection() const { return m_turnDirection; }
    bool IsRunning() const { return m_running; }
    void SetRunning(bool running) { m_running = running; }

private:
    EUnitMoveMode m_mode = MODE_NONE;
    Math::LocalVector3 m_destination;
    CActorUnit* m_followTarget = nullptr;
    float m_stopDistance = 0.0f;
    float m_speed = 0.0f;
    CActorUnit& m_owner;
    float m_turnRate = 0.0f;
    Math::LocalVector3 m_turnDirection;
    bool m_turnRequested = false;
    bool m_running = false;
};

// No move order: turns on the spot when asked.
class CStateUnitMoveIdle final : public CState
{
public:
    static constexpr std::int32_t KIND = 1;
    explicit CStateUnitMoveIdle(CActorUnitMove& owner) : CState(KIND), m_owner(owner) {}
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt& dt) override;

private:
    CActorUnitMove& m_owner;
};
