// A navigation file as the level reads it, then the path and sight queries the battle asks of what was read.
#include "FuzzSupport.h"

#include "World/CLevel.h"
#include "World/CLevelNavMesh.h"
#include "World/ILevelUnit.h"
#include "World/NavPath.h"

#include <recastnavigation/DetourNavMesh.h>

#include <vector>

namespace
{
struct Unit final : ILevelUnit
{
    Math::LocalVector3 position;
    explicit Unit(const Math::LocalVector3& at) : position(at) {}
    Math::LocalVector3 GetSimulationPosition() const override { return position; }
};

constexpr int MAX_QUERIED_TILES = 4;

// Points spread over and around the file's bounds and over the first tiles' own bounds, so queries start inside
// tiles, on their edges and outside them.
std::vector<Math::LocalVector3> QueryPoints(const CLevelNavMesh& mesh)
{
    std::vector<Math::LocalVector3> points;
    // The corners and points at odd eighths along the diagonal: one near each of a row of small polygons.
    const auto addBox = [&points](const float* low, const float* high)
    {
        points.push_back(CLevelNavMesh::FromMesh(low));
        for (int eighth = 1; eighth < 8; eighth += 2)
        {
            const float t = static_cast<float>(eighth) / 8.0f;
            const float at[3] = {low[0] + (high[0] - low[0]) * t, low[1] + (high[1] - low[1]) * t,
                                 low[2] + (high[2] - low[2]) * t};
            points.push_back(CLevelNavMesh::FromMesh(at));
        }
        points.push_back(CLevelNavMesh::FromMesh(high));
    };
    addBox(mesh.GetBoundsMin(), mesh.GetBoundsMax());
    const dtNavMesh& detour = *mesh.GetMesh();
    int queried = 0;
    for (int i = 0; i < detour.getMaxTiles() && queried < MAX_QUERIED_TILES; ++i)
    {
        const dtMeshTile* tile = detour.getTile(i);
        if (tile == nullptr || tile->header == nullptr)
            continue;
        addBox(tile->header->bmin, tile->header->bmax);
        ++queried;
    }
    return points;
}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Made once and never destroyed: the level's statics may be gone when the process's statics end.
    static CLevel& level = *new CLevel;
    static CLevelNavMesh& mesh = *new CLevelNavMesh(level);
    mesh.Clear();
    if (!mesh.Load(FuzzSupport::OpenBytes(data, size), "fuzz.nav") || mesh.GetMesh() == nullptr)
        return 0;
    const auto points = QueryPoints(mesh);
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
    {
        NavPath path;
        mesh.FindPath(points[i + 1], path, points[i], (i & 1u) != 0);
        mesh.HasClearLine(Unit(points[i]), Unit(points[i + 1]));
        mesh.RandomPointNear(points[i], 4.0f);
    }
    return 0;
}
