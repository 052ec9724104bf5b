/*
 * Lets scripts show, hide and locate a prop node, and carries the node's state through a save.
 * Dump writes that state into a table; a pointer cannot be saved, so Restore looks the node up
 * again by name, writes the state back to the node and wraps it in a new object. The state lives
 * in the node, so two objects on one node share it.
 */
#include "Script/CLuaProp.h"

#include "Script/CLuaDoor.h"
#include "Script/ScriptDumpFields.h"

#include "World/CLevelNodeTile.h"

#include <string>

const char CLuaProp::className[] = "Prop";
const LunaMethodEntry<CLuaProp> CLuaProp::methods[] = {
    {"Hide", &CLuaProp::Hide},
    {"Show", &CLuaProp::Show},
    {"GetPosition", &CLuaProp::GetPosition},
    {nullptr, nullptr},
};

int CLuaProp::Dump(lua_State* state, CLuaProp& prop)
{
    lua_newtable(state);
    const CLevelNodeTile* node = prop.m_prop;
    ScriptDumpFields::SetBoolean(state, "IsVisible", node != nullptr && node->IsEnabled());
    lua_pushstring(state, node != nullptr ? node->GetName() : "");
    lua_setfield(state, -2, "PropName");
    ScriptDumpFields::SetNumber(state, "LastAnim", node != nullptr ? node->GetLastAnimation() : 0u);
    ScriptDumpFields::SetBoolean(state, "LoopAnim", node != nullptr && node->IsLastAnimationLooped());
    return 1;
}

int CLuaProp::Restore(lua_State* state)
{
    ScriptDumpFields::TakeRestoreArguments(state);
    constexpr int old = 1;
    const std::string name = ScriptDumpFields::StringOf(state, old, "PropName");
    CLevelNodeTile* prop = FindCurrentProp(name.c_str());
    if (prop == nullptr)
    {
        // The arguments are dropped so that nil is the only value left to return.
        lua_settop(state, 0);
        lua_pushnil(state);
        return 1;
    }
    prop->SetEnabled(ScriptDumpFields::BooleanOf(state, old, "IsVisible"));
    // An animation id is a CRC-32: the dump's number is read back whole, not through the 32-bit signed reader.
    lua_pushstring(state, "LastAnim");
    lua_rawget(state, old);
    const double id = lua_isnumber(state, -1) ? lua_tonumber(state, -1) : 0.0;
    lua_pop(state, 1);
    // The range is tested before the cast because a double outside it has no defined conversion to
    // 32 bits: 4294967295 is kept whole, while -1 and NaN give 0.
    const std::uint32_t animation = id >= 0.0 && id <= 4294967295.0 ? static_cast<std::uint32_t>(id) : 0u;
    // Id 0 plays nothing: the tile's own operation stops the running animation and keeps 0 as the last one.
    prop->PlayAnim(animation, ScriptDumpFields::BooleanOf(state, old, "LoopAnim"));
    // Cuts the stack back to old and new, so that new is on top for push.
    lua_settop(state, 2);
    return push(state, new CLuaProp(prop), false);
}

int CLuaProp::Hide(lua_State*)
{
    if (m_prop != nullptr)
        m_prop->SetEnabled(false);
    return 0;
}

int CLuaProp::Show(lua_State*)
{
    if (m_prop != nullptr)
        m_prop->SetEnabled(true);
    return 0;
}

int CLuaProp::GetPosition(lua_State* state)
{
    const Math::LocalVector3 position = m_prop != nullptr ? m_prop->GetPosition() : Math::LocalVector3{};
    lua_pushnumber(state, position.x);
    lua_pushnumber(state, position.y);
    lua_pushnumber(state, position.z);
    return 3;
}
