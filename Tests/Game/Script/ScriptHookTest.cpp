/*
 * Checks how the script manager calls a global Lua hook and how it reads single fields of a global
 * table. The fixture defines a Lua recorder on top of a loaded battle; a test installs a hook,
 * calls it from C++ and compares the recorded text, the return value and the log. A table of cases
 * covers hooks that are missing, are not functions, or raise. The hook tests assign Hook before
 * the call, because the fixture defines just the recorder.
 */
#include "ScriptBattleFixture.h"

#include "Battle/CActorWarband.h"

#include <array>

namespace
{
// The screens' inline hooks against a recording script on the first campaign map.
class ScriptHook : public ScriptBattle
{
protected:
    void SetUp() override
    {
        ScriptBattle::SetUp();
        // Turns the arguments into text: a unit becomes its index, a table its length and the
        // index of its first unit, so a table argument must not be empty. Counting with
        // select('#') keeps nil arguments, which the length operator could miss.
        Run("calls = ''\n"
            "function Record(...)\n"
            "  local parts = {}\n"
            "  for i = 1, select('#', ...) do\n"
            "    local v = select(i, ...)\n"
            "    if type(v) == 'table' and v.GetUnitIndex then parts[#parts + 1] = 'unit' .. v:GetUnitIndex()\n"
            "    elseif type(v) == 'table' then parts[#parts + 1] = 'table' .. #v .. ':' .. v[1]:GetUnitIndex()\n"
            "    else parts[#parts + 1] = tostring(v) end\n"
            "  end\n"
            "  calls = calls .. table.concat(parts, ',') .. ';'\n"
            "end\n");
    }
    CActorUnit* Unit(int position) const { return m_battle->GetWarband(0)->GetUnitByIndex(position); }
};

TEST_F(ScriptHook, PushesEveryKindOfArgumentInOrder)
{
    Run("Hook = Record");
    CActorUnit* first = Unit(0);
    ASSERT_NE(first, nullptr);
    const std::array<CActorUnit*, 1> units = {first};
    const HookArgument arguments[] = {HookArgument::Number(2.5), HookArgument::Bool(true), HookArgument::Unit(first),
        HookArgument::Unit(nullptr), HookArgument::Units(units)};
    EXPECT_TRUE(m_lua->CallHook("Hook", "Hook error: %s\n", HookTest::None, arguments));
    // The null unit arrives as nil and keeps its place; the one-unit list arrives as a table of
    // length 1 whose first unit has index 0.
    EXPECT_EQ(GlobalText("calls"), "2.5,true,unit0,nil,table1:0;");
    EXPECT_EQ(NewLog(), "");
}

struct HookCase
{
    const char* name;
    const char* script;
    // Which values of the global make the call end quietly instead of being attempted and logged
    // as an error.
    HookTest test;
    bool ran;
    const char* log;
};
const HookCase HOOK_CASES[] = {
    {"MissingHookFailsAsACallOfNil", "Hook = nil", HookTest::None, false,
        "Hook error: attempt to call a nil value\n"},
    {"MissingHookSkippedWhenNilIsTested", "Hook = nil", HookTest::SkipNil, false, ""},
    {"NonFunctionSkippedWhenFunctionsAreTested", "Hook = 3", HookTest::SkipNotFunction, false, ""},
    {"NonFunctionCalledWhenOnlyNilIsTested", "Hook = 3", HookTest::SkipNil, false,
        "Hook error: attempt to call a number value\n"},
    {"StringErrorLogged", "function Hook() error('boom', 0) end", HookTest::None, false, "Hook error: boom\n"},
    {"NumberErrorLoggedAsText", "function Hook() error(7, 0) end", HookTest::None, false, "Hook error: 7\n"},
    {"TableErrorLoggedWithoutText", "function Hook() error({}, 0) end", HookTest::None, false, "Hook error: \n"},
    {"RunningHookLogsNothing", "function Hook() end", HookTest::SkipNotFunction, true, ""},
};
class ScriptHookCases : public ScriptHook, public testing::WithParamInterface<HookCase>
{
};
TEST_P(ScriptHookCases, TestsTheGlobalAndLogsFailuresInTheHooksFormat)
{
    Run(GetParam().script);
    // False covers both a skipped hook and one that raised; the log tells the two apart.
    EXPECT_EQ(m_lua->CallHook("Hook", "Hook error: %s\n", GetParam().test, {}), GetParam().ran);
    EXPECT_EQ(NewLog(), GetParam().log);
    // Nothing is left on the stack either way.
    EXPECT_EQ(lua_gettop(m_lua->GetState()), 0);
}
INSTANTIATE_TEST_SUITE_P(ScriptHook, ScriptHookCases, testing::ValuesIn(HOOK_CASES),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptHook, FieldReadsNeverRaiseAndAnswerZeroOrNullForOtherValues)
{
    SetMine(Unit(1));
    // The string '3.9' is converted to a number and then cut to 3.
    Run("IGUnit = { CurrentAction = '3.9', pSelected = mine }");
    EXPECT_EQ(m_lua->GetGlobalFieldInt("IGUnit", "CurrentAction"), 3);
    EXPECT_EQ(m_lua->GetGlobalFieldUnit("IGUnit", "pSelected"), Unit(1));
    // Truncation goes towards zero, so -2.5 gives -2 and not -3. A plain table in place of a unit
    // reads as null.
    Run("IGUnit = { CurrentAction = -2.5, pSelected = { [0] = 1 } }");
    EXPECT_EQ(m_lua->GetGlobalFieldInt("IGUnit", "CurrentAction"), -2);
    EXPECT_EQ(m_lua->GetGlobalFieldUnit("IGUnit", "pSelected"), nullptr);
    // A field behind a raising metamethod is not read: the raw field is absent.
    Run("IGUnit = setmetatable({}, { __index = function() error('raised') end })");
    EXPECT_EQ(m_lua->GetGlobalFieldInt("IGUnit", "CurrentAction"), 0);
    EXPECT_EQ(m_lua->GetGlobalFieldUnit("IGUnit", "pSelected"), nullptr);
    Run("IGUnit = 5");
    EXPECT_EQ(m_lua->GetGlobalFieldInt("IGUnit", "CurrentAction"), 0);
    // 1e12 does not fit in a 32-bit integer, so the read answers 0 instead of a wrapped value.
    Run("IGUnit = { CurrentAction = 1e12 }");
    EXPECT_EQ(m_lua->GetGlobalFieldInt("IGUnit", "CurrentAction"), 0);
    EXPECT_EQ(NewLog(), "");
}
}
