/*
 * Moves single values between C++ and the named fields of a Lua table, for dumping script objects
 * and restoring them. The setters expect the table on top of the stack and leave it there. The
 * readers take its index, push the field through PushField, convert it and take it off again, so
 * the stack ends at the height it had.
 */
#include "Script/ScriptDumpFields.h"

#include "Script/ScriptNumbers.h"

#include <lua.hpp>

#include <cmath>

namespace ScriptDumpFields
{
namespace
{
// Pushes the field of the table with a raw read.
void PushField(lua_State* state, int table, const char* field)
{
    lua_pushstring(state, field);
    // Pushing the name moved every relative index down by one, so a table at -1 is now at -2;
    // absolute indices and the registry's pseudo-index do not move.
    lua_rawget(state, table < 0 && table > LUA_REGISTRYINDEX ? table - 1 : table);
}
}

void SetNumber(lua_State* state, const char* field, double value)
{
    lua_pushnumber(state, value);
    lua_setfield(state, -2, field);
}

void SetBoolean(lua_State* state, const char* field, bool value)
{
    lua_pushboolean(state, value);
    lua_setfield(state, -2, field);
}

void TakeRestoreArguments(lua_State* state)
{
    lua_settop(state, 2);
    for (int index = 1; index <= 2; ++index)
    {
        if (!lua_istable(state, index))
        {
            lua_newtable(state);
            lua_replace(state, index);
        }
    }
}

void SetReferenced(lua_State* state, std::int32_t reference, const char* field)
{
    if (reference == NO_REFERENCE)
        return;
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    lua_setfield(state, -2, field);
}

std::int32_t ReferenceOf(lua_State* state, int table, const char* field)
{
    PushField(state, table, field);
    if (lua_isnil(state, -1))
    {
        lua_pop(state, 1);
        return NO_REFERENCE;
    }
    // luaL_ref pops the value, so this path leaves the stack balanced too.
    return luaL_ref(state, LUA_REGISTRYINDEX);
}

std::string StringOf(lua_State* state, int table, const char* field)
{
    PushField(state, table, field);
    // The text is copied before the pop, after which Lua may free the string.
    std::string text = lua_isstring(state, -1) ? lua_tostring(state, -1) : "";
    lua_pop(state, 1);
    return text;
}

float FloatOf(lua_State* state, int table, const char* field, bool nonNegative)
{
    PushField(state, table, field);
    const float value = ScriptNumbers::ToFiniteFloat(state, -1);
    lua_pop(state, 1);
    return nonNegative && value < 0.0f ? 0.0f : value;
}

std::int32_t IntegerOf(lua_State* state, int table, const char* field)
{
    PushField(state, table, field);
    const double value = lua_tonumber(state, -1);
    lua_pop(state, 1);
    // Only NaN and infinities give 0 here: a finite 1e10 still becomes INVALID_INTEGER.
    return std::isfinite(value) ? ScriptNumbers::TruncatedInteger(value) : 0;
}

bool BooleanOf(lua_State* state, int table, const char* field)
{
    PushField(state, table, field);
    const bool value = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    return value;
}
}
