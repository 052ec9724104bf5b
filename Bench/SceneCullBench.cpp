// Culling a scene: 10,000 and 50,000 Links (one entry each, radius 1 to 4) spread over the world's 1,024 x 1,024
// region in its octree (512 units, 6 levels), seen by a game-like camera (45 degrees, near 1, far 180, above and
// behind the centre, looking down at it). Cull: DrawList::CullScene with its draw items (the hierarchical walk, the
// Link loop and SelectDrawItems). Brute force: every Link's entries tested against the same frustum with the same
// sphere and size tests. Both give the same items (checked before timing). Items processed = Links per second.
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/DrawList.h"
#include "QelRenderer/Scene/Frustum.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace
{
constexpr std::int64_t UNIT = 1000000;

struct CullScene
{
    explicit CullScene(std::int32_t count)
    {
        for (std::int32_t r = 0; r < 4; ++r)
        {
            geometries[r].SetRadius(1.0f + static_cast<float>(r));
            draws[r].Construct(&geometries[r], nullptr, nullptr, 0, 0);
        }
        // A fixed linear congruential walk: the same scene every run.
        std::uint64_t seed = 12345;
        const auto next = [&seed]()
        {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<std::uint32_t>(seed >> 33);
        };
        for (std::int32_t i = 0; i < count; ++i)
        {
            QelRenderer::Link* link = octree.CreateLink();
            link->ClearFlags(QelRenderer::Link::FLAG_NOT_LOADED);
            QelRenderer::Node entry;
            entry.drawGeometry = &draws[next() % 4];
            octree.Lock();
            link->AddDrawEntry(entry);
            octree.Unlock();
            const std::int64_t x = static_cast<std::int64_t>(next() % 1024000) * 1000 - 512 * UNIT;
            const std::int64_t y = static_cast<std::int64_t>(next() % 1024000) * 1000 - 512 * UNIT;
            link->SetPosition(Math::FixedVector3{x, y, static_cast<std::int64_t>(next() % 8) * UNIT});
            link->SetId(i);  // ids name the Links in the comparison; no animation manager is given
            links.push_back(link);
        }
        octree.Lock();
        octree.FlushCommands();
        octree.Unlock();
        camera = QelRenderer::Camera::Create();
        camera->AddRef();
        camera->SetClipRange(1.0f, 180.0f, false, true);
        camera->SetPosition(Math::FixedVector3{30 * UNIT, -90 * UNIT, 60 * UNIT});
        camera->LookAt(Math::FixedVector3{30 * UNIT, 0, 0}, {0, 0, 1}, true);
        request.pool = &pool;
        request.octree = &octree;
        request.camera = camera;
    }
    ~CullScene() { camera->Release(); }

    // The ids of the Links whose entry became a draw item, in order.
    std::vector<std::int32_t> Cull()
    {
        QelRenderer::DrawList* list = QelRenderer::DrawList::CullScene(request);
        octree.Unlock();
        std::vector<std::int32_t> ids;
        for (const QelRenderer::DrawItem& item : list->GetItems())
            ids.push_back(item.link->id);
        pool.PutBack(list);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // sorted: for the comparison; the timed walk leaves the ids in Link order.
    std::vector<std::int32_t> BruteForce(bool sorted = true) const
    {
        QelRenderer::Frustum frustum;
        frustum.Build(camera->GetProjectionValues(), camera->GetView(), camera->GetPosition());
        const Math::Matrix4 projection = camera->GetProjection();
        const float minimum = QelRenderer::DrawList::MIN_PROJECTED_RADIUS * QelRenderer::DrawList::MIN_PROJECTED_RADIUS;
        std::vector<std::int32_t> ids;
        for (const QelRenderer::Link* link : links)
        {
            const QelRenderer::LinkTransform& head = link->GetHead();
            for (const QelRenderer::Node& entry : head.drawEntries)
            {
                const float radius = entry.drawGeometry->GetRadius() * head.scale;
                if (!frustum.TestSphere(head.position, head.rotation, entry.offset, radius))
                    continue;
                const float distance = frustum.Relative(head.position).Add(head.rotation.Rotate(entry.offset)).Length();
                const std::array<float, 4> p = Math::TransformVector4(projection, {radius, 0.0f, distance, 1.0f});
                const float ratio = p[0] / p[3];
                if (ratio * ratio >= minimum)
                    ids.push_back(head.id);
            }
        }
        if (sorted)
            std::sort(ids.begin(), ids.end());
        return ids;
    }

    QelRenderer::Geometry geometries[4];
    QelRenderer::DrawGeometry draws[4];
    QelRenderer::LOctreeRoot octree{512.0f, 6};
    std::vector<QelRenderer::Link*> links;
    QelRenderer::Camera* camera = nullptr;
    QelRenderer::DrawListPool pool;
    QelRenderer::CullRequest request;
};

void CheckSameItems(benchmark::State& state, CullScene& scene)
{
    const std::vector<std::int32_t> culled = scene.Cull();
    if (culled != scene.BruteForce() || culled.empty())
        state.SkipWithError("the cull and the brute-force walk select different items");
    state.counters["items"] = static_cast<double>(culled.size());
}

void BM_SceneCull(benchmark::State& state)
{
    const auto count = static_cast<std::int32_t>(state.range(0));
    auto scene = std::make_unique<CullScene>(count);
    CheckSameItems(state, *scene);
    for (auto _ : state)
    {
        QelRenderer::DrawList* list = QelRenderer::DrawList::CullScene(scene->request);
        scene->octree.Unlock();
        benchmark::DoNotOptimize(list->GetItems().size());
        scene->pool.PutBack(list);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SceneCull)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_SceneCullBruteForce(benchmark::State& state)
{
    const auto count = static_cast<std::int32_t>(state.range(0));
    auto scene = std::make_unique<CullScene>(count);
    CheckSameItems(state, *scene);
    for (auto _ : state)
        benchmark::DoNotOptimize(scene->BruteForce(false).size());
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SceneCullBruteForce)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
}
