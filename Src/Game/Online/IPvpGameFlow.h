#pragma once  // Src/Game/Online/IPvpGameFlow.h

class CActorBattle;
struct BattleInit;

// What the network manager asks of the game flow, which lies above it: the game actor's battle and stored set-up,
// its level loads and battle starts, and the PvP states. The flow implements it over the game actor; tests fake
// it. Main thread.
class IPvpGameFlow
{
public:
    virtual ~IPvpGameFlow() = default;

    // The game actor's battle, none while no battle exists.
    virtual CActorBattle* GetBattle() = 0;
    // The game actor's stored set-up, which a new battle is built from.
    virtual BattleInit& GetSetUp() = 0;
    // Keeps a copy of the set-up and starts loading its level (nothing while a battle exists or a load runs).
    virtual void RequestLevelLoad(const BattleInit& init) = 0;
    // A new battle from the stored set-up at the next steps.
    virtual void RequestBattleStart() = 0;
    // The game actor's current state is the PvP set-up.
    virtual bool IsPvpSetUpCurrent() const = 0;
    // Makes a new PvP set-up state (first-round form, round not ended) the game actor's next state.
    virtual void EnterPvpSetUp() = 0;
    // Makes a new play state the game actor's next state.
    virtual void EnterPlay() = 0;
    // Back to the main menu after a PvP game: the GUI idles, the renderer is flushed, the battle is deleted, the
    // loading flag cleared, the main menu becomes the next state and the world is unloaded and made again.
    virtual void ReturnToMenu() = 0;
    // The renderer has no load in flight and no queued work.
    virtual bool IsLoadingIdle() const = 0;
    // The game actor's current state is the main menu.
    virtual bool IsMainMenuCurrent() const = 0;
};
