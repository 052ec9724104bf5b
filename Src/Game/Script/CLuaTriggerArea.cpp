/*
 * Tells scripts when battle units enter or leave a circle. The base class keeps the shape, the
 * active flag and the members; this class reads the circle, lists itself on construction while
 * there is room, and answers the base's enter and leave hooks by calling the stored functions
 * through Run. The functions and their optional objects are registry references, freed by
 * ReleaseScriptRefs. Stopping an area does not unlist it; collection does. A callback may let go
 * of its own area, so Destroy then leaves the delete to StepListed.
 */
#include "Script/CLuaTriggerArea.h"

#include "Script/CLuaManager.h"
#include "Script/LuaProtected.h"
#include "Script/ScriptDumpFields.h"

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

// The count must match too: TriggerArea(5, 10, 0, 20) gives radius 5 at (10, 0, 20), while
// TriggerArea(5) gets the default circle.
CLuaTriggerArea::Circle CLuaTriggerArea::ReadCircle(lua_State* state)
{
    Circle circle;
    if (lua_gettop(state) == 4 && lua_isnumber(state, 1) && lua_isnumber(state, 2) && lua_isnumber(state, 3) &&
        lua_isnumber(state, 4))
    {
        circle.radius = static_cast<float>(lua_tonumber(state, 1));
        circle.centre = {static_cast<float>(lua_tonumber(state, 2)), static_cast<float>(lua_tonumber(state, 3)),
                         static_cast<float>(lua_tonumber(state, 4))};
    }
    return circle;
}

CLuaTriggerArea::CLuaTriggerArea(lua_State* state) : CLuaTriggerArea(state, ReadCircle(state), true)
{
}

CLuaTriggerArea::CLuaTriggerArea(lua_State* state, const Circle& circle, bool active)
    : CActorArea(GetCurrentBattle()), m_state(state), m_radius(circle.radius), m_serial(g_nextSerial++)
{
    // No callback is stored yet, so units found here go unreported.
    SetShape(std::make_unique<CAreaCircle>(circle.centre, circle.radius), nullptr, false, false, active);
    auto& list = LuaTriggerAreaList();
    if (list.Count() >= list.Capacity())
    {
        // The script still gets the area; unlisted, it is never examined.
        LuaLog("TriggerArea: %u trigger areas exist already, the most there may be; this area is never examined\n",
               list.Capacity());
        return;
    }
    list.InsertAt(list.Count(), this);
}

CLuaTriggerArea::~CLuaTriggerArea()
{
    ReleaseScriptRefs();
}

int CLuaTriggerArea::Construct(lua_State* state)
{
    return push(state, new CLuaTriggerArea(state), true);
}

int CLuaTriggerArea::Dump(lua_State* state, CLuaTriggerArea& area)
{
    const Math::LocalVector3 centre = area.GetPosition();
    lua_newtable(state);
    ScriptDumpFields::SetNumber(state, "TAPosX", centre.x);
    ScriptDumpFields::SetNumber(state, "TAPosY", centre.y);
    ScriptDumpFields::SetNumber(state, "TAPosZ", centre.z);
    ScriptDumpFields::SetNumber(state, "TARadius", area.m_radius);
    // The base's name is written out because this class's own IsActive, which takes a Lua state,
    // hides it.
    ScriptDumpFields::SetBoolean(state, "Active", area.CActorArea::IsActive());
    ScriptDumpFields::SetReferenced(state, area.m_enter.object, "TAEnterObj");
    ScriptDumpFields::SetReferenced(state, area.m_enter.function, "TAEnterFunc");
    ScriptDumpFields::SetReferenced(state, area.m_exit.object, "TAExitObj");
    ScriptDumpFields::SetReferenced(state, area.m_exit.function, "TAExitFunc");
    return 1;
}

int CLuaTriggerArea::Restore(lua_State* state)
{
    ScriptDumpFields::TakeRestoreArguments(state);
    constexpr int old = 1;
    Circle circle;
    circle.centre.x = ScriptDumpFields::FloatOf(state, old, "TAPosX");
    circle.centre.y = ScriptDumpFields::FloatOf(state, old, "TAPosY");
    circle.centre.z = ScriptDumpFields::FloatOf(state, old, "TAPosZ");
    circle.radius = ScriptDumpFields::FloatOf(state, old, "TARadius", true);
    const bool active = ScriptDumpFields::BooleanOf(state, old, "Active");
    // Built inactive and switched on last: an area built active would find the units inside before
    // its callbacks were stored, and their entering would go unreported.
    std::unique_ptr<CLuaTriggerArea> area(new CLuaTriggerArea(state, circle, false));
    area->m_enter.object = ScriptDumpFields::ReferenceOf(state, old, "TAEnterObj");
    area->m_enter.function = ScriptDumpFields::ReferenceOf(state, old, "TAEnterFunc");
    area->m_exit.object = ScriptDumpFields::ReferenceOf(state, old, "TAExitObj");
    area->m_exit.function = ScriptDumpFields::ReferenceOf(state, old, "TAExitFunc");
    lua_pushvalue(state, 2);
    CLuaTriggerArea* restored = area.release();
    push(state, restored, false);
    if (active)
        restored->Activate();
    return 1;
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
    // Clearing the pair keeps a second Release from freeing numbers that luaL_ref may have given
    // out again.
    callback = Callback{};
}

// Freeing the references first also silences the rest of a running step: Run finds no function and
// returns.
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
    // The flag is read after the step, since the callbacks in it may set it. Nothing may touch the
    // area once it is deleted.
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
    // The callback's references belong to m_state and the unit's to the manager's state, so the
    // two must be one before either is used.
    if (manager == nullptr || manager->GetState() != m_state || callback.function == NO_REFERENCE)
        return;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, callback.function);
    int arguments = 1;
    // With an object the call is f(object, unit), without one f(unit).
    if (callback.object != NO_REFERENCE)
    {
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, callback.object);
        ++arguments;
    }
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, manager->PushUnit(&unit, true));
    // Function and object are on the stack before the call, so a callback may replace or clear
    // itself while it runs.
    if (lua_pcall(m_state, arguments, 0, 0) != 0)
    {
        LuaLog(errorFormat, LuaErrorText(m_state));
        lua_pop(m_state, 1);
    }
}

void CLuaTriggerArea::SetCallback(lua_State* state, Callback& callback)
{
    // The old callback goes first, so a call without a function just clears it. Slot 1 is the
    // area: for area:SetEnterCallBack(f, obj) the count is 3, luaL_ref pops obj, and f is left in
    // slot 2.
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
    // Without a manager the table stays empty. Lua arrays start at 1, so unit 0 goes to index 1.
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
    // Members are brought up to date at once, so GetUnitsInArea need not wait for the next step.
    UpdateMembers(true, false);
    return 0;
}

int CLuaTriggerArea::StopArea(lua_State*)
{
    // The area stays listed and keeps its callbacks, so StartArea can turn it on again.
    Deactivate();
    return 0;
}

int CLuaTriggerArea::IsActive(lua_State* state)
{
    lua_pushboolean(state, CActorArea::IsActive());
    return 1;
}
