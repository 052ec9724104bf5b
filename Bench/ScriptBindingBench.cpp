// The cost of a "Unit" method call through the class binding (object table, method closure, class check of slot
// [0], member call) beside a raw C closure that carries the unit as a light userdata upvalue and pushes the same
// values: a Lua loop of 1,000,000 calls of each, for "HP" (one result) and "GetPosition" (three results).
#include "BenchBattle.h"

#include "Script/CLuaManager.h"
#include "Script/LuaProtected.h"

#include "Battle/Unit/CActorUnit.h"
#include "Database/DataSheet_Unit.h"
#include "Database/GameDesignData.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The loop runs inside Lua, so entering Lua and compiling the text are paid once per million calls
// and hardly weigh on the time of one.
constexpr int CALLS = 1000000;

// Takes the unit from upvalue 1 without a check of its type, so the closure must be made with
// exactly that pointer, and the unit must live as long as the closure can be called.
int RawLife(lua_State* state)
{
    const auto* unit = static_cast<const CActorUnit*>(lua_touserdata(state, lua_upvalueindex(1)));
    lua_pushnumber(state, unit->GetLife());
    return 1;
}

// Pushes x, y and z in that order; the returned 3 tells Lua how many values on top of the stack
// are results.
int RawPosition(lua_State* state)
{
    const auto* unit = static_cast<const CActorUnit*>(lua_touserdata(state, lua_upvalueindex(1)));
    const Math::LocalVector3& position = unit->GetPosition();
    lua_pushnumber(state, position.x);
    lua_pushnumber(state, position.y);
    lua_pushnumber(state, position.z);
    return 3;
}

// One unit in a battle without level, its "Unit" object as the global "u" and the raw closures as "rawHP" and
// "rawPosition"; the script log goes to a temporary folder.
class BindingBench
{
public:
    BindingBench() : m_battle(&m_design)
    {
        // mkdtemp overwrites the six X characters in place, so it needs a writable copy that ends
        // in a zero character. If it fails, m_folder stays empty, which makes the bench not ready
        // and leaves the destructor nothing to remove.
        std::string pattern = (std::filesystem::temp_directory_path() / "varnhold-bench-XXXXXX").string();
        std::vector<char> folder(pattern.begin(), pattern.end());
        folder.push_back('\0');
        if (::mkdtemp(folder.data()) != nullptr)
            m_folder = folder.data();
        m_record.SetName("Unit_Bench");
        m_record.m_level = 1;
        m_record.m_life = 100.0f;
        m_record.m_radius = 0.5f;
        m_record.m_scale = 1.0f;
        InitTwoAiWarbands(m_battle);
        m_unit = AddBenchUnit(*m_battle.GetWarband(0), m_record, {1.0f, 2.0f, 3.0f});

        ScriptServices services;
        services.userFolder = m_folder;
        m_lua = std::make_unique<CLuaManager>(std::move(services));
        m_lua->Init();
        const std::int32_t reference = m_lua->PushUnit(m_unit, true);
        // The tests run left to right, so the globals are set only when there is a folder and a
        // valid registry reference. An error raised by Lua while setting them makes the last test
        // false instead of leaving the constructor.
        m_ready = !m_folder.empty() && reference >= 0 &&
                  RunProtected(m_lua->GetState(),
                               [this, reference](lua_State* state)
                               {
                                   lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
                                   lua_setglobal(state, "u");
                                   // lua_pushcclosure pops this pointer and stores it as the
                                   // closure's first upvalue, where RawLife looks for it.
                                   lua_pushlightuserdata(state, m_unit);
                                   lua_pushcclosure(state, &RawLife, 1);
                                   lua_setglobal(state, "rawHP");
                                   lua_pushlightuserdata(state, m_unit);
                                   lua_pushcclosure(state, &RawPosition, 1);
                                   lua_setglobal(state, "rawPosition");
                               });
    }
    ~BindingBench()
    {
        // The script manager goes first because its log lies in the folder removed below. The
        // error_code overload keeps a failed removal from throwing out of the destructor.
        m_lua.reset();
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }
    bool IsReady() const { return m_ready; }
    bool Run(const std::string& text) { return m_lua->LoadBuffer(text.c_str(), nullptr); }

private:
    std::string m_folder;
    // The order of these members matters: the design is built before the battle that takes its
    // address, and the battle outlives the script manager, whose globals point at its unit.
    GameDesignData m_design;
    DataSheet_Unit m_record;
    CActorBattle m_battle;
    CActorUnit* m_unit = nullptr;
    std::unique_ptr<CLuaManager> m_lua;
    bool m_ready = false;
};

// Puts the body into a Lua loop and runs that text once per iteration. With "s = s + u:HP()" the
// text is "local s = 0 for i = 1, 1000000 do s = s + u:HP() end". The body must use s as its sum,
// and both variants look up one global per pass, so that cost is the same on either side.
void RunLoop(benchmark::State& state, const char* body)
{
    BindingBench bench;
    if (!bench.IsReady())
    {
        state.SkipWithError("the unit object was not made");
        return;
    }
    const std::string text = std::string("local s = 0 for i = 1, ") + std::to_string(CALLS) + " do " + body + " end";
    for (auto _ : state)
    {
        if (!bench.Run(text))
            state.SkipWithError("the loop failed");
    }
    // The rate is CALLS * 1e-9 times the iterations, divided by the seconds taken, and kInvert
    // turns it over into nanoseconds per call. An iteration of 50 ms gives 0.001 / 0.05 = 0.02,
    // inverted 50 ns.
    state.counters["ns/call"] =
        benchmark::Counter(static_cast<double>(CALLS) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(RunLoop, UnitHPThroughTheBinding, "s = s + u:HP()")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunLoop, UnitHPThroughARawClosure, "s = s + rawHP()")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunLoop, UnitPositionThroughTheBinding, "local x, y, z = u:GetPosition() s = s + x + y + z")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunLoop, UnitPositionThroughARawClosure, "local x, y, z = rawPosition() s = s + x + y + z")
    ->Unit(benchmark::kMillisecond);
}
