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
    // Asks the battle's crowd for a path to the goal (world axes); a follow order's target is not avoided.
    void RequestPath(const Math::LocalVector3& goal, const CActorUnit* followed);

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

// No move order: the unit's agent stands; turns on the spot when asked, and starts walking on the step after a
// move order.
class CStateUnitMoveIdle final : public CState
{
public:
    static constexpr std::int32_t KIND = 1;
    explicit CStateUnitMoveIdle(CActorUnitMove& owner) : CState(KIND), m_owner(owner) {}
    void Enter(CState* previous) override;
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt& dt) override;

private:
    CActorUnitMove& m_owner;
};

// A move order under way: every step the unit takes its agent's position (on the ground) and faces where it
// goes, the agent takes the unit's speed, and the state decides when the move is over: arrived (within 0.1 of
// the path's end), the followed unit in reach, a rooted follower (code 23), or too little progress (code 24).
class CStateUnitMoveWalk final : public CState
{
public:
    static constexpr std::int32_t KIND = 2;
    static constexpr float ARRIVAL_DISTANCE = 0.1f;
    static constexpr float BUSY_PROGRESS_PERIOD_S = 1.0f;
    static constexpr float RESTING_PROGRESS_PERIOD_S = 3.0f;
    static constexpr float MIN_TURN_DISTANCE = 0.1f;
    static constexpr float FOLLOW_REPLAN_DISTANCE_SQR = 1.0f;

    explicit CStateUnitMoveWalk(CActorUnitMove& owner) : CState(KIND), m_owner(owner) {}
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt& dt) override;
    // A new order while walking: the progress check and the facing start again from where the unit stands.
    void Restart();

    const Math::LocalVector3& GetFacingPoint() const { return m_facingPoint; }
    const Math::LocalVector3& GetCheckpoint() const { return m_checkpoint; }
    float GetProgressTimer() const { return m_progressTimerS; }

private:
    void FollowAgent(const Common::Dt& dt);
    void SetAgentWalking() const;
    void StepFollow();
    void StepToPoint();

    CActorUnitMove& m_owner;
    Math::LocalVector3 m_facingPoint;
    Math::LocalVector3 m_checkpoint;
    float m_progressTimerS = 0.0f;
};
