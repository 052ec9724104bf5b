#pragma once  // Src/Game/Flow/FlowScripts.h
#include <initializer_list>

class CLuaManager;

// Helpers the game states share for scripts and screen objects. Main thread.
namespace FlowScripts
{
// Calls the script global name inline, with one string argument when argument is not null, in a protected call.
// False when there is no script state, when the global is not a function, or when the call raises an error (its
// text is dropped: nothing is logged).
bool CallHook(CLuaManager* scripts, const char* name, const char* argument = nullptr);
// The same with the booleans as its arguments, in their order.
bool CallHookWithBools(CLuaManager* scripts, const char* name, std::initializer_list<bool> arguments);
// Sets the script global to the boolean; nothing without a script state.
void SetGlobalBool(CLuaManager* scripts, const char* name, bool value);
// The script reset of a state that leaves its screen: a fresh script state. Nothing without scripts.
void Reset(CLuaManager* scripts);
// Destroys the GUI object of that full path when it exists and is not being destroyed already; nothing without
// a GUI system.
void DestroyGuiObject(const char* path);
}
