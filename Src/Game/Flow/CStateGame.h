#pragma once  // Src/Game/Flow/CStateGame.h
#include "StateMachine/CState.h"

#include <cstdint>

class CGameActor;
class CFSM;

// Base of the game states, which run in the game actor's machine. Main thread.
class CStateGame : public CState
{
public:
    enum Kind : std::int32_t
    {
        KIND_IDLE = 1,
        KIND_PLAY = 2,
    };

protected:
    explicit CStateGame(std::int32_t kind) : CState(kind) {}
    // The game actor whose machine holds the state. [Limit: owner set]
    CGameActor& GetGameActor() const;
};

// No game going on: between battles, while a battle is being replaced.
class CStateGameIdle final : public CStateGame
{
public:
    CStateGameIdle() : CStateGame(KIND_IDLE) {}
    bool Step(const Common::Dt&) override { return true; }
    bool Update(const Common::Dt&) override { return true; }
};

// A battle being played: the game actor's battle runs its fixed steps and frame updates here. Entering makes the
// play screen's overlays above units and places the camera at the local warband's start view, or at the saved
// view of the battle's saved game; leaving deletes the overlays.
class CStateGamePlay final : public CStateGame
{
public:
    CStateGamePlay() : CStateGame(KIND_PLAY) {}
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    // The battle's Step; true without a battle.
    bool Step(const Common::Dt& dt) override;
    // The battle's Update, then the overlays follow their units; false when the battle's Update is.
    bool Update(const Common::Dt& dt) override;
};

// The machine's current state is the play state.
bool IsPlayStateCurrent(const CFSM& machine);
// Changes the machine to a new idle state.
void ChangeStateToIdle(CFSM& machine);
