#pragma once  // Src/Game/World/CLevelNavMesh.h
#include "World/NavPath.h"

#include "Common/Containers/CList.h"
#include "Common/Math/LocalVector3.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class CLevel;
class CLevelNodeDoor;
class ILevelUnit;
class dtNavMesh;
namespace QelRenderer
{
class Link;
}
class dtNavMeshQuery;
struct NavBuildInput;
struct rcPolyMesh;
struct rcPolyMeshDetail;

// The level's tiled navigation mesh (Detour) with its query, read from the navigation file beside the layout.
// The mesh has y up: a game point (x, y, z) is the mesh point (-x, z, y). Polygons of area 2 + i belong to door
// i of the level's non-fake doors (in node order), which get the polygons to flag open or closed. Owned by the
// level; main thread only.
class CLevelNavMesh
{
public:
    static constexpr std::uint32_t FILE_MAGIC = 0x4D534554;  // "TESM"
    static constexpr std::uint32_t FILE_VERSION = 1;
    static constexpr std::size_t HEADER_SIZE = 64;
    static constexpr int QUERY_NODES = 2048;
    // A query walks every tile cell its search box covers: a file's tiles may not be smaller than its bounds
    // (or the search box) over this many cells along an axis.
    static constexpr int MAX_TILE_CELLS = 65536;
    static constexpr std::uint16_t WALKABLE_FLAG = 2;
    static constexpr std::uint16_t CLOSED_DOOR_FLAG = 4;
    static constexpr std::uint8_t FIRST_DOOR_AREA = 2;
    static constexpr std::uint8_t AREA_MASK = 0x3F;
    static constexpr int MAX_PATH_POLYGONS = 100;
    static constexpr int MAX_STRAIGHT_POINTS = 100;
    // Detour packs salt, tile and polygon into 32-bit references; the salt needs at least 10 of them.
    static constexpr int MAX_TILE_AND_POLYGON_BITS = 22;
    // Door i of the non-fake doors owns area FIRST_DOOR_AREA + i. Areas live in 6 bits and 63 is the builder's
    // plain walkable area, so only doors 0 to 60 can own one.
    static constexpr int MAX_DOOR_AREAS = 61;
    // The rebuild's mesh: square tiles of 512 cells of 0.15.
    static constexpr float CELL_SIZE = 0.15f;
    static constexpr float CELL_HEIGHT = 0.2f;
    static constexpr int TILE_CELLS = 512;
    static constexpr float TILE_WIDTH = TILE_CELLS * CELL_SIZE;
    static constexpr int MAX_TILES = 256;
    static constexpr int MAX_POLYGONS = 8192;
    static constexpr std::uint32_t MAX_KEPT_MESHES = 128;

    explicit CLevelNavMesh(CLevel& level);
    ~CLevelNavMesh();
    CLevelNavMesh(const CLevelNavMesh&) = delete;
    CLevelNavMesh& operator=(const CLevelNavMesh&) = delete;

    // Frees the query, the mesh and the polygon and detail meshes kept from the last rebuild, and destroys the
    // editor's drawing of the mesh.
    void Clear();
    // The editor's drawing of the mesh: replaces the previous one by a Link "WalkableNavMesh" of the current
    // world's octree drawing every triangle of every kept detail mesh in game axes with "VertexColor", detail
    // mesh i in DebugMeshColor (i). Nothing without a render scene; a detail mesh of more than 65535 points is
    // left out (logged). Run at the end of an editor rebuild.
    void BuildDebugMesh();
    QelRenderer::Link* GetDebugLink() const { return m_debugLink; }
    // (red, green, blue, alpha) of detail mesh i: ((i / 3) 67 + 63 i + 64, 159 for odd i else 64,
    // (i / 5) 66 + 38 i + 64, 100), each byte modulo 256.
    static void DebugMeshColor(std::uint32_t index, std::uint8_t outColor[4]);
    // Reads a navigation file (closing it in every case). A file shorter than its header, with a wrong magic or
    // version, with room for more than MAX_TILES tiles, or with mesh parameters Detour cannot hold (tiles smaller than
    // CELL_SIZE, tile coordinates beyond an int, more than MAX_TILE_CELLS tiles across the bounds) is refused and the
    // current mesh stays. Tile records are read until the count or a zero reference or size; a record that ends the
    // file early, does not fit, cannot be allocated or read, or is malformed ends them too, with a line naming the
    // file, the record, the fault and the tiles kept. The tiles before it stay. Then the doors get their polygons.
    bool Load(std::FILE* file, const char* name = "");
    // Writes the mesh as Load reads it: the header with the mesh's parameters and bounds, then one record per
    // tile in tile-index order, so the same mesh always gives the same bytes. False without a mesh or when a
    // write fails; the file stays open. Used by the data builder.
    bool Save(std::FILE* file) const;

    // Appends the straight path from start to goal (game axes) to the path; nothing without a mesh or when no
    // corridor joins them (a corridor that stops short of the goal's
    // polygon is none). Closed doors block; walkableOnly keeps to polygons flagged walkable.
    void FindPath(const Math::LocalVector3& goal, NavPath& path, const Math::LocalVector3& start,
                  bool walkableOnly) const;
    // Whether a straight walk on the mesh from one unit to the other meets no mesh edge; false without a mesh.
    bool HasClearLine(const ILevelUnit& from, const ILevelUnit& to) const;
    // The mesh point (game axes) nearest to a random point of the square of side spread around the centre (mesh
    // axes), kept inside the bounds; two draws of the shared generator. The origin without a mesh.
    Math::LocalVector3 RandomPointNear(const Math::LocalVector3& centre, float spread) const;

    // Rebuilds the mesh from the current world: its ground's tiles, every node's collision triangles and the
    // non-fake doors' footprints (door i's polygons get area 2 + i and the walkable and closed-door flags).
    // The doors' polygon lists are emptied and stay empty (loading the file fills them). Nothing happens
    // without geometry. False, with the builder's log lines, when the mesh or its query cannot be made; tiles
    // that fail are left out (logged) and the rest is kept.
    bool FullRebuildNavMesh();

    dtNavMesh* GetMesh() const { return m_mesh; }
    dtNavMeshQuery* GetQuery() const { return m_query; }
    const float* GetBoundsMin() const { return m_boundsMin; }
    const float* GetBoundsMax() const { return m_boundsMax; }
    std::uint32_t GetKeptPolygonMeshCount() const { return m_polygonMeshes.Count(); }

    static void ToMesh(const Math::LocalVector3& game, float* mesh);
    static Math::LocalVector3 FromMesh(const float* mesh);
    // What is wrong with the tile data (Detour's format), or null when it is whole, every count and index in it
    // fits, every ground polygon has a detail triangle and every coordinate is finite, so that adding the tile and
    // querying it read nothing outside it and meet no edge-less polygon. maxPolygons bounds its polygon count.
    static const char* TileDataFault(const std::uint8_t* data, std::size_t size, int maxPolygons);

private:
    // The level's non-fake doors in node order.
    std::vector<CLevelNodeDoor*> CollectDoors() const;
    void ClearDoorPolygons() const;
    void AssignDoorPolygons() const;
    // The tile loop of the rebuild over the input's bounds; false when the mesh or query cannot be made.
    bool buildTiledNavigation(const NavBuildInput& input);
    // One tile's Detour data (owned by the caller, freed with dtFree), or none.
    unsigned char* BuildTile(const NavBuildInput& input, int tileX, int tileY, const float* tileMin,
                             const float* tileMax, int& outDataSize);

    CLevel& m_level;
    dtNavMesh* m_mesh = nullptr;
    dtNavMeshQuery* m_query = nullptr;
    float m_boundsMin[3] = {};
    float m_boundsMax[3] = {};
    CList<rcPolyMesh*, MAX_KEPT_MESHES> m_polygonMeshes;
    CList<rcPolyMeshDetail*, MAX_KEPT_MESHES> m_detailMeshes;
    QelRenderer::Link* m_debugLink = nullptr;
};
