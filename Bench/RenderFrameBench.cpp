// Bench/RenderFrameBench.cpp
// The game renderer owner's frame on the null device over the empty world (no level: the restore and occlusion
// passes, no GUI), beside the bare frame the render thread needs anyway (a begin and an end scene). Both run the
// renderer from Init and CreateRenderContexts as the game does; the main thread's waits for the frames ahead are
// part of the real time, so frames/s is the rate the pair of threads sustains and the CPU time is the main
// thread's own.
#include <benchmark/benchmark.h>

#include "BenchRendererOwner.h"
#include "Common/Dt.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderer.h"

namespace
{
void Report(benchmark::State& state)
{
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RendererFrameEmptyWorld(benchmark::State& state)
{
    Bench::NullRendererOwner owner;
    if (!owner.Ready())
    {
        state.SkipWithError("the null device did not come up");
        return;
    }
    const Common::Dt dt(16);
    for (auto _ : state)
        benchmark::DoNotOptimize(owner.Get().Render(dt));
    Report(state);
}
BENCHMARK(BM_RendererFrameEmptyWorld)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareFrame(benchmark::State& state)
{
    Bench::NullRendererOwner owner;
    if (!owner.Ready())
    {
        state.SkipWithError("the null device did not come up");
        return;
    }
    QelRenderer::RenderThread* thread = owner.Get().GetRenderThread();
    for (auto _ : state)
    {
        thread->PostBeginScene(0.016f, 0.016f);
        benchmark::DoNotOptimize(thread->PostEndScene(false));
    }
    Report(state);
}
BENCHMARK(BM_BareFrame)->UseRealTime()->Unit(benchmark::kMicrosecond);
}
