#include "Script/CLuaTriggerArea.h"

#include "Script/CLuaManager.h"
#include "Script/LuaProtected.h"

#include "Battle/BattleContext.h"
#include "Battle/CArea.h"
#include "Common/Dt.h"

#include <memory>

namespace
{
std::uint64_t g_nextSerial = 1;
}

const char CLuaTriggerArea::className[] = "TriggerArea";
const LunaMethodEntry<CLuaTriggerArea> CLuaTriggerArea::methods[] = {
    {"GetUnitsInArea", &CLuaTriggerArea::GetUnitsInArea},
    {"SetEnterCallBack", &CLuaTriggerArea::SetEnterCallBack},
    {"SetExitCallBack", &CLuaTriggerArea::SetExitCallBack},
    {"StartArea", &CLuaTriggerArea::StartArea},
    {"StopArea", &CLuaTriggerArea::StopArea},
    {"IsActive", &CLuaTriggerArea::IsActive},
    {nullptr, nullptr},
};

CList<CLuaTriggerArea*, CLuaTriggerArea::LIST_CAPACITY>& LuaTriggerAreaList()
{
    static CList<CLuaTriggerArea*, CLuaTriggerArea::LIST_CAPACITY> list;
    return list;
}

CLuaTriggerArea::CLuaTriggerArea(lua_State* state)
    : CActorArea(GetCurrentBattle()), m_state(state), m_serial(g_nextSerial++)
{
    Math::LocalVector3 centre{};
    if (lua_gettop(state) == 4 && lua_isnumber(state, 1) && lua_isnumber(state, 2) && lua_isnumber(state, 3) &&
        lua_isnumber(state, 4))
    {
        m_radius = static_cast<float>(lua_tonumber(state, 1));
        centre = {static_cast<float>(lua_tonumber(state, 2)), static_cast<float>(lua_tonumber(state, 3)),
                  static_cast<float>(lua_tonumber(state, 4))};
    }
    SetShape(std::make_unique<CAreaCircle>(centre, m_radius), nullptr, false, false, true);
    auto& list = LuaTriggerAreaList();
    list.InsertAt(list.Count(), this);  // a full list leaves the area unlisted, never stepped
}

CLuaTriggerArea::~CLuaTriggerArea()
{
    ReleaseScriptRefs();
}

int CLuaTriggerArea::Construct(lua_State* state)
{
    return push(state, new CLuaTriggerArea(state), true);
}

void CLuaTriggerArea::ReleaseScriptRefs()
{
    LuaTriggerAreaList().Remove(this);
    Release(m_enter);
    Release(m_exit);
}

void CLuaTriggerArea::Release(Callback& callback)
{
    luaL_unref(m_state, LUA_REGISTRYINDEX, callback.object);
    luaL_unref(m_state, LUA_REGISTRYINDEX, callback.function);
    callback = Callback{};
}

void CLuaTriggerArea::Destroy(CLuaTriggerArea* area)
{
    area->ReleaseScriptRefs();
    if (area->m_stepping)
        area->m_deletePending = true;
    else
        delete area;
}

void CLuaTriggerArea::StepListed(CLuaTriggerArea& area, const Common::Dt& dt)
{
    area.m_stepping = true;
    area.Step(dt);
    area.m_stepping = false;
    if (area.m_deletePending)
        delete &area;
}

void CLuaTriggerArea::OnUnitEntered(CActorUnit& unit)
{
    Run(m_enter, unit, "Enter TriggerArea callback error: %s\n");
}

void CLuaTriggerArea::OnUnitLeft(CActorUnit& unit)
{
    Run(m_exit, unit, "Exit TriggerArea callback error: %s\n");
}

void CLuaTriggerArea::Run(const Callback& callback, CActorUnit& unit, const char* errorFormat)
{
    CLuaManager* manager = GetLuaManager();
    if (manager == nullptr || manager->GetState() != m_state || callback.function == NO_REFERENCE)
        return;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, callback.function);
    int arguments = 1;
    if (callback.object != NO_REFERENCE)
    {
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, callback.object);
        ++arguments;
    }
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, manager->PushUnit(&unit, true));
    if (lua_pcall(m_state, arguments, 0, 0) != 0)
    {
        LuaLog(errorFormat, LuaErrorText(m_state));
        lua_pop(m_state, 1);
    }
}

void CLuaTriggerArea::SetCallback(lua_State* state, Callback& callback)
{
    Release(callback);
    int count = lua_gettop(state);
    if (count == 3)
    {
        callback.object = luaL_ref(state, LUA_REGISTRYINDEX);
        count = 2;
    }
    if (count == 2 && lua_isfunction(state, 2))
    {
        lua_pushvalue(state, 2);
        callback.function = luaL_ref(state, LUA_REGISTRYINDEX);
    }
}

int CLuaTriggerArea::GetUnitsInArea(lua_State* state)
{
    lua_newtable(state);
    const UnitList& units = GetUnits();
    CLuaManager* manager = GetLuaManager();
    for (std::uint32_t i = 0; manager != nullptr && i < units.Count(); ++i)
    {
        lua_rawgeti(state, LUA_REGISTRYINDEX, manager->PushUnit(units.At(i), true));
        lua_rawseti(state, -2, static_cast<int>(i) + 1);
    }
    return 1;
}

int CLuaTriggerArea::SetEnterCallBack(lua_State* state)
{
    SetCallback(state, m_enter);
    return 0;
}

int CLuaTriggerArea::SetExitCallBack(lua_State* state)
{
    SetCallback(state, m_exit);
    return 0;
}

int CLuaTriggerArea::StartArea(lua_State*)
{
    Activate();
    UpdateMembers(true, false);
    return 0;
}

int CLuaTriggerArea::StopArea(lua_State*)
{
    Deactivate();
    return 0;
}

int CLuaTriggerArea::IsActive(lua_State* state)
{
    lua_pushboolean(state, CActorArea::IsActive());
    return 1;
}
