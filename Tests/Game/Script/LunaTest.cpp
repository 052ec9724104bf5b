/*
 * Drives the binding that turns a C++ class into a Lua class from both sides: a small class is
 * registered and pushed as script globals, scripts call it, and the checks then read the C++
 * object, the globals or the log. The bound object is a member of the fixture, so the script
 * tables made in a test all work on one address. Registration has to come before the first push,
 * and the deletion counter is static, so the set-up clears it for each test.
 */
#include "ScriptFixture.h"

#include "Script/CLuaTimer.h"
#include "Script/Luna.h"

#include <gtest/gtest.h>

namespace
{
// A bound class of the test's own: counts its deletions, and carries a second method table as a GUI object does.
class Probe : public Luna<Probe, LunaBase>
{
public:
    static const char className[];
    static const LunaMethodEntry<Probe> methods[];
    static const LunaMethodEntry<Probe> extraMethods[];
    static int deleted;

    static void Destroy(Probe*) { ++deleted; }  // the test owns the probe
    static int ExtraThunk(lua_State* state) { return CallMethod(state, extraMethods); }

    int Add(lua_State* state)
    {
        // Index 1 holds the object of the colon call, so the first argument of p:Add(4) is at 2.
        value += static_cast<int>(lua_tonumber(state, 2));
        return 0;
    }
    int Get(lua_State* state)
    {
        lua_pushnumber(state, value);
        return 1;
    }
    int value = 0;
};
const char Probe::className[] = "Probe";
// The pair of nulls ends the table; a new method goes before it.
const LunaMethodEntry<Probe> Probe::methods[] = {{"Add", &Probe::Add}, {nullptr, nullptr}};
const LunaMethodEntry<Probe> Probe::extraMethods[] = {{"Get", &Probe::Get}, {nullptr, nullptr}};
int Probe::deleted = 0;

class ClassBinding : public ScriptTest
{
protected:
    void SetUp() override
    {
        MakeManager();
        RunProtected(m_lua->GetState(), [](lua_State* state) { Luna<Probe>::Register(state); });
        Probe::deleted = 0;
    }
    // Sets a global to a new script object of the probe.
    void PushProbe(const char* global, bool withExtra)
    {
        ASSERT_TRUE(RunProtected(m_lua->GetState(),
                                 [&](lua_State* state)
                                 {
                                     Luna<Probe>::push(state, &m_probe, true);
                                     // push leaves the new table on top of the stack. The extra
                                     // methods are added while it is there, because lua_setglobal
                                     // then pops it.
                                     if (withExtra)
                                         Luna<Probe>::RegisterMethods(state, Probe::extraMethods, &Probe::ExtraThunk);
                                     lua_setglobal(state, global);
                                 }));
    }
    Probe m_probe;
};

TEST_F(ClassBinding, RegisterSetsTheMetatableAndTheRestoreGlobalAndClearsPlutodump)
{
    // The restore function gets two kinds of value: the number 5, and a table that must come back
    // as the very same table.
    Run("isNil = plutodump == nil; isFunction = type(Timer_UnPersist) == 'function';"
        "local t = Timer(1); text = tostring(t); hasPersist = type(getmetatable(t).__persist) == 'function';"
        "restored = Timer_UnPersist({}, 5); kept = {}; same = Timer_UnPersist({}, kept) == kept");
    bool value = false;
    for (const char* name : {"isNil", "isFunction", "hasPersist", "same"})
    {
        EXPECT_TRUE(m_lua->GetGlobalBool(name, value)) << name;
        EXPECT_TRUE(value) << name;
    }
    std::string text;
    EXPECT_TRUE(m_lua->GetGlobalString("text", text));
    EXPECT_EQ(text, "Timer");
    Run("restoredIsTable = type(restored) == 'table'");  // the default restore makes a table of a non-table
    EXPECT_TRUE(m_lua->GetGlobalBool("restoredIsTable", value));
    EXPECT_TRUE(value);
}

TEST_F(ClassBinding, TwoPushesOfOnePointerGiveTwoTablesOverTheSameObject)
{
    PushProbe("a", false);
    PushProbe("b", false);
    Run("different = a ~= b; a:Add(2); b:Add(3); dumped = type(a:dump()) == 'table'");
    bool value = false;
    EXPECT_TRUE(m_lua->GetGlobalBool("different", value));
    EXPECT_TRUE(value);
    EXPECT_TRUE(m_lua->GetGlobalBool("dumped", value));
    EXPECT_TRUE(value);
    // 2 through a and 3 through b add up in the one object; a copy behind either table would leave
    // less.
    EXPECT_EQ(m_probe.value, 5);
}

TEST_F(ClassBinding, AnObjectCarriesTheMethodsOfEveryTableGivenIt)
{
    PushProbe("p", true);
    Run("p:Add(4); got = p:Get()");
    EXPECT_EQ(Number("got"), 4.0);
}

TEST_F(ClassBinding, ACallWithADotOrAForeignObjectRaisesTheClassTypeErrorAtTheScriptLine)
{
    PushProbe("p", false);
    // The dot passes no object, so argument 1 is missing. The call is on the chunk's second line,
    // hence the 2 in the message.
    Write("Data/dot.lua", "local t = Timer(1)\nt.Start()\n");
    EXPECT_FALSE(m_lua->LoadFile("Data/dot.lua", false));
    EXPECT_EQ(NewLog(), "error Loading file 'Data/dot.lua': Data/dot.lua:2: bad argument #1 to 'Start' (Timer "
                        "expected, got no value)\n");
    MarkLog();
    Write("Data/foreign.lua", "local t = Timer(1)\n\nt.Start(p)\n");
    EXPECT_FALSE(m_lua->LoadFile("Data/foreign.lua", false));
    EXPECT_EQ(NewLog().find("error Loading file 'Data/foreign.lua': Data/foreign.lua:3: bad argument #1 to 'Start' "
                            "(Timer expected, got table)"),
              0u)
        << NewLog();
}

TEST_F(ClassBinding, CollectingAnObjectDestroysItsGameObjectOnceAndSaysSo)
{
    PushProbe("p", false);
    Run("p = nil");
    testing::internal::CaptureStderr();
    Run("collectgarbage('collect')");
    const std::string debug = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Probe::deleted, 1);
    char expected[64];
    std::snprintf(expected, sizeof(expected), "GC called: %p (Probe)\n", static_cast<void*>(&m_probe));
    EXPECT_NE(debug.find(expected), std::string::npos) << debug;
    // Closing the state must not destroy the collected object again, which would make the count 2.
    m_lua->Release();
    EXPECT_EQ(Probe::deleted, 1);
}
}
