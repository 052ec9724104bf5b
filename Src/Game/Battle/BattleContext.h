#pragma once  // Src/Game/Battle/BattleContext.h
#include <cstdint>
#include <functional>
#include <string>

class CActorBattle;
class CActorCamera;
class IKinematicPresentation;
class IKinematicScreen;
class IKinematicScripts;
class IVideoCursor;
class CDataSheetManager;
class CFowInfoHolderManager;
class ICameraShake;
class IBattleNetwork;
class IBattleScripts;
class IBattleStatistics;
class CSoundManager;
class DataSheet_ArmyColor;
class DataSheet_Sound;
class ISoundActor;
namespace Math
{
struct LocalVector3;
}
namespace Sdk
{
class CSoundTicket;
}

// What a battle takes from the game object: set by it at start-up, read by the battle. Main thread only.
struct BattleContext
{
    CDataSheetManager* sheets = nullptr;
    bool editor = false;                        // editor mode: no battle ends by a side being beaten
    std::string userFolder;                     // where the desync replay goes; empty: nowhere
    std::function<std::uint64_t()> totalTimeMs;  // the game's running time; none: 0
    IBattleStatistics* statistics = nullptr;     // none: battles update no statistic
    CSoundManager* sound = nullptr;              // none: no sound ticket is made and nothing plays
    CFowInfoHolderManager* fow = nullptr;        // none: units reveal nothing
    std::function<bool()> saveCodex;             // writes the codex progress; none: unlocks stay in memory
    // Saves the game under the name from the warband record (the check points' autosave); none: nothing is saved.
    std::function<bool(const char* saveName, const char* warbandRecordName)> saveGame;
    ICameraShake* cameraShake = nullptr;         // none: nothing shakes
    IBattleScripts* scripts = nullptr;           // the script manager; none: battles run no script
    IBattleNetwork* network = nullptr;           // the PvP link; none: no network game (host, player index 2)
    // What cut scenes take and drive; each none: that part of a cut scene is left out.
    std::function<CActorCamera*()> camera;       // the game's camera actor
    IVideoCursor* cursor = nullptr;              // the hardware cursor, hidden while a cut scene plays
    IKinematicScreen* kinematicScreen = nullptr;
    IKinematicScripts* kinematicScripts = nullptr;
    IKinematicPresentation* kinematicPresentation = nullptr;
    std::function<bool()> guiDisplay;  // the GUI display switch; none: on
    // The network game's army colours of the local player (true) or of the opponent [opt]; none: no such record.
    std::function<const DataSheet_ArmyColor*(bool local)> networkArmyColours;
};

// The context's GUI display switch; on without one.
bool IsGuiDisplayOn();

BattleContext& GetBattleContext();

// [opt] A ticket of the context's sound manager for a sound record it can load; none without a record or a
// sound manager, or when the record does not load. outMaker gets the manager that made it (none with no ticket).
Sdk::CSoundTicket* MakeBattleSoundTicket(const DataSheet_Sound* sound, CSoundManager*& outMaker);
// Gives the ticket back to the manager that made it while the context still holds that manager (one that has
// gone took its tickets with it), then forgets it. Null tickets are ignored.
void ReleaseBattleSoundTicket(CSoundManager* maker, Sdk::CSoundTicket*& ticket);

// The context's sound manager plays the ticket on the actor, or once at the position; false without a ticket or a
// manager, or when the manager refuses it.
bool PlayBattleSoundOn(Sdk::CSoundTicket* ticket, ISoundActor* actor);
bool PlayBattleSoundAt(Sdk::CSoundTicket* ticket, const Math::LocalVector3& position);
// A ticket of the record of its own plays once at the position and goes when its sound has ended (at once when
// the manager refuses it); false when nothing started.
bool PlayBattleSoundOnceAt(const DataSheet_Sound* sound, const Math::LocalVector3& position);
// Stops the ticket's playing instances: at once, or each by its fade. Nothing without a ticket or a manager.
void StopBattleSound(Sdk::CSoundTicket* ticket, bool immediate);
// Stops the ticket's instances by their fades and gives the ticket back once they have ended (at once when none
// plays), while the context still holds its maker; then forgets it. Null tickets are ignored.
void FadeAndReleaseBattleSoundTicket(CSoundManager* maker, Sdk::CSoundTicket*& ticket);

// The one running battle, or none. A battle registers itself when built and clears itself when destroyed; the
// events' step numbers and the game's pause of game time follow it.
CActorBattle* GetCurrentBattle();
void SetCurrentBattle(CActorBattle* battle);
