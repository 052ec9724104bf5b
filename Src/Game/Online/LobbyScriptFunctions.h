#pragma once  // Src/Game/Online/LobbyScriptFunctions.h
#include <cstdint>

struct lua_State;

// The lobby's side of the scripts: the globals the menus drive the lobby with, and the calls through which the
// lobby and the PvP set-up reach fixed script functions. Everything goes through GetOnlineContext(); without a
// script host the calls into the scripts answer false. A script error is written to the script log as "error exec
// method '<name>': <message>" and the game goes on. Main thread only.

// The 25 globals, in their fixed order (SendRequestLogin first, teststats last).
void RegisterLobbyLuaFunctions(lua_State* state);

// The scripts define a global of that name (a host and a state exist).
bool HasLuaFunction(const char* name);
// Calls the global function with one text argument and no results: false when it is not defined, when it failed
// or without a script host.
bool CallLuaFunctionWithText(const char* name, const char* text);
// "OnTimeLeft" with the text.
bool CallLuaOnTimeLeft(const char* text);
// "UpdateRandomUnitsDisplay" with the four numbers.
bool CallLuaUpdateRandomUnitsDisplay(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
// When "UpdateOppRandomUnitsDisplay" is defined: "OpponentWarbandSheet" becomes the opponent's warband record (by
// the network manager's opponent warband file), or nil when there is none, in which case the function is not
// called; else it is, with the four numbers.
bool CallLuaUpdateOppRandomUnitsDisplay(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
