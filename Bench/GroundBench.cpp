// The ground's drawing half on the null renderer owner. Its draw items (the shared index list, one 16-byte vertex
// buffer and one Link per tile) built for the first campaign map's 128 x 128 ground and a 1024 x 1024 one, beside
// the data half alone and beside a naive build in the same run that makes an index list of its own for every tile
// and 32-byte float vertices (position, normal, texture coordinate) recomputed per tile from the heightmap; the
// bytes each build would post. Then the ground colour of a 1024 x 1024 ground rewritten (UpdateGroundColour: the
// blend of the eight layer colours, each taken from one block, posted whole), beside colours averaged over every
// block of each layer's first level before the same blend.
#include "BenchWorldScene.h"
#include "Common/Dt.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderer.h"
#include "World/CGround.h"
#include "World/CHeightMap.h"
#include "World/CWorld.h"
#include "World/GroundColour.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr std::uint32_t TILE = CGround::TILE_SIZE;
constexpr std::uint32_t CELLS = TILE * CGround::DENSITY;  // cells per tile side

// The posted work done, as a frame leaves it.
void Drain(Bench::WorldScene& scene)
{
    scene.Frame();
    QelRenderer::RenderThread* thread = GetCurrentRenderer()->GetRenderThread();
    QelRenderer::spQuery query(thread->CreateQuery());
    thread->PostEndScene(false);
    while (query.GetStatus() != QelRenderer::QueryBase::STATUS_DONE &&
           query.GetStatus() != QelRenderer::QueryBase::STATUS_CANCELLED)
        std::this_thread::yield();
}

// A rolling heightmap of (side / 4 + 1) squared samples, 20 units high at most.
std::unique_ptr<CHeightMap> RollingMap(std::uint32_t side)
{
    const std::uint32_t samples = side / 4 + 1;
    std::vector<std::uint16_t> values(std::size_t(samples) * samples);
    for (std::uint32_t y = 0; y < samples; ++y)
        for (std::uint32_t x = 0; x < samples; ++x)
            values[std::size_t(y) * samples + x] = static_cast<std::uint16_t>(
                32767.5 + 32767.0 * std::sin(0.21 * x) * std::cos(0.17 * y));
    return std::make_unique<CHeightMap>(static_cast<std::uint16_t>(samples), static_cast<std::uint16_t>(samples),
                                        values, 20.0f);
}

double PostedBytes(const CGround& ground)
{
    return static_cast<double>(ground.GetIndices().size() * sizeof(std::uint16_t) +
                               ground.GetTiles().size() * std::size_t(ground.GetTileVertexCount()) *
                                   sizeof(CGround::Vertex));
}

// The whole build, the drawing half included, and its release; the heightmap is made outside the timing.
void BM_GroundBuildDrawItems(benchmark::State& state)
{
    const auto side = static_cast<std::uint32_t>(state.range(0));
    Bench::WorldScene scene("GroundBench");
    if (!scene.Ready())
    {
        state.SkipWithError("no null renderer owner");
        return;
    }
    CGround ground(&scene.World());
    double bytes = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<CHeightMap> map = RollingMap(side);
        state.ResumeTiming();
        ground.Build(side, side, std::move(map), nullptr, nullptr);
        bytes = PostedBytes(ground);
        ground.Release();
        state.PauseTiming();
        Drain(scene);  // the render thread applies the uploads outside the timing
        state.ResumeTiming();
    }
    state.counters["tiles"] = static_cast<double>((side / TILE) * (side / TILE));
    state.counters["bytes_posted"] = bytes;
}
BENCHMARK(BM_GroundBuildDrawItems)->Arg(128)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The data half alone (no render world): what the build costs without its draw items.
void BM_GroundBuildDataHalf(benchmark::State& state)
{
    const auto side = static_cast<std::uint32_t>(state.range(0));
    CGround ground;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<CHeightMap> map = RollingMap(side);
        state.ResumeTiming();
        ground.Build(side, side, std::move(map), nullptr, nullptr);
        benchmark::DoNotOptimize(ground.GetVertices().data());
        ground.Release();
    }
}
BENCHMARK(BM_GroundBuildDataHalf)->Arg(128)->Arg(1024)->Unit(benchmark::kMicrosecond);

struct NaiveVertex
{
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(NaiveVertex) == 32);

// The naive draw items over a built ground's heightmap: per tile its own index list and its vertices recomputed
// (height sampled, normal from the neighbours' differences), all as floats.
double NaiveDrawItems(const CGround& ground, std::vector<std::vector<std::uint16_t>>& indices,
                      std::vector<std::vector<NaiveVertex>>& vertices)
{
    const CHeightMap& map = *ground.GetHeightMap();
    const float step = 1.0f / CGround::DENSITY;
    const auto width = static_cast<float>(ground.GetWidth());
    const auto depth = static_cast<float>(ground.GetHeight());
    const auto height = [&](float x, float y) { return map.Sample(x, y, width, depth); };
    double bytes = 0.0;
    for (std::size_t t = 0; t < ground.GetTiles().size(); ++t)
    {
        const CGround::Tile& tile = ground.GetTiles()[t];
        indices[t] = BuildGroundTileIndices(CELLS);
        std::vector<NaiveVertex>& out = vertices[t];
        out.resize(std::size_t(CELLS + 1) * (CELLS + 1));
        for (std::uint32_t j = 0; j <= CELLS; ++j)
        {
            for (std::uint32_t i = 0; i <= CELLS; ++i)
            {
                const float x = tile.centreX - 0.5f * TILE + step * static_cast<float>(i);
                const float y = tile.centreY - 0.5f * TILE + step * static_cast<float>(j);
                const float dx = height(x + step, y) - height(x - step, y);
                const float dy = height(x, y + step) - height(x, y - step);
                const float length = std::sqrt(dx * dx + dy * dy + 4.0f * step * step);
                NaiveVertex& v = out[std::size_t(j) * (CELLS + 1) + i];
                v = {{x - tile.centreX, y - tile.centreY, height(x, y) - tile.referenceHeight},
                     {-dx / length, -dy / length, 2.0f * step / length},
                     {static_cast<float>(i) / CELLS, static_cast<float>(j) / CELLS}};
            }
        }
        bytes += static_cast<double>(indices[t].size() * sizeof(std::uint16_t) + out.size() * sizeof(NaiveVertex));
    }
    return bytes;
}

void BM_GroundNaiveDrawItems(benchmark::State& state)
{
    const auto side = static_cast<std::uint32_t>(state.range(0));
    CGround ground;
    if (!ground.Build(side, side, RollingMap(side), nullptr, nullptr))
    {
        state.SkipWithError("no ground");
        return;
    }
    std::vector<std::vector<std::uint16_t>> indices(ground.GetTiles().size());
    std::vector<std::vector<NaiveVertex>> vertices(ground.GetTiles().size());
    double bytes = 0.0;
    for (auto _ : state)
    {
        for (auto& list : indices)
            std::vector<std::uint16_t>().swap(list);
        for (auto& list : vertices)
            std::vector<NaiveVertex>().swap(list);
        bytes = NaiveDrawItems(ground, indices, vertices);
        benchmark::DoNotOptimize(vertices.back().data());
    }
    state.counters["tiles"] = static_cast<double>(ground.GetTiles().size());
    state.counters["bytes_posted"] = bytes;
}
BENCHMARK(BM_GroundNaiveDrawItems)->Arg(128)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The ground colour of a 1024 x 1024 ground rewritten and posted: a blend map write makes it dirty in editor mode.
void BM_GroundColourUpdate(benchmark::State& state)
{
    constexpr std::uint32_t SIDE = 1024;
    Bench::WorldScene scene("GroundBench", true);  // a blend map write makes the colour dirty
    if (!scene.Ready())
    {
        state.SkipWithError("no null renderer owner");
        return;
    }
    CGround ground(&scene.World());
    if (!ground.Build(SIDE, SIDE, RollingMap(SIDE), nullptr, nullptr))
    {
        state.SkipWithError("no ground");
        return;
    }
    ground.UpdateGroundColour();  // made once
    for (auto _ : state)
    {
        ground.SetBlendMap(nullptr, 0);
        ground.UpdateGroundColour();
        state.PauseTiming();
        Drain(scene);
        state.ResumeTiming();
    }
    state.counters["texels"] = static_cast<double>(SIDE) * SIDE;
    ground.Release();
    Drain(scene);
}
BENCHMARK(BM_GroundColourUpdate)->Unit(benchmark::kMicrosecond);

// The DXT1 block's mean over all sixteen texels.
GroundColour::Colour WholeBlockMean(const std::uint8_t* block)
{
    const auto rgb = [](std::uint16_t c) {
        return GroundColour::Colour{static_cast<float>(c >> 11) / 31.0f, static_cast<float>((c >> 5) & 63) / 63.0f,
                                    static_cast<float>(c & 31) / 31.0f};
    };
    const auto c0 = static_cast<std::uint16_t>(block[0] | block[1] << 8);
    const auto c1 = static_cast<std::uint16_t>(block[2] | block[3] << 8);
    std::array<GroundColour::Colour, 4> palette{rgb(c0), rgb(c1), {}, {}};
    for (int c = 0; c < 3; ++c)
    {
        palette[2][c] = c0 > c1 ? (2.0f * palette[0][c] + palette[1][c]) / 3.0f : (palette[0][c] + palette[1][c]) / 2.0f;
        palette[3][c] = c0 > c1 ? (palette[0][c] + 2.0f * palette[1][c]) / 3.0f : 0.0f;
    }
    GroundColour::Colour sum{};
    const std::uint32_t bits = block[4] | block[5] << 8 | block[6] << 16 | static_cast<std::uint32_t>(block[7]) << 24;
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 3; ++c)
            sum[c] += palette[(bits >> (2 * k)) & 3][c] / 16.0f;
    return sum;
}

// Each of eight 128 x 128 DXT1 layers (the demo's size) averaged over every block of its first level, then the
// same blend of a 1024 x 1024 ground as the update makes (not posted).
void BM_GroundColourEveryBlock(benchmark::State& state)
{
    constexpr std::uint32_t SIDE = 1024;
    constexpr std::size_t BLOCKS = (128 / 4) * (128 / 4);
    std::vector<std::uint8_t> layers(8 * BLOCKS * 8);
    for (std::size_t i = 0; i < layers.size(); ++i)
        layers[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    const std::vector<std::uint32_t> blend0(std::size_t(SIDE) * SIDE, 0x00FF0000u);
    const std::vector<std::uint32_t> blend1(std::size_t(SIDE) * SIDE, 0u);
    std::vector<std::uint32_t> out(std::size_t(SIDE) * SIDE);
    for (auto _ : state)
    {
        std::array<GroundColour::Colour, 8> colours{};
        for (std::size_t layer = 0; layer < 8; ++layer)
        {
            for (std::size_t b = 0; b < BLOCKS; ++b)
            {
                const GroundColour::Colour mean = WholeBlockMean(&layers[(layer * BLOCKS + b) * 8]);
                for (int c = 0; c < 3; ++c)
                    colours[layer][c] += mean[c] / static_cast<float>(BLOCKS);
            }
        }
        GroundColour::BlendLayerColours(SIDE, SIDE, colours, blend0, blend1, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["texels"] = static_cast<double>(SIDE) * SIDE;
}
BENCHMARK(BM_GroundColourEveryBlock)->Unit(benchmark::kMicrosecond);
}
