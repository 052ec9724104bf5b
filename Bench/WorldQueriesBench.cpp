// The level queries the units' range and placement tests make every fixed step, on the second campaign map (a
// wall with a real and a fake door, cover zones, a control point, a crate and a hill). Run from a Release build
// tree that has built the Data folder.
#include "World/CGround.h"
#include "World/CLevel.h"
#include "World/CWorld.h"
#include "World/ILevelUnit.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
std::string BuildRoot()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path().string() + "/";
}

struct BenchUnit final : ILevelUnit
{
    Math::LocalVector3 position;
    Math::LocalVector3 GetSimulationPosition() const override { return position; }
};

// Units on a 16 x 16 grid over the middle of the map, across the wall, the doors and the crate.
std::vector<BenchUnit> GridUnits()
{
    std::vector<BenchUnit> units(256);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i].position = {-30.0f + 4.0f * static_cast<float>(i % 16), -30.0f + 4.0f * static_cast<float>(i / 16), 0.0f};
    return units;
}

bool LoadGatehold(CWorld& world, benchmark::State& state)
{
    world.SetAssetRoot(BuildRoot());
    world.LoadLevel(BuildRoot() + "Data/3D/Levels/Camp02_Gatehold.layout.xml");
    if (world.GetGround() == nullptr || !world.GetGround()->IsBuilt())
    {
        state.SkipWithError("the demo data was not found beside the benchmark's build tree");
        return false;
    }
    world.GetLevel()->BuildLevelTree();
    return true;
}

// Runs query(level, units, i) for i = 0, 1, ... over the grid's units, one per iteration.
template <typename Query>
void RunOnGatehold(benchmark::State& state, Query&& query)
{
    CWorld world;
    if (!LoadGatehold(world, state))
        return;
    const std::vector<BenchUnit> units = GridUnits();
    std::size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(query(*world.GetLevel(), units, next));
        next = (next + 1) % units.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GetHeightOnGatehold(benchmark::State& state)
{
    RunOnGatehold(state, [](const CLevel& level, const std::vector<BenchUnit>& units, std::size_t i) {
        return level.GetHeight(units[i].position, 2.0f);
    });
}
BENCHMARK(BM_GetHeightOnGatehold);

void BM_LineOfSightBetweenUnitsOnGatehold(benchmark::State& state)
{
    // Pairs spread over the grid: many lines cross the wall's row, others run beside it.
    RunOnGatehold(state, [](const CLevel& level, const std::vector<BenchUnit>& units, std::size_t i) {
        return level.HasLineOfSightBetweenUnits(units[i], units[(i * 7 + 17) % units.size()]);
    });
}
BENCHMARK(BM_LineOfSightBetweenUnitsOnGatehold);
}
