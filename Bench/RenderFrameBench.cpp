// Bench/RenderFrameBench.cpp
// The game renderer owner's frame on the null device over the empty world (no level: the restore and occlusion
// passes, no GUI), beside the bare frame the render thread needs anyway (a begin and an end scene). Both run the
// renderer from Init and CreateRenderContexts as the game does; the main thread's waits for the frames ahead are
// part of the real time, so frames/s is the rate the pair of threads sustains and the CPU time is the main
// thread's own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Common/Dt.h"
#include "Platform/Win32/ChildProcess.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderer.h"

namespace
{
// The renderer owner headless on null, started from the build folder (its effects are read from "Data/").
class NullRendererOwner
{
public:
    NullRendererOwner()
    {
        ::setenv("VARNHOLD_HEADLESS", "1", 1);
        ::setenv("VARNHOLD_D3D9", "null", 1);
        std::error_code error;
        m_previous = std::filesystem::current_path(error);
        std::filesystem::current_path(std::filesystem::path(Win32::GetExecutableFolder()) / "..", error);
        m_renderer = std::make_unique<CRenderer>([](const char*) {});
        std::uint32_t width = 1280;
        std::uint32_t height = 720;
        m_ready = m_renderer->Init(&width, &height, 0, nullptr, false, false, false);
        if (m_ready)
            m_renderer->CreateRenderContexts();
    }
    ~NullRendererOwner()
    {
        m_renderer.reset();
        std::error_code error;
        std::filesystem::current_path(m_previous, error);
    }

    bool Ready() const { return m_ready; }
    CRenderer& Get() { return *m_renderer; }

private:
    std::filesystem::path m_previous;
    std::unique_ptr<CRenderer> m_renderer;
    bool m_ready = false;
};

void Report(benchmark::State& state)
{
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RendererFrameEmptyWorld(benchmark::State& state)
{
    NullRendererOwner owner;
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
    NullRendererOwner owner;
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
