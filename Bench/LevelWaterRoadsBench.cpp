// The level's roads and lakes rebuilt as the editor rebuilds them, on the null device in editor mode (dynamic
// buffers), with the first campaign map loaded:
// - one editor frame after the road's middle point moved: its ground-following strip built and uploaded, its
//   fence bent along it and uploaded, then the frame's Link commands and render; microseconds per part;
// - beside it, in the same run, a naive rebuild of the same curve: the strip's mapping tests every segment against
//   every triangle of each tile met (the real one only the cells under each segment's box, and its figure also
//   holds the subdivision and the upload), and the fence's deformer finds each vertex's segment by a linear search
//   of the records (the real one reads its arc table); both checked against the real results before timing;
//   the deformer also along a winding curve of 128 points, where the search has records to walk;
// - the third map's lake filled again and uploaded.
// Run from a Release build tree that has built the Data folder. The builder cooks no effect for the editor's
// define set, so the null device's frame here compiles no effect and its figure holds no draw.
#include "BenchWorldScene.h"

#include "World/CGround.h"
#include "World/CLevel.h"
#include "World/CLevelNodeLake.h"
#include "World/CLevelNodeSpline.h"
#include "World/CMeshSplineData.h"
#include "World/CWorld.h"
#include "World/SplineMath.h"
#include "World/SplineMesh.h"
#include "World/WorldContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

std::string BuildRoot()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path().string() + "/";
}

double Microseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::micro>(to - from).count();
}

void SetPerFrame(benchmark::State& state, const char* name, double totalMicroseconds)
{
    state.counters[name] = benchmark::Counter(totalMicroseconds, benchmark::Counter::kAvgIterations);
}

// A demo map loaded in an editor world over the null renderer owner, the world current while it lives.
class LoadedMap
{
public:
    LoadedMap(const char* map, benchmark::State& state) : m_scene("LevelWaterRoadsBench", true)
    {
        if (!m_scene.Ready())
        {
            state.SkipWithError("the null renderer owner did not start");
            return;
        }
        CWorld& world = m_scene.World();
        SetCurrentWorld(&world);
        world.SetAssetRoot(BuildRoot());
        world.LoadLevel(BuildRoot() + "Data/3D/Levels/" + map);
        if (world.GetGround() == nullptr || !world.GetGround()->IsBuilt() || world.GetLevel() == nullptr)
        {
            state.SkipWithError("the demo data was not found beside the benchmark's build tree");
            return;
        }
        world.GetLevel()->BuildLevelTree();
        m_scene.Frame();
        m_ready = true;
    }
    ~LoadedMap() { SetCurrentWorld(nullptr); }
    LoadedMap(const LoadedMap&) = delete;
    LoadedMap& operator=(const LoadedMap&) = delete;

    bool Ready() const { return m_ready; }
    CWorld& World() { return m_scene.World(); }
    void Frame() { m_scene.Frame(); }

    // The level's first node of the class, or none.
    template <typename Node>
    Node* Find()
    {
        CLevel& level = *World().GetLevel();
        for (std::uint32_t i = 0; i < level.GetNodeCount(); ++i)
        {
            if (auto* node = dynamic_cast<Node*>(level.GetNode(i)))
                return node;
        }
        return nullptr;
    }

private:
    Bench::WorldScene m_scene;
    bool m_ready = false;
};

// The first map's road: a strip and a fence descriptor of its own made as the road's, and its points with the
// middle one moved back and forth by half a unit.
class Road
{
public:
    Road(LoadedMap& map, benchmark::State& state)
    {
        if (!map.Ready())
            return;
        const CLevelNodeSpline* spline = map.Find<CLevelNodeSpline>();
        if (spline == nullptr || spline->GetStrip() == nullptr || spline->GetMeshDesc(0) == nullptr ||
            spline->GetPoints().size() < 3)
        {
            state.SkipWithError("the first map has no road with a strip and a fence");
            return;
        }
        ground = map.World().GetGround();
        smoothness = spline->GetSmoothness();
        points = spline->GetPoints();
        strip.Setup(spline->GetStrip()->GetWidth(), spline->GetStrip()->GetPath());
        const SplineMeshDesc& road = *spline->GetMeshDesc(0);
        InitSplineMeshDesc(road.scale, fence, road.fileName, road.gap, road.offset, map.World().GetSplineDataCache(),
                           map.World().GetAssetRoot());
        if (fence.meshData == nullptr || !fence.meshData->HasGeometry())
        {
            state.SkipWithError("the fence's drawable copy was not made");
            return;
        }
        ready = true;
    }

    void MovePoint(std::size_t frame)
    {
        points[1].x += frame % 2 == 0 ? 0.5f : -0.5f;
    }
    bool ready = false;
    CGround* ground = nullptr;
    float smoothness = 1.0f;
    std::vector<Math::LocalVector3> points;
    SplineMesh strip;
    SplineMeshDesc fence;
};

// The strip's mapping without the cell window: each tile the curve's box meets, every segment against every
// triangle. Gives the triangles selected per tile met; the texture coordinates are written as the real mapping
// writes them.
std::vector<std::size_t> NaiveStripMapping(const SplineMesh& strip, CGround& ground)
{
    const float w = strip.GetWidth();
    float low[2] = {1e30f, 1e30f};
    float high[2] = {-1e30f, -1e30f};
    for (const SplineMesh::Segment& s : strip.GetSegments())
    {
        low[0] = std::min({low[0], s.startX - w, s.endX - w});
        low[1] = std::min({low[1], s.startY - w, s.endY - w});
        high[0] = std::max({high[0], s.startX + w, s.endX + w});
        high[1] = std::max({high[1], s.startY + w, s.endY + w});
    }
    const std::uint32_t cells = CGround::DENSITY * CGround::TILE_SIZE;
    static const std::vector<std::uint16_t> indices = BuildGroundTileIndices(cells);
    const float half = static_cast<float>(CGround::TILE_SIZE) / 2.0f;
    std::vector<std::size_t> selectedPerTile;
    std::vector<CGround::Vertex> vertices;
    std::vector<float> uv;
    std::vector<std::uint8_t> selected;
    for (std::size_t t = 0; t < ground.GetTiles().size() && selectedPerTile.size() < SplineMesh::MAX_PIECES; ++t)
    {
        const CGround::Tile& tile = ground.GetTiles()[t];
        if (tile.centreX + half < low[0] || tile.centreX - half > high[0] || tile.centreY + half < low[1] ||
            tile.centreY - half > high[1])
            continue;
        ground.UploadTile(t, vertices, nullptr, nullptr);
        uv.assign(2 * vertices.size(), SplineMesh::UNTOUCHED);
        selected.assign(indices.size() / 3, 0);
        for (const SplineMesh::Segment& s : strip.GetSegments())
        {
            const float length = s.endLength - s.startLength;
            for (std::size_t triangle = 0; triangle < selected.size(); ++triangle)
            {
                SplineMath::SegmentProjection p[3];
                bool taken = false;
                for (std::size_t c = 0; c < 3; ++c)
                {
                    const CGround::Vertex& v = vertices[indices[3 * triangle + c]];
                    SplineMath::ProjectOnSegment2({s.startX, s.startY}, {s.endX, s.endY},
                                                  {tile.centreX + v.x, tile.centreY + v.y}, p[c]);
                    taken = taken || (p[c].t > -0.05f && p[c].t < 1.05f && p[c].distanceSquared < 1.21f * w * w);
                }
                if (!taken)
                    continue;
                selected[triangle] = 1;
                for (std::size_t c = 0; c < 3; ++c)
                {
                    const std::size_t v = indices[3 * triangle + c];
                    uv[2 * v] = (p[c].side * std::sqrt(p[c].distanceSquared) / w + 1.0f) / 2.0f;
                    uv[2 * v + 1] = (s.startLength + p[c].t * length) / (2.0f * w);
                }
            }
        }
        benchmark::DoNotOptimize(uv.data());
        const auto count = static_cast<std::size_t>(std::count(selected.begin(), selected.end(), 1));
        if (count > 0)
            selectedPerTile.push_back(count);
    }
    return selectedPerTile;
}

// The fence's collision triangles bent along the curve, each vertex's segment found by a linear search of the
// records instead of the arc table.
void NaiveFenceTriangles(const SplineMeshDesc& desc, std::span<const Math::LocalVector3> points, float k,
                         std::vector<Math::LocalVector3>& out)
{
    out.clear();
    std::vector<SplineSegmentRecord> segments;
    float total = 0.0f;
    BuildSplineSegments(points, k, segments, total);
    const CMeshSplineData& mesh = *desc.meshData;
    const std::vector<Math::LocalVector3>& source = mesh.GetCollisionPositions();
    const std::uint32_t copies = CountSplineMeshCopies(total, desc, source.size());
    const float n = static_cast<float>(copies);
    for (std::uint32_t copy = 0; copy < copies; ++copy)
    {
        for (const Math::LocalVector3& position : source)
        {
            const float h = static_cast<float>(copy) / n + ((position.y - mesh.GetBoundsMin().y) + desc.gap / 2.0f) /
                                                               (mesh.GetMeshLength() + desc.gap) / n;
            const float s = total * h;
            std::size_t i = 0;
            while (i + 2 < points.size() && s > segments[i + 1].start)
                ++i;
            const float span = segments[i + 1].start - segments[i].start;
            const float u = span > 0.0f ? (s - segments[i].start) / span : 0.0f;
            const Math::LocalVector3 point = SplineMath::BezierPoint3(points[i], segments[i].outTangent, points[i + 1],
                                                                      segments[i + 1].inTangent, u);
            Math::LocalVector3 tangent = SplineMath::BezierDirection(points[i], segments[i].outTangent, points[i + 1],
                                                                     segments[i + 1].inTangent, u);
            tangent.z = 0.0f;
            const float length = tangent.Length();
            tangent = length > 0.0f ? tangent.Scale(1.0f / length) : Math::LocalVector3{0.0f, 1.0f, 0.0f};
            const Math::LocalVector3 side{tangent.y, -tangent.x, 0.0f};
            out.push_back(point.Add(side.Scale(desc.scale.x * position.x + desc.offset))
                              .Add({0.0f, 0.0f, desc.scale.z * position.z}));
        }
    }
}

// The fence's collision triangles along the road's points, by the arc table (into real) and by the linear
// search (into slow); adds each one's microseconds.
void TimeFenceBothWays(const Road& road, std::vector<Math::LocalVector3>& real, std::vector<Math::LocalVector3>& slow,
                       double& arcTableUs, double& linearUs)
{
    std::vector<std::int32_t> indices;
    const Clock::time_point t0 = Clock::now();
    real.clear();
    CollectSplineMeshTriangles(real, road.fence, road.points, road.smoothness, indices);
    const Clock::time_point t1 = Clock::now();
    NaiveFenceTriangles(road.fence, road.points, road.smoothness, slow);
    const Clock::time_point t2 = Clock::now();
    benchmark::DoNotOptimize(real.data());
    benchmark::DoNotOptimize(slow.data());
    arcTableUs += Microseconds(t0, t1);
    linearUs += Microseconds(t1, t2);
}

// Whether both ways lay the same count of vertices (some), with the largest distance between their vertices.
bool FencesAgree(const Road& road, float& outLargest)
{
    std::vector<Math::LocalVector3> real;
    std::vector<Math::LocalVector3> slow;
    double unused[2] = {};
    TimeFenceBothWays(road, real, slow, unused[0], unused[1]);
    outLargest = 0.0f;
    for (std::size_t i = 0; i < real.size() && i < slow.size(); ++i)
        outLargest = std::max(outLargest, real[i].Distance(slow[i]));
    return !real.empty() && real.size() == slow.size();
}

// The naive results against the real ones for the road's current points: at least the real triangles per tile
// (extraTriangles more), and the fence's vertices within a few hundredths (the arc table's segment may be a
// neighbour near a record).
bool NaiveMatchesReal(Road& road, std::size_t& extraTriangles, std::string& why)
{
    road.strip.Build(road.points, road.smoothness, road.ground);
    const std::vector<std::size_t> naive = NaiveStripMapping(road.strip, *road.ground);
    if (naive.size() != road.strip.GetBuiltPieceCount())
    {
        why = "the naive strip met another count of tiles";
        return false;
    }
    // The full scan also takes triangles outside every segment's box whose corner lies between 1 and 1.1 widths
    // from the curve: all their texture coordinates are beyond the strip's edge, so they draw nothing.
    extraTriangles = 0;
    for (std::size_t i = 0; i < naive.size(); ++i)
    {
        const std::size_t real = road.strip.GetPieces()[i].indices.size() / 3;
        if (naive[i] < real)
        {
            why = "the naive strip missed triangles the real one selects";
            return false;
        }
        extraTriangles += naive[i] - real;
    }
    float largest = 0.0f;
    if (!FencesAgree(road, largest))
    {
        why = "the naive fence laid another count of vertices";
        return false;
    }
    if (largest > 0.05f)
    {
        why = "the naive fence bent a vertex elsewhere";
        return false;
    }
    return true;
}

void BM_RoadEditorFrameAfterAPointMoved(benchmark::State& state)
{
    LoadedMap map("Camp01_Ashford.layout.xml", state);
    Road road(map, state);
    if (!road.ready)
        return;
    double strip = 0.0;
    double fence = 0.0;
    double frame = 0.0;
    Math::LocalVector3 centre;
    std::vector<Math::LocalVector3> relative;
    std::size_t frames = 0;
    for (auto _ : state)
    {
        road.MovePoint(frames++);
        const Clock::time_point t0 = Clock::now();
        road.strip.Build(road.points, road.smoothness, road.ground);
        const Clock::time_point t1 = Clock::now();
        CSpline::CentreOf(road.points, centre, relative);
        BuildSplineMesh(centre, road.fence, relative, road.smoothness);
        const Clock::time_point t2 = Clock::now();
        map.Frame();
        const Clock::time_point t3 = Clock::now();
        strip += Microseconds(t0, t1);
        fence += Microseconds(t1, t2);
        frame += Microseconds(t2, t3);
    }
    SetPerFrame(state, "strip_us", strip);
    SetPerFrame(state, "fence_us", fence);
    SetPerFrame(state, "frame_us", frame);
    state.counters["pieces"] = static_cast<double>(road.strip.GetBuiltPieceCount());
    state.counters["copies"] = static_cast<double>(road.fence.copies);
}
BENCHMARK(BM_RoadEditorFrameAfterAPointMoved)->Unit(benchmark::kMicrosecond);

// The mapping and the deformer alone, real and naive, over the same moved curve: the real strip's figure is its
// whole build with the null device's upload; the fence's are the collision triangles, which both sides compute
// from the same records.
void BM_RoadRebuildRealBesideNaive(benchmark::State& state)
{
    LoadedMap map("Camp01_Ashford.layout.xml", state);
    Road road(map, state);
    if (!road.ready)
        return;
    std::string why;
    std::size_t extraTriangles = 0;
    if (!NaiveMatchesReal(road, extraTriangles, why))
    {
        state.SkipWithError(why.c_str());
        return;
    }
    double realStrip = 0.0;
    double naiveStrip = 0.0;
    double realFence = 0.0;
    double naiveFence = 0.0;
    std::vector<Math::LocalVector3> real;
    std::vector<Math::LocalVector3> slow;
    std::size_t frames = 0;
    for (auto _ : state)
    {
        road.MovePoint(frames++);
        const Clock::time_point t0 = Clock::now();
        road.strip.Build(road.points, road.smoothness, road.ground);
        const Clock::time_point t1 = Clock::now();
        benchmark::DoNotOptimize(NaiveStripMapping(road.strip, *road.ground));
        const Clock::time_point t2 = Clock::now();
        realStrip += Microseconds(t0, t1);
        naiveStrip += Microseconds(t1, t2);
        TimeFenceBothWays(road, real, slow, realFence, naiveFence);
    }
    SetPerFrame(state, "strip_us", realStrip);
    SetPerFrame(state, "naive_strip_map_us", naiveStrip);
    SetPerFrame(state, "fence_us", realFence);
    SetPerFrame(state, "naive_fence_us", naiveFence);
    state.counters["naive_extra_triangles"] = static_cast<double>(extraTriangles);
}
BENCHMARK(BM_RoadRebuildRealBesideNaive)->Unit(benchmark::kMicrosecond);

// The fence's deformer alone along a winding curve of 128 points over the first map (the road has three, where a
// linear search over two records costs nothing): the arc table against the linear search.
void BM_FenceDeformerOnALongCurve(benchmark::State& state)
{
    LoadedMap map("Camp01_Ashford.layout.xml", state);
    Road road(map, state);
    if (!road.ready)
        return;
    road.points.clear();
    for (int i = 0; i < 128; ++i)
    {
        const float x = -60.0f + 120.0f * static_cast<float>(i) / 127.0f;
        road.points.push_back({x, 30.0f + 6.0f * std::sin(x / 5.0f), 2.0f});
    }
    float largest = 0.0f;
    if (!FencesAgree(road, largest))
    {
        state.SkipWithError("the naive fence laid another count of vertices");
        return;
    }
    double arcTable = 0.0;
    double linear = 0.0;
    std::vector<Math::LocalVector3> real;
    std::vector<Math::LocalVector3> slow;
    for (auto _ : state)
        TimeFenceBothWays(road, real, slow, arcTable, linear);
    SetPerFrame(state, "fence_us", arcTable);
    SetPerFrame(state, "naive_fence_us", linear);
    state.counters["vertices"] = static_cast<double>(real.size());
    state.counters["largest_gap"] = static_cast<double>(largest);
}
BENCHMARK(BM_FenceDeformerOnALongCurve)->Unit(benchmark::kMicrosecond);

// The third map's lake filled again over its ground and uploaded, then the frame.
void BM_LakeRebuild(benchmark::State& state)
{
    LoadedMap map("Camp03_Sunkenkeep.layout.xml", state);
    if (!map.Ready())
        return;
    CLevelNodeLake* lake = map.Find<CLevelNodeLake>();
    if (lake == nullptr || lake->GetMesh().indices.empty())
    {
        state.SkipWithError("the third map has no filled lake");
        return;
    }
    double build = 0.0;
    double frame = 0.0;
    for (auto _ : state)
    {
        const Clock::time_point t0 = Clock::now();
        lake->PrepareCollision();
        const Clock::time_point t1 = Clock::now();
        map.Frame();
        const Clock::time_point t2 = Clock::now();
        build += Microseconds(t0, t1);
        frame += Microseconds(t1, t2);
    }
    SetPerFrame(state, "lake_us", build);
    SetPerFrame(state, "frame_us", frame);
    state.counters["triangles"] = static_cast<double>(lake->GetMesh().indices.size() / 3);
}
BENCHMARK(BM_LakeRebuild)->Unit(benchmark::kMicrosecond);
}
