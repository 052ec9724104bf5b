#include "Script/CLuaEventViews.h"

#include "Script/CLuaUnit.h"

#include "Battle/Unit/CActorUnit.h"
#include "Events/BattleFlowEvents.h"
#include "Events/CombatRollEvents.h"
#include "Events/SkillEffectEvents.h"

#include <cstdio>

const char CLuaEventHit::className[] = "EventHit";
const LunaMethodEntry<CLuaEventHit> CLuaEventHit::methods[] = {
    {"Attacker", &CLuaEventHit::Attacker},
    {"Target", &CLuaEventHit::Target},
    {nullptr, nullptr},
};
const char CLuaEventFail::className[] = "EventFail";
const LunaMethodEntry<CLuaEventFail> CLuaEventFail::methods[] = {
    {"GetType", &CLuaEventFail::GetType},
    {"GetText", &CLuaEventFail::GetText},
    {"GetNb", &CLuaEventFail::GetNb},
    {nullptr, nullptr},
};
const char CLuaEventChest::className[] = "EventChest";
const LunaMethodEntry<CLuaEventChest> CLuaEventChest::methods[] = {
    {"GetType", &CLuaEventChest::GetType},
    {"GetText", &CLuaEventChest::GetText},
    {"GetNb", &CLuaEventChest::GetNb},
    {nullptr, nullptr},
};
const char CLuaEventTakeDamage::className[] = "EventTakeDamage";
const LunaMethodEntry<CLuaEventTakeDamage> CLuaEventTakeDamage::methods[] = {
    {"LastHP", &CLuaEventTakeDamage::LastHP},
    {"Damage", &CLuaEventTakeDamage::Damage},
    {"Attacker", &CLuaEventTakeDamage::Attacker},
    {"Target", &CLuaEventTakeDamage::Target},
    {nullptr, nullptr},
};
const char CLuaEventUnitAgony::className[] = "EventUnitAgony";
const LunaMethodEntry<CLuaEventUnitAgony> CLuaEventUnitAgony::methods[] = {
    {"Target", &CLuaEventUnitAgony::Target},
    {nullptr, nullptr},
};
const LunaMethodEntry<CLuaEventProvocation> CLuaEventProvocation::methods[] = {
    {"Attacker", &CLuaEventProvocation::Attacker},
    {nullptr, nullptr},
};
const char CLuaEventUnitAgonyEnd::className[] = "EventUnitAgonyEnd";
const LunaMethodEntry<CLuaEventUnitAgonyEnd> CLuaEventUnitAgonyEnd::methods[] = {
    {"Target", &CLuaEventUnitAgonyEnd::Target},
    {"UnitSaved", &CLuaEventUnitAgonyEnd::UnitSaved},
    {nullptr, nullptr},
};
const char CLuaEventUnitDeath::className[] = "EventUnitDeath";
const LunaMethodEntry<CLuaEventUnitDeath> CLuaEventUnitDeath::methods[] = {
    {"Attacker", &CLuaEventUnitDeath::Attacker},
    {"Target", &CLuaEventUnitDeath::Target},
    {nullptr, nullptr},
};
const char CLuaEventCommand::className[] = "EventCommand";
const LunaMethodEntry<CLuaEventCommand> CLuaEventCommand::methods[] = {
    {"CommandType", &CLuaEventCommand::CommandType},
    {"CommandState", &CLuaEventCommand::CommandState},
    {"GetUnit", &CLuaEventCommand::GetUnit},
    {nullptr, nullptr},
};
const char CLuaEventAchievement::className[] = "CLuaEventAchievement";
const LunaMethodEntry<CLuaEventAchievement> CLuaEventAchievement::methods[] = {
    {"GetType", &CLuaEventAchievement::GetType},
    {"GetText", &CLuaEventAchievement::GetText},
    {"GetInfo", &CLuaEventAchievement::GetInfo},
    {nullptr, nullptr},
};

namespace
{
// The script object of the unit an event names, or nil: events know units only through their narrow view.
int PushEventUnit(lua_State* state, const IEventUnit* unit)
{
    CLuaUnit::PushUnitObject(state, const_cast<CActorUnit*>(dynamic_cast<const CActorUnit*>(unit)));
    return 1;
}

// The event's text cut to fit the buffer (its size less one characters).
template <std::size_t Size>
int PushDescription(lua_State* state, const CEventInfo& event)
{
    char buffer[Size];
    event.Describe(buffer, static_cast<std::int32_t>(Size));
    lua_pushstring(state, buffer);
    return 1;
}

constexpr std::size_t FAIL_TEXT_SIZE = 128;
constexpr std::size_t ACHIEVEMENT_TEXT_SIZE = 256;
constexpr std::size_t ACHIEVEMENT_INFO_SIZE = 128;
}

int CLuaEventHit::Attacker(lua_State* state)
{
    return m_event != nullptr ? PushEventUnit(state, m_event->m_unit) : 0;
}

int CLuaEventHit::Target(lua_State* state)
{
    return m_event != nullptr ? PushEventUnit(state, m_event->m_target) : 0;
}

int CLuaEventFail::GetType(lua_State* state)
{
    lua_pushnumber(state, 4);
    return 1;
}

int CLuaEventFail::GetText(lua_State* state)
{
    if (m_event == nullptr)
        return 0;
    return PushDescription<FAIL_TEXT_SIZE>(state, *m_event);
}

int CLuaEventFail::GetNb(lua_State* state)
{
    lua_pushnumber(state, 0);
    return 1;
}

// The collection hook is this system's own: without it every chest found would leak its view.
void CLuaEventChest::Push(lua_State* state, CLuaEventChest* view)
{
    luaL_getmetatable(state, className);
    const bool made = !lua_isnil(state, -1);
    lua_pop(state, 1);
    if (!made)
    {
        luaL_newmetatable(state, className);
        lua_pushstring(state, "__gc");
        lua_pushcfunction(state, &Luna<CLuaEventChest>::gc);
        lua_settable(state, -3);
        lua_pop(state, 1);
    }
    Luna<CLuaEventChest>::push(state, view, true);
}

int CLuaEventChest::GetType(lua_State* state)
{
    if (m_event == nullptr)
        return 0;
    lua_pushnumber(state, m_event->GetScriptType());
    return 1;
}

int CLuaEventChest::GetText(lua_State* state)
{
    if (m_event == nullptr)
        return 0;
    lua_pushstring(state, m_event->GetScriptText().c_str());
    return 1;
}

int CLuaEventChest::GetNb(lua_State* state)
{
    if (m_event == nullptr)
        return 0;
    lua_pushnumber(state, m_event->GetScriptNb());
    return 1;
}

int CLuaEventTakeDamage::LastHP(lua_State* state)
{
    if (m_event == nullptr)
        return 0;
    lua_pushnumber(state, m_event->m_lifeBefore);
    return 1;
}

int CLuaEventTakeDamage::Damage(lua_State* state)
{
    if (m_event == nullptr)
        return 0;
    lua_pushnumber(state, m_event->m_damage);
    return 1;
}

int CLuaEventTakeDamage::Attacker(lua_State* state)
{
    return m_event != nullptr ? PushEventUnit(state, m_event->m_attacker) : 0;
}

int CLuaEventTakeDamage::Target(lua_State* state)
{
    return m_event != nullptr ? PushEventUnit(state, m_event->m_unit) : 0;
}

int CLuaEventUnitAgony::Target(lua_State* state)
{
    return m_event != nullptr ? PushEventUnit(state, m_event->m_unit) : 0;
}

void CLuaEventProvocation::Push(lua_State* state, CLuaEventProvocation* view)
{
    Luna<CLuaEventUnitAgony>::push(state, view, true);
    lua_pushstring(state, "Target");
    lua_pushnil(state);
    lua_settable(state, -3);
    Luna<CLuaEventProvocation>::RegisterMethods(state, methods, &Thunk);
}

int CLuaEventProvocation::Thunk(lua_State* state)
{
    const int index = ScriptNumbers::ToTruncatedInteger(state, lua_upvalueindex(1));
    auto* view = dynamic_cast<CLuaEventProvocation*>(Luna<CLuaEventUnitAgony>::check(state, 1));
    if (view == nullptr)
        return 0;  // collected, or an agony test's view
    return (view->*(methods[index].member))(state);
}

int CLuaEventProvocation::Attacker(lua_State* state)
{
    return m_provocation != nullptr ? PushEventUnit(state, m_provocation->GetProvoker()) : 0;
}

int CLuaEventUnitAgonyEnd::Target(lua_State* state)
{
    return m_event != nullptr ? PushEventUnit(state, m_event->m_unit) : 0;
}

int CLuaEventUnitAgonyEnd::UnitSaved(lua_State* state)
{
    if (m_event == nullptr)
        return 0;
    lua_pushboolean(state, m_event->m_unitSaved);
    return 1;
}

int CLuaEventUnitDeath::Attacker(lua_State* state)
{
    if (m_event == nullptr)
        return 0;
    const auto* dead = dynamic_cast<const CActorUnit*>(m_event->m_unit);
    CLuaUnit::PushUnitObject(state, dead != nullptr ? dead->GetLastAttacker() : nullptr);
    return 1;
}

int CLuaEventUnitDeath::Target(lua_State* state)
{
    return m_event != nullptr ? PushEventUnit(state, m_event->m_unit) : 0;
}

int CLuaEventCommand::CommandType(lua_State* state)
{
    lua_pushnumber(state, m_event != nullptr && m_event->m_command != nullptr ? m_event->m_command->GetEventTypeId()
                                                                                : -1);
    return 1;
}

int CLuaEventCommand::CommandState(lua_State* state)
{
    lua_pushnumber(state, m_event != nullptr && m_event->m_command != nullptr ? m_event->m_command->GetEventStatus()
                                                                                : -1);
    return 1;
}

int CLuaEventCommand::GetUnit(lua_State* state)
{
    if (m_event == nullptr)
    {
        lua_pushnil(state);
        return 1;
    }
    return PushEventUnit(state, m_event->m_unit);
}

int CLuaEventAchievement::GetType(lua_State* state)
{
    lua_pushnumber(state, m_event != nullptr ? m_event->m_kind : -1);
    return 1;
}

int CLuaEventAchievement::GetText(lua_State* state)
{
    if (m_event == nullptr)
    {
        lua_pushstring(state, "");
        return 1;
    }
    return PushDescription<ACHIEVEMENT_TEXT_SIZE>(state, *m_event);
}

int CLuaEventAchievement::GetInfo(lua_State* state)
{
    const char* name = nullptr;
    if (m_event != nullptr)
    {
        switch (m_event->m_kind)
        {
        case 0:
            name = m_event->m_unitEntry;
            break;
        case 1:
            name = m_event->m_chapterEntry;
            break;
        case 3:
            name = m_event->m_challengeEntry;
            break;
        default:
            break;  // an image has no name to show
        }
    }
    char buffer[ACHIEVEMENT_INFO_SIZE] = {};
    if (name != nullptr)
        std::snprintf(buffer, sizeof(buffer), "%s", name);
    lua_pushstring(state, buffer);
    return 1;
}

void RegisterEventViewClasses(lua_State* state)
{
    Luna<CLuaEventTakeDamage>::Register(state);
    Luna<CLuaEventUnitDeath>::Register(state);
    Luna<CLuaEventHit>::Register(state);
    Luna<CLuaEventUnitAgony>::Register(state);
    Luna<CLuaEventUnitAgonyEnd>::Register(state);
    Luna<CLuaEventCommand>::Register(state);
    Luna<CLuaEventFail>::Register(state);
    Luna<CLuaEventAchievement>::Register(state);
}
