#pragma once  // Src/Game/Flow/FlowScripts.h
#include <initializer_list>
#include <span>

#include <cstdint>

class CActorUnit;
class CDataSheetManager;
class CGameActor;
class CLuaManager;
class CSoundManager;
namespace Sdk
{
class CSoundTicket;
}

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
// Sets the script global to the text (null: the empty text); nothing without a script state.
void SetGlobalText(CLuaManager* scripts, const char* name, const char* text);
// The script reset of a state that leaves its screen: a fresh script state. Nothing without scripts.
void Reset(CLuaManager* scripts);
// Destroys the GUI object of that full path when it exists and is not being destroyed already; nothing without
// a GUI system.
void DestroyGuiObject(const char* path);
// A screen left for no other: Reset, then its page (a full path) destroyed as DestroyGuiObject does.
void ResetAndDestroyPage(CLuaManager* scripts, const char* page);
// The script global is a boolean that is true; false without scripts or when it is missing.
bool ReadBool(CLuaManager* scripts, const char* name);
// A ticket for the sound record when the sheets hold it and the sound manager prepares it; else null.
Sdk::CSoundTicket* PrepareTicket(CSoundManager* sound, CDataSheetManager* sheets, const char* record);
// Plays the ticket, then releases it with its fade-out; nothing for a null ticket or without a sound manager.
void PlayAndRelease(CSoundManager* sound, Sdk::CSoundTicket*& ticket);
// The renderer's scene mode (when a renderer exists) and the world's fog-of-war disabled flag, which follows it:
// disabled exactly when the mode is not 0, marked changed when that differs from its value before.
void SetSceneMode(CGameActor& game, std::int32_t mode);
// The configured "MaxMipSkip" back as the textures' mip skip.
void RestoreMaxMipSkip();
}
