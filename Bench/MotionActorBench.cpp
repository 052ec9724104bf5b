// Bench/MotionActorBench.cpp
// A demo skin's motion actor made and let go, beside the bare Link of the same file loaded and destroyed through the
// world's octree, on the null device in an empty world. Neither waits for its load: an actor made and released at
// once is what a unit or an effect costs the main thread when it appears and goes. Every 32 pairs a frame runs, so
// that the render and loading threads keep up with the posts in both.
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchWorldScene.h"
#include "Common/Dt.h"
#include "Platform/Havok/ThreadMemory.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Threads/Query.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "World/CWorld.h"

namespace
{
constexpr const char* SKIN = "unit_veskar_warden";
constexpr int PAIRS_PER_FRAME = 32;

// The renderer owner current with an empty world.
class SkinScene : public Bench::WorldScene
{
public:
    SkinScene() : WorldScene("MotionActorBench") {}
};

// Runs pair(scene, desc) once per iteration over the demo skin's description, a frame every PAIRS_PER_FRAME.
template <typename Pair>
void RunPairs(benchmark::State& state, Pair pair)
{
    SkinScene scene;
    if (!scene.Ready())
    {
        state.SkipWithError("the null device or the world did not come up");
        return;
    }
    MotionActorDesc desc;
    BuildModelPaths(desc, SKIN, true, false);
    int pairs = 0;
    for (auto _ : state)
    {
        pair(scene, desc);
        if (++pairs % PAIRS_PER_FRAME == 0)
            scene.Frame();
    }
    state.counters["pairs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MotionActorCreateRelease(benchmark::State& state)
{
    RunPairs(state, [](SkinScene&, const MotionActorDesc& desc) {
        CGameMotionActor* actor = CGameMotionActor::Create(desc);
        benchmark::DoNotOptimize(actor);
        CGameMotionActor::Delete(actor);
    });
}
BENCHMARK(BM_MotionActorCreateRelease)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareLinkLoadDestroy(benchmark::State& state)
{
    RunPairs(state, [](SkinScene& scene, const MotionActorDesc& desc) {
        QelRenderer::LOctreeRoot& octree = *scene.World().GetOctree();
        QelRenderer::spQuery loaded;
        QelRenderer::Link* link = octree.LoadLink(*scene.World().GetBucket(), desc.modelPath, loaded);
        benchmark::DoNotOptimize(link);
        octree.DestroyLink(link);
    });
}
BENCHMARK(BM_BareLinkLoadDestroy)->UseRealTime()->Unit(benchmark::kMicrosecond);
}
