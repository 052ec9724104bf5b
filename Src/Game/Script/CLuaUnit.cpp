#include "Script/CLuaUnit.h"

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
