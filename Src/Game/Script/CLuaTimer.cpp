/*
 * Calls script functions at intervals. Construct or Restore makes the timer, Start puts it in the
 * one shared list, and StepListed advances it and calls its function. The function and its object
 * are held as registry references, which keep them from being collected until ReleaseReferences
 * frees them. The started flag and the list are changed together, so that they agree. A callback
 * may let go of its own timer, so Destroy puts off the delete while a step is running.
 */
#include "Script/CLuaTimer.h"

#include "Script/CLuaManager.h"
#include "Script/LuaProtected.h"
#include "Script/ScriptDumpFields.h"

#include "Common/Dt.h"

#include <memory>

namespace
{
std::uint64_t g_nextSerial = 1;

// Appends a timer that starts to the stepped list. A full list refuses it with a line naming the bound: the timer
// would never be stepped, so it must not count as started (a saved "Started" would list it after a load).
bool ListStartedTimer(CLuaTimer* timer, const char* caller)
{
    auto& list = LuaTimerList();
    if (list.Count() >= list.Capacity())
    {
        LuaLog("%s: %u timers are started already, the most there may be; this timer stays stopped\n", caller,
               list.Capacity());
        return false;
    }
    list.InsertAt(list.Count(), timer);
    return true;
}
}

const char CLuaTimer::className[] = "Timer";
const LunaMethodEntry<CLuaTimer> CLuaTimer::methods[] = {
    {"Start", &CLuaTimer::Start},
    {"Stop", &CLuaTimer::Stop},
    {"Reset", &CLuaTimer::Reset},
    {nullptr, nullptr},
};

CList<CLuaTimer*, CLuaTimer::LIST_CAPACITY>& LuaTimerList()
{
    static CList<CLuaTimer*, CLuaTimer::LIST_CAPACITY> list;
    return list;
}

CLuaTimer::CLuaTimer(lua_State* state) : m_state(state), m_serial(g_nextSerial++)
{
    // Arguments are taken from the top down, as luaL_ref pops what it stores. For Timer(2, f, obj,
    // true) the boolean goes first, then obj, then f, which leaves 2 on top to be read as the
    // interval.
    int count = lua_gettop(state);
    if (count >= 1 && lua_isboolean(state, count))
    {
        m_battleTimer = lua_toboolean(state, count) != 0;
        lua_pop(state, 1);
        --count;
    }
    if (count == 3)
    {
        m_objectReference = luaL_ref(state, LUA_REGISTRYINDEX);
        --count;
    }
    if (count == 2)
    {
        if (lua_isfunction(state, -1))
            m_functionReference = luaL_ref(state, LUA_REGISTRYINDEX);
        m_interval = static_cast<float>(lua_tonumber(state, -1));
    }
}

CLuaTimer::CLuaTimer(lua_State* state, Restoring) : m_state(state), m_serial(g_nextSerial++)
{
}

CLuaTimer::~CLuaTimer()
{
    LuaTimerList().Remove(this);
    ReleaseReferences();
}

int CLuaTimer::Construct(lua_State* state)
{
    return push(state, new CLuaTimer(state), true);
}

int CLuaTimer::Dump(lua_State* state, CLuaTimer& timer)
{
    lua_newtable(state);
    ScriptDumpFields::SetBoolean(state, "BattleTimer", timer.m_battleTimer);
    ScriptDumpFields::SetNumber(state, "TotalTime", timer.m_totalTime);
    // With 3 of 5 seconds elapsed at the save, the restored timer fires after 2 more.
    ScriptDumpFields::SetNumber(state, "ElapsedTime", timer.m_elapsedTime);
    ScriptDumpFields::SetNumber(state, "Interval", timer.m_interval);
    ScriptDumpFields::SetNumber(state, "Count", timer.m_count);
    ScriptDumpFields::SetBoolean(state, "Started", timer.m_started);
    ScriptDumpFields::SetReferenced(state, timer.m_objectReference, "TRefObj");
    ScriptDumpFields::SetReferenced(state, timer.m_functionReference, "TRefFunc");
    return 1;
}

int CLuaTimer::Restore(lua_State* state)
{
    ScriptDumpFields::TakeRestoreArguments(state);
    constexpr int old = 1;
    std::unique_ptr<CLuaTimer> timer(new CLuaTimer(state, Restoring{}));
    timer->m_battleTimer = ScriptDumpFields::BooleanOf(state, old, "BattleTimer");
    timer->m_totalTime = ScriptDumpFields::FloatOf(state, old, "TotalTime");
    timer->m_elapsedTime = ScriptDumpFields::FloatOf(state, old, "ElapsedTime");
    timer->m_interval = ScriptDumpFields::FloatOf(state, old, "Interval", true);
    timer->m_count = ScriptDumpFields::IntegerOf(state, old, "Count");
    timer->m_started = ScriptDumpFields::BooleanOf(state, old, "Started");
    timer->m_objectReference = ScriptDumpFields::ReferenceOf(state, old, "TRefObj");
    timer->m_functionReference = ScriptDumpFields::ReferenceOf(state, old, "TRefFunc");
    if (timer->m_started)
        timer->m_started = ListStartedTimer(timer.get(), "Timer_UnPersist");
    lua_pushvalue(state, 2);
    return push(state, timer.release(), false);
}

// Resetting to NO_REFERENCE makes a second call harmless, as when the destructor follows Destroy:
// luaL_unref ignores that value, while a stale number could by then belong to another luaL_ref.
void CLuaTimer::ReleaseReferences()
{
    luaL_unref(m_state, LUA_REGISTRYINDEX, m_objectReference);
    luaL_unref(m_state, LUA_REGISTRYINDEX, m_functionReference);
    m_objectReference = NO_REFERENCE;
    m_functionReference = NO_REFERENCE;
}

void CLuaTimer::Destroy(CLuaTimer* timer)
{
    LuaTimerList().Remove(timer);
    timer->ReleaseReferences();
    timer->m_started = false;
    // Step is still using the object during its callback, so the delete is left to StepListed.
    if (timer->m_stepping)
        timer->m_deletePending = true;
    else
        delete timer;
}

// The timer may be gone when this returns, so the caller must not touch it afterwards.
void CLuaTimer::StepListed(CLuaTimer& timer, const Common::Dt& dt)
{
    timer.m_stepping = true;
    timer.Step(dt);
    timer.m_stepping = false;
    if (timer.m_deletePending)
        delete &timer;
}

void CLuaTimer::Step(const Common::Dt& dt)
{
    const float seconds = static_cast<float>(dt.ms) * 0.001f;
    m_totalTime += seconds;
    m_elapsedTime += seconds;
    if (m_elapsedTime < m_interval)
        return;
    // The surplus is carried over: with interval 1 and steps of 0.4 s the third step reaches 1.2,
    // calls, and keeps 0.2. One long step still makes one call: 2.5 s leaves 1.5, and the next
    // step calls again.
    m_elapsedTime -= m_interval;
    m_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_count) + 1u);  // a restored count may be the last
    if (m_functionReference == NO_REFERENCE)
        return;
    // Registry reads neither allocate nor run metamethods, so they need no protection of their own.
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_functionReference);
    int arguments = 0;
    if (m_objectReference != NO_REFERENCE)
    {
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_objectReference);
        arguments = 1;
    }
    // lua_pcall takes the function and arguments off the stack and on failure leaves one message,
    // popped below, so the stack ends as it began.
    if (lua_pcall(m_state, arguments, 0, 0) != 0)
    {
        LuaLog("Timer callback error: %s\n", LuaErrorText(m_state));
        lua_pop(m_state, 1);
    }
}

int CLuaTimer::Start(lua_State*)
{
    // Without this test a second Start would list the timer twice.
    if (!m_started)
        m_started = ListStartedTimer(this, "Timer:Start");
    return 0;
}

// The elapsed time is kept, so a later Start goes on from where the timer stopped.
int CLuaTimer::Stop(lua_State*)
{
    LuaTimerList().Remove(this);
    m_started = false;
    return 0;
}

int CLuaTimer::Reset(lua_State*)
{
    // Count, interval and the started flag stay as they are.
    m_totalTime = 0.0f;
    m_elapsedTime = 0.0f;
    return 0;
}
