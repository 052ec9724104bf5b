#pragma once  // Src/Game/Battle/Unit/CStateUnitFightStates.h
#include "Battle/Unit/CActorUnitBasic.h"

// The four action states that keep a unit fighting its target with its current slot. Each follows the target
// until it is in reach (the slot's first weapon's range at a distance, the game's hand-to-hand radius in melee),
// starts the attack component's strikes once it is, and after each strike decides whether to go on, chase or
// give up. The attack states carry out an attack order and end through the command queue; the defence states
// follow an engagement, chase only once, and go back to idle when the target is lost. Owned by the action
// machine. Main thread only.
class CStateUnitFight : public CStateUnit
{
public:
    CStateUnitFight(CActorUnitBasic& owner, std::int32_t kind, bool distance, bool defence);
    // Follows a target out of reach.
    void Enter(CState* previous) override;
    // Stops the strikes.
    void Exit(CState* next) override;
    bool Step(const Common::Dt& dt) override;
    bool OnInterrupt(std::uint32_t reason) override;
    void OnAttackStrike(std::int32_t first, std::int32_t second) override;

protected:
    float GetReach() const;
    bool IsTargetInReach() const;
    // Stops the attack component's strikes when it strikes.
    void StopAttack() const;
    void Follow() const;

private:
    bool StepAttack();
    bool StepDefence();
    void StrikeAttack();
    void StrikeDefence();

    bool m_distance;
    bool m_defence;
};

class CStateUnitAttackDistance final : public CStateUnitFight
{
public:
    static constexpr std::int32_t KIND = 3;
    explicit CStateUnitAttackDistance(CActorUnitBasic& owner) : CStateUnitFight(owner, KIND, true, false) {}
};

class CStateUnitAttackHandToHand final : public CStateUnitFight
{
public:
    static constexpr std::int32_t KIND = 4;
    explicit CStateUnitAttackHandToHand(CActorUnitBasic& owner) : CStateUnitFight(owner, KIND, false, false) {}
};

class CStateUnitDefendDistance final : public CStateUnitFight
{
public:
    static constexpr std::int32_t KIND = 5;
    explicit CStateUnitDefendDistance(CActorUnitBasic& owner) : CStateUnitFight(owner, KIND, true, true) {}
};

class CStateUnitDefendHandToHand final : public CStateUnitFight
{
public:
    static constexpr std::int32_t KIND = 6;
    explicit CStateUnitDefendHandToHand(CActorUnitBasic& owner) : CStateUnitFight(owner, KIND, false, true) {}
};
