#pragma once  // Src/Game/Script/MusicGlobals.h
#include <span>

struct lua_State;
struct luaL_Reg;

// The global script functions that choose the level's music: play a music node's track, stop the one heard, and
// set or read the names of the tracks played out of a fight and in one. Names that match no music node fall back
// to "exploration" and "fight". Main thread only, inside script calls.
namespace MusicGlobals
{
// "PlayMusic", "StopMusic", "SetExplorationMusic", "GetExplorationMusic", "SetFightMusic", "GetFightMusic".
std::span<const luaL_Reg> Globals();
void Register(lua_State* state);
}
