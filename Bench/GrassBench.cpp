// The grass's per-frame work on the first campaign map's blades (the builder's meadow, about 134,000 blades): a
// Prepare that gathers (the centre moved: every blade tested against the radius, some 30,000 candidates, then the
// frustum keys and the counting sort into 2048 instances), and the sort alone over those candidates, beside the
// same byte keys ranked by std::stable_sort of (key, index) pairs in the same run.
#include "DataBuilder/GrassFiles.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "QelRenderer/Scene/Frustum.h"
#include "Rendering/GrassField.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

namespace
{
// The first map's grass field, and the game camera's view over its middle.
class BenchGrass
{
public:
    BenchGrass() : m_field(new GrassField()), m_camera(QelRenderer::Camera::Create())
    {
        const std::vector<std::uint8_t> bytes =
            DataBuilder::GrassFileBytes(128, 128, DataBuilder::MakeMeadowMap(128, 128));
        if (std::FILE* file = std::tmpfile())
        {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::rewind(file);
            m_field->Load(file, nullptr);
        }
        m_camera->AddRef();
        m_camera->SetClipRange(1.0f, 500.0f, false, true);
        m_view.placement.position = Math::FixedVector3::FromLocal({0.0f, -30.0f, 25.0f});
        m_view.placement.target = Math::FixedVector3::FromLocal({0.0f, 0.0f, 0.0f});
        m_view.camera = m_camera;
        m_view.placement.VisitCamera(m_camera);
        m_frustum.Build(m_camera->GetProjectionValues(), m_camera->GetView(), m_camera->GetPosition());
    }
    ~BenchGrass()
    {
        m_camera->Release();
        m_field->Release();
    }
    GrassField& Field() { return *m_field; }
    const GrassField::View& View() const { return m_view; }
    const QelRenderer::Frustum& Frustum() const { return m_frustum; }
    // The view direction, normalised, as Prepare finds it.
    void Direction(float out[3]) const
    {
        const float length = std::sqrt(30.0f * 30.0f + 25.0f * 25.0f);
        out[0] = 0.0f;
        out[1] = 30.0f / length;
        out[2] = -25.0f / length;
    }

private:
    GrassField* m_field;
    QelRenderer::Camera* m_camera;
    GrassField::View m_view;
    QelRenderer::Frustum m_frustum;
};

void BM_GrassPrepareGathering(benchmark::State& state)
{
    BenchGrass grass;
    for (auto _ : state)
    {
        grass.Field().ResetCentre();
        grass.Field().Prepare(grass.View());
        benchmark::DoNotOptimize(grass.Field().GetInstances().data());
    }
    state.counters["blades"] = static_cast<double>(grass.Field().GetBlades().size());
    state.counters["candidates"] = static_cast<double>(grass.Field().GetCandidates().size());
    state.counters["instances"] = static_cast<double>(grass.Field().GetInstances().size());
}
BENCHMARK(BM_GrassPrepareGathering)->Unit(benchmark::kMicrosecond);

void BM_GrassSortCounting(benchmark::State& state)
{
    BenchGrass grass;
    grass.Field().Prepare(grass.View());
    float direction[3];
    grass.Direction(direction);
    for (auto _ : state)
    {
        grass.Field().SortCandidates(&grass.Frustum(), grass.Field().GetLastCentre(), direction,
                                     GrassField::GATHER_RADIUS);
        benchmark::DoNotOptimize(grass.Field().GetInstances().data());
    }
    state.counters["candidates"] = static_cast<double>(grass.Field().GetCandidates().size());
}
BENCHMARK(BM_GrassSortCounting)->Unit(benchmark::kMicrosecond);

// The anchor: the same keys, then a general stable sort of (key, index) pairs and the first 2048 taken.
void BM_GrassSortStableSort(benchmark::State& state)
{
    BenchGrass grass;
    grass.Field().Prepare(grass.View());
    float direction[3];
    grass.Direction(direction);
    const std::vector<QelRenderer::GrassInstance>& candidates = grass.Field().GetCandidates();
    std::vector<std::uint8_t> keys;
    std::vector<std::uint32_t> order(candidates.size());
    std::vector<QelRenderer::GrassInstance> instances(GrassField::MAX_INSTANCES);
    for (auto _ : state)
    {
        GrassField::ComputeSortKeys(&grass.Frustum(), grass.Field().GetLastCentre(), candidates, direction,
                                    GrassField::GATHER_RADIUS, keys);
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
        for (std::size_t i = 0; i < instances.size(); ++i)
            instances[i] = candidates[order[i]];
        benchmark::DoNotOptimize(instances.data());
    }
    state.counters["candidates"] = static_cast<double>(candidates.size());
}
BENCHMARK(BM_GrassSortStableSort)->Unit(benchmark::kMicrosecond);
}
