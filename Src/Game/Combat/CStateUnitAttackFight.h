#pragma once  // Src/Game/Combat/CStateUnitAttackFight.h
#include "StateMachine/CState.h"

#include <cstdint>

class CActorUnitAttack;

// The attack machine while its unit fights its target: one weapon attack of the current slot per attack period
// (the first one period after the start, the remainder carried over), hands alternated and double attacks
// armed for a slot with a left-hand attack, and the out-of-reach mark for the unit's order. The fight ends
// (phase MODE_NONE, then idle at the next step) when the unit, its target or its slot no longer allow it; a
// target in agony or dead is dropped. Owned by the attack machine. Main thread only.
class CStateUnitAttackFight final : public CState
{
public:
    static constexpr std::int32_t KIND = 2;
    explicit CStateUnitAttackFight(CActorUnitAttack& owner) : CState(KIND), m_owner(owner) {}

    // The animation component's fighting flag on, off.
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt& dt) override;

    // Timers back to 0 and the period from the unit's attack speed; a usable slot stops the unit's walk.
    void StartFight();
    // One step of the fight.
    void FightStep(const Common::Dt& dt);

    bool HasStruck() const { return m_struck; }
    bool IsFirstAttackDone() const { return m_firstAttackDone; }
    float GetElapsed() const { return m_elapsedMs; }
    float GetInterval() const { return m_intervalMs; }
    bool IsOutOfReach() const { return m_outOfReach; }
    std::int32_t GetAttackCount() const { return m_attackCount; }

private:
    void EndFight();

    CActorUnitAttack& m_owner;
    bool m_struck = false;
    bool m_firstAttackDone = false;
    float m_elapsedMs = 0.0f;
    float m_intervalMs = 0.0f;
    bool m_outOfReach = false;
    std::int32_t m_attackCount = 0;
};

// The attack machine while its unit's current slot cannot strike: back to a fresh fight once it can, idle once
// the attack stops. Owned by the attack machine. Main thread only.
class CStateUnitAttackDisarmed final : public CState
{
public:
    static constexpr std::int32_t KIND = 3;
    explicit CStateUnitAttackDisarmed(CActorUnitAttack& owner) : CState(KIND), m_owner(owner) {}

    // The animation goes idle.
    void Enter(CState* previous) override;
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt& dt) override;

private:
    CActorUnitAttack& m_owner;
};
