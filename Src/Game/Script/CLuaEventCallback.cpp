/*
 * Connects script functions to unit and battle events, and gives scripts globals to register them
 * and to bring units of a warband in and out of play. Registration turns the script's arguments
 * into registry references held by a callback object, which picks a listener by event kind and
 * adds it to the pool of that event type. A posted event reaches the listener, which filters it by
 * unit where it has one and runs the script function with a view that is valid for that call only.
 * The callback and its listener each keep the unit pointer, so ForgetUnit clears both.
 */
#include "Script/CLuaEventCallback.h"

#include "Script/CLuaEventViews.h"
#include "Script/CLuaManager.h"
#include "Script/CLuaUnit.h"
#include "Script/LuaProtected.h"
#include "Script/ScriptDumpFields.h"
#include "Script/ScriptNumbers.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Events/BattleFlowEvents.h"
#include "Events/CEventPool.h"
#include "Events/CombatRollEvents.h"
#include "Events/SkillEffectEvents.h"
#include "World/CLevel.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

const char CLuaEventCallback::className[] = "EventCallback";
// The script object has no methods of its own; it serves as the handle that a script gives back to
// UnregisterUnitEvent.
const LunaMethodEntry<CLuaEventCallback> CLuaEventCallback::methods[] = {
    {nullptr, nullptr},
};

namespace
{
// Calls the script function of a listener with (self, view) or (view), the view showing the event for this call
// only. A copy of the view's object stays on the stack until its event is cleared, so that no collection during
// the call's error handling can free it first.
template <typename View, typename Event>
void CallScriptFunction(std::int32_t methodReference, std::int32_t selfReference, Event& event)
{
    // Events can be posted while there is no script manager or state; they are then dropped
    // without a log line.
    CLuaManager* manager = GetLuaManager();
    lua_State* state = manager != nullptr ? manager->GetState() : nullptr;
    if (state == nullptr)
        return;
    std::string error;
    // The outer protection catches errors raised while the arguments are being built, such as a
    // failed allocation for the view; errors of the script function itself are caught by the inner
    // lua_pcall.
    const bool ran = RunProtected(
        state,
        [&](lua_State* L)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, methodReference);
            if (lua_isnil(L, -1))
            {
                LuaLog("error missing function '%d'\n", methodReference);
                return;
            }
            int arguments = 1;
            // Either value means that no self was given, and the function then gets the view as
            // its only argument. A self reference that reads back as nil is logged, but the call
            // still goes ahead with nil as self.
            if (selfReference != CLuaEventCallback::NO_REFERENCE && selfReference != LUA_REFNIL)
            {
                lua_rawgeti(L, LUA_REGISTRYINDEX, selfReference);
                if (lua_isnil(L, -1))
                    LuaLog("error event obj doesn't exist '%d'\n", selfReference);
                arguments = 2;
            }
            View* view = new View(&event);
            PushEventView(L, view);
            // With a self, the stack goes from function, self, view to view, function, self, view.
            // The call consumes the upper three and leaves the copy at index 1.
            lua_pushvalue(L, -1);
            lua_insert(L, 1);
            // No results are requested, so whatever the script function returns is discarded. A
            // failure leaves one error value, which the pop removes so that only the view's copy
            // remains.
            if (lua_pcall(L, arguments, 0, 0) != 0)
            {
                LuaLog("error running function '%d': %s\n", methodReference, LuaErrorText(L));
                lua_pop(L, 1);
            }
            // A script may have stored the view somewhere that outlives the call, so the view has
            // to let go of the event here. Catching the script's error above, instead of letting
            // it propagate, is what makes this line run after a failed call too.
            view->Clear();
        },
        &error);
    if (!ran)
        LuaLog("error running function '%d': %s\n", methodReference, error.c_str());
}

// What both listener templates share: the references, the call and the way out of the list.
template <typename Event, typename View>
class ScriptEventListener : public EventLogCallback<Event>, public CLuaEventCallback::IScriptListener
{
public:
    using EventType = Event;
    ScriptEventListener(std::uint32_t kind, std::int32_t selfReference, std::int32_t methodReference)
        : m_kind(kind), m_selfReference(selfReference), m_methodReference(methodReference)
    {
    }
    // The owner holds listeners of every event type through one IScriptListener pointer; this
    // override still knows the event type and so reaches the right pool.
    void Remove() override { CEventPool<Event>::RemoveListener(this); }
    void CallScript(Event& event) { CallScriptFunction<View>(m_methodReference, m_selfReference, event); }

private:
    std::uint32_t m_kind;
    std::int32_t m_selfReference;
    std::int32_t m_methodReference;
};

// Null means either no wrapper or a wrapper without a unit; callers that need to tell these apart,
// as SwapUnit does, read the wrapper themselves.
CActorUnit* ArgumentUnit(lua_State* state, int index)
{
    CLuaUnit* wrapper = CheckLuaUnit(state, index);
    return wrapper != nullptr ? wrapper->GetUnit() : nullptr;
}

// The warband the player's globals work on, or none without a battle.
CActorWarband* LocalWarband()
{
    const CActorBattle* battle = GetCurrentBattle();
    return battle != nullptr ? battle->GetLocalWarband() : nullptr;
}

// Pushes a script array in the list's order, with element 0 at key 1. A null list gives an empty
// table, not nil, so a script can loop over the result without a battle.
template <typename List>
int PushUnitList(lua_State* state, const List* list)
{
    const std::uint32_t count = list != nullptr ? list->Count() : 0;
    lua_createtable(state, static_cast<int>(count), 0);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        CLuaUnit::PushUnitObject(state, list->At(i));
        lua_rawseti(state, -2, static_cast<int>(i) + 1);
    }
    return 1;
}

// Takes unit, event kind, function and an optional self table, and returns the callback object, or
// nil for a wrong argument count or a nil unit. The arguments are consumed from the top down, so
// the stack is empty when the object is pushed.
int RegisterUnitEvent(lua_State* state)
{
    std::int32_t selfReference = CLuaEventCallback::NO_REFERENCE;
    // luaL_ref pops the table, which brings four arguments down to the three tested next. A fourth
    // argument that is not a table stays on the stack, and the call is refused.
    if (lua_gettop(state) == 4 && lua_istable(state, 4))
        selfReference = luaL_ref(state, LUA_REGISTRYINDEX);
    if (lua_gettop(state) != 3 || lua_isnil(state, 1))
    {
        LuaLog("Error in registering unit callback, wrong arguments\n");
        lua_pushnil(state);
        return 1;
    }
    // The function is on top at this point, so taking its reference also removes it and leaves the
    // unit at 1 and the kind at 2.
    const std::int32_t methodReference = luaL_ref(state, LUA_REGISTRYINDEX);
    const auto kind = static_cast<std::uint32_t>(ScriptNumbers::ToTruncatedInteger(state, 2));
    lua_pop(state, 1);
    CActorUnit* unit = ArgumentUnit(state, 1);
    lua_pop(state, 1);
    // The constructor only records the callback with the manager; nothing is heard until
    // CreateCallback has added a listener.
    auto* callback = new CLuaEventCallback(kind, selfReference, methodReference, unit);
    callback->CreateCallback();
    return Luna<CLuaEventCallback>::push(state, callback, true);
}

// Stops the events but does not delete the callback object. A repeated call with the same object
// does nothing, because its listener pointer is already null.
int UnregisterUnitEvent(lua_State* state)
{
    if (lua_gettop(state) == 0 || lua_isnil(state, 1))
        return 0;
    if (CLuaEventCallback* callback = Luna<CLuaEventCallback>::check(state, 1))
        callback->Unregister();
    return 0;
}

int GetPlayerUnits(lua_State* state)
{
    const CActorWarband* warband = LocalWarband();
    return PushUnitList(state, warband != nullptr ? &warband->GetActiveUnits() : nullptr);
}

// Positions count from 1 through the warband's whole unit list, not the active list that
// GetPlayerUnits returns, so the same number can mean different units in the two.
int GetPlayerUnit(lua_State* state)
{
    const CActorWarband* warband = LocalWarband();
    const std::int32_t position = ScriptNumbers::ToTruncatedInteger(state, 1);
    // With five units, position 5 reads element 4, while 0 and 6 give nil. The test against 1
    // comes before the unsigned cast, which would turn a negative position into a huge one.
    if (warband == nullptr || position < 1 || static_cast<std::uint32_t>(position) > warband->GetUnits().Count())
    {
        lua_pushnil(state);
        return 1;
    }
    CLuaUnit::PushUnitObject(state, warband->GetUnits().At(static_cast<std::uint32_t>(position) - 1));
    return 1;
}

// Takes a unit and, optionally, x and y. The unit is activated even when the coordinates are
// absent or not numbers; it is then just not moved.
int SetUnitActive(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count == 0 || GetCurrentBattle() == nullptr)
        return 0;
    CActorUnit* unit = ArgumentUnit(state, 1);
    if (unit == nullptr || unit->GetWarband() == nullptr)
        return 0;
    unit->GetWarband()->ActivateUnit(unit);
    CActorUnitBattle* condition = unit->GetBattleComponent();
    if (!condition->IsAvailable())
        condition->SetAvailable();
    if (count >= 3 && lua_isnumber(state, 2) && lua_isnumber(state, 3))
    {
        // The script gives no height: z comes from the level at that point, and stays 0 without a
        // world or level.
        Math::LocalVector3 point{ScriptNumbers::ToFiniteFloat(state, 2), ScriptNumbers::ToFiniteFloat(state, 3), 0.0f};
        const CWorld* world = GetCurrentWorld();
        if (world != nullptr && world->GetLevel() != nullptr)
            point.z = world->GetLevel()->GetHeight(point, 1.0f);
        unit->SetPosition(point, true);
    }
    return 0;
}

int SetUnitInactive(lua_State* state)
{
    if (lua_gettop(state) != 1 || GetCurrentBattle() == nullptr)
        return 0;
    CActorUnit* unit = ArgumentUnit(state, 1);
    if (unit != nullptr && unit->GetWarband() != nullptr)
        unit->GetWarband()->DeactivateUnit(unit);
    return 0;
}

int SwapUnit(lua_State* state)
{
    if (lua_gettop(state) != 2 || GetCurrentBattle() == nullptr)
        return 0;
    CLuaUnit* active = CheckLuaUnit(state, 1);
    CLuaUnit* inactive = CheckLuaUnit(state, 2);
    if (active == nullptr || inactive == nullptr)
    {
        LuaLog("Error in SwapUnit, null argument(s)\n");
        return 0;
    }
    // The units are tested before their warbands are asked about them.
    CActorUnit* outgoing = active->GetUnit();
    CActorUnit* incoming = inactive->GetUnit();
    if (outgoing == nullptr || incoming == nullptr || outgoing->GetWarband() == nullptr ||
        incoming->GetWarband() == nullptr)
    {
        LuaLog("Error in SwapUnit, null unit\n");
        return 0;
    }
    // Both membership tests run before the swap, so a refused call leaves the warbands unchanged.
    if (!outgoing->GetWarband()->IsActive(outgoing))
    {
        LuaLog("Error in SwapUnit, Active unit not active\n");
        return 0;
    }
    if (incoming->GetWarband()->IsActive(incoming))
    {
        LuaLog("Error in SwapUnit, Inactive unit not inactive\n");
        return 0;
    }
    // The incoming unit goes first here, the reverse of the script's argument order.
    outgoing->GetWarband()->SwapUnits(incoming, outgoing);
    return 0;
}

int GetPlayerReinforcement(lua_State* state)
{
    const CActorWarband* warband = LocalWarband();
    return PushUnitList(state, warband != nullptr ? &warband->GetReinforcements() : nullptr);
}

int ProcessRenforcement(lua_State* state)
{
    if (lua_gettop(state) != 2 || GetCurrentBattle() == nullptr)
        return 0;
    CActorUnit* active = ArgumentUnit(state, 1);
    CActorUnit* reinforcement = ArgumentUnit(state, 2);
    if (active != nullptr && reinforcement != nullptr && active->GetWarband() != nullptr)
        active->GetWarband()->BringInReinforcement(active, reinforcement);
    return 0;
}
}

// Only the unit-filtered template holds the unit; an event posted without unit never matches a callback without.
template <typename Event, typename View>
class CLuaEventCallback::UnitEventCallBack : public ScriptEventListener<Event, View>
{
public:
    UnitEventCallBack(std::uint32_t kind, std::int32_t selfReference, std::int32_t methodReference, CActorUnit* unit)
        : ScriptEventListener<Event, View>(kind, selfReference, methodReference), m_unit(unit)
    {
    }
    void OnEvent(Event& event) override
    {
        // After ForgetUnit the null test is what keeps the listener silent: IsUnit would otherwise
        // compare null with null and accept events that carry no unit.
        if (m_unit != nullptr && Accepts(event))
            this->CallScript(event);
    }
    void ForgetUnit() override { m_unit = nullptr; }

protected:
    // The default filter goes by the event's m_unit; kinds that look at another field or need a
    // further condition override it.
    virtual bool Accepts(const Event& event) const { return IsUnit(event.m_unit); }
    // Compares identity, not content. The cast converts to the interface type first, since a base
    // subobject may lie at another address than the whole object.
    bool IsUnit(const IEventUnit* unit) const { return unit == static_cast<const IEventUnit*>(m_unit); }

private:
    CActorUnit* m_unit;
};

// For kinds that are not tied to a unit: every event of the type reaches the script, and the unit
// named at registration has no influence on it.
template <typename Event, typename View>
class CLuaEventCallback::EventActionCallBack : public ScriptEventListener<Event, View>
{
public:
    using ScriptEventListener<Event, View>::ScriptEventListener;
    void OnEvent(Event& event) override { this->CallScript(event); }
    void ForgetUnit() override {}
};

CLuaEventCallback::CLuaEventCallback(std::uint32_t kind, std::int32_t selfReference, std::int32_t methodReference,
                                     CActorUnit* unit)
    : m_kind(kind), m_selfReference(selfReference), m_methodReference(methodReference), m_unit(unit)
{
    // The matching removal is in the destructor, so the manager's record lasts as long as the
    // object.
    if (CLuaManager* manager = GetLuaManager())
        manager->AddEventCallback(this);
}

CLuaEventCallback::~CLuaEventCallback()
{
    // The listener holds its own copies of the references and would go on calling the script
    // function after this object is gone, so it is taken out first.
    Unregister();
    if (CLuaManager* manager = GetLuaManager())
        manager->RemoveEventCallback(this);
}

namespace
{
// Takes the concrete listener type because the pool is chosen from its EventType at compile time;
// the caller gets back only the common interface, which is enough for Remove and ForgetUnit.
template <typename Listener>
CLuaEventCallback::IScriptListener* Listen(Listener* listener)
{
    CEventPool<typename Listener::EventType>::AddListener(listener);
    return listener;
}
}

void CLuaEventCallback::CreateCallback()
{
    // Filters on the target of the roll, so a callback registered for a unit hears the rolls made
    // against it.
    class EventHitCallBack final : public UnitEventCallBack<CEventHitChance, CLuaEventHit>
    {
    public:
        using UnitEventCallBack::UnitEventCallBack;

    private:
        bool Accepts(const CEventHitChance& event) const override { return IsUnit(event.m_target); }
    };
    // The event also exists for tests the unit withstood; the script hears only those where it
    // fell into agony.
    class EventAgonyCallBack final : public UnitEventCallBack<CEventAgonyTest, CLuaEventUnitAgony>
    {
    public:
        using UnitEventCallBack::UnitEventCallBack;

    private:
        bool Accepts(const CEventAgonyTest& event) const override
        {
            return IsUnit(event.m_unit) && event.m_fellIntoAgony;
        }
    };
    // Passes on only the endings in which the unit was saved; other endings are ignored.
    class EventAgonyEndCallBack final : public UnitEventCallBack<CEventAgonyEnd, CLuaEventUnitAgonyEnd>
    {
    public:
        using UnitEventCallBack::UnitEventCallBack;

    private:
        bool Accepts(const CEventAgonyEnd& event) const override { return IsUnit(event.m_unit) && event.m_unitSaved; }
    };

    // A second call would add another listener and lose the pointer to the first, which could then
    // no longer be removed.
    if (m_listener != nullptr)
        return;
    const std::uint32_t kind = m_kind;
    const std::int32_t self = m_selfReference;
    const std::int32_t method = m_methodReference;
    CActorUnit* unit = m_unit;
    // Each case must pair the event type with the view made for it, and choose the unit-filtered
    // template or the unfiltered one. The kind comes from a script or a dump, so any number can
    // arrive here.
    switch (static_cast<EventTypeId>(kind))
    {
    case EventTypeId::HitChance:
        m_listener = Listen(new EventHitCallBack(kind, self, method, unit));
        break;
    case EventTypeId::ActionFailed:
        m_listener = Listen(new EventActionCallBack<CEventActionFailed, CLuaEventFail>(kind, self, method));
        break;
    case EventTypeId::ActionChest:
        m_listener = Listen(new EventActionCallBack<CEventActionChest, CLuaEventChest>(kind, self, method));
        break;
    case EventTypeId::TakeDamage:
        m_listener = Listen(new UnitEventCallBack<CEventTakeDamage, CLuaEventTakeDamage>(kind, self, method, unit));
        break;
    case EventTypeId::AgonyTest:
        m_listener = Listen(new EventAgonyCallBack(kind, self, method, unit));
        break;
    case EventTypeId::AgonyEnd:
        m_listener = Listen(new EventAgonyEndCallBack(kind, self, method, unit));
        break;
    case EventTypeId::Death:
        m_listener = Listen(new UnitEventCallBack<CEventDeath, CLuaEventUnitDeath>(kind, self, method, unit));
        break;
    case EventTypeId::Command:
        m_listener = Listen(new UnitEventCallBack<CEventCommand, CLuaEventCommand>(kind, self, method, unit));
        break;
    case EventTypeId::Provocation:
        m_listener = Listen(new UnitEventCallBack<CEventProvocation, CLuaEventProvocation>(kind, self, method, unit));
        break;
    case EventTypeId::Achievement:
        m_listener = Listen(new EventActionCallBack<CEventAchievement, CLuaEventAchievement>(kind, self, method));
        break;
    default:
        break;  // a kind no script listens to: the callback never fires
    }
}

void CLuaEventCallback::Unregister()
{
    if (m_listener == nullptr)
        return;
    IScriptListener* listener = m_listener;
    // The member is cleared before the removal, so a nested call returns at the test above, and
    // the listener is not touched once Remove has run.
    m_listener = nullptr;
    listener->Remove();
}

void CLuaEventCallback::ForgetUnit(const CActorUnit* gone)
{
    // Only addresses are compared and the departing unit is never read, so a call about some other
    // unit is harmless.
    if (gone == nullptr || gone != m_unit)
        return;
    m_unit = nullptr;
    // The listener stays in its pool but accepts nothing more if it filters by unit; unfiltered
    // kinds keep firing.
    if (m_listener != nullptr)
        m_listener->ForgetUnit();
}

// The unit is written as its index and its warband's index, since a pointer has no meaning after a
// restore. A dead unit is written like a missing one, with bUnit false and no indices.
int CLuaEventCallback::Dump(lua_State* state, CLuaEventCallback& callback)
{
    lua_newtable(state);
    ScriptDumpFields::SetNumber(state, "CallbackType", callback.m_kind);
    ScriptDumpFields::SetReferenced(state, callback.m_selfReference, "CallBackSelfLuaRef");
    ScriptDumpFields::SetReferenced(state, callback.m_methodReference, "CallbackMethodRef");
    const CActorUnit* unit = callback.m_unit;
    const bool living = unit != nullptr && !unit->GetBattleComponent()->IsDead();
    ScriptDumpFields::SetBoolean(state, "bUnit", living);
    if (living)
    {
        ScriptDumpFields::SetNumber(state, "CallbackUnit", unit->GetIndex());
        ScriptDumpFields::SetNumber(state, "CallbackUnitSide", unit->GetWarbandIndex());
    }
    return 1;
}

int CLuaEventCallback::Restore(lua_State* state)
{
    ScriptDumpFields::TakeRestoreArguments(state);
    constexpr int old = 1;
    const auto kind = static_cast<std::uint32_t>(ScriptDumpFields::IntegerOf(state, old, "CallbackType"));
    const std::int32_t selfReference = ScriptDumpFields::ReferenceOf(state, old, "CallBackSelfLuaRef");
    const std::int32_t methodReference = ScriptDumpFields::ReferenceOf(state, old, "CallbackMethodRef");
    // Stays null without a battle, with bUnit false or when the indices find no unit. The callback
    // is still created, but a kind that filters by unit then never fires.
    CActorUnit* unit = nullptr;
    const CActorBattle* battle = GetCurrentBattle();
    if (battle != nullptr && ScriptDumpFields::BooleanOf(state, old, "bUnit"))
    {
        const std::int32_t index = ScriptDumpFields::IntegerOf(state, old, "CallbackUnit");
        const CActorWarband* warband = battle->GetWarband(ScriptDumpFields::IntegerOf(state, old, "CallbackUnitSide"));
        // The index is narrowed to eight bits before the range test: -1 becomes 255, which is
        // rejected unless the warband has more than 255 units.
        const auto position = static_cast<std::uint8_t>(index);
        if (warband != nullptr && position < warband->GetUnits().Count())
            unit = warband->GetUnits().At(position);
    }
    auto* callback = new CLuaEventCallback(kind, selfReference, methodReference, unit);
    callback->CreateCallback();
    // Drops anything above old and new, so that new is on top for the push.
    lua_settop(state, 2);
    push(state, callback, false);
    return 1;
}

void CLuaEventCallback::RegisterGlobals(lua_State* state)
{
    lua_register(state, "RegisterUnitEvent", &RegisterUnitEvent);
    lua_register(state, "UnregisterUnitEvent", &UnregisterUnitEvent);
    lua_register(state, "GetPlayerUnits", &GetPlayerUnits);
    lua_register(state, "GetPlayerUnit", &GetPlayerUnit);
    lua_register(state, "SetUnitActive", &SetUnitActive);
    lua_register(state, "SetUnitInactive", &SetUnitInactive);
    lua_register(state, "SwapUnit", &SwapUnit);
    lua_register(state, "GetPlayerReinforcement", &GetPlayerReinforcement);
    lua_register(state, "ProcessRenforcement", &ProcessRenforcement);
}
