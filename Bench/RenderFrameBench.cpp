// Bench/RenderFrameBench.cpp
// The game renderer owner's frame on the null device over the empty world (no level: the restore and occlusion
// passes, no GUI) and over the demo battle (whole frames at the shipped configuration and at the lowest and highest
// preset, and each pass's share), beside the bare frame the render thread needs anyway (a begin and an end scene). Both run the
// renderer from Init and CreateRenderContexts as the game does; the main thread's waits for the frames ahead are
// part of the real time, so frames/s is the rate the pair of threads sustains and the CPU time is the main
// thread's own (the demo battle's frame also counts the main and the render thread's CPU time apart).
#include <benchmark/benchmark.h>

#include "BenchRendererOwner.h"
#include "Common/Dt.h"
#include "Game/Rendering/DemoBattleScene.h"
#include "Platform/Win32/ChildProcess.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "QelRenderer/Threads/WorkerBase.h"
#include "Rendering/CFogOfWarContext.h"
#include "Rendering/CRenderContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RenderPassTimes.h"
#include "Rendering/RendererViews.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace
{
double ThreadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Reads the render thread's own CPU time once everything posted before it has run.
class CReadRenderThreadCpu : public QelRenderer::RenderWorker
{
public:
    CReadRenderThreadCpu(std::atomic<bool>& done, double& seconds) : m_done(done), m_seconds(seconds) {}
    std::int32_t GetLane() const override { return 1; }
    bool DoWork(QelRenderer::Renderer*) override
    {
        m_seconds = ThreadCpuSeconds();
        m_done.store(true, std::memory_order_release);
        return true;
    }

private:
    std::atomic<bool>& m_done;
    double& m_seconds;
};

// The render thread's CPU seconds after the frames posted so far: the reading goes into a bare frame of its own,
// and the calling thread waits until it has run. Negative when it did not run within about a second.
double RenderThreadCpuSeconds()
{
    QelRenderer::RenderThread* thread = QelRenderer::RenderThread::GetInstance();
    if (thread == nullptr)
        return -1.0;
    std::atomic<bool> done{false};
    double seconds = -1.0;
    thread->PostWork(new CReadRenderThreadCpu(done, seconds));
    thread->PostBeginScene(0.0f, 0.0f);
    thread->PostEndScene(false);
    for (int i = 0; i < 1000 && !done.load(std::memory_order_acquire); ++i)
        Win32::Sleep(1);
    return done.load(std::memory_order_acquire) ? seconds : -1.0;
}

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

// The demo battle: the first campaign map with both warbands' units on their skins, on the null device, at the
// shipped configuration (deferred shading, all nine passes) or at a preset. The runner sets the battle up and
// draws until loaded; the benchmark's frames run inside its first step.
namespace
{
// Runs body inside the demo battle's first step; false (with the reason given to the state) when the battle does
// not come up.
bool RunInDemoBattle(benchmark::State& state, int preset, const std::function<void(CActorBattle&)>& body)
{
    char pattern[] = "/tmp/VarnholdBench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
    {
        state.SkipWithError("no temporary folder");
        return false;
    }
    const std::filesystem::path folder = pattern;
    const std::filesystem::path built = std::filesystem::path(Win32::GetExecutableFolder()) / ".." / "Data";
    std::string error;
    bool ran = false;
    if (RenderingTest::MakePresetDataFolder(built, folder, preset, 1280, 720, error))
    {
        BattleRunnerOptions options =
            RenderingTest::DemoBattleOptions((folder / "Data").string(), BattleRunner::DrawDevice::Null);
        options.maxSteps = 1;
        BattleRunnerResult result;
        bool loaded = false;
        const auto firstStep = [&](CActorBattle& battle, std::int32_t) {
            loaded = RenderingTest::WaitForDemoBattleLoad(battle, 2000);
            if (loaded)
                body(battle);
        };
        const bool battleRan = RunBattle(options, (folder / "User").string(), result, error, firstStep);
        ran = battleRan && loaded;
        if (battleRan && !loaded)
            error = "the demo battle did not finish loading";
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!ran)
        state.SkipWithError(error.empty() ? "the demo battle did not finish loading" : error.c_str());
    return ran;
}

// The whole frame of the demo battle, with the CPU time the main and the render thread spend on it.
void BM_DemoBattleFrame(benchmark::State& state)
{
    const int preset = static_cast<int>(state.range(0));
    RunInDemoBattle(state, preset, [&](CActorBattle& battle) {
        const Common::Dt dt(33);
        const double renderBefore = RenderThreadCpuSeconds();
        const double mainBefore = ThreadCpuSeconds();
        for (auto _ : state)
            benchmark::DoNotOptimize(RenderingTest::DrawDemoBattleFrame(battle, dt));
        const double mainSeconds = ThreadCpuSeconds() - mainBefore;
        const double renderAfter = RenderThreadCpuSeconds();
        if (renderBefore < 0.0 || renderAfter < 0.0)
        {
            state.SkipWithError("the render thread did not report its CPU time");
            return;
        }
        // Per frame, in milliseconds: the main thread's and the render thread's CPU time and their sum.
        const double renderSeconds = renderAfter - renderBefore;
        const auto perFrame = [&](double seconds) {
            return benchmark::Counter(seconds * 1e3, benchmark::Counter::kAvgIterations);
        };
        state.counters["main_cpu_ms"] = perFrame(mainSeconds);
        state.counters["render_cpu_ms"] = perFrame(renderSeconds);
        state.counters["cpu_ms"] = perFrame(mainSeconds + renderSeconds);
        Report(state);
    });
}
// -1: the shipped configuration; 0 and 4 the lowest and the highest preset.
BENCHMARK(BM_DemoBattleFrame)->Arg(-1)->Arg(0)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Each pass's main-thread time (its Update and Render) inside whole frames of the demo battle at the shipped
// configuration, as one counter per pass in microseconds per frame: one battle load serves all nine (a load takes
// tens of seconds).
void BM_DemoBattlePasses(benchmark::State& state)
{
    RunInDemoBattle(state, -1, [&](CActorBattle& battle) {
        const std::vector<CRenderContext*>& contexts = GetCurrentRenderer()->GetContexts();
        std::vector<double> totals(contexts.size(), 0.0);
        const Common::Dt dt(33);
        for (auto _ : state)
        {
            RenderingTest::DrawDemoBattleFrame(battle, dt);
            const std::span<const std::int64_t> times = GetLastFramePassTimes();
            for (std::size_t i = 0; i < totals.size() && i < times.size(); ++i)
                totals[i] += static_cast<double>(times[i]) * 1e-3;
        }
        for (std::size_t i = 0; i < contexts.size(); ++i)
            state.counters[std::string(contexts[i]->GetName()) + "_us"] =
                benchmark::Counter(totals[i], benchmark::Counter::kAvgIterations);
        Report(state);
    });
}
BENCHMARK(BM_DemoBattlePasses)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The fog-of-war maps under 64 circles spread over the map: the split that skips the blocks no circle reaches,
// beside the same result texel by texel.
std::vector<FogCircle> SpreadCircles()
{
    std::vector<FogCircle> circles;
    for (int i = 0; i < 64; ++i)
        circles.push_back({20.0f + 30.0f * static_cast<float>(i % 8), 20.0f + 30.0f * static_cast<float>(i / 8),
                           4.0f + static_cast<float>(i % 5) * 2.0f});
    return circles;
}

constexpr float FOG_RECT[4] = {0.0f, 0.0f, 256.0f, 256.0f};

using FogMapComputation = void (*)(const float[4], std::span<const FogCircle>, std::uint8_t*, std::int32_t,
                                   std::int32_t, std::int32_t, const CFogOfWarContext::RadiusRule&);

void BM_FogMap(benchmark::State& state, FogMapComputation compute)
{
    const std::vector<FogCircle> circles = SpreadCircles();
    std::vector<std::uint8_t> block(CFogOfWarContext::MAP_BYTES);
    for (auto _ : state)
    {
        std::fill(block.begin(), block.end(), std::uint8_t{255});
        compute(FOG_RECT, circles, block.data(), 256, 256, 256, {2.5f, 0.0f, 8.0f});
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK_CAPTURE(BM_FogMap, Split, &CFogOfWarContext::ComputeFogMap)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FogMap, PerTexel, &CFogOfWarContext::ComputeFogMapPerTexel)->Unit(benchmark::kMicrosecond);

// UpdateFogMaps itself (both maps and the upload) with the same circles, over the running pass.
void BM_UpdateFogMaps(benchmark::State& state)
{
    Bench::NullRendererOwner owner;
    CFogOfWarContext* fog = owner.Ready() ? owner.Get().GetFogOfWar() : nullptr;
    if (fog == nullptr)
    {
        state.SkipWithError("the null device did not come up");
        return;
    }
    const std::vector<FogCircle> circles = SpreadCircles();
    const Common::Dt dt(16);
    for (auto _ : state)
    {
        fog->UpdateFogMaps(circles, FOG_RECT, true);
        state.PauseTiming();
        owner.Get().Render(dt);  // the upload is taken by a frame
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UpdateFogMaps)->Unit(benchmark::kMicrosecond);
}
