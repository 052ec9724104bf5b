// Bench/RenderThreadsBench.cpp
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Device/RendererSettings.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace
{
using QelRenderer::RenderThread;

// Work that finishes at once, so the benchmark measures posting and running items rather than what
// they do. The lane and the blocking flag are chosen by the poster.
class EmptyItem : public QelRenderer::PooledWorker<EmptyItem, QelRenderer::Renderer>
{
public:
    EmptyItem(std::int32_t lane, bool blocking) : m_lane(lane), m_blocking(blocking) {}
    bool IsBlocking() const override { return m_blocking; }
    std::int32_t GetLane() const override { return m_lane; }
    bool DoWork(QelRenderer::Renderer*) override { return true; }

private:
    std::int32_t m_lane;
    bool m_blocking;
};

// The main thread's frame: 1,000 uploads, 100 commands and the frame's end, posted while the render thread runs
// the frames before it on the null device; the poster's waits for frames ahead are part of the time.
void BM_RenderThreadFrameSubmission(benchmark::State& state)
{
    ::setenv("VARNHOLD_HEADLESS", "1", 1);
    ::setenv("VARNHOLD_D3D9", "null", 1);
    QelRenderer::RendererSettings settings;
    settings.width = 320;
    settings.height = 240;
    auto renderer = std::make_unique<QelRenderer::Renderer>();
    auto renderThread = std::make_unique<RenderThread>();
    // The thread gets a raw pointer while the unique_ptr here keeps ownership, so the renderer has
    // to outlive the thread.
    renderThread->SetRenderer(renderer.get());
    renderThread->SetInitParameters(&settings);
    if (!renderThread->StartAndWait(0))
    {
        state.SkipWithError("the render thread did not start");
        renderThread->ReleaseRenderer();
        return;
    }
    constexpr int UPLOADS = 1000;
    constexpr int COMMANDS = 100;
    for (auto _ : state)
    {
        for (int i = 0; i < UPLOADS; ++i)
            renderThread->PostWork(new EmptyItem(0, false));
        for (int i = 0; i < COMMANDS; ++i)
            renderThread->PostWork(new EmptyItem(1, false));
        // The one blocking item of the frame, posted last in the commands' lane.
        renderThread->PostWork(new EmptyItem(1, true));
    }
    // A frame counts 1000 + 100 + 1 = 1101 items, so 10 iterations make 11010.
    const auto items = static_cast<double>(state.iterations()) * (UPLOADS + COMMANDS + 1);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The rate is items per second, and kInvert turns it into seconds per item: 1101 items in
    // 1.101 ms give 1e-6 s, which is 1000 ns.
    state.counters["ns/item"] =
        benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    // The order matters: the thread lets go of the renderer and is destroyed before the renderer
    // it points to.
    renderThread->ReleaseRenderer();
    renderThread.reset();
    renderer.reset();
}
BENCHMARK(BM_RenderThreadFrameSubmission)->UseRealTime()->Unit(benchmark::kMicrosecond);

struct BenchAsset
{
    std::int32_t bytes = 0;
};
// Raised by Read on another thread while the benchmark waits on it, hence atomic. It is not reset
// between runs.
std::atomic<int> g_assetsRead{0};
}

// A specialization has to stand outside the unnamed namespace and ahead of the first PostLoad of a
// BenchAsset, so that namespace is closed here and reopened below.
template <>
struct QelRenderer::AssetTraits<BenchAsset>
{
    static constexpr const char* TYPE_NAME = "VarnholdBench::BenchAsset";
    static bool Read(BenchAsset& target, IOSTreamBase& stream)
    {
        target.bytes = stream.GetSize();
        // Counted after the size is stored, so an asset that shows in the count has its bytes
        // filled in.
        g_assetsRead.fetch_add(1);
        return true;
    }
};

namespace
{
// Assets of 16 KiB, each a loader item on the loading thread and a process item on the process thread.
void BM_AssetLoadThroughLoadingAndProcess(benchmark::State& state)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "varnhold-bench-assets";
    std::filesystem::create_directories(folder / "Data/Props");
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // load is posted.
    std::ofstream(folder / "Data/Props/Crate.qef", std::ios::binary) << std::string(16384, 'q');
    std::filesystem::current_path(folder);
    auto renderThread = std::make_unique<RenderThread>();
    constexpr int ASSETS = 64;
    // The loads write into this array through raw pointers, so the function must not leave while
    // some are pending; the wait in each iteration sees to that.
    BenchAsset assets[ASSETS];
    for (auto _ : state)
    {
        // Relative to the current count because the counter keeps growing: from 128 the target is
        // 192.
        const int target = g_assetsRead.load() + ASSETS;
        for (BenchAsset& asset : assets)
            renderThread->GetLoadingThread()->PostLoad(&asset, "Props/Crate.fbx", renderThread->GetDefaultBucket());
        while (g_assetsRead.load() < target)
            std::this_thread::yield();
    }
    state.counters["assets/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * ASSETS, benchmark::Counter::kIsRate);
    // The thread goes first, then the working directory is restored, and only then is the folder
    // removed that both were using.
    renderThread->ReleaseRenderer();
    renderThread.reset();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AssetLoadThroughLoadingAndProcess)->UseRealTime()->Unit(benchmark::kMicrosecond);
}
