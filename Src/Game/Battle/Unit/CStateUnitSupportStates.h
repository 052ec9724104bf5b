#pragma once  // Src/Game/Battle/Unit/CStateUnitSupportStates.h
#include "Battle/Unit/CActorUnitBasic.h"

#include <cstdint>

class CActorActivable;

// The action states that take a unit to an ally or an object and keep it busy there: raising an ally from agony,
// healing a wounded ally with one of the warband's bandages, working an activable, and the sleep an effect puts the
// unit in. The patient's carried-by mark (one helper at a time) and the first-aid hinder go with the Exit of the
// state that set them. Owned by the action machine. Main thread only.

// Raising the unit's target from agony: walks to it, works for a drawn duration (at least 1 s), then starts its
// revival and heals it by FirstAidHpBonus % of its maximum life.
class CStateUnitPickUp final : public CStateUnit
{
public:
    static constexpr std::int32_t KIND = 20;
    explicit CStateUnitPickUp(CActorUnitBasic& owner) : CStateUnit(owner, KIND) {}
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    bool Step(const Common::Dt& dt) override;
    bool OnInterrupt(std::uint32_t reason) override;
    // The picking unit was hit: the work takes that many seconds more; beyond FirstAidDurationLimit the order is
    // refused.
    void AddDelay(float seconds);
    // Clears the patient when that unit is about to go.
    void ForgetUnit(const CActorUnit* gone);

    CActorUnit* GetPatient() const { return m_patient; }
    float GetElapsed() const { return m_elapsed; }
    float GetDuration() const { return m_duration; }
    bool IsStarted() const { return m_started; }

private:
    CActorUnit* m_patient = nullptr;
    float m_elapsed = 0.0f;     // seconds
    bool m_started = false;
    float m_duration = 0.0f;    // seconds
};

// Healing the unit's wounded target with one bandage: walks to it, then heals FirstAidPvBonus % of its whole
// maximum life in one-second ticks over FirstAidDuration seconds, ending early at full life.
class CStateUnitFirstAid final : public CStateUnit
{
public:
    static constexpr std::int32_t KIND = 21;
    explicit CStateUnitFirstAid(CActorUnitBasic& owner) : CStateUnit(owner, KIND) {}
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    bool Step(const Common::Dt& dt) override;
    bool OnInterrupt(std::uint32_t reason) override;
    // The healing unit was hit: that many seconds of the aid pass at once.
    void AddHitMalus(float seconds) { m_elapsed += seconds; }
    void ForgetUnit(const CActorUnit* gone);

    CActorUnit* GetPatient() const { return m_patient; }
    float GetElapsed() const { return m_elapsed; }
    float GetDuration() const { return m_duration; }
    float GetTotalHeal() const { return m_totalHeal; }
    float GetHealPerTick() const { return m_healPerTick; }
    bool IsDone() const { return m_done; }
    bool IsStarted() const { return m_started; }

private:
    CActorUnit* m_patient = nullptr;
    float m_elapsed = 0.0f;   // seconds
    float m_duration = 0.0f;  // seconds
    float m_ticks = 1.0f;
    float m_totalHeal = 0.0f;
    float m_tickAccumulator = 0.0f;  // seconds since the last tick
    float m_healPerTick = 0.0f;
    bool m_done = false;
    bool m_started = false;
};

// Working the activable named by the unit's activable id: walks to its operating point, faces it, starts the
// activation and waits for it to complete. A held button stays worked until the state ends.
class CStateUnitUseActivable final : public CStateUnit
{
public:
    static constexpr std::int32_t KIND = 22;
    explicit CStateUnitUseActivable(CActorUnitBasic& owner) : CStateUnit(owner, KIND) {}
    // Finds the activable and walks to it; an id that names none refuses the order.
    void Enter(CState* previous) override;
    // Cancels an activation still running.
    void Exit(CState* next) override;
    bool Step(const Common::Dt& dt) override;
    bool OnInterrupt(std::uint32_t reason) override;
    // A new use order while working one: the state leaves its object and starts again for the unit's new id.
    void Approach();

    // [opt] None when the id named no activable.
    CActorActivable* GetActivable() const { return m_activable; }

private:
    CActorActivable* m_activable = nullptr;  // owned by the battle, which outlives the unit's states
};

// Asleep under an effect: the unit does nothing and answers no interruption. Entering it interrupts what the unit
// was doing; leaving it ends the sleep effects and releases the queue it held.
class CStateUnitSleep final : public CStateUnit
{
public:
    static constexpr std::int32_t KIND = 23;
    explicit CStateUnitSleep(CActorUnitBasic& owner) : CStateUnit(owner, KIND) {}
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    bool OnInterrupt(std::uint32_t) override { return false; }
    bool HoldsLock() const { return m_lockHeld; }

private:
    bool m_lockHeld = false;
};
