#pragma once  // Src/Game/Battle/BattleContext.h
#include <cstdint>
#include <functional>
#include <string>

class CActorBattle;
class CDataSheetManager;
class CFowInfoHolderManager;
class ICameraShake;
class IBattleStatistics;
class CSoundManager;

// What a battle takes from the game object: set by it at start-up, read by the battle. Main thread only.
struct BattleContext
{
    CDataSheetManager* sheets = nullptr;
    std::string userFolder;                     // where the desync replay goes; empty: nowhere
    std::function<std::uint64_t()> totalTimeMs;  // the game's running time; none: 0
    IBattleStatistics* statistics = nullptr;     // none: battles update no statistic
    CSoundManager* sound = nullptr;              // none: no sound ticket is made and nothing plays
    CFowInfoHolderManager* fow = nullptr;        // none: units reveal nothing
    std::function<bool()> saveCodex;             // writes the codex progress; none: unlocks stay in memory
    ICameraShake* cameraShake = nullptr;         // none: nothing shakes
};

BattleContext& GetBattleContext();

// The one running battle, or none. A battle registers itself when built and clears itself when destroyed; the
// events' step numbers and the game's pause of game time follow it.
CActorBattle* GetCurrentBattle();
void SetCurrentBattle(CActorBattle* battle);
