#pragma once  // Src/Game/Flow/CStateGame.h
#include "StateMachine/CState.h"

#include <cstdint>

class CGameActor;
class CFSM;

// Base of the game states, which run in the game actor's machine. Main thread.
class CStateGame : public CState
{
public:
    // One kind per game state class; the names are in GetGameStateClassName.
    enum Kind : std::int32_t
    {
        KIND_IDLE = 1,
        KIND_PLAY = 2,
        KIND_MAIN_MENU = 3,
        KIND_LOADING = 4,
        KIND_EDITOR = 5,
        KIND_END_GAME = 6,
        KIND_CAMPAIGN_SCENARIO = 7,
        KIND_CAMPAIGN_WARBAND = 8,
        KIND_PVP_INIT = 9,
        KIND_CREDITS = 10,
        KIND_ARMY_PAINTER = 11,
        KIND_CODEX = 12,
        KIND_ANIM_VIEWER = 13,
        KIND_GALLERY = 14,
        KIND_UNITS = 15,
        KIND_VIDEO = 16,
        KIND_COUNT
    };

protected:
    explicit CStateGame(std::int32_t kind) : CState(kind) {}
    // The game actor whose machine holds the state. [Limit: owner set]
    CGameActor& GetGameActor() const;
};

// The class name of a game state kind ("CStateGameMainMenu"); null for a value that names none.
const char* GetGameStateClassName(std::int32_t kind);

// No game going on: between battles, while a battle is being replaced. Its Init leaves a cut-scene screen and
// installs the idle screen.
class CStateGameIdle final : public CStateGame
{
public:
    CStateGameIdle() : CStateGame(KIND_IDLE) {}
    // The GUI actor leaves a current cut-scene screen for the state below it, then changes to the idle screen.
    // True.
    bool Init() override;
    bool Step(const Common::Dt&) override { return true; }
    bool Update(const Common::Dt&) override { return true; }
};

// The editor's game state, pushed first in editor mode: it gives the camera the editor's state.
class CStateGameEditor final : public CStateGame
{
public:
    CStateGameEditor() : CStateGame(KIND_EDITOR) {}
    void Enter(CState* previous) override;
    bool Step(const Common::Dt&) override { return true; }
    bool Update(const Common::Dt&) override { return true; }
};

// The machine's current state is the play state.
bool IsPlayStateCurrent(const CFSM& machine);
// Changes the machine to a new idle state (a refused change deletes it).
void ChangeStateToIdle(CFSM& machine);
// Changes the machine to a new play state (a refused change deletes it).
void ChangeStateToGamePlay(CFSM& machine);
// Changes the machine to a new main menu with start-up flag 1.
void GoToMainMenu(CFSM& machine);
// Hands the state to the machine's ChangeState; a refused state is deleted. True when the change was made.
bool ChangeStateOrDelete(CFSM& machine, CState* state);
