// A battle driven by scripts on both sides (orders from a timer every second, a damage callback that answers
// blows with orders) runs the same way twice: the orders reach the units through the turn buffer like any other.
#include "Script/CLuaManager.h"

#include "ScriptBattleFixture.h"

#include "Common/CrtRandom.h"
#include "Common/Sfmt.h"
#include "Support/DeterminismHarness.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
constexpr int RUN_STEPS = 1200;  // one minute

const char* const BATTLE_SCRIPT = R"(
tick = 0
answered = 0
function OnTick()
    tick = tick + 1
    for i, unit in ipairs(mine) do
        local target = theirs[(i + tick) % #theirs + 1]
        if tick % 3 == 0 then
            local x, y, z = target:GetPosition()
            unit:MoveTo(x + 1, y, z)
        else
            unit:Attack(target)
        end
    end
    for i, unit in ipairs(theirs) do
        unit:Attack(mine[(i + tick) % #mine + 1], tick % 2 == 0)
    end
end
function OnHurt(ev)
    answered = answered + 1
    local attacker = ev:Attacker()
    if attacker ~= nil then ev:Target():Attack(attacker) end
end
ticker = Timer(1, OnTick)
ticker:Start()
hurt = RegisterUnitEvent(mine[1], 14, OnHurt)
)";

struct ScriptedRun
{
    std::map<std::int32_t, std::uint32_t> turnChecksums;
    float ticks = 0.0f;
    float answered = 0.0f;
};

// One battle of the first map under the script, from seeded generators.
class ScriptedBattle final : public ScriptBattle
{
public:
    void TestBody() override {}

    ScriptedRun Run()
    {
        ScriptedRun run;
        SfmtSeed(1);
        Common::CrtSrand(1);
        SetUp();
        if (m_battle == nullptr)
            return run;
        GetBattleContext().scripts = m_lua.get();
        SetSide("mine", 0);
        SetSide("theirs", 1);
        ScriptBattle::Run(BATTLE_SCRIPT);
        std::int32_t turn = m_battle->GetTurnNumber();
        for (int step = 0; step < RUN_STEPS; ++step)
        {
            StepBoth();
            if (m_battle->GetTurnNumber() != turn)
            {
                turn = m_battle->GetTurnNumber();
                run.turnChecksums[turn] = LocalTurnChecksum(*m_battle);
            }
        }
        m_lua->GetGlobalFloat("tick", run.ticks);
        m_lua->GetGlobalFloat("answered", run.answered);
        return run;
    }

private:
    // The global table of the side's active units, in list order.
    void SetSide(const char* name, std::int32_t side)
    {
        const auto& units = m_battle->GetWarband(side)->GetActiveUnits();
        RunProtected(m_lua->GetState(),
                     [&](lua_State* state)
                     {
                         lua_newtable(state);
                         for (std::uint32_t i = 0; i < units.Count(); ++i)
                         {
                             lua_rawgeti(state, LUA_REGISTRYINDEX, m_lua->PushUnit(units.At(i), true));
                             lua_rawseti(state, -2, static_cast<int>(i) + 1);
                         }
                         lua_setglobal(state, name);
                     });
    }
};

ScriptedRun RunScriptedBattle()
{
    ScriptedBattle battle;
    return battle.Run();
}

TEST(ScriptDeterminism, AScriptDrivenBattleRunTwiceGivesTheSameTurnChecksums)
{
    const ScriptedRun first = RunScriptedBattle();
    const ScriptedRun second = RunScriptedBattle();
    EXPECT_GE(first.ticks, 55.0f);  // the timer ordered both sides about once a second
    EXPECT_GT(first.turnChecksums.size(), 50u);
    EXPECT_EQ(first.turnChecksums, second.turnChecksums);
    EXPECT_EQ(first.ticks, second.ticks);
    EXPECT_EQ(first.answered, second.answered);
}
}
