/*
 * Gives scripts a scale and offset pair and a two-axis vector made of such pairs. Each Construct
 * creates a C++ object, lets a Read...Arguments function fill it from the script's stack, and
 * hands it to Luna, which the script then reaches it through. The vector's methods all go through
 * two shared accessors that pick getter or setter by argument count. RegisterUDimClasses must have
 * run on a state before its scripts can call the constructors.
 */
#include "Script/ScriptUDim.h"

#include "Script/CLuaManager.h"
#include "Script/ScriptArguments.h"

#include <memory>

const char UDim::className[] = "UDim";
// The null pair ends the table, so new methods go above it.
const LunaMethodEntry<UDim> UDim::methods[] = {
    {"SetOffset", &UDim::SetOffset},
    {"SetScale", &UDim::SetScale},
    {"GetOffset", &UDim::GetOffset},
    {"GetScale", &UDim::GetScale},
    {nullptr, nullptr},
};

const char UVector2::className[] = "UVector2";
const LunaMethodEntry<UVector2> UVector2::methods[] = {
    {"X", &UVector2::X},
    {"Y", &UVector2::Y},
    {"Xs", &UVector2::Xs},
    {"Xo", &UVector2::Xo},
    {"Ys", &UVector2::Ys},
    {"Yo", &UVector2::Yo},
    {nullptr, nullptr},
};

namespace
{
using namespace ScriptArguments;


// A getter without argument or a setter with one number (or numeric text); the line for other arguments.
int NumberAccessor(lua_State* state, float& field, const char* line)
{
    if (MethodArguments(state) == 0)
    {
        lua_pushnumber(state, field);
        return 1;
    }
    // The value is at index 2 because the object itself holds index 1. lua_isnumber also accepts
    // numeric text, so "12" sets 12; on anything else the field keeps its value.
    if (MethodArguments(state) == 1 && lua_isnumber(state, 2))
        field = static_cast<float>(lua_tonumber(state, 2));
    else
        LuaLog("%s", line);
    return 0;
}

int ComponentAccessor(lua_State* state, UDim& component, const char* line)
{
    if (MethodArguments(state) == 0)
    {
        // The script gets a copy, so v:X():SetScale(1) leaves v unchanged; v:X(u) or v:Xs(1)
        // changes it.
        Luna<UDim>::push(state, new UDim(component), true);
        return 1;
    }
    if (MethodArguments(state) == 1)
    {
        component = *CheckUDim(state, 2);
        return 0;
    }
    LuaLog("%s", line);
    return 0;
}
}

int UDim::Construct(lua_State* state)
{
    auto* value = new UDim();
    // Arguments that do not fit leave the default-constructed value, and the script still gets an
    // object.
    ReadUDimArguments(state, *value);
    return Luna<UDim>::push(state, value, true);
}

int UDim::SetOffset(lua_State* state)
{
    // Unlike NumberAccessor, a call with unfit arguments is ignored without a log line.
    if (MethodArguments(state) == 1 && lua_isnumber(state, 2))
        offset = static_cast<float>(lua_tonumber(state, 2));
    return 0;
}

int UDim::SetScale(lua_State* state)
{
    if (MethodArguments(state) == 1 && lua_isnumber(state, 2))
        scale = static_cast<float>(lua_tonumber(state, 2));
    return 0;
}

int UDim::GetOffset(lua_State* state)
{
    lua_pushnumber(state, offset);
    return 1;
}

int UDim::GetScale(lua_State* state)
{
    lua_pushnumber(state, scale);
    return 1;
}

int UVector2::Construct(lua_State* state)
{
    // The script library's C++ build unwinds a raised UDim error through this owner.
    auto value = std::make_unique<UVector2>();
    ReadUVector2Arguments(state, *value);
    return Luna<UVector2>::push(state, value.release(), true);
}

int UVector2::X(lua_State* state)
{
    return ComponentAccessor(state, x, "bad argument for Vector2:X(need a UDim for setter et 0 args for getter)");
}

int UVector2::Y(lua_State* state)
{
    return ComponentAccessor(state, y, "bad argument for Vector2:Y(need a UDim for setter et 0 args for getter)");
}

int UVector2::Xs(lua_State* state)
{
    return NumberAccessor(state, x.scale, "bad argument for Vector2:X(need a number for setter et 0 args for getter)");
}

int UVector2::Xo(lua_State* state)
{
    return NumberAccessor(state, x.offset, "bad argument for Vector2:X(need a number for setter et 0 args for getter)");
}

int UVector2::Ys(lua_State* state)
{
    return NumberAccessor(state, y.scale, "bad argument for Vector2:Y(need a number for setter et 0 args for getter)");
}

int UVector2::Yo(lua_State* state)
{
    return NumberAccessor(state, y.offset, "bad argument for Vector2:Y(need a number for setter et 0 args for getter)");
}

UDim* CheckUDim(lua_State* state, int index)
{
    return Luna<UDim>::check(state, index);
}

void ReadUDimArguments(lua_State* state, UDim& value)
{
    // Exactly two numbers are taken, scale first: (0.5, 10) gives scale 0.5 and offset 10.
    // Otherwise both the value and the stack stay untouched.
    if (lua_gettop(state) != 2 || !lua_isnumber(state, 2) || !lua_isnumber(state, 1))
        return;
    value.scale = static_cast<float>(lua_tonumber(state, 1));
    value.offset = static_cast<float>(lua_tonumber(state, 2));
    lua_pop(state, 2);
}

void ReadUVector2Arguments(lua_State* state, UVector2& value)
{
    const int arguments = lua_gettop(state);
    if (arguments == 2)
    {
        // Both arguments are checked and copied before either axis is written, so an error on the
        // second leaves the value whole.
        const UDim x = *CheckUDim(state, 1);
        const UDim y = *CheckUDim(state, 2);
        value.x = x;
        value.y = y;
    }
    else if (arguments == 4)
    {
        // Arguments 1 and 2 make x, 3 and 4 make y. Types are not tested here: lua_tonumber yields
        // 0 for what it cannot convert.
        value.x = UDim(static_cast<float>(lua_tonumber(state, 1)), static_cast<float>(lua_tonumber(state, 2)));
        value.y = UDim(static_cast<float>(lua_tonumber(state, 3)), static_cast<float>(lua_tonumber(state, 4)));
    }
    else
    {
        LuaLog("bad argument for Vector2 (need two UDim) ");
    }
}

void RegisterUDimClasses(lua_State* state)
{
    lua_pushcfunction(state, &UDim::Construct);
    // lua_setglobal pops the function, so these pairs leave the stack level.
    lua_setglobal(state, UDim::className);
    Luna<UDim>::Register(state);
    lua_pushcfunction(state, &UVector2::Construct);
    lua_setglobal(state, UVector2::className);
    Luna<UVector2>::Register(state);
}
