#pragma once  // Src/Game/Battle/IBattleScripts.h
#include <cstdint>
#include <span>

class CActorUnit;

// What the battle asks of the script manager, which lies above it: the reset of the script state when the battle
// goes, the scenario's scripts when it starts, and the saved script state when it is restored. The script manager implements it. Main thread only.
class IBattleScripts
{
public:
    // Closes the script state and builds a new one.
    virtual void ResetScripting() = 0;
    // Runs every AI script of the game.
    virtual void LoadAIScripts() = 0;
    // Runs a script file unless it already ran unchanged (force runs it again); false when it fails (logged).
    virtual bool LoadFile(const char* path, bool force) = 0;
    // Calls a global script function without arguments; false when it is not defined or fails (logged).
    virtual bool CallFunction(const char* name) = 0;
    // Merges a saved game's script-state section into the live state; false (logged) when it is refused, and
    // nothing changed then. An empty section restores nothing.
    virtual bool LoadState(std::span<const std::uint8_t> bytes) = 0;
    // The unit is about to be deleted: nothing on the script side may keep it.
    virtual void ForgetUnit(const CActorUnit* gone) = 0;

protected:
    ~IBattleScripts() = default;
};
