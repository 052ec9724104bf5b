#pragma once  // Src/Game/Combat/UnitConditionStates.h
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/UnitConditionComponents.h"

#include "Common/Math/LocalVector3.h"

#include <cstdint>

class CActorUnit;
class DataSheet_Weapon;

// The condition states that condition effects put a unit's machines in. Each interrupts what the unit was doing
// when it starts and acts on its own every fixed step; when something other than its effect ends it, its Exit makes
// the effect run out, so effect and state end together. Units they name (charmer, provoker) are forgotten when
// those units go. Main thread only.

// Action machine: attacks the nearest visible unit of its own side.
class CStateUnitCharmed final : public CStateUnit
{
public:
    static constexpr std::int32_t KIND = 30;
    // charmer [opt]: without one the charm ends at the first step.
    CStateUnitCharmed(CActorUnitBasic& owner, CActorUnit* charmer) : CStateUnit(owner, KIND), m_charmer(charmer) {}
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    bool Step(const Common::Dt& dt) override;

    CActorUnit* GetCharmer() const { return m_charmer; }
    void ForgetUnit(const CActorUnit* gone);

private:
    // The nearest visible ally with a clear line; null when none.
    CActorUnit* ChooseVictim() const;
    void Follow(CActorUnit& victim);
    void EndCharm();

    bool m_interrupted = false;
    CActorUnit* m_charmer = nullptr;
    const DataSheet_Weapon* m_weapon = nullptr;
    float m_attackRange = 0.0f;
};

// Physical machine: knocked over for the effect's duration.
class CStateUnitPhysicReversed final : public CStateUnitPhysic
{
public:
    static constexpr std::int32_t KIND = 2;
    CStateUnitPhysicReversed(CActorUnitPhysic& owner, float durationS)
        : CStateUnitPhysic(owner, KIND), m_remainingS(durationS)
    {
    }
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    bool Step(const Common::Dt& dt) override;
    float GetRemaining() const { return m_remainingS; }
    // The effect ends it: lifted, and the machine goes back to available.
    void EndReversed();

private:
    bool m_lifted = false;
    bool m_interrupted = false;
    float m_remainingS = 0.0f;
};

// Mental machine: runs about at random around where the fear began.
class CStateUnitMentalFear final : public CStateUnitMental
{
public:
    static constexpr std::int32_t KIND = 2;
    explicit CStateUnitMentalFear(CActorUnitMental& owner) : CStateUnitMental(owner, KIND) {}
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    bool Step(const Common::Dt& dt) override;
    void EndFear();

    std::int32_t GetNextChange() const { return m_nextChangeMs; }
    std::int32_t GetElapsed() const { return m_elapsedMs; }

private:
    std::int32_t DrawChangeTime() const;
    void RunToNewPoint();

    bool m_interrupted = false;
    float m_squareSide = 0.0f;
    Math::LocalVector3 m_origin{};
    std::int32_t m_elapsedMs = 0;
    std::int32_t m_nextChangeMs = 0;
    bool m_lifted = false;
};

// Mental machine: fights its provoker.
class CStateUnitMentalProvoked final : public CStateUnitMental
{
public:
    static constexpr std::int32_t KIND = 3;
    // provoker [opt]: without one the provocation ends at the first step.
    CStateUnitMentalProvoked(CActorUnitMental& owner, CActorUnit* provoker)
        : CStateUnitMental(owner, KIND), m_provoker(provoker)
    {
    }
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    bool Step(const Common::Dt& dt) override;
    void EndProvocation();

    CActorUnit* GetProvoker() const { return m_provoker; }
    void ForgetUnit(const CActorUnit* gone);

private:
    bool m_interrupted = false;
    CActorUnit* m_provoker = nullptr;
    bool m_lifted = false;
};
