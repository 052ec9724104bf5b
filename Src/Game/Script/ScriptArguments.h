#pragma once  // Src/Game/Script/ScriptArguments.h
#include <lua.hpp>

// The argument tests the GUI and menu bindings share. None raises.
namespace ScriptArguments
{
// The count of a method's arguments after self.
inline int MethodArguments(lua_State* state)
{
    return lua_gettop(state) - 1;
}

// A string or a number: read with lua_tostring, a number turns into its text in place.
inline bool IsText(lua_State* state, int index)
{
    const int type = lua_type(state, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

inline bool AreTexts(lua_State* state, int first, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (!IsText(state, first + i))
            return false;
    }
    return true;
}

// Numbers or numeric texts (lua_isnumber).
inline bool AreNumbers(lua_State* state, int first, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (!lua_isnumber(state, first + i))
            return false;
    }
    return true;
}

inline bool IsBoolean(lua_State* state, int index)
{
    return lua_type(state, index) == LUA_TBOOLEAN;
}
}
