// Moving scene Links: 10,000 Links of the world's octree (512 units, 6 levels), each given a new position every
// frame. Posted: a position command each, then one flush that runs them with placement. Direct: the same moves
// applied under the octree lock without commands. Items processed = commands (or moves) per second.
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr std::int32_t LINK_COUNT = 10000;
constexpr std::int64_t UNIT = 1000000;

struct Scene
{
    Scene()
    {
        draw.SetRadius(1.0f);
        QelRenderer::Node entry;
        entry.drawGeometry = &draw;
        octree.Lock();
        for (std::int32_t i = 0; i < LINK_COUNT; ++i)
        {
            QelRenderer::Link* link = octree.CreateLink();
            link->ClearFlags(QelRenderer::Link::FLAG_NOT_LOADED);
            link->AddDrawEntry(entry);
            links.push_back(link);
        }
        octree.Unlock();
    }
    // Walks each Link along a 200-unit square, a unit a frame, so that it crosses cells now and then.
    Math::FixedVector3 PositionOf(std::int32_t i, std::int64_t frame) const
    {
        const std::int64_t x = (i % 100) * 2 - 100 + (frame + i) % 200 - 100;
        const std::int64_t y = (i / 100) * 2 - 100;
        return Math::FixedVector3{x * UNIT, y * UNIT, (i % 7) * UNIT};
    }

    QelRenderer::DrawGeometry draw;
    QelRenderer::LOctreeRoot octree{512.0f, 6};
    std::vector<QelRenderer::Link*> links;
};

void BM_SceneLinksPostedAndFlushed(benchmark::State& state)
{
    auto scene = std::make_unique<Scene>();
    std::int64_t frame = 0;
    for (auto _ : state)
    {
        for (std::int32_t i = 0; i < LINK_COUNT; ++i)
            scene->links[static_cast<std::size_t>(i)]->SetPosition(scene->PositionOf(i, frame));
        scene->octree.Lock();
        scene->octree.FlushCommands();
        scene->octree.Unlock();
        ++frame;
    }
    state.SetItemsProcessed(state.iterations() * LINK_COUNT);
}
BENCHMARK(BM_SceneLinksPostedAndFlushed)->Unit(benchmark::kMillisecond);

void BM_SceneLinksAppliedDirectly(benchmark::State& state)
{
    auto scene = std::make_unique<Scene>();
    std::int64_t frame = 0;
    for (auto _ : state)
    {
        scene->octree.Lock();
        for (std::int32_t i = 0; i < LINK_COUNT; ++i)
        {
            QelRenderer::Link* link = scene->links[static_cast<std::size_t>(i)];
            link->ApplyPosition(scene->PositionOf(i, frame));
            link->UpdatePlacement();
        }
        scene->octree.Unlock();
        ++frame;
    }
    state.SetItemsProcessed(state.iterations() * LINK_COUNT);
}
BENCHMARK(BM_SceneLinksAppliedDirectly)->Unit(benchmark::kMillisecond);
}
