// The video player's work per picture: decoding a Theora packet and writing the picture into the texture's pixel
// copy, through Update as the game calls it, on videos written by the data builder's encoder. Run in a Release
// tree.
#include "DataBuilder/VideoWriter.h"
#include "SoundManager/Video/VideoCursor.h"
#include "SoundManager/Video/VideoImageTexture.h"
#include "SoundManager/Video/VideoPlayer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr std::uint32_t FRAMES = 50;

struct NoCursor : IVideoCursor
{
    void Hide() override {}
    void Show() override {}
};

// Two seconds of a moving gradient with a disc crossing it, so every picture has changes to decode.
const std::vector<std::uint8_t>& MovingVideo(std::uint32_t width, std::uint32_t height)
{
    static std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint8_t>> videos;
    auto& bytes = videos[{width, height}];
    if (!bytes.empty())
        return bytes;
    DataBuilder::VideoSource source;
    source.width = width;
    source.height = height;
    source.frames = FRAMES;
    source.draw = [](std::uint32_t index, DataBuilder::VideoFrame& frame) {
        const double t = index / 25.0;
        const double discX = frame.width * (0.2 + 0.3 * t);
        const double radius = frame.height / 5.0;
        for (std::uint32_t r = 0; r < frame.height; ++r)
            for (std::uint32_t c = 0; c < frame.width; ++c)
            {
                const double x = static_cast<double>(c) / frame.height;
                const double y = static_cast<double>(r) / frame.height;
                const double dx = c - discX;
                const double dy = r - frame.height / 2.0;
                const bool disc = dx * dx + dy * dy < radius * radius;
                frame.y[r * frame.width + c] = disc ? 220 : static_cast<std::uint8_t>(60 + 50 * std::sin(9.0 * x + 4.0 * y + 3.0 * t));
            }
        for (std::uint32_t r = 0; r < frame.height / 2; ++r)
            for (std::uint32_t c = 0; c < frame.width / 2; ++c)
            {
                const std::size_t at = r * (frame.width / 2) + c;
                frame.cb[at] = static_cast<std::uint8_t>(128 + 40 * std::sin(2.0 * t + 0.01 * c));
                frame.cr[at] = static_cast<std::uint8_t>(128 + 40 * std::cos(t + 0.01 * r));
            }
    };
    bytes = DataBuilder::EncodeVideo(source);
    return bytes;
}

void BM_VideoPictures(benchmark::State& state)
{
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const auto height = static_cast<std::uint32_t>(state.range(1));
    const std::vector<std::uint8_t>& bytes = MovingVideo(width, height);
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
        ("VarnholdVideoBench_" + std::to_string(width) + "x" + std::to_string(height) + ".ogv");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    CVideoImageTexture texture;
    NoCursor cursor;
    CVideoPlayer player(texture, &cursor);
    std::uint32_t shown = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::uint32_t before = texture.GetPostCount();
        player.Play(path);
        state.ResumeTiming();
        // 40 ms per Update at 25 pictures a second: one picture decoded and shown each time.
        while (player.IsPlaying())
            player.Update(Common::Dt(40));
        shown = texture.GetPostCount() - before;
    }
    std::filesystem::remove(path);
    if (bytes.empty() || shown != FRAMES)
    {
        state.SkipWithError("the video did not show every picture");
        return;
    }
    // The time of one picture (printed with its unit, e.g. "209u" seconds).
    state.counters["per_picture"] = benchmark::Counter(
        FRAMES, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["video_kB"] = static_cast<double>(bytes.size()) / 1024.0;
}
BENCHMARK(BM_VideoPictures)->Args({320, 240})->Args({1280, 720})->Unit(benchmark::kMillisecond);
}
