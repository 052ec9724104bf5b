/*
 * Binds the level-music functions to Lua through one table, which is both handed out as a span and
 * used for the registration. The bindings are thin: arguments are checked here, while the track
 * names live in the level music's own state and are read back from there.
 */
#include "Script/MusicGlobals.h"

#include "Script/CoreGlobals.h"

#include "World/LevelMusic.h"

#include <lua.hpp>

#include <string>

namespace MusicGlobals
{
namespace
{
// The single name argument of a setter; empty (a name no track has) for any other call.
std::string SingleName(lua_State* state)
{
    // lua_isstring also accepts a number, which lua_tostring turns into text, so the argument 5
    // selects the name "5".
    return lua_gettop(state) == 1 && lua_isstring(state, 1) ? lua_tostring(state, 1) : "";
}

int PlayMusic(lua_State* state)
{
    const int count = lua_gettop(state);
    // A boolean second argument is accepted but not read; any other call shape is ignored.
    if ((count == 1 || (count == 2 && lua_isboolean(state, 2))) && lua_isstring(state, 1))
        PlayLevelMusic(lua_tostring(state, 1));
    return 0;
}

int StopMusic(lua_State*)
{
    StopLevelMusic();
    return 0;
}

int SetExploration(lua_State* state)
{
    SetExplorationMusic(SingleName(state));
    return 0;
}

int GetExploration(lua_State* state)
{
    lua_pushstring(state, GetLevelMusic().explorationName.c_str());
    return 1;
}

int SetFight(lua_State* state)
{
    SetFightMusic(SingleName(state));
    return 0;
}

int GetFight(lua_State* state)
{
    lua_pushstring(state, GetLevelMusic().fightName.c_str());
    return 1;
}

const luaL_Reg GLOBALS[] = {
    {"PlayMusic", &PlayMusic},
    {"StopMusic", &StopMusic},
    {"SetExplorationMusic", &SetExploration},
    {"GetExplorationMusic", &GetExploration},
    {"SetFightMusic", &SetFight},
    {"GetFightMusic", &GetFight},
};
}

std::span<const luaL_Reg> Globals()
{
    return GLOBALS;
}

void Register(lua_State* state)
{
    CoreGlobals::RegisterFunctions(state, GLOBALS);
}
}
