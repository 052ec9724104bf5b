#include "Script/CLuaUnit.h"

#include "Script/ScriptDumpFields.h"
#include "Script/ScriptNumbers.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"

const char CLuaUnit::className[] = "Unit";
// The unit's methods come with the units' bindings.
const LunaMethodEntry<CLuaUnit> CLuaUnit::methods[] = {
    {nullptr, nullptr},
};

CLuaUnit::CLuaUnit(lua_State* state) : m_state(state)
{
    m_unit = static_cast<CActorUnit*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    CActorWarband* warband = m_unit != nullptr ? m_unit->GetWarband() : nullptr;
    m_controller = warband != nullptr ? warband->GetController() : nullptr;
}

void CLuaUnit::Destroy(CLuaUnit* wrapper)
{
    wrapper->ReleaseScriptReference();
    if (wrapper->m_unit != nullptr && wrapper->m_unit->GetScriptObject() == wrapper)
        wrapper->m_unit->SetScriptObject(nullptr);
    delete wrapper;
}

std::int32_t CLuaUnit::MakeObject(lua_State* state, CActorUnit* unit, bool newTable)
{
    lua_pushlightuserdata(state, unit);
    CLuaUnit* wrapper = new CLuaUnit(state);  // takes the unit from the stack
    push(state, wrapper, newTable);
    const std::int32_t reference = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    check(state, -1);
    lua_pop(state, 1);
    wrapper->SetSelfReference(reference);
    unit->SetScriptObject(wrapper);
    return reference;
}

int CLuaUnit::Dump(lua_State* state, CLuaUnit& wrapper)
{
    lua_newtable(state);
    if (wrapper.m_unit == nullptr)
        return 1;
    ScriptDumpFields::SetBoolean(state, "IsDead", wrapper.m_unit->IsDead());
    ScriptDumpFields::SetNumber(state, "UnitId", wrapper.m_unit->GetIndex());
    ScriptDumpFields::SetNumber(state, "WarbandId", wrapper.m_unit->GetWarbandIndex());
    return 1;
}

int CLuaUnit::Restore(lua_State* state)
{
    ScriptDumpFields::TakeRestoreArguments(state);
    constexpr int old = 1;
    lua_pushstring(state, "UnitId");
    lua_rawget(state, old);
    lua_pushstring(state, "WarbandId");
    lua_rawget(state, old);
    const bool named = lua_isnumber(state, -1) && lua_isnumber(state, -2);
    const std::int32_t warbandIndex = ScriptNumbers::ToNearestInteger(state, -1);
    const std::int32_t unitIndex = ScriptNumbers::ToNearestInteger(state, -2);
    lua_pop(state, 2);
    const CActorBattle* battle = GetCurrentBattle();
    const CActorWarband* warband = named && battle != nullptr ? battle->GetWarband(warbandIndex) : nullptr;
    CActorUnit* unit =
        warband != nullptr && unitIndex >= 0 ? warband->GetUnitByIndex(static_cast<std::uint32_t>(unitIndex)) : nullptr;
    if (unit == nullptr)
    {
        lua_pushnil(state);
        return 1;
    }
    auto* previous = dynamic_cast<CLuaUnit*>(unit->GetScriptObject());
    lua_pushvalue(state, 2);
    MakeObject(state, unit, false);
    if (previous != nullptr)
        previous->OnUnitGone();
    lua_pushvalue(state, 2);
    return 1;
}

void CLuaUnit::ReleaseScriptReference()
{
    luaL_unref(m_state, LUA_REGISTRYINDEX, m_selfReference);
    m_selfReference = NO_REFERENCE;
}

void CLuaUnit::OnUnitGone()
{
    m_unit = nullptr;
    m_controller = nullptr;
}
