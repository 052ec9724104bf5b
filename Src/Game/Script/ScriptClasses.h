#pragma once  // Src/Game/Script/ScriptClasses.h
#include <lua.hpp>

#include <span>
#include <string_view>

// The bound script classes whose objects a saved script state may hold, each with the body that rebuilds an object
// from its dump: called with (dump table, new table), it fills the new table. A fixed list, so that a saved game is
// checked without a script state and never names the function that restores its objects.
struct ScriptClassRestore
{
    const char* className;
    lua_CFunction restore;
};

std::span<const ScriptClassRestore> ScriptClassRestores();
// The entry of the class name, or none.
const ScriptClassRestore* FindScriptClassRestore(std::string_view className);
