#pragma once  // Src/Game/Battle/Unit/CActorUnitAnim.h
#include "StateMachine/CActor.h"
#include "StateMachine/CState.h"

#include <cstdint>
#include <memory>

class CActorUnit;
class CStateUnitAnim;

// The fade of one animation control: its rate, its progress from 0 to 1 and its status.
struct AnimationFade
{
    enum Status : std::int32_t
    {
        FADING_IN = 0,
        IN = 1,
        FADING_OUT = 2,
        OUT = 3,
    };

    float rate = 0.0f;  // 1 / seconds
    float progress = 0.0f;
    Status status = OUT;
};

// Starts fading a control in or out over duration seconds, reversing a fade the other way from where it stands.
// Returns the time the fade will take.
float StartAnimFadeIn(AnimationFade& control, float duration);
float StartAnimFadeOut(AnimationFade& control, float duration);

// The unit's animation states, with at most one state held back while the current one cannot be left. The
// animation sequences and the skeletal animation join with the renderer. Owned by its unit. Main thread only.
class CActorUnitAnim : public CActor
{
public:
    explicit CActorUnitAnim(CActorUnit& owner);
    ~CActorUnitAnim() override;

    // The machine's step, then the clock. True.
    bool Step(const Common::Dt& dt) override;
    // Nothing while frozen or while the battle is paused. True.
    bool Update(const Common::Dt& dt) override;
    // The machine's Clear, and the pending state deleted.
    void Clear() override;

    CActorUnit& GetUnit() const { return m_owner; }

    // Idle now when the machine is empty or its state can be left (the pending state deleted); otherwise idle
    // replaces the pending state.
    void RequestIdle();
    // Idle now, whatever the current state.
    void SetIdle();
    bool IsIdle() const;
    // Stops (stun, knock-out) and resumes the animation.
    void Freeze();
    void Unfreeze();

    bool IsFrozen() const { return m_frozen; }
    bool IsFighting() const { return m_fighting; }
    void SetFighting(bool fighting) { m_fighting = fighting; }
    // Seconds since idle was last entered.
    float GetClock() const { return m_clockS; }
    void ResetClock() { m_clockS = 0.0f; }
    // [opt] none when no request waits.
    CStateUnitAnim* GetPendingState() const { return m_pending.get(); }

private:
    // Changes to the state now, or keeps it as the pending state when the current one cannot be left.
    void Request(std::unique_ptr<CStateUnitAnim> state);

    float m_clockS = 0.0f;
    CActorUnit& m_owner;
    bool m_frozen = false;
    std::unique_ptr<CStateUnitAnim> m_pending;
    bool m_fighting = false;
};

// Base of the animation states.
class CStateUnitAnim : public CState
{
public:
    explicit CStateUnitAnim(CActorUnitAnim& owner, std::int32_t kind = 0) : CState(kind), m_owner(owner) {}
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt& dt) override;
    // Whether a request may replace this state now. Base: true.
    virtual bool CanLeave() const;

protected:
    CActorUnitAnim& m_owner;
};

// No animation sequence: the stance of the current weapon slot plays.
class CStateUnitAnimIdle final : public CStateUnitAnim
{
public:
    static constexpr std::int32_t KIND = 1;
    explicit CStateUnitAnimIdle(CActorUnitAnim& owner) : CStateUnitAnim(owner, KIND) {}
    void Enter(CState* previous) override;

private:
    float m_elapsed = 0.0f;
};
