// The walking distance between two units on either side of the second campaign map's wall, through its gate (the
// automatic help measures one for every idle unit at every step). Reported as calls per second. Run from a Release
// build tree that has built the Data folder.
#include "Battle/BattleInit.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"

#include "Database/DataSheet_Unit.h"
#include "Database/GameDesignData.h"
#include "World/CLevel.h"
#include "World/CLevelNodeDoor.h"
#include "World/CWorld.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace
{
std::string BuildRoot()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path().string() + "/";
}

void BM_GetPathDistanceThroughTheGate(benchmark::State& state)
{
    CWorld world;
    world.SetAssetRoot(BuildRoot());
    world.LoadLevel(BuildRoot() + "Data/3D/Levels/Camp02_Gatehold.layout.xml");
    CLevel* level = world.GetLevel();
    if (level == nullptr || level->GetNavMesh() == nullptr)
    {
        state.SkipWithError("the second campaign map or its navigation file did not load: build the Data folder");
        return;
    }
    for (std::uint32_t i = 0; i < level->GetNodeCount(); ++i)
    {
        if (auto* door = dynamic_cast<CLevelNodeDoor*>(level->GetNode(i)))
            door->Open();
    }

    const GameDesignData design;
    CActorBattle battle(&design);
    battle.SetLevel(level);
    BattleInit init;
    init.warbandCount = 2;
    init.warbands[1].index = 1;
    battle.Init(init);
    DataSheet_Unit record;
    record.SetName("Unit_Bench");
    record.m_level = 1;
    record.m_radius = 0.5f;
    record.m_scale = 1.0f;
    // South of the wall (y = 10) at x = -20, and north of it: the way round goes through the gate at x = 0.
    CActorUnit* south = battle.GetWarband(0)->SpawnUnitAt(&record, {-20.0f, 0.0f, 0.0f});
    CActorUnit* north = battle.GetWarband(1)->SpawnUnitAt(&record, {-20.0f, 20.0f, 0.0f});
    if (south == nullptr || north == nullptr)
    {
        state.SkipWithError("no units");
        return;
    }
    south->SetPosition({-20.0f, 0.0f, level->GetHeight({-20.0f, 0.0f, 0.0f}, 1.0f)}, true);
    north->SetPosition({-20.0f, 20.0f, level->GetHeight({-20.0f, 20.0f, 0.0f}, 1.0f)}, true);
    const float distance = CActorUnit::GetPathDistance(*south, *north);
    if (!std::isfinite(distance))
    {
        state.SkipWithError("no path through the gate");
        return;
    }

    for (auto _ : state)
        benchmark::DoNotOptimize(CActorUnit::GetPathDistance(*south, *north));
    state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
    state.counters["distance"] = distance;
}
BENCHMARK(BM_GetPathDistanceThroughTheGate)->Unit(benchmark::kMicrosecond);
}
