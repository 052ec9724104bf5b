// Bench/LevelLightsBench.cpp
// The level's light points and environment nodes on the null device, the first campaign map loaded:
// - 64 light points moved through SetPosition in one frame (the fixed-point position, the material's "PLIGHT_POS"
//   and the Link's position command), beside the same 64 moves as bare Link position commands in the same run:
//   the difference is what keeping "PLIGHT_POS" costs. Each iteration ends with the octree's command flush, where
//   the moves land; the renderer's frame between iterations is not timed.
// - the first map loaded with its environment nodes (light, light points, fog volumes, decals, particle, weather),
//   beside the same load of a copy without them: the difference is what making those nodes costs a load.
// Microseconds.
#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <unistd.h>
#include <string>
#include <vector>

#include "BenchWorldScene.h"
#include "Common/Math/FixedVector3.h"
#include "Platform/Win32/ChildProcess.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "World/CLevel.h"
#include "World/CLevelNodeLightPoint.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

namespace
{
constexpr int LIGHTS = 64;
// Fixed counts: every iteration is followed by an untimed renderer frame, which costs far more than the moves, so
// letting the library grow the count until the timed part fills its minimum time would run for minutes.
constexpr int MOVE_FRAMES = 400;
constexpr int LOADS = 20;
constexpr const char* ASHFORD = "Data/3D/Levels/Camp01_Ashford.layout.xml";

// The build folder, which holds Data/ (the world refuses a path that climbs out of a folder).
std::string BuildRoot()
{
    std::error_code error;
    return std::filesystem::canonical(std::filesystem::path(Win32::GetExecutableFolder()) / "..", error).string() + "/";
}

// The null renderer owner with the world current, as the game's is while a level loads.
class LevelScene : public Bench::WorldScene
{
public:
    LevelScene() : WorldScene("LevelLightsBench")
    {
        if (Ready())
        {
            SetCurrentWorld(&World());
            World().SetAssetRoot(BuildRoot());
        }
    }
    ~LevelScene() { SetCurrentWorld(nullptr); }
    LevelScene(const LevelScene&) = delete;
    LevelScene& operator=(const LevelScene&) = delete;

    bool Load(const std::string& layout)
    {
        World().LoadLevel(layout);
        return World().GetLevel() != nullptr && World().GetLevel()->GetNodeCount() > 0;
    }
};

// The first map and 64 light points of radius 4 over its middle; empty when the scene or the map is missing.
std::vector<CLevelNodeLightPoint*> LoadLights(LevelScene& scene, benchmark::State& state)
{
    std::vector<CLevelNodeLightPoint*> lights;
    if (!scene.Ready() || !scene.Load(BuildRoot() + ASHFORD))
    {
        state.SkipWithError("the null device, the world or the first map's built data is missing");
        return lights;
    }
    for (int i = 0; i < LIGHTS; ++i)
    {
        TiXmlElement element("LevelNode");
        element.SetAttribute("Type", CLevelNode::TYPE_LIGHT_POINT);
        for (const auto& [name, value] : {std::pair{"RED", "1"}, {"BLUE", "0.4"}, {"GREEN", "0.7"}, {"RADIUS", "4"}})
        {
            TiXmlElement child(name);
            child.InsertEndChild(TiXmlText(value));
            element.InsertEndChild(child);
        }
        lights.push_back(new CLevelNodeLightPoint(*scene.World().GetLevel(), element));  // the level owns it
        if (lights.back()->GetLight().link == nullptr)
        {
            state.SkipWithError("a light point made no volume");
            lights.clear();
            return lights;
        }
    }
    scene.Frame();
    return lights;
}

Math::LocalVector3 Spot(int light, std::int64_t step)
{
    return {static_cast<float>(light % 8) * 4.0f - 16.0f, static_cast<float>(light / 8) * 4.0f - 16.0f,
            2.0f + static_cast<float>(step % 4) * 0.25f};
}

void FlushCommands(CWorld& world)
{
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*world.GetOctree());
    world.GetOctree()->FlushCommands();
}

template <typename Move>
void RunMoves(benchmark::State& state, Move move)
{
    LevelScene scene;
    std::vector<CLevelNodeLightPoint*> lights = LoadLights(scene, state);
    if (lights.empty())
        return;
    std::int64_t step = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < LIGHTS; ++i)
            move(*lights[static_cast<std::size_t>(i)], Spot(i, step));
        FlushCommands(scene.World());
        state.PauseTiming();
        scene.Frame();
        ++step;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * LIGHTS);
}

void BM_LightPointsSetPosition(benchmark::State& state)
{
    RunMoves(state, [](CLevelNodeLightPoint& light, const Math::LocalVector3& at) { light.SetPosition(at); });
}
BENCHMARK(BM_LightPointsSetPosition)->Iterations(MOVE_FRAMES)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_LightPointsBareLinkMoves(benchmark::State& state)
{
    RunMoves(state, [](CLevelNodeLightPoint& light, const Math::LocalVector3& at) {
        light.GetLight().link->SetPosition(Math::FixedVector3::FromLocal(at));
    });
}
BENCHMARK(BM_LightPointsBareLinkMoves)->Iterations(MOVE_FRAMES)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A copy of the first map beside its heightmap, navigation, grass and scenario files, without the nodes of the
// environment types (the light groups go with their children). Empty when the built map is missing.
std::string WriteMapWithoutEnvironment(const std::filesystem::path& folder)
{
    const std::filesystem::path levels = std::filesystem::path(BuildRoot()) / "Data/3D/Levels";
    std::ifstream in(levels / "Camp01_Ashford.layout.xml");
    if (!in)
        return {};
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::regex group(R"re(\s*<LevelNode Type="130">[\s\S]*?</Children></LevelNode>)re");
    const std::regex environment(R"re(\s*<LevelNode Type="(3|5|11|16|18|19|20)">.*?</LevelNode>)re");
    text = std::regex_replace(std::regex_replace(text, group, ""), environment, "");
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const char* file : {"Camp01_Ashford.pgm", "Camp01_Ashford.nav", "Camp01_Ashford.grass", "Camp01_Ashford.lua"})
        std::filesystem::copy_file(levels / file, folder / file, std::filesystem::copy_options::overwrite_existing,
                                   error);
    const std::filesystem::path layout = folder / "Camp01_Ashford.layout.xml";
    std::ofstream(layout) << text;
    return layout.string();
}

void RunLoads(benchmark::State& state, const std::string& layout)
{
    LevelScene scene;
    if (!scene.Ready() || layout.empty() || !scene.Load(layout))
    {
        state.SkipWithError("the null device, the world or the first map's built data is missing");
        return;
    }
    for (auto _ : state)
    {
        scene.Load(layout);
        state.PauseTiming();
        scene.Frame();
        state.ResumeTiming();
    }
}

void BM_FirstMapLoadWithEnvironmentNodes(benchmark::State& state)
{
    RunLoads(state, BuildRoot() + ASHFORD);
}
BENCHMARK(BM_FirstMapLoadWithEnvironmentNodes)->Iterations(LOADS)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_FirstMapLoadWithoutEnvironmentNodes(benchmark::State& state)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("varnhold-level-lights-" + std::to_string(::getpid()));
    RunLoads(state, WriteMapWithoutEnvironment(folder));
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}
BENCHMARK(BM_FirstMapLoadWithoutEnvironmentNodes)->Iterations(LOADS)->UseRealTime()->Unit(benchmark::kMicrosecond);
}
