#pragma once  // Src/Game/Script/CLuaTimer.h
#include "Script/Luna.h"

#include "Common/Containers/CList.h"

#include <cstdint>

namespace Common
{
struct Dt;
}

// The script class "Timer": calls a script function, with an optional object, every time its interval has
// passed, at most once per fixed step. Started timers are listed in LuaTimerList, which the script manager
// steps; the list does not keep them alive: a timer lives as long as its script object. Main thread only.
class CLuaTimer : public Luna<CLuaTimer, LunaBase>
{
public:
    static constexpr std::uint32_t LIST_CAPACITY = 512;
    static constexpr std::int32_t NO_REFERENCE = -2;
    static const char className[];
    static const LunaMethodEntry<CLuaTimer> methods[];

    // Reads the script constructor's arguments from the stack: an optional trailing boolean (battle timer), then
    // (interval, function, object), (interval, function) or (interval); anything else gives interval 0 and no
    // function. Not started.
    explicit CLuaTimer(lua_State* state);
    ~CLuaTimer();
    CLuaTimer(const CLuaTimer&) = delete;
    CLuaTimer& operator=(const CLuaTimer&) = delete;

    // The constructor global "Timer": a new timer object.
    static int Construct(lua_State* state);
    // The "dump" method's table: "BattleTimer", "Started" (booleans), "TotalTime", "ElapsedTime", "Interval",
    // "Count" (numbers), "TRefObj" and "TRefFunc" (the object and the function; absent for none). Returns 1.
    static int Dump(lua_State* state, CLuaTimer& timer);
    // Timer_UnPersist(old, new): a timer with the values of old (a number that is not finite, or a negative
    // interval, gives 0; "Count" truncated), listed when it was started, pushed into new. A started timer meeting a
    // full list comes back stopped, with a line in the script log. Returns 1 (new).
    static int Restore(lua_State* state);
    // __gc: out of the list, references freed, deleted (once its step has returned, when it is stepping).
    static void Destroy(CLuaTimer* timer);
    // The manager's step of a listed timer; deletes it when it was collected during its own callback.
    static void StepListed(CLuaTimer& timer, const Common::Dt& dt);

    // The times grow by dt; when the elapsed time reaches the interval, the interval is taken off, the count grows
    // and the function is called (its error logged "Timer callback error: %s\n").
    void Step(const Common::Dt& dt);

    // Lists the timer and starts it; when LIST_CAPACITY timers are started already it stays stopped and the script
    // log says so.
    int Start(lua_State* state);
    int Stop(lua_State* state);
    int Reset(lua_State* state);

    bool IsStarted() const { return m_started; }
    bool IsBattleTimer() const { return m_battleTimer; }
    float GetTotalTime() const { return m_totalTime; }
    float GetElapsedTime() const { return m_elapsedTime; }
    float GetInterval() const { return m_interval; }
    std::int32_t GetCount() const { return m_count; }
    // Tells this timer apart from a later one made at the same address.
    std::uint64_t GetSerial() const { return m_serial; }

private:
    struct Restoring
    {
    };
    // Defaults, nothing read from the stack.
    CLuaTimer(lua_State* state, Restoring);
    void ReleaseReferences();

    lua_State* m_state = nullptr;
    bool m_started = false;
    bool m_battleTimer = true;
    float m_totalTime = 0.0f;
    float m_elapsedTime = 0.0f;
    float m_interval = 0.0f;
    std::int32_t m_count = 0;
    std::int32_t m_objectReference = NO_REFERENCE;
    std::int32_t m_functionReference = NO_REFERENCE;
    std::uint64_t m_serial = 0;
    bool m_stepping = false;
    bool m_deletePending = false;
};

// The started timers, in start order.
CList<CLuaTimer*, CLuaTimer::LIST_CAPACITY>& LuaTimerList();
