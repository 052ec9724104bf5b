#pragma once  // Src/Game/Flow/CPvpGameFlow.h
#include "Online/IPvpGameFlow.h"

class CGameActor;

// What the network manager asks of the game flow, over the game actor and its states. Main thread.
class CPvpGameFlow final : public IPvpGameFlow
{
public:
    explicit CPvpGameFlow(CGameActor& game) : m_game(game) {}

    CActorBattle* GetBattle() override;
    BattleInit& GetSetUp() override;
    // The game actor's level load with the fog-of-war reset flag clear.
    void RequestLevelLoad(const BattleInit& init) override;
    void RequestBattleStart() override;
    bool IsPvpSetUpCurrent() const override;
    // A new first-round set-up state.
    void EnterPvpSetUp() override;
    void EnterPlay() override;
    // The idle screen, the render thread drained, the battle deleted, the main menu (start-up flag 0), then the
    // world unloaded and initialised.
    void ReturnToMenu() override;
    bool IsLoadingIdle() const override;
    bool IsMainMenuCurrent() const override;

private:
    CGameActor& m_game;
};
