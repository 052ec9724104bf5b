#pragma once  // Src/Game/Flow/FlowScripts.h
#include <initializer_list>
#include <span>

class CActorUnit;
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
// The same with the texts as its arguments, in their order (a null text is passed as nil).
bool CallHookWithTexts(CLuaManager* scripts, const char* name, std::initializer_list<const char*> arguments);
// Sets the script global to a table holding the texts at the keys 1 to n; an empty table for none. Nothing
// without a script state.
void SetGlobalTextList(CLuaManager* scripts, const char* name, std::span<const char* const> texts);
// The unit of the global when it holds a "Unit" object; null for any other value, a gone unit or no script state.
// Never raises.
CActorUnit* GetGlobalUnit(CLuaManager* scripts, const char* name);
// Sets the script global to the boolean; nothing without a script state.
void SetGlobalBool(CLuaManager* scripts, const char* name, bool value);
// The script reset of a state that leaves its screen: a fresh script state. Nothing without scripts.
void Reset(CLuaManager* scripts);
// Destroys the GUI object of that full path when it exists and is not being destroyed already; nothing without
// a GUI system.
void DestroyGuiObject(const char* path);
}
