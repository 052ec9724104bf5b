#pragma once  // Src/Game/Combat/UnitAnimStates.h
#include "Battle/Unit/CActorUnitAnim.h"

#include <cstdint>

// Knocked out or killed: falls, then lies (agony loop or dead) when the body stays, or sinks into the ground and is
// hidden. Cannot be left by a request; a direct change (the end of a revival) leaves it. The unit wears the
// knocked-out look from Enter to Exit.
class CStateUnitAnimKo final : public CStateUnitAnim
{
public:
    static constexpr std::int32_t KIND = 5;
    static constexpr std::uint32_t VANISH_MS = 5000;
    static constexpr float SINK_PER_S = 0.2f;

    explicit CStateUnitAnimKo(CActorUnitAnim& owner) : CStateUnitAnim(owner, KIND) {}
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    // While vanishing: sinks for 5 s, then hides the unit and returns the machine to idle.
    bool Step(const Common::Dt& dt) override;
    bool CanLeave() const override { return false; }
    void ResetTimer() override { m_elapsedMs = 0; }
    // Starts sinking: the model leaves the army painter's knocked-out step and the animation freezes.
    void Vanish();
    // The fall or death animation ended: a body that does not stay (or a summoned one) vanishes.
    void OnDeathAnimationEnded();

    bool IsVanishing() const { return m_vanishing; }
    std::uint32_t GetElapsed() const { return m_elapsedMs; }

private:
    std::uint32_t m_elapsedMs = 0;
    bool m_vanishing = false;
};

// Knocked over for a time; the knock-over plays its sequence with PlayReversedSequence.
class CStateUnitAnimReversed final : public CStateUnitAnim
{
public:
    static constexpr std::int32_t KIND = 9;
    explicit CStateUnitAnimReversed(CActorUnitAnim& owner) : CStateUnitAnim(owner, KIND) {}
    void Enter(CState* previous) override;

    bool IsStarted() const { return m_started; }
    float GetTime() const { return m_timeS; }

private:
    friend void PlayReversedSequence(CStateUnitAnimReversed& state, float timeS);
    bool m_started = false;
    float m_timeS = 0.0f;
};

// Giving first aid: the heal loop of the first or the second kind.
class CStateUnitAnimAid final : public CStateUnitAnim
{
public:
    static constexpr std::int32_t KIND = 6;
    CStateUnitAnimAid(CActorUnitAnim& owner, bool secondKind) : CStateUnitAnim(owner, KIND), m_secondKind(secondKind)
    {
    }
    void Enter(CState* previous) override;
    // Ends the first kind's loop; the second kind's is left to the next state's sequence.
    void Exit(CState* next) override;

private:
    bool m_secondKind = false;
};

// Working an activable object.
class CStateUnitAnimActivation final : public CStateUnitAnim
{
public:
    static constexpr std::int32_t KIND = 7;
    explicit CStateUnitAnimActivation(CActorUnitAnim& owner) : CStateUnitAnim(owner, KIND) {}
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
};

// Walking (walk key) or running (the current slot's run key; the walk key without a current slot).
class CStateUnitAnimMove final : public CStateUnitAnim
{
public:
    static constexpr std::int32_t KIND = 2;
    explicit CStateUnitAnimMove(CActorUnitAnim& owner) : CStateUnitAnim(owner, KIND) {}
    void Enter(CState* previous) override;
};

// Charging: the endless charge loop; PlayChargeStrike plays the strike.
class CStateUnitAnimCharge final : public CStateUnitAnim
{
public:
    static constexpr std::int32_t KIND = 8;
    explicit CStateUnitAnimCharge(CActorUnitAnim& owner) : CStateUnitAnim(owner, KIND) {}
    void Enter(CState* previous) override;
    void PlayChargeStrike();
};

// The animation viewer's state: it plays nothing of its own, so that the viewer's sequences alone drive the model.
class CStateUnitAnimViewer final : public CStateUnitAnim
{
public:
    static constexpr std::int32_t KIND = 11;
    explicit CStateUnitAnimViewer(CActorUnitAnim& owner) : CStateUnitAnim(owner, KIND) {}
};

// Knocked over for timeS seconds: fall, lying for what the fall and rise leave (when above 0), rise.
void PlayReversedSequence(CStateUnitAnimReversed& state, float timeS);
// One-shot sequences played on the unit of the state; the state's timer restarts.
void PlayDeathSequence(CStateUnitAnim& state);
void PlayAgonyRecoverySequence(CStateUnitAnim& state);
// Move or knocked over, now when the current state can be left (or there is none), else as the pending state.
void RequestAnimMove(CActorUnitAnim& anim);
void RequestAnimReversed(CActorUnitAnim& anim);
// The aid loop at once, unless the machine plays it already: the second kind for a pick-up, the first for first aid.
void SetAnimAid(CActorUnitAnim& anim, bool pickUp);
// Knocked over at once.
void SetAnimReversed(CActorUnitAnim& anim);
