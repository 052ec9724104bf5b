#pragma once  // Src/Game/Script/CLuaEventViews.h
#include "Script/Luna.h"

class CEventAchievement;
class CEventActionChest;
class CEventActionFailed;
class CEventAgonyEnd;
class CEventAgonyTest;
class CEventCommand;
class CEventDeath;
class CEventHitChance;
class CEventProvocation;
class CEventTakeDamage;

// The script objects that show a battle event to the script function of an event callback: one new view per call,
// holding the event until that call returns (Clear). A view kept by a script past its call holds no event: its
// methods then give -1, nil or the empty string where they have such an answer, and nothing otherwise. Each view's
// "dump" is an empty table, so a saved view comes back as a plain table. Main thread only.
template <typename Event>
class CLuaEventViewOf
{
public:
    explicit CLuaEventViewOf(Event* event) : m_event(event) {}
    void Clear() { m_event = nullptr; }

protected:
    Event* m_event;
};

class CLuaEventHit final : public Luna<CLuaEventHit>, public CLuaEventViewOf<CEventHitChance>
{
public:
    static const char className[];
    static const LunaMethodEntry<CLuaEventHit> methods[];
    using CLuaEventViewOf::CLuaEventViewOf;

    int Attacker(lua_State* state);
    int Target(lua_State* state);
};

class CLuaEventFail final : public Luna<CLuaEventFail>, public CLuaEventViewOf<CEventActionFailed>
{
public:
    static const char className[];
    static const LunaMethodEntry<CLuaEventFail> methods[];
    using CLuaEventViewOf::CLuaEventViewOf;

    int GetType(lua_State* state);
    int GetText(lua_State* state);
    int GetNb(lua_State* state);
};

// Pushed under a metatable of its name made by the first push, without text form or persistence: a script that
// keeps one where a save reaches it makes that save fail.
class CLuaEventChest final : public Luna<CLuaEventChest>, public CLuaEventViewOf<CEventActionChest>
{
public:
    static const char className[];
    static const LunaMethodEntry<CLuaEventChest> methods[];
    using CLuaEventViewOf::CLuaEventViewOf;

    // A new object of the view; the bare metatable is made here once, with a collection hook only.
    static void Push(lua_State* state, CLuaEventChest* view);

    int GetType(lua_State* state);
    int GetText(lua_State* state);
    int GetNb(lua_State* state);
};

class CLuaEventTakeDamage final : public Luna<CLuaEventTakeDamage>, public CLuaEventViewOf<CEventTakeDamage>
{
public:
    static const char className[];
    static const LunaMethodEntry<CLuaEventTakeDamage> methods[];
    using CLuaEventViewOf::CLuaEventViewOf;

    int LastHP(lua_State* state);
    int Damage(lua_State* state);
    int Attacker(lua_State* state);
    int Target(lua_State* state);
};

// The agony-test view; the provocation view shares its class name, metatable and collection, so it is deleted
// through this class.
class CLuaEventUnitAgony : public Luna<CLuaEventUnitAgony>, public CLuaEventViewOf<CEventAgonyTest>
{
public:
    static const char className[];
    static const LunaMethodEntry<CLuaEventUnitAgony> methods[];
    using CLuaEventViewOf::CLuaEventViewOf;
    virtual ~CLuaEventUnitAgony() = default;
    CLuaEventUnitAgony(const CLuaEventUnitAgony&) = delete;
    CLuaEventUnitAgony& operator=(const CLuaEventUnitAgony&) = delete;

    int Target(lua_State* state);
};

class CLuaEventProvocation final : public CLuaEventUnitAgony
{
public:
    static const LunaMethodEntry<CLuaEventProvocation> methods[];
    explicit CLuaEventProvocation(CEventProvocation* event) : CLuaEventUnitAgony(nullptr), m_provocation(event) {}
    void Clear() { m_provocation = nullptr; }

    // A new object of the agony-test view's class that carries this view's own method.
    static void Push(lua_State* state, CLuaEventProvocation* view);

    int Attacker(lua_State* state);

private:
    // The method closures: the object must hold a provocation view, not the agony test's.
    static int Thunk(lua_State* state);

    CEventProvocation* m_provocation;
};

class CLuaEventUnitAgonyEnd final : public Luna<CLuaEventUnitAgonyEnd>, public CLuaEventViewOf<CEventAgonyEnd>
{
public:
    static const char className[];
    static const LunaMethodEntry<CLuaEventUnitAgonyEnd> methods[];
    using CLuaEventViewOf::CLuaEventViewOf;

    int Target(lua_State* state);
    int UnitSaved(lua_State* state);
};

class CLuaEventUnitDeath final : public Luna<CLuaEventUnitDeath>, public CLuaEventViewOf<CEventDeath>
{
public:
    static const char className[];
    static const LunaMethodEntry<CLuaEventUnitDeath> methods[];
    using CLuaEventViewOf::CLuaEventViewOf;

    int Attacker(lua_State* state);
    int Target(lua_State* state);
};

class CLuaEventCommand final : public Luna<CLuaEventCommand>, public CLuaEventViewOf<CEventCommand>
{
public:
    static const char className[];
    static const LunaMethodEntry<CLuaEventCommand> methods[];
    using CLuaEventViewOf::CLuaEventViewOf;

    int CommandType(lua_State* state);
    int CommandState(lua_State* state);
    int GetUnit(lua_State* state);
};

class CLuaEventAchievement final : public Luna<CLuaEventAchievement>, public CLuaEventViewOf<CEventAchievement>
{
public:
    static const char className[];
    static const LunaMethodEntry<CLuaEventAchievement> methods[];
    using CLuaEventViewOf::CLuaEventViewOf;

    int GetType(lua_State* state);
    int GetText(lua_State* state);
    int GetInfo(lua_State* state);
};

// Pushes a new object of the view's class (the registered ones).
template <typename View>
void PushEventView(lua_State* state, View* view)
{
    Luna<View>::push(state, view, true);
}
inline void PushEventView(lua_State* state, CLuaEventChest* view)
{
    CLuaEventChest::Push(state, view);
}
inline void PushEventView(lua_State* state, CLuaEventProvocation* view)
{
    CLuaEventProvocation::Push(state, view);
}

// Registers the eight view classes that have a class of their own, in the manager's order.
void RegisterEventViewClasses(lua_State* state);
