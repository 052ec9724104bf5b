#pragma once  // Src/Game/Battle/Unit/CActorUnitBattle.h
#include "StateMachine/CActor.h"
#include "StateMachine/CState.h"

#include <cstdint>

class CActorAnimSequence;
class CActorUnit;

// The unit's battle condition: available, in reserve, off the field, stunned, in agony, routed or dead. Head of
// the chain of condition machines: only while available does its step advance the physical component. The
// transitions allocate the new state and hand it to ChangeState. Owned by its unit. Main thread only.
class CActorUnitBattle : public CActor
{
public:
    explicit CActorUnitBattle(CActorUnit& owner) : m_owner(owner) {}

    // The machine's step, then, while available, the physical component's step. True.
    bool Step(const Common::Dt& dt) override;

    CActorUnit& GetUnit() const { return m_owner; }

    bool IsAvailable() const;
    bool IsDead() const;
    bool IsAgony() const;
    bool IsRout() const;
    bool IsRenforcement() const;
    bool IsDisable() const;
    bool IsDisableNotSpawn() const;

    // Each changes to a new state of its kind, also when the machine is in that kind already.
    void SetAvailable();
    void SetStun();
    void SetAgony();
    void SetDead();
    void SetRout();
    void SetDisable();
    void SetDisableNotSpawn();
    void SetRenforcement();

private:
    CActorUnit& m_owner;
};

bool IsStateUnitBattleStun(const CActorUnitBattle& battle);

// Base of the battle-condition states. Main thread only.
class CStateUnitBattle : public CState
{
public:
    static constexpr float UNIT_AGENT_HEIGHT = 1.2f;
    static constexpr float UNIT_AGENT_ACCELERATION = 500.0f;

    CStateUnitBattle(CActorUnitBattle& owner, std::int32_t kind) : CState(kind), m_owner(owner) {}

    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt& dt) override;
    // An animation sequence of the unit ended (first: its last animation's id, -1 without one), or moved from
    // one animation to the next. Base: nothing.
    virtual void OnAnimationEnd(CActorAnimSequence* sequence, std::int32_t first, std::int32_t second);
    virtual void OnSequenceTransition(CActorAnimSequence* sequence, std::int32_t first, std::int32_t second);

protected:
    CActorUnitBattle& GetComponent() const { return m_owner; }
    CActorUnit& GetUnit() const { return m_owner.GetUnit(); }
    // Hands the unit's gauge to its panel; nothing without one.
    void ShowGauge() const;
    // Puts the unit on the battle's crowd (stopped) unless it has an agent; an agent refused leaves it without.
    void AddCrowdAgent();
    // Takes the unit's agent off the crowd; nothing without one.
    void RemoveCrowdAgent();

private:
    CActorUnitBattle& m_owner;
};

// In play. Counts the time available for the play-time statistic.
class CStateUnitBattleAvailable final : public CStateUnitBattle
{
public:
    static constexpr float REPORT_PERIOD_S = 300.0f;
    static constexpr float MIN_REPORTED_S = 30.0f;  // shorter stays are not reported

    static constexpr std::int32_t KIND = 1;
    explicit CStateUnitBattleAvailable(CActorUnitBattle& owner) : CStateUnitBattle(owner, KIND) {}
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    bool Step(const Common::Dt& dt) override;
    // Shows the gauge.
    bool Update(const Common::Dt& dt) override;
    float GetAvailableTime() const { return m_availableTimeS; }

private:
    void ReportPlayTime();

    float m_availableTimeS = 0.0f;
};

// Waiting in the reserve, hidden.
class CStateUnitBattleRenforcement final : public CStateUnitBattle
{
public:
    static constexpr std::int32_t KIND = 2;
    explicit CStateUnitBattleRenforcement(CActorUnitBattle& owner) : CStateUnitBattle(owner, KIND) {}
    void Enter(CState* previous) override;
};

// Off the field and not placed, hidden.
class CStateUnitBattleDisableNotSpawn final : public CStateUnitBattle
{
public:
    static constexpr std::int32_t KIND = 3;
    explicit CStateUnitBattleDisableNotSpawn(CActorUnitBattle& owner) : CStateUnitBattle(owner, KIND) {}
    void Enter(CState* previous) override;
};

// On the field but out of play.
class CStateUnitBattleDisable final : public CStateUnitBattle
{
public:
    static constexpr std::int32_t KIND = 4;
    explicit CStateUnitBattleDisable(CActorUnitBattle& owner) : CStateUnitBattle(owner, KIND) {}
    void Enter(CState* previous) override;
};

// Stunned: immobile, silenced, weapons unusable, until the effect that caused it ends it.
class CStateUnitBattleStun final : public CStateUnitBattle
{
public:
    static constexpr std::int32_t KIND = 5;
    explicit CStateUnitBattleStun(CActorUnitBattle& owner) : CStateUnitBattle(owner, KIND) {}
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    // Petrifies a unit whose reversal has ended.
    bool Step(const Common::Dt& dt) override;
    // Shows the gauge.
    bool Update(const Common::Dt& dt) override;
    bool HoldsLock() const { return m_lockHeld; }
    bool IsPetrified() const { return m_petrified; }

private:
    void Petrify(CActorUnit& unit);

    bool m_lockHeld = false;
    bool m_petrified = false;
};

// Knocked out: dies when the agony time runs out, unless a revival has begun.
class CStateUnitBattleAgony final : public CStateUnitBattle
{
public:
    static constexpr std::uint32_t STAND_UP_HASH = 0xB85E069Fu;  // CRC-32 of "StandUp"

    static constexpr std::int32_t KIND = 6;
    explicit CStateUnitBattleAgony(CActorUnitBattle& owner) : CStateUnitBattle(owner, KIND) {}
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    bool Step(const Common::Dt& dt) override;
    // Shows the gauge.
    bool Update(const Common::Dt& dt) override;
    void OnAnimationEnd(CActorAnimSequence* sequence, std::int32_t first, std::int32_t second) override;
    // A pick-up has begun raising the unit: the countdown no longer kills it.
    void BeginRevival();

    bool HoldsLock() const { return m_lockHeld; }
    float GetRemaining() const { return m_remainingS; }
    float GetElapsed() const { return m_elapsedS; }
    float GetTotal() const { return m_totalS; }
    bool IsReviving() const { return m_reviving; }

private:
    bool m_lockHeld = false;
    float m_remainingS = 0.0f;
    float m_elapsedS = 0.0f;
    float m_totalS = 0.0f;
    bool m_reviving = false;
    bool m_entered = false;
};

// Fleeing: leaves the field at the warband's start position after RoutTimer seconds.
class CStateUnitBattleRout final : public CStateUnitBattle
{
public:
    static constexpr std::int32_t KIND = 7;
    explicit CStateUnitBattleRout(CActorUnitBattle& owner) : CStateUnitBattle(owner, KIND) {}
    void Enter(CState* previous) override;
    bool Step(const Common::Dt& dt) override;
    float GetElapsed() const { return m_elapsedMs; }
    float GetRoutTime() const { return m_routTimeMs; }

private:
    float m_elapsedMs = 0.0f;
    float m_routTimeMs = 0.0f;
};

// Dead for the rest of the battle.
class CStateUnitBattleDead final : public CStateUnitBattle
{
public:
    static constexpr std::uint32_t DEATH_HASH = 0x2686FA2Au;  // CRC-32 of "Death"

    static constexpr std::int32_t KIND = 8;
    explicit CStateUnitBattleDead(CActorUnitBattle& owner) : CStateUnitBattle(owner, KIND) {}
    void Enter(CState* previous) override;
    // The end of the death or the fall animation tells a knocked-out animation state that the body is down.
    void OnAnimationEnd(CActorAnimSequence* sequence, std::int32_t first, std::int32_t second) override;
};
