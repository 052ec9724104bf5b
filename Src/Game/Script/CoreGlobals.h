#pragma once  // Src/Game/Script/CoreGlobals.h
#include <cstdint>
#include <span>

struct lua_State;
struct luaL_Reg;

// The global script functions every script can rely on, whatever screen it belongs to (output to the script log,
// further script files, saves, the camera's far distance, the difficulty, quitting, gamma, the codex and
// challenge-map unlocks, the debug switch), and the enumeration tables that name the numbers other script functions
// take and return. A call whose arguments do not fit does nothing and returns nothing. Main thread only.
namespace CoreGlobals
{
struct EnumEntry
{
    const char* name;
    std::int32_t value;
};
struct EnumTable
{
    const char* name;
    std::span<const EnumEntry> entries;
};

// The six tables in registration order.
std::span<const EnumTable> EnumTables();

// Sets the twenty globals, then the six tables. Raises only for want of memory.
void Register(lua_State* state);
// Sets each function as the global of its name, in order (every group of globals registers this way). Raises only
// for want of memory.
void RegisterFunctions(lua_State* state, std::span<const luaL_Reg> functions);
}
