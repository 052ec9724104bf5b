// The saved script state: a save and a load of 10,000 small tables (20,000 strings and numbers) through the script
// manager, beside a walk of the same tables with lua_next that writes nothing.
#include "Script/CLuaManager.h"
#include "Script/LuaProtected.h"

#include "Database/DataSheetSerializer.h"
#include "Database/GrowableByteArray.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Each table has one string and one number, so Bench[1] is {name = 'unit1', value = 1.5}. Bench
// has to be a global, because the walk below fetches it by name.
constexpr const char* STATE =
    "Bench = {}; for i = 1, 10000 do Bench[i] = {name = 'unit' .. i, value = i + 0.5} end";

// A script manager whose log goes to a temporary folder, with the benchmark's state in its globals.
class BenchScripts
{
public:
    BenchScripts()
    {
        // mkdtemp edits its argument, hence the writable, zero-terminated copy. On failure
        // m_folder stays empty and the object is never ready.
        std::string pattern = (std::filesystem::temp_directory_path() / "varnhold-bench-XXXXXX").string();
        std::vector<char> folder(pattern.begin(), pattern.end());
        folder.push_back('\0');
        if (::mkdtemp(folder.data()) != nullptr)
            m_folder = folder.data();
        ScriptServices services;
        services.userFolder = m_folder;
        m_lua = std::make_unique<CLuaManager>(std::move(services));
        m_lua->Init();
        m_ready = !m_folder.empty() && m_lua->LoadBuffer(STATE, nullptr);
    }
    ~BenchScripts()
    {
        // Ends the manager before its log folder is deleted; errors of the removal are dropped, as
        // a destructor must not throw.
        m_lua.reset();
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }
    bool IsReady() const { return m_ready; }
    CLuaManager& Lua() { return *m_lua; }
    // Copies the bytes out because the array they were written to dies with this call. An empty
    // result stands for a failed save, and BM_LoadScriptState relies on that. The copy is part of
    // the time that BM_SaveScriptState measures.
    std::vector<std::uint8_t> Save()
    {
        GrowableByteArray array;
        DataSheetWriteArraySerializer writer(&array);
        if (!m_lua->Save(writer))
            return {};
        return std::vector<std::uint8_t>(array.Data(), array.Data() + array.Count());
    }

private:
    std::string m_folder;
    std::unique_ptr<CLuaManager> m_lua;
    bool m_ready = false;
};

void BM_SaveScriptState(benchmark::State& state)
{
    BenchScripts scripts;
    if (!scripts.IsReady())
    {
        state.SkipWithError("the script state was not made");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        const std::vector<std::uint8_t> saved = scripts.Save();
        bytes = saved.size();
        benchmark::DoNotOptimize(saved.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveScriptState)->Unit(benchmark::kMillisecond);

void BM_LoadScriptState(benchmark::State& state)
{
    BenchScripts scripts;
    // One untimed save supplies the input. A manager that is not ready gives the same empty vector
    // as a failed save, so one test covers both.
    const std::vector<std::uint8_t> saved = scripts.IsReady() ? scripts.Save() : std::vector<std::uint8_t>();
    if (saved.empty())
    {
        state.SkipWithError("the script state was not saved");
        return;
    }
    for (auto _ : state)
    {
        // Loads go into the manager that made the save, so each iteration starts from the state
        // the previous one left.
        if (!scripts.Lua().Load(saved.data(), saved.size()))
            state.SkipWithError("the script state was not loaded");
    }
    state.counters["bytes"] = static_cast<double>(saved.size());
}
BENCHMARK(BM_LoadScriptState)->Unit(benchmark::kMillisecond);

// The floor under both: every table reached and every entry read through the C API, nothing written.
void BM_WalkTablesWithLuaNext(benchmark::State& state)
{
    BenchScripts scripts;
    if (!scripts.IsReady())
    {
        state.SkipWithError("the script state was not made");
        return;
    }
    for (auto _ : state)
    {
        // Reaches 20,000 in each iteration: 10,000 tables of two entries.
        std::size_t entries = 0;
        RunProtected(scripts.Lua().GetState(),
                     [&entries](lua_State* lua)
                     {
                         // The loop below addresses Bench as absolute index 1, so the stack must
                         // be empty when this function starts.
                         lua_getglobal(lua, "Bench");
                         // A nil key asks lua_next for the first entry.
                         lua_pushnil(lua);
                         while (lua_next(lua, 1) != 0)
                         {
                             lua_pushnil(lua);
                             // The stack now holds Bench, the outer key, the inner table and the
                             // inner key, so -2 is the inner table.
                             while (lua_next(lua, -2) != 0)
                             {
                                 ++entries;
                                 // Reads the type without converting the value, so nothing in the
                                 // table or on the stack changes.
                                 benchmark::DoNotOptimize(lua_type(lua, -1));
                                 // Drops the value but keeps the key, which the next lua_next
                                 // needs to go on.
                                 lua_pop(lua, 1);
                             }
                             // The inner lua_next popped its last key when it returned 0, so the
                             // top is the inner table; removing it uncovers the outer key.
                             lua_pop(lua, 1);
                         }
                     });
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_WalkTablesWithLuaNext)->Unit(benchmark::kMillisecond);
}
