/*
 * Turns rows of text into a single-tile Detour navigation mesh, one square polygon for each '.'
 * cell and a hole for any other character. The constructor numbers the walkable cells, links each
 * to its four neighbours, has Detour build the tile data and adds that to a new mesh. A string
 * index is x and a row index is z, with the grid's corner at the origin and the ground at height
 * 0. Failures are reported to GoogleTest without throwing.
 */
#include "Support/GridNavMesh.h"

#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>

#include <gtest/gtest.h>

namespace TestSupport
{
namespace
{
// Detour's null index: it fills unused vertex slots and marks an edge with no neighbour.
constexpr unsigned short NONE = 0xFFFF;
}

std::vector<std::string> GridNavMesh::Field(int width, int depth)
{
    return std::vector<std::string>(static_cast<std::size_t>(depth), std::string(static_cast<std::size_t>(width), '.'));
}

GridNavMesh::GridNavMesh(const std::vector<std::string>& rows, float size)
{
    const int depth = static_cast<int>(rows.size());
    // The first row sets the width, so no later row may be shorter.
    const int width = depth > 0 ? static_cast<int>(rows[0].size()) : 0;
    auto walkable = [&](int x, int z)
    { return x >= 0 && z >= 0 && x < width && z < depth && rows[static_cast<std::size_t>(z)][static_cast<std::size_t>(x)] == '.'; };
    // Each row has one more corner than cells: with width 3, corner (1, 2) is 2 * 4 + 1 = 9.
    auto vertex = [&](int x, int z) { return static_cast<unsigned short>(z * (width + 1) + x); };

    std::vector<unsigned short> verts;
    for (int z = 0; z <= depth; ++z)
        for (int x = 0; x <= width; ++x)
            verts.insert(verts.end(), {static_cast<unsigned short>(x), 0, static_cast<unsigned short>(z)});
    // Polygon numbers follow the same row-by-row order in which polys is filled below; the links
    // would point to wrong cells if the two loops differed.
    std::vector<int> polygonOf(static_cast<std::size_t>(width * depth), -1);
    int count = 0;
    for (int z = 0; z < depth; ++z)
        for (int x = 0; x < width; ++x)
            if (walkable(x, z))
                polygonOf[static_cast<std::size_t>(z * width + x)] = count++;
    auto neighbour = [&](int x, int z)
    {
        return walkable(x, z) ? static_cast<unsigned short>(polygonOf[static_cast<std::size_t>(z * width + x)])
                              : NONE;
    };
    std::vector<unsigned short> polys;
    for (int z = 0; z < depth; ++z)
        for (int x = 0; x < width; ++x)
        {
            if (!walkable(x, z))
                continue;
            // Edges in order: x-, z+, x+, z-.
            polys.insert(polys.end(), {vertex(x, z), vertex(x, z + 1), vertex(x + 1, z + 1), vertex(x + 1, z),
                                       NONE, NONE});
            // The second half of the record holds, slot for slot, the polygon across the edge that
            // starts at the vertex in the first half.
            polys.insert(polys.end(), {neighbour(x - 1, z), neighbour(x, z + 1), neighbour(x + 1, z),
                                       neighbour(x, z - 1), NONE, NONE});
        }
    std::vector<unsigned char> areas(static_cast<std::size_t>(count), 0);
    std::vector<unsigned short> flags(static_cast<std::size_t>(count), 2);

    dtNavMeshCreateParams params{};
    params.verts = verts.data();
    params.vertCount = static_cast<int>(verts.size() / 3);
    params.polys = polys.data();
    params.polyFlags = flags.data();
    params.polyAreas = areas.data();
    params.polyCount = count;
    params.nvp = 6;
    params.bmax[0] = static_cast<float>(width) * size;
    params.bmax[1] = 1.0f;
    params.bmax[2] = static_cast<float>(depth) * size;
    params.walkableHeight = 1.2f;
    params.walkableRadius = 0.0f;
    params.walkableClimb = 0.5f;
    // Vertices are in whole cells and Detour scales them by cs, so with size 2 cell (2, 1) spans x
    // 4 to 6 and z 2 to 4.
    params.cs = size;
    params.ch = 1.0f;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int dataSize = 0;
    // Detour refuses a grid without walkable cells, or one with 65535 corners or more.
    if (!dtCreateNavMeshData(&params, &data, &dataSize))
    {
        ADD_FAILURE() << "the grid's tile data could not be made";
        return;
    }
    dtNavMeshParams meshParams{};
    meshParams.tileWidth = params.bmax[0];
    meshParams.tileHeight = params.bmax[2];
    meshParams.maxTiles = 1;
    meshParams.maxPolys = 1 << 16;
    m_mesh = dtAllocNavMesh();
    // With DT_TILE_FREE_DATA the mesh owns the data once addTile succeeds; until then it must be
    // freed here.
    if (dtStatusFailed(m_mesh->init(&meshParams)) ||
        dtStatusFailed(m_mesh->addTile(data, dataSize, DT_TILE_FREE_DATA, 0, nullptr)))
    {
        ADD_FAILURE() << "the grid's mesh could not be made";
        dtFree(data);
    }
}

GridNavMesh::~GridNavMesh()
{
    dtFreeNavMesh(m_mesh);
}
}
