#pragma once  // Tests/Game/Script/ScriptGlobalReaders.h
#include "Script/CLuaManager.h"
#include "Script/LuaProtected.h"

#include <lua.hpp>

// Whether the script global is nil (also when the manager has no state).
inline bool IsNilGlobal(CLuaManager& lua, const char* name)
{
    bool nil = false;
    RunProtected(lua.GetState(),
                 [&](lua_State* state)
                 {
                     lua_getglobal(state, name);
                     nil = lua_isnil(state, -1);
                 });
    return nil;
}
