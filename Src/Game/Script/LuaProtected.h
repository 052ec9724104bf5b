#pragma once  // Src/Game/Script/LuaProtected.h
#include <lua.hpp>

#include <string>
#include <type_traits>

// Text of the error value on top of the stack (not popped); never raises.
const char* LuaErrorText(lua_State* state);

namespace LuaProtectedDetail
{
template <typename Body>
int Trampoline(lua_State* state)
{
    Body& body = *static_cast<Body*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    body(state);
    return 0;
}
}

// Runs body(state) in a protected call of its own (lua_cpcall), so that an error raised by what it does to the
// state (a metamethod, an allocation) reaches the caller as false instead of ending the process. The body runs on
// a fresh stack frame: what it pushes is dropped when it returns, so results go out through its captures. On
// failure outError [opt] receives the error text and the stack is as before the call.
template <typename Body>
bool RunProtected(lua_State* state, Body&& body, std::string* outError = nullptr)
{
    using BodyType = std::remove_reference_t<Body>;
    const int status = lua_cpcall(state, &LuaProtectedDetail::Trampoline<BodyType>, static_cast<void*>(&body));
    if (status == 0)
        return true;
    if (outError != nullptr)
        *outError = LuaErrorText(state);
    lua_pop(state, 1);
    return false;
}
