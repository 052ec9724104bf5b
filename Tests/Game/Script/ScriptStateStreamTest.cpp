// The saved script state: the stream's bytes, what the writer refuses, what the reader builds and merges.
#include "ScriptFixture.h"

#include "Script/CLuaTimer.h"
#include "Script/CLuaTriggerArea.h"
#include "Script/ScriptStateStream.h"

#include "Database/DataSheetSerializer.h"
#include "Database/GrowableByteArray.h"
#include "Support/ScriptStateBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace ScriptStateBytes;

// Supplies the steps of a round trip: write a table or the globals to bytes, replace the Lua
// state, load the bytes and test Lua expressions. WriteRoot calls the writer directly, while
// SaveGlobals and Load go through the script manager.
class ScriptStateStreamTest : public ScriptTest
{
protected:
    void SetUp() override { MakeManager(); }

    // The stream of the table that the expression gives, with a permanents table that names the given built-ins
    // by the hash of their names. Empty, with the error in outError, when the writer refuses.
    Bytes WriteRoot(const std::string& expression, const std::vector<const char*>& builtins = {},
                    std::string* outError = nullptr)
    {
        Bytes out;
        std::string error;
        const bool written = RunProtected(
            m_lua->GetState(),
            [&](lua_State* state)
            {
                // The permanents table is keyed by the function itself, with the hash of its name
                // as value. It must lie below the root table on the stack when the writer is
                // called.
                lua_newtable(state);
                for (const char* name : builtins)
                {
                    lua_getglobal(state, name);
                    lua_pushnumber(state, ScriptStateStream::GlobalNameKey(name));
                    lua_rawset(state, -3);
                }
                const std::string chunk = "return " + expression;
                // A compile error leaves its message on the stack; raising it sends it to the same
                // error text as a failure in the writer.
                if (luaL_loadstring(state, chunk.c_str()) != 0)
                    lua_error(state);
                lua_call(state, 0, 1);
                ScriptStateStream::Write(state, out);
            },
            &error);
        if (outError != nullptr)
            *outError = error;
        // A refused write may leave a partial stream in the buffer, so nothing is returned then.
        return written ? out : Bytes{};
    }
    // The manager's save of the globals.
    Bytes SaveGlobals()
    {
        GrowableByteArray array;
        DataSheetWriteArraySerializer writer(&array);
        // A non-fatal check, because the fatal assertions of the test library need a function that
        // returns void.
        EXPECT_TRUE(m_lua->Save(writer)) << NewLog();
        return RecordBytes::Written(array);
    }
    // A fresh state, as a restored battle has.
    void Reset()
    {
        // Globals defined earlier in the test are gone after this, so a test must define again the
        // functions that the saved state refers to.
        m_lua->Release();
        m_lua->Init();
        MarkLog();
    }
    bool Load(const Bytes& bytes) { return m_lua->Load(bytes.data(), bytes.size()); }
    // Runs "return <expression>" and gives its truth.
    bool True(const std::string& expression)
    {
        // Stays false when the expression fails to compile or raises; the check below then reports
        // the expression as well.
        bool value = false;
        const bool ran = RunProtected(m_lua->GetState(),
                                      [&](lua_State* state)
                                      {
                                          const std::string chunk = "return " + expression;
                                          if (luaL_loadstring(state, chunk.c_str()) != 0)
                                              lua_error(state);
                                          lua_call(state, 0, 1);
                                          value = lua_toboolean(state, -1) != 0;
                                      });
        EXPECT_TRUE(ran) << expression;
        return value;
    }
};

// Start of a root stream: the root takes number 1 and type 5, Lua's number for a table. Later
// records are numbered from 2.
const Bytes ROOT_HEAD = Cat({First(1, 5), I32(0), Nil()});

TEST_F(ScriptStateStreamTest, AGoldenRootIsWrittenRecordByRecordAndReadBackIntoTheGlobals)
{
    Run("golden = {1.5, 'ab', 'ab', true}; golden[5] = golden");
    // A value takes the next number when first written. Key 1 is 2, 1.5 is 3, key 2 is 4 and 'ab'
    // is 5. The second 'ab' is a reference to 5 and takes no number, so key 4 is 7. The table
    // inside itself is a reference to 1, and the last Nil ends the pairs.
    const Bytes expected = Cat({ROOT_HEAD, Real(2, 1.0), Real(3, 1.5), Real(4, 2.0), Text(5, "ab"),
                                Real(6, 3.0), Ref(5), Real(7, 4.0), Boolean(8, true), Real(9, 5.0), Ref(1),
                                Nil()});
    // The expected bytes come from helpers, so the fixed size also pins the widths of the records
    // they build.
    ASSERT_EQ(expected.size(), 202u);
    EXPECT_EQ(WriteRoot("golden"), expected);

    ASSERT_TRUE(Load(expected)) << NewLog();
    // The root's entries are merged into the globals, so its reference to itself becomes _G.
    EXPECT_TRUE(True("_G[1] == 1.5 and _G[2] == 'ab' and _G[3] == 'ab' and _G[4] == true and rawequal(_G[5], _G)"));
}

TEST_F(ScriptStateStreamTest, ValuesAreWrittenAsTheirRecords)
{
    const struct
    {
        const char* name;
        const char* expression;
        // What stands between the root's head and its closing Nil. In {7, 7, false, false} the
        // first 7 is record 3 and the second a reference to 3; the first false is record 6 and the
        // second a reference to 6. Type 101 marks a function stored by name: a built-in by its
        // hash, a script function by its path.
        Bytes pairs;
    } cases[] = {
        {"NaNIsReferenceMinusOne", "{x = 0/0}", Cat({Text(2, "x"), Ref(-1)})},
        {"EmptyString", "{x = ''}", Cat({Text(2, "x"), Text(3, "")})},
        {"SecondOccurrencesByReference", "{7, 7, false, false}",
         Cat({Real(2, 1.0), Real(3, 7.0), Real(4, 2.0), Ref(3), Real(5, 3.0), Boolean(6, false),
              Real(7, 4.0), Ref(6)})},
        {"BuiltInAsItsOwnGlobal", "{print = print}",
         Cat({Text(2, "print"), First(3, 101), Real(4, ScriptStateStream::GlobalNameKey("print"))})},
        {"FunctionByItsPath", "{lib = {run = function() end}}",
         Cat({Text(2, "lib"), Table(3, Cat({Text(4, "run"), First(5, 101), Text(6, "lib.run")}))})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WriteRoot(c.expression, {"print"}), Cat({ROOT_HEAD, c.pairs, Nil()}));
    }
}

TEST_F(ScriptStateStreamTest, WhatCannotBeSavedFailsTheWriteWithItsCause)
{
    const struct
    {
        const char* name;
        const char* expression;
        // A part of the error text, searched for and not compared whole, since the message may
        // have more around it.
        const char* cause;
    } cases[] = {
        {"BuiltInInATable", "{t = {print}}", "Attempt to persist a C function"},
        {"BuiltInUnderAnotherName", "{show = print}", "Attempt to persist a C function"},
        {"UnnamedFunction", "{t = {[1] = function() end}}", "Attempt to persist an unnamed script function"},
        {"Coroutine", "{co = coroutine.create(function() end)}", "Attempt to persist a coroutine"},
        {"Userdata", "{u = newproxy()}", "Type not literally persistable by default"},
        {"UserdataWithHook", "{u = (function() local u = newproxy(true); getmetatable(u).__persist = true; "
                             "return u end)()}",
         "Attempt to persist a userdata"},
        {"ForbiddingMetatable", "{t = setmetatable({}, {__persist = false})}", "Metatable forbade persistence"},
        {"OddHook", "{t = setmetatable({}, {__persist = 5})}", "__persist not nil, boolean, or function"},
        {"ScriptHook", "{t = setmetatable({}, {__persist = function() end})}",
         "Attempt to persist a script __persist function"},
        {"RootMetatable", "setmetatable({}, {})", "Attempt to persist a global table with a metatable"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string error;
        // print is in the permanents table in each case, yet the first two still fail: a built-in
        // is accepted as a root entry under its own name, not inside another table or under an
        // alias.
        EXPECT_TRUE(WriteRoot(c.expression, {"print"}, &error).empty());
        EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    }
}

TEST_F(ScriptStateStreamTest, SavedGlobalsAreMergedIntoAFreshStateBesideTheOnesTheSaveLacks)
{
    // Covers shared and cyclic tables, NaN, the empty string, repeated values in one table, and
    // keys that are a fraction or a boolean.
    Run("shared = {n = 1}; first = shared; second = shared; loop = {}; loop.me = loop; nan = 0/0; empty = '';"
        "pair = {'x', 'x', 7, 7, true, true}; kept = 'saved'; weird = {[2.5] = 'half', [true] = 'yes'}");
    const Bytes saved = SaveGlobals();
    Reset();
    // Sets up three outcomes: kept is overwritten by the save, absent is not in the save and
    // stays, and print, cleared here, comes back as the same built-in that livePrint holds.
    Run("kept = 'live'; absent = 'live'; livePrint = print; print = nil");
    ASSERT_TRUE(Load(saved)) << NewLog();
    EXPECT_TRUE(True("rawequal(first, second) and rawequal(first, shared) and first.n == 1"));
    // NaN is the one value that differs from itself, so nan ~= nan shows that it came back as NaN.
    EXPECT_TRUE(True("rawequal(loop.me, loop) and nan ~= nan and empty == ''"));
    EXPECT_TRUE(True("pair[1] == 'x' and pair[2] == 'x' and pair[4] == 7 and pair[6] == true"));
    EXPECT_TRUE(True("weird[2.5] == 'half' and weird[true] == 'yes'"));
    EXPECT_TRUE(True("kept == 'saved' and absent == 'live' and rawequal(print, livePrint)"));
    EXPECT_EQ(NewLog(), "");
}

TEST_F(ScriptStateStreamTest, AScriptFunctionComesBackAsTheLiveFunctionOfItsPathOrAsNil)
{
    // The function is reached by the path Lib.run and also from inside holder, while Top is a root
    // entry; the two kinds are treated differently when the live function is missing.
    Run("Lib = {}; function Lib.run() end; holder = {Lib.run}; function Top() end");
    const Bytes saved = SaveGlobals();

    Reset();
    Run("Lib = {}");  // no "run" and no "Top" in the live state
    ASSERT_TRUE(Load(saved));
    EXPECT_TRUE(True("holder[1] == nil and Top == nil"));
    // A root entry keeps its global silently: a screen script may define it later.
    EXPECT_EQ(NewLog(), "Load script state: no script function 'Lib.run'\n");

    Reset();
    // The live functions are kept under separate names, so the comparison below does not depend on
    // what the load does to Lib and Top.
    Run("Lib = {run = function() return 'live' end}; function Top() return 'top' end; liveRun = Lib.run;"
        "liveTop = Top");
    ASSERT_TRUE(Load(saved));
    EXPECT_TRUE(True("rawequal(holder[1], liveRun) and rawequal(Lib.run, liveRun) and rawequal(Top, liveTop)"));
    EXPECT_EQ(NewLog(), "");
}

TEST_F(ScriptStateStreamTest, ATimerIsAScriptObjectRecordRestoredIntoTheTableThatOthersReferTo)
{
    Run("function Tick() end; t = Timer(2.0, Tick, false); t:Start(); holder = {timer = t}; plain = Timer(1)");
    const Bytes written = WriteRoot("{t = plain}");
    // A script object is a table record with 1 where a plain table has 0, followed by its type
    // name and then a plain table with its fields. Just this head is compared, not the fields.
    const Bytes head = Cat({ROOT_HEAD, Text(2, "t"), First(3, 5), I32(1), Text(4, "Timer"), First(5, 5), I32(0)});
    // Guards the iterator range below, which would run past the end of a shorter stream.
    ASSERT_GE(written.size(), head.size());
    EXPECT_EQ(Bytes(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(head.size())), head);

    const Bytes saved = SaveGlobals();
    Reset();
    // Replacing the state must also empty the timer list, or the count at the end would include
    // old timers.
    ASSERT_EQ(LuaTimerList().Count(), 0u);
    // Must exist before the load, because the timer's function is saved as a path and looked up in
    // the live state.
    Run("function Tick() end");
    ASSERT_TRUE(Load(saved)) << NewLog();
    EXPECT_TRUE(True("rawequal(holder.timer, t) and tostring(t) == 'Timer'"));
    EXPECT_TRUE(True("t:dump().Interval == 2 and t:dump().BattleTimer == false and t:dump().Started == true and "
                     "rawequal(t:dump().TRefFunc, Tick)"));
    // Two timers were saved, but plain was never started and does not count here.
    EXPECT_EQ(LuaTimerList().Count(), 1u);
}

TEST_F(ScriptStateStreamTest, AnAreaComesBackWithItsCircleCallbacksAndActivity)
{
    // The arguments are the radius and then x, y and z, as the dump below shows. The exit callback
    // is set without an object, so its object must come back as nil.
    Run("function OnIn(o, u) end; function OnOut(u) end; gate = {name = 'gate'};"
        "area = TriggerArea(3, 1, 2, 0.5); area:SetEnterCallBack(OnIn, gate); area:SetExitCallBack(OnOut);"
        "quiet = TriggerArea(2, 0, 0, 0); quiet:StopArea()");
    const Bytes saved = SaveGlobals();
    Reset();
    Run("function OnIn(o, u) end; function OnOut(u) end");
    ASSERT_TRUE(Load(saved)) << NewLog();
    // Both areas are listed, the stopped one too, unlike the timer that was not started.
    EXPECT_EQ(LuaTriggerAreaList().Count(), 2u);
    EXPECT_TRUE(True("area:IsActive() and not quiet:IsActive()"));
    EXPECT_TRUE(True("area:dump().TAPosX == 1 and area:dump().TAPosY == 2 and area:dump().TAPosZ == 0.5 and "
                     "area:dump().TARadius == 3"));
    EXPECT_TRUE(True("rawequal(area:dump().TAEnterObj, gate) and rawequal(area:dump().TAEnterFunc, OnIn) and "
                     "rawequal(area:dump().TAExitFunc, OnOut) and area:dump().TAExitObj == nil"));
}

TEST_F(ScriptStateStreamTest, RestoresTakeNumbersThatAreNotFiniteOrNegativeAsZero)
{
    // Calls the restore functions directly with field tables that a save would not normally hold.
    // The infinite total becomes 0, while the elapsed time of -2 is kept; a count of 7.9 is cut to
    // 7, and 1 counts as true for Started.
    Run("t = Timer_UnPersist({Interval = 0/0, TotalTime = 1/0, ElapsedTime = -2, Count = 7.9, Started = 1}, {});"
        "bad = Timer_UnPersist({Interval = -3, Count = 0/0}, {});"
        "a = TriggerArea_UnPersist({TAPosX = 0/0, TAPosY = -1/0, TAPosZ = 1e300, TARadius = -5}, {});"
        "odd = Timer_UnPersist(5, 'x')");
    EXPECT_TRUE(True("t:dump().Interval == 0 and t:dump().TotalTime == 0 and t:dump().ElapsedTime == -2 and "
                     "t:dump().Count == 7 and t:dump().Started == true and t:dump().BattleTimer == false"));
    // A negative interval becomes 0, unlike a negative elapsed time.
    EXPECT_TRUE(True("bad:dump().Interval == 0 and bad:dump().Count == 0"));
    // 1e300 is finite as a Lua number but too large for a float, so it becomes 0 like the
    // infinities. The table has no activity field, and the area comes back inactive.
    EXPECT_TRUE(True("a:dump().TAPosX == 0 and a:dump().TAPosY == 0 and a:dump().TAPosZ == 0 and "
                     "a:dump().TARadius == 0 and not a:IsActive()"));
    // Arguments that are not tables still give a timer with default values instead of an error.
    EXPECT_TRUE(True("tostring(odd) == 'Timer' and odd:dump().Interval == 0"));
}

TEST_F(ScriptStateStreamTest, EveryProperPrefixOfAStreamIsRefusedAndTheWholeAccepted)
{
    // Mixes numbers, text, a nested table, NaN, a cycle and a timer reached by two names, so the
    // cuts below fall inside many kinds of record.
    Run("s = {1.5, 'ab', {x = true}, 0/0}; s.me = s; t = Timer(1); s.timer = t; s.t2 = t");
    const Bytes stream = WriteRoot("{s = s, n = 3}");
    ASSERT_FALSE(stream.empty());
    // Keeps what the checks print for refused streams out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ScriptStateStream::Check(stream));
    // An empty stream is accepted, which is why the loop starts at length 1.
    EXPECT_TRUE(ScriptStateStream::Check({}));
    // Counts accepted prefixes, so the result is checked once, after the capture has ended.
    std::size_t accepted = 0;
    for (std::size_t length = 1; length < stream.size(); ++length)
        accepted += ScriptStateStream::Check(std::span<const std::uint8_t>(stream.data(), length)) ? 1 : 0;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(accepted, 0u);
}
}
