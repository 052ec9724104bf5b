#pragma once  // Src/Game/Script/CLuaEventCallback.h
#include "Script/Luna.h"

#include <cstdint>

class CActorUnit;

// A script function called for the battle events of one kind, made by "RegisterUnitEvent": the kind, the function
// and the optional table handed to it as self (both held by registry references that live until the state
// closes), and the unit it watches. Its listener sits in the listener list of the kind's event class; the
// unit-filtered kinds call the function only for events about the unit, the others (5, 6, 35) for every event.
// The object lives as long as its "EventCallback" script object; the script manager keeps every live one so that a
// unit about to be deleted is forgotten (ForgetUnit). Main thread only.
class CLuaEventCallback final : public Luna<CLuaEventCallback>
{
public:
    static constexpr std::int32_t NO_REFERENCE = -2;
    static const char className[];
    static const LunaMethodEntry<CLuaEventCallback> methods[];

    // What the callback needs of its listener, whatever the event class.
    class IScriptListener
    {
    public:
        // Takes the listener out of its class's list, which deletes it (later when that class dispatches now).
        virtual void Remove() = 0;
        virtual void ForgetUnit() = 0;

    protected:
        ~IScriptListener() = default;
    };

    // The listener templates, by event class and view class; defined where the callbacks are made.
    template <typename Event, typename View>
    class UnitEventCallBack;
    template <typename Event, typename View>
    class EventActionCallBack;

    // Listed with the script manager; no listener yet.
    CLuaEventCallback(std::uint32_t kind, std::int32_t selfReference, std::int32_t methodReference, CActorUnit* unit);
    // Unregistered and unlisted; __gc deletes it.
    ~CLuaEventCallback();
    CLuaEventCallback(const CLuaEventCallback&) = delete;
    CLuaEventCallback& operator=(const CLuaEventCallback&) = delete;

    // Makes the kind's listener and adds it to its event class's list; nothing for a kind without listener.
    void CreateCallback();
    // The listener goes; the callback never fires again. Nothing when it has none.
    void Unregister();
    // The unit is about to be deleted: a callback on it, and its listener, hold no unit from now on.
    void ForgetUnit(const CActorUnit* gone);

    // The "dump" table: "CallbackType", the self table and the function by value, "bUnit" and, for a unit not dead,
    // "CallbackUnit" (its index in its warband) and "CallbackUnitSide" (its warband's index). Returns 1.
    static int Dump(lua_State* state, CLuaEventCallback& callback);
    // EventCallback_UnPersist(old, new): a new callback from the dump, with new references, listening again; its
    // unit is the one the dump names in the running battle, none when it names none or no battle runs.
    static int Restore(lua_State* state);

    // The unit-event and warband-unit globals, from "RegisterUnitEvent" to "ProcessRenforcement".
    static void RegisterGlobals(lua_State* state);

private:
    IScriptListener* m_listener = nullptr;
    std::uint32_t m_kind;
    std::int32_t m_selfReference;
    std::int32_t m_methodReference;
    CActorUnit* m_unit;
};
