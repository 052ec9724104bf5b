#pragma once  // Src/Game/Flow/CGameActor.h
#include "Battle/BattleInit.h"
#include "Battle/CActorCamera.h"
#include "Flow/CActorGui.h"
#include "StateMachine/CActor.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class CActorBattle;
class CActorControllerManager;
class CDataSheetManager;
class CFowInfoHolderManager;
class CGameControls;
class CLuaManager;
class CNetManager;
class CSaveGame;
class CSaveManager;
class CSoundManager;
class CWorld;
class IBattleStatistics;
class LocalizedStringManager;

// The root actor: its machine holds the game state; it owns the camera actor, the GUI actor, the warband-controller
// manager, the fog-of-war holder manager, the battle while one exists, the pending battle set-up and the pending
// saved game. Its fixed step is where a battle is deleted and built again, once the game state is idle. Main thread.
class CGameActor : public CActor
{
public:
    // What the actor works with; none of it owned. world and sheets [opt]: without them no battle is built.
    struct Services
    {
        CWorld* world = nullptr;
        CDataSheetManager* sheets = nullptr;
        CActorCamera::ListenerHooks cameraHooks;
        // What the GUI actor works with (each [opt], see there).
        CActorGui::Services gui;
        // What the game states work with, each [opt]: a state does without what is missing.
        CSaveManager* saves = nullptr;
        CSoundManager* sound = nullptr;
        CLuaManager* scripts = nullptr;
        LocalizedStringManager* texts = nullptr;
        IBattleStatistics* statistics = nullptr;
        CGameControls* controls = nullptr;
        // The network manager; none: no network game (a play state then never ends a PvP game, and the loading
        // screen keeps its button away in one).
        CNetManager* network = nullptr;
        // Editor mode: the first state is the editor's.
        bool editor = false;
        // Whether the renderer has nothing left to load; empty: the current renderer's answer (true without one).
        std::function<bool()> loadingFinished;
    };

    explicit CGameActor(Services services);
    ~CGameActor() override;

    // The camera actor, the GUI actor and the controller manager (each initialised, their results not looked
    // at), the first state (in editor mode a pushed editor state, else the main menu with start-up flag 1) and
    // the fog manager. True.
    bool Init() override;
    // The game state's step, the camera's, the GUI actor's, the fog's while a battle exists (else the reveal
    // circles are cleared), the end of game once the battle has finished, then a requested battle start (see the
    // source for the order). True.
    bool Step(const Common::Dt& dt) override;
    // The game state's update, then the camera's, then the GUI actor's. True.
    bool Update(const Common::Dt& dt) override;
    // Leaves the game state, deletes the GUI actor, the battle, the camera, the managers and the pending saved
    // game.
    void Clear() override;

    // Changes to a new loading state for the set-up and the fog-of-war reset flag, then copies the set-up as the
    // pending one and clears the round flag. Nothing while a battle exists or a loading state is current.
    void RequestLevelLoad(const BattleInit& init, bool flag);
    // The battle the loading state built becomes the actor's (nothing while one exists: the new one is deleted).
    void AdoptBattle(std::unique_ptr<CActorBattle> battle);
    // Deletes the battle (the render thread's work drained first) and clears the round flag.
    void DeleteBattle();
    // The renderer has nothing left to load (see Services::loadingFinished).
    bool IsLoadingFinished() const;
    const Services& GetServices() const { return m_services; }
    // A new battle from the pending set-up at the next steps; the pending saved game is dropped.
    void RequestBattleStart();
    // The saved game becomes the pending one, with a set-up built from it; the battle starts at the next steps.
    void RequestLoad(std::unique_ptr<CSaveGame> save);
    // The battle's difficulty and the pending set-up's.
    void SetDifficulty(std::int32_t difficulty);

    CActorCamera* GetCamera() const { return m_camera.get(); }
    CActorGui* GetGui() const { return m_gui.get(); }
    CActorBattle* GetBattle() const { return m_battle.get(); }
    CFowInfoHolderManager* GetFowManager() const { return m_fow.get(); }
    CActorControllerManager* GetControllerManager() const { return m_controllers.get(); }
    const BattleInit& GetSetUp() const { return m_setUp; }
    BattleInit& GetSetUp() { return m_setUp; }
    CSaveGame* GetPendingSave() const { return m_pendingSave.get(); }
    bool IsBattleStartRequested() const { return m_battleStartRequested; }
    // The debug switch a script sets ("cheat"); nothing clears it.
    void SetCheat() { m_cheat = true; }
    bool IsCheat() const { return m_cheat; }

private:
    // Drains the renderer owner's render thread (when needed and one exists) before battle objects go.
    void FlushRenderer(bool needed);
    // Builds the battle on the world's level from the pending set-up and pushes its fight; false (one log line,
    // no battle) when it cannot be built or its Init refuses the set-up.
    bool BuildBattle();
    void StartRequestedBattle();

    Services m_services;
    std::unique_ptr<CActorControllerManager> m_controllers;
    std::unique_ptr<CActorCamera> m_camera;
    std::unique_ptr<CActorGui> m_gui;
    std::unique_ptr<CActorBattle> m_battle;
    std::unique_ptr<CFowInfoHolderManager> m_fow;
    bool m_battleStartRequested = false;
    bool m_pvpRoundPending = false;
    bool m_cheat = false;
    BattleInit m_setUp;
    std::unique_ptr<CSaveGame> m_pendingSave;
};
