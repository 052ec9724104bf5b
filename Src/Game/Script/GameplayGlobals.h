#pragma once  // Src/Game/Script/GameplayGlobals.h
#include <span>

struct lua_State;
struct luaL_Reg;

// The global script functions through which a level's scenario script drives the running battle: skills, spawned
// units, the scenario's end, scripted messages, bandages, runes and glyphs, doors and props, the fog of war, the
// sea level, particle effects, the pause, the objective marker, the battle camera and cut scenes. A call whose
// arguments do not fit does nothing (some log a line); "Unit", "Kinematic" and "ParticleEffect" arguments raise the
// interpreter's argument error when they are another kind of value. A unit that has gone counts as a bad
// argument. Without a battle the calls that act on it do nothing. Main thread only, inside script calls.
namespace GameplayGlobals
{
// The 32 globals in registration order.
std::span<const luaL_Reg> Globals();
// Sets them. Raises only for want of memory.
void Register(lua_State* state);
}
