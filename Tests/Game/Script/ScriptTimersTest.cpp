/*
 * Runs script chunks that create timers and trigger areas, advances the script manager in equal
 * steps with Tick, and then reads the result from script globals, from the log or from the C++
 * lists LuaTimerList and LuaTriggerAreaList. Scripts keep their objects in globals or tables
 * because the collector may delete a timer nothing refers to, which would change the list counts.
 * Log checks compare exact text, so MarkLog has to come right before the action under test
 * wherever earlier output could mix in.
 */
#include "ScriptFixture.h"

#include "Script/CLuaTimer.h"
#include "Script/CLuaTriggerArea.h"

#include "Common/Dt.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class ScriptTimers : public ScriptTest
{
protected:
    void SetUp() override { MakeManager(); }
    // Steps are made one by one because a timer fires at most once per Update; a single long step
    // would not give the same number of firings.
    void Tick(int count)
    {
        for (int i = 0; i < count; ++i)
            m_lua->Update(Common::Dt(50));
    }
    // A boolean global; false, with a failure, when it is not one.
    bool Flag(const char* name)
    {
        bool value = false;
        EXPECT_TRUE(m_lua->GetGlobalBool(name, value)) << name;
        return value;
    }
};

TEST_F(ScriptTimers, ATimerOfOneSecondFiresAtItsTwentiethStepThenEveryTwenty)
{
    Run("fired = 0; t = Timer(1.0, function() fired = fired + 1 end, false); t:Start()");
    // 19 steps of 50 ms make 950 ms, short of the 1000 ms interval; the 20th reaches it. The
    // second round shows that counting starts afresh after a firing: still one at step 39, two at
    // step 40.
    Tick(19);
    EXPECT_EQ(Number("fired"), 0.0);
    Tick(1);
    EXPECT_EQ(Number("fired"), 1.0);
    Tick(19);
    EXPECT_EQ(Number("fired"), 1.0);
    Tick(1);
    EXPECT_EQ(Number("fired"), 2.0);
}

TEST_F(ScriptTimers, AShortTimerFiresOncePerStepAndPassesItsObject)
{
    // The interval is shorter than a step, so catching up would give about 8 firings in 250 ms
    // instead of 5. The second Start must not list the timer twice, or n would reach 10.
    Run("box = {n = 0}; t = Timer(0.03, function(o) o.n = o.n + 1 end, box, false); t:Start(); t:Start()");
    Tick(5);
    Run("n = box.n");
    EXPECT_EQ(Number("n"), 5.0);
}

TEST_F(ScriptTimers, StopResetAndTheConstructorsArgumentRules)
{
    // The interval is kept only when a function follows it: b and d pass 2 and 1.5 but end with 0.
    // A boolean sets the battle flag, which is true when left out, as c, d and e show.
    Run("a = Timer(0, function() aFired = true end, false);"
        "b = Timer(2, false); c = Timer(); d = Timer(1.5, 'notAFunction'); e = Timer(0.5, function() end)");
    const struct
    {
        const char* name;
        float interval;
        bool battle;
    } cases[] = {{"a", 0.0f, false}, {"b", 0.0f, false}, {"c", 0.0f, true}, {"d", 0.0f, true}, {"e", 0.5f, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLuaTimer* timer = nullptr;
        RunProtected(m_lua->GetState(),
                     [&](lua_State* state)
                     {
                         lua_getglobal(state, c.name);
                         timer = CLuaTimer::check(state, -1);
                     });
        // The pointer starts null, so a lookup that stops early ends the test here, before the
        // dereferences below. The script global keeps the object alive after the lambda has
        // returned.
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->GetInterval(), c.interval);
        EXPECT_EQ(timer->IsBattleTimer(), c.battle);
        EXPECT_FALSE(timer->IsStarted());
    }
    Run("a:Start()");
    EXPECT_EQ(LuaTimerList().Count(), 1u);
    Tick(1);
    // The callback has already set aFired to true in the step before, so it is cleared after Stop;
    // only a firing in the next two steps could set it again.
    Run("a:Stop(); aFired = false");
    Tick(2);
    EXPECT_EQ(LuaTimerList().Count(), 0u);
    // Starts true so that a failed read cannot pass for a timer that stayed quiet.
    bool fired = true;
    EXPECT_TRUE(m_lua->GetGlobalBool("aFired", fired));
    EXPECT_FALSE(fired);
}

TEST_F(ScriptTimers, ACallbackErrorIsLoggedWithFileAndLineAtEachFiringAndTheTimerGoesOn)
{
    // The error call is on the fifth line of the written text, the blank line included, which is
    // where the 5 in the expected log comes from. The counter rises before the error, so 2 proves
    // that the callback ran again after failing once.
    Write("Data/Script/AI/x.lua", "fired = 0\nt = Timer(0, function()\n    fired = fired + 1\n\n    error('boom')\n"
                                  "end, false)\nt:Start()\n");
    ASSERT_TRUE(m_lua->LoadFile("Data/Script/AI/x.lua", false));
    MarkLog();
    Tick(2);
    EXPECT_EQ(NewLog(), "Timer callback error: Data/Script/AI/x.lua:5: boom\n"
                        "Timer callback error: Data/Script/AI/x.lua:5: boom\n");
    EXPECT_EQ(Number("fired"), 2.0);
}

// The collector may delete a timer while the tick walks the list: one that a callback drops and collects is
// skipped, and a timer that drops itself is deleted once its own step has returned.
TEST_F(ScriptTimers, TimersCollectedDuringTheWalkAreNeitherSteppedNorFollowed)
{
    Run("hits = 0;"
        "first = Timer(0, function() second = nil; collectgarbage('collect') end, false); first:Start();"
        "second = Timer(0, function() hits = hits + 1 end, false); second:Start();"
        "selfish = Timer(0, function() selfish = nil; collectgarbage('collect') end, false); selfish:Start()");
    EXPECT_EQ(LuaTimerList().Count(), 3u);
    // The first step deletes second before its turn and selfish after its own, which leaves only
    // first of the three. The second step walks the shortened list once more.
    Tick(2);
    EXPECT_EQ(Number("hits"), 0.0);
    EXPECT_EQ(LuaTimerList().Count(), 1u);
}

TEST_F(ScriptTimers, ATimerStartedDuringTheWalkStepsFromTheNextTick)
{
    Run("late = 0; starter = Timer(0, function() if lateTimer == nil then "
        "lateTimer = Timer(0, function() late = late + 1 end, false); lateTimer:Start() end end, false);"
        "starter:Start()");
    // The new timer is already listed during this walk but must wait for the next one. The nil
    // test in the callback creates it just once, so late ends at 1.
    Tick(1);
    EXPECT_EQ(Number("late"), 0.0);
    Tick(1);
    EXPECT_EQ(Number("late"), 1.0);
}

// A timer the full list refuses is never stepped, so it must not save as started, whether a script starts it or a
// load brings it back started; a later Start finds room again once one timer stopped.
TEST_F(ScriptTimers, TheTimerPastAFullListLogsItsLineAndStaysStopped)
{
    const struct
    {
        const char* caller;
        const char* make;
    } cases[] = {
        {"Timer:Start", "timers[i] = Timer(0, false); timers[i]:Start()"},
        {"Timer_UnPersist", "timers[i] = Timer_UnPersist({Started = true, Interval = 1}, {})"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.caller);
        MarkLog();
        // One object more than the 512 places, so that exactly the last is refused and the log
        // holds a single line. The table keeps all of them referenced; collected timers would free
        // places.
        Run((std::string("timers = {}; for i = 1, 513 do ") + c.make +
             " end; firstStarted = timers[1]:dump().Started; lastStarted = timers[513]:dump().Started")
                .c_str());
        EXPECT_EQ(LuaTimerList().Count(), 512u);
        EXPECT_EQ(NewLog(), std::string(c.caller) +
                                ": 512 timers are started already, the most there may be; this timer stays stopped\n");
        EXPECT_TRUE(Flag("firstStarted"));
        EXPECT_FALSE(Flag("lastStarted"));

        MarkLog();
        Run("timers[1]:Stop(); timers[513]:Start(); lastStarted = timers[513]:dump().Started");
        EXPECT_TRUE(Flag("lastStarted"));
        // With timer 1 gone, entries 0 to 510 hold timers 2 to 512 and entry 511 holds timer 513.
        // Neighbouring serials therefore show that the order is kept and the newcomer goes to the
        // end. The count is asserted first because both indexes rely on it.
        ASSERT_EQ(LuaTimerList().Count(), 512u);
        // The 513th timer is listed after the 512th.
        EXPECT_EQ(LuaTimerList().At(511)->GetSerial(), LuaTimerList().At(510)->GetSerial() + 1u);
        EXPECT_EQ(NewLog(), "");
        // Empties the list for the next case, which would otherwise start with 512 timers already
        // in it.
        m_lua->Release();
        m_lua->Init();
    }
}

TEST_F(ScriptTimers, TheAreaPastAFullListLogsItsLineAndIsStillReturned)
{
    // The 129th area gets no place in the list, yet the script still receives a usable object that
    // reports itself active.
    Run("areas = {}; for i = 1, 129 do areas[i] = TriggerArea() end; lastActive = areas[129]:IsActive()");
    EXPECT_EQ(LuaTriggerAreaList().Count(), 128u);
    EXPECT_EQ(NewLog(), "TriggerArea: 128 trigger areas exist already, the most there may be; this area is never "
                        "examined\n");
    EXPECT_TRUE(Flag("lastActive"));
}

TEST_F(ScriptTimers, AResetEmptiesTheLists)
{
    Run("t = Timer(1, false); t:Start(); a = TriggerArea()");
    EXPECT_EQ(LuaTimerList().Count(), 1u);
    EXPECT_EQ(LuaTriggerAreaList().Count(), 1u);
    // The globals still refer to both objects here, so it is Release, not an earlier collection,
    // that has to empty the lists.
    m_lua->Release();
    EXPECT_EQ(LuaTimerList().Count(), 0u);
    EXPECT_EQ(LuaTriggerAreaList().Count(), 0u);
    m_lua->Init();
}
}
