#pragma once  // Src/Game/World/CLevelNavMesh.h
#include "World/NavPath.h"

#include "Common/Math/LocalVector3.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class CLevel;
class CLevelNodeDoor;
class ILevelUnit;
class dtNavMesh;
class dtNavMeshQuery;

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
    static constexpr std::uint16_t WALKABLE_FLAG = 2;
    static constexpr std::uint16_t CLOSED_DOOR_FLAG = 4;
    static constexpr std::uint8_t FIRST_DOOR_AREA = 2;
    static constexpr std::uint8_t AREA_MASK = 0x3F;
    static constexpr int MAX_PATH_POLYGONS = 100;
    static constexpr int MAX_STRAIGHT_POINTS = 100;
    // Detour packs salt, tile and polygon into 32-bit references; the salt needs at least 10 of them.
    static constexpr int MAX_TILE_AND_POLYGON_BITS = 22;

    explicit CLevelNavMesh(CLevel& level);
    ~CLevelNavMesh();
    CLevelNavMesh(const CLevelNavMesh&) = delete;
    CLevelNavMesh& operator=(const CLevelNavMesh&) = delete;

    // Frees the query and the mesh.
    void Clear();
    // Reads a navigation file (closing it in every case). A file shorter than its header, with a wrong magic or
    // version, or with mesh parameters Detour cannot hold, is refused and the current mesh stays. Tile records
    // are read until the count, a zero reference or size, or a record that does not fit or is malformed (logged);
    // the tiles before it stay. Then the doors get their polygons.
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

    dtNavMesh* GetMesh() const { return m_mesh; }
    dtNavMeshQuery* GetQuery() const { return m_query; }
    const float* GetBoundsMin() const { return m_boundsMin; }
    const float* GetBoundsMax() const { return m_boundsMax; }

    static void ToMesh(const Math::LocalVector3& game, float* mesh);
    static Math::LocalVector3 FromMesh(const float* mesh);
    // Whether the tile data (Detour's format) is whole and every count and index in it fits, so that adding the
    // tile and querying it read nothing outside it. maxPolygons bounds its polygon count.
    static bool IsTileDataValid(const std::uint8_t* data, std::size_t size, int maxPolygons);

private:
    // The level's non-fake doors in node order.
    std::vector<CLevelNodeDoor*> CollectDoors() const;
    void ClearDoorPolygons() const;
    void AssignDoorPolygons() const;

    CLevel& m_level;
    dtNavMesh* m_mesh = nullptr;
    dtNavMeshQuery* m_query = nullptr;
    float m_boundsMin[3] = {};
    float m_boundsMax[3] = {};
};
