#pragma once  // Src/Game/Battle/IBattleScripts.h

// What the battle asks of the script manager, which lies above it: the reset of the script state when the battle
// goes, and the scenario's scripts when it starts. The script manager implements it. Main thread only.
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

protected:
    ~IBattleScripts() = default;
};
