// The battle's crowd against Detour's own dtCrowd, set up alike, on the first campaign map's navigation file:
// agents with the units' parameters in two blocks around the two sides' first start points, each sent to the
// same place in the other block. Each benchmark makes 20 warm-up updates, then times 200 updates of 0.05 s, with
// the obstacle avoidance the units use (avoidance:1) and without it (avoidance:0): Detour's crowd always samples
// adaptively, ours samples the 33 x 33 grid, so the second pair compares what the two share.
// Run from a Release build tree that has built the Data folder.
#include "World/CCrowd.h"
#include "World/CLevel.h"
#include "World/CLevelNavMesh.h"
#include "World/CWorld.h"

#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourNavMesh.h>

#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr float DT = 0.05f;
constexpr int WARM_UP_UPDATES = 20;
constexpr int TIMED_UPDATES = 200;
constexpr float MAX_AGENT_RADIUS = 1.5f;

std::string BuildRoot()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path().string() + "/";
}

struct Placement
{
    std::array<float, 3> start;
    std::array<float, 3> goal;
};

// Half the agents on a square grid (1.2 apart) around each side's first start point, in mesh axes; agent k of
// one block goes to agent k's place in the other.
bool PlaceAgents(const CLevel& level, int count, std::vector<Placement>& placements)
{
    const StartPointNode* sides[2] = {};
    for (std::uint32_t i = 0; i < level.GetStartPointCount(); ++i)
    {
        const StartPointNode& point = level.GetStartPoint(i);
        if ((point.side == 1 || point.side == 2) && sides[point.side - 1] == nullptr)
            sides[point.side - 1] = &point;
    }
    if (sides[0] == nullptr || sides[1] == nullptr)
        return false;
    const int perSide = count / 2;
    int columns = 1;
    while (columns * columns < perSide)
        ++columns;
    placements.clear();
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < perSide; ++k)
        {
            const Math::LocalVector3 offset{1.2f * (static_cast<float>(k % columns) - 0.5f * static_cast<float>(columns - 1)),
                                            1.2f * (static_cast<float>(k / columns) - 0.5f * static_cast<float>(columns - 1)),
                                            0.0f};
            Math::LocalVector3 from = sides[side]->position.Add(offset);
            Math::LocalVector3 to = sides[1 - side]->position.Add(offset);
            from.z = level.GetHeight(from, 1.0f);
            to.z = level.GetHeight(to, 1.0f);
            Placement placement;
            CLevelNavMesh::ToMesh(from, placement.start.data());
            CLevelNavMesh::ToMesh(to, placement.goal.data());
            placements.push_back(placement);
        }
    return true;
}

bool LoadAshford(CWorld& world, benchmark::State& state)
{
    world.SetAssetRoot(BuildRoot());
    world.LoadLevel(BuildRoot() + "Data/3D/Levels/Camp01_Ashford.layout.xml");
    if (world.GetLevel() == nullptr || world.GetLevel()->GetNavMesh() == nullptr ||
        world.GetLevel()->GetNavMesh()->GetMesh() == nullptr)
    {
        state.SkipWithError("the demo level's navigation file was not found beside the benchmark's build tree");
        return false;
    }
    return true;
}

// A unit's agent of radius 0.5 and speed 4; the two crowds' parameter records share these names.
template <typename Params>
void SetUnitParams(Params& params)
{
    params.radius = 0.5f;
    params.height = 1.2f;
    params.maxAcceleration = 500.0f;
    params.maxSpeed = 4.0f;
    params.collisionQueryRange = 5.0f;
    params.pathOptimizationRange = 7.5f;
    params.separationWeight = 0.0f;
}

// Loads the map and places state.range(0) agents; false (the benchmark skipped) when the data is missing.
bool PrepareAshford(CWorld& world, benchmark::State& state, std::vector<Placement>& placements)
{
    if (!LoadAshford(world, state))
        return false;
    if (!PlaceAgents(*world.GetLevel(), static_cast<int>(state.range(0)), placements))
    {
        state.SkipWithError("the level lacks a start point of each side");
        return false;
    }
    return true;
}

void BM_CrowdUpdate(benchmark::State& state)
{
    CWorld world;
    std::vector<Placement> placements;
    if (!PrepareAshford(world, state, placements))
        return;
    CCrowd crowd;
    crowd.Init(MAX_AGENT_RADIUS, world.GetLevel()->GetNavMesh()->GetMesh());
    crowd.GetEditableFilter().setExcludeFlags(CLevelNavMesh::CLOSED_DOOR_FLAG);
    CrowdAgentParams params;
    SetUnitParams(params);
    params.updateFlags = state.range(1) != 0 ? CROWD_OBSTACLE_AVOIDANCE | CROWD_OPTIMIZE_VISIBILITY : CROWD_OPTIMIZE_VISIBILITY;
    int valid = 0;
    for (const Placement& placement : placements)
    {
        const int agent = crowd.AddAgent(placement.start.data(), params);
        float nearest[3];
        const dtPolyRef reference = crowd.FindNearestPolygon(placement.goal.data(), nearest);
        valid += crowd.RequestMoveTarget(agent, reference, nearest) ? 1 : 0;
    }
    for (int i = 0; i < WARM_UP_UPDATES; ++i)
        crowd.Update(DT);
    for (auto _ : state)
        crowd.Update(DT);
    state.counters["agents_with_a_goal"] = valid;
}
BENCHMARK(BM_CrowdUpdate)->ArgsProduct({{64, 512}, {1, 0}})->ArgNames({"agents", "avoidance"})->Iterations(TIMED_UPDATES)->Unit(benchmark::kMicrosecond);

void BM_DetourCrowdUpdate(benchmark::State& state)
{
    CWorld world;
    std::vector<Placement> placements;
    if (!PrepareAshford(world, state, placements))
        return;
    dtCrowd* crowd = dtAllocCrowd();
    crowd->init(CCrowd::MAX_AGENTS, MAX_AGENT_RADIUS, world.GetLevel()->GetNavMesh()->GetMesh());
    dtQueryFilter* filter = crowd->getEditableFilter(0);
    for (int area = 0; area < DT_MAX_AREAS; ++area)
        filter->setAreaCost(area, 1.0f);
    filter->setIncludeFlags(0xFFFF);
    filter->setExcludeFlags(CLevelNavMesh::CLOSED_DOOR_FLAG);
    const AvoidanceParams same = CCrowd::DefaultAvoidanceParams();
    crowd->setObstacleAvoidanceParams(0, &same.sampling);
    dtCrowdAgentParams params{};
    SetUnitParams(params);
    params.updateFlags = state.range(1) != 0 ? DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_OPTIMIZE_VIS : DT_CROWD_OPTIMIZE_VIS;
    params.obstacleAvoidanceType = 0;
    int valid = 0;
    for (const Placement& placement : placements)
    {
        const int agent = crowd->addAgent(placement.start.data(), &params);
        float nearest[3];
        dtPolyRef polygon = 0;
        crowd->getNavMeshQuery()->findNearestPoly(placement.goal.data(), crowd->getQueryExtents(), filter, &polygon,
                                                  nearest);
        valid += agent >= 0 && polygon != 0 && crowd->requestMoveTarget(agent, polygon, nearest) ? 1 : 0;
    }
    for (int i = 0; i < WARM_UP_UPDATES; ++i)
        crowd->update(DT, nullptr);
    for (auto _ : state)
        crowd->update(DT, nullptr);
    state.counters["agents_with_a_goal"] = valid;
    dtFreeCrowd(crowd);
}
BENCHMARK(BM_DetourCrowdUpdate)->ArgsProduct({{64, 512}, {1, 0}})->ArgNames({"agents", "avoidance"})->Iterations(TIMED_UPDATES)->Unit(benchmark::kMicrosecond);
}
