#pragma once  // Src/Game/Battle/CStateBattle.h
#include "StateMachine/CState.h"

#include <cstdint>

class CActorBattle;

// Base of the battle's states: the battle calls TurnStep on its current state once per fixed step that runs
// (after the turn advance, never while paused). The owner is the battle. Main thread only.
class CStateBattle : public CState
{
public:
    virtual bool TurnStep(const Common::Dt& dt) = 0;
    bool Step(const Common::Dt&) override { return true; }
    bool Update(const Common::Dt&) override { return true; }

protected:
    // The battle owning the state; null before it is pushed.
    CActorBattle* GetBattle() const;
};

// A battle in progress: steps the warbands, follows whether every warband is out of fight (and, after the
// regeneration delay, settled), ends the battle 4 seconds after a warband's battle is over, and runs the
// battle systems in their order.
class CStateBattleFight : public CStateBattle
{
public:
    static constexpr float END_DELAY_SECONDS = 4.0f;
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    bool Update(const Common::Dt& dt) override;
    bool TurnStep(const Common::Dt& dt) override;
    // Set from the turn step that finds a warband's battle over until the state ends the battle.
    bool HasSeenBattleOver() const { return m_battleOver; }

private:
    float m_regenerationTimer = 0.0f;  // seconds since every warband is out of fight
    float m_regenerationDelay = 0.0f;  // "RegenTimer" of the game design data, read on Enter
    bool m_regenerationRunning = false;
    // Seconds since a warband's battle is over, summed in float: 80 steps of 0.05 s fall just short of 4.0, so the
    // battle finishes on the 81st.
    float m_endTimer = 0.0f;
    bool m_battleOver = false;
};

// A finished battle: the battle systems stop and the game leaves the battle. Entering it logs a side that had no
// unit (a battle never fought), and in a scenario battle asks the local warband whether its battle is over, which
// grants a won scenario's closing experience.
class CStateBattleFinished : public CStateBattle
{
public:
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    bool TurnStep(const Common::Dt&) override { return true; }
};

// Pushes a new fight state on the battle; false (state deleted) when the battle refuses it.
bool PushBattleFight(CActorBattle& battle);
// Changes the battle to a new finished state (the fight's end, the scenario's end).
void ChangeStateToBattleFinished(CActorBattle& battle);
// The scenario's end, as its script calls it: nothing outside a scenario battle; otherwise the local warband's
// scenario-ended flag takes the victory value and the battle changes to its finished state (which grants a won
// scenario's closing experience once).
void EndScenario(CActorBattle& battle, bool victory);
