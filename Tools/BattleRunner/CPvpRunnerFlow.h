#pragma once  // Tools/BattleRunner/CPvpRunnerFlow.h
#include "Battle/BattleInit.h"
#include "Online/IPvpGameFlow.h"

#include <array>
#include <cstdint>
#include <memory>

class CActorBattle;
class CNetManager;
class CWorld;
class GameDesignData;

// The game flow of a headless PvP runner, standing in for the game's loading and PvP set-up states: it loads the
// set-up's level when the network manager asks, tells the peer once it is loaded, sends the unit selection in the
// set-up, builds the battle on the level (first round) or has the host start the next round, and rebuilds the
// battle for each round. The runner steps the battle while the flow is playing. Main thread.
class CPvpRunnerFlow : public IPvpGameFlow
{
public:
    // The world, the design record and the manager outlive the flow.
    CPvpRunnerFlow(CWorld& world, const GameDesignData* design, CNetManager& net, std::array<std::int32_t, 4> units);
    ~CPvpRunnerFlow() override;

    // IPvpGameFlow.
    CActorBattle* GetBattle() override { return m_battle.get(); }
    BattleInit& GetSetUp() override { return m_setUp; }
    void RequestLevelLoad(const BattleInit& init) override;
    void RequestBattleStart() override;
    bool IsPvpSetUpCurrent() const override { return m_inSetUp; }
    void EnterPvpSetUp() override;
    void EnterPlay() override;
    void ReturnToMenu() override;
    bool IsLoadingIdle() const override { return true; }
    bool IsMainMenuCurrent() const override { return false; }

    // One frame after the manager's update: the loaded state sent while the set-up waits for the peer, the set-up
    // waiting for the opponent's selection.
    void Frame();
    // A round has ended: the next one starts with the set-up (its selection sent again).
    void EnterNextRound();

    bool IsPlaying() const { return m_playing; }
    // A new battle was built since the last call (the runner's orders start again).
    bool TakeNewBattle();
    // Deletes the battle (before the world goes).
    void DeleteBattle();

private:
    void BuildBattle();

    CWorld& m_world;
    const GameDesignData* m_design;
    CNetManager& m_net;
    std::array<std::int32_t, 4> m_units;
    BattleInit m_setUp;
    std::unique_ptr<CActorBattle> m_battle;
    bool m_levelLoaded = false;
    bool m_inSetUp = false;
    bool m_firstRound = true;
    bool m_selectionApplied = false;
    bool m_roundRequested = false;
    bool m_playing = false;
    bool m_newBattle = false;
};
