#include "World/CLevelNavMesh.h"
#include "World/LevelRenderObject.h"

#include "World/CLevel.h"
#include "World/CLevelNode.h"
#include "World/CLevelNodeDoor.h"
#include "World/ILevelUnit.h"

#include "Common/DebugOutput.h"
#include "Common/Sfmt.h"

#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr float SEARCH_EXTENTS[3] = {1.0f, 1.0f, 1.0f};
constexpr float RANDOM_POINT_EXTENTS[3] = {4.0f, 4.0f, 4.0f};
constexpr double UNIT_DRAW_SCALE = 2.3283064370807974e-10;  // a 32-bit draw to [0, 1]
// Half of int's range: points somewhat beyond the bounds still get a tile coordinate an int holds.
constexpr double MAX_TILE_COORDINATE = 1 << 30;

// Every area costs 1; what is included and excluded varies by query.
dtQueryFilter MakeFilter(std::uint16_t include, std::uint16_t exclude)
{
    dtQueryFilter filter;
    for (int area = 0; area < DT_MAX_AREAS; ++area)
        filter.setAreaCost(area, 1.0f);
    filter.setIncludeFlags(include);
    filter.setExcludeFlags(exclude);
    return filter;
}

template <typename T>
bool ReadValue(std::FILE* file, T& value)
{
    return std::fread(&value, sizeof(T), 1, file) == 1;
}

// Copies count records out of the tile data (which need not be aligned for them).
template <typename T>
std::vector<T> CopyRecords(const std::uint8_t* from, int count)
{
    std::vector<T> records(static_cast<std::size_t>(count));
    if (count > 0)
        std::memcpy(records.data(), from, sizeof(T) * records.size());
    return records;
}

bool AllFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

int BitsFor(int value)
{
    return static_cast<int>(dtIlog2(dtNextPow2(static_cast<unsigned int>(value))));
}

struct FileHeader
{
    std::uint32_t magic;
    std::uint32_t version;
    std::int32_t tileCount;
    dtNavMeshParams params;  // origin, tile width and height, maximum tiles and polygons: 28 bytes
    float boundsMin[3];
    float boundsMax[3];
};
static_assert(sizeof(dtNavMeshParams) == 28, "the file holds Detour's mesh parameters as they are");
static_assert(sizeof(FileHeader) == CLevelNavMesh::HEADER_SIZE, "the navigation file header is 64 bytes");

bool AreParamsValid(const FileHeader& header)
{
    const dtNavMeshParams& params = header.params;
    constexpr int LIMIT = 1 << CLevelNavMesh::MAX_TILE_AND_POLYGON_BITS;
    if (params.maxTiles <= 0 || params.maxPolys <= 0 || params.maxTiles > LIMIT || params.maxPolys > LIMIT)
        return false;

    if (BitsFor(params.maxTiles) + BitsFor(params.maxPolys) > CLevelNavMesh::MAX_TILE_AND_POLYGON_BITS)
        return false;
    if (!AllFinite(params.orig, 3) || !AllFinite(header.boundsMin, 3) || !AllFinite(header.boundsMax, 3))
        return false;
    if (!std::isfinite(params.tileWidth) || !std::isfinite(params.tileHeight) || params.tileWidth <= 0.0f ||
        params.tileHeight <= 0.0f)
        return false;
    // Detour turns a point into its tile as int (point - origin) / tile size, and a query walks every tile cell
    // its search box covers. A tile is at least one cell of the rebuild's grid, so a search box covers a few
    // thousand cells at most. Along the mesh's x and z axes the bounds' corners (and a search box around them)
    // must have tile coordinates an int holds with room to spare, and span at most MAX_TILE_CELLS cells.
    if (params.tileWidth < CLevelNavMesh::CELL_SIZE || params.tileHeight < CLevelNavMesh::CELL_SIZE)
        return false;
    const float tileSizes[2] = {params.tileWidth, params.tileHeight};
    for (int axis = 0; axis < 2; ++axis)
    {
        const int k = axis * 2;
        const double size = tileSizes[axis];
        const double origin = params.orig[k];
        const double low = std::min(header.boundsMin[k], header.boundsMax[k]) - RANDOM_POINT_EXTENTS[k];
        const double high = std::max(header.boundsMin[k], header.boundsMax[k]) + RANDOM_POINT_EXTENTS[k];
        if (std::fabs(low - origin) / size > MAX_TILE_COORDINATE || std::fabs(high - origin) / size > MAX_TILE_COORDINATE)
            return false;
        if ((high - low) / size > CLevelNavMesh::MAX_TILE_CELLS)
            return false;
    }
    return true;
}
}  // namespace

CLevelNavMesh::CLevelNavMesh(CLevel& level) : m_level(level)
{
}

CLevelNavMesh::~CLevelNavMesh()
{
    Clear();
}

void CLevelNavMesh::Clear()
{
    LevelRender::DestroyLink(m_debugLink);
    dtFreeNavMeshQuery(m_query);
    m_query = nullptr;
    dtFreeNavMesh(m_mesh);
    m_mesh = nullptr;
    for (std::uint32_t i = 0; i < m_polygonMeshes.Count(); ++i)
        rcFreePolyMesh(m_polygonMeshes.At(i));
    m_polygonMeshes.Clear();
    for (std::uint32_t i = 0; i < m_detailMeshes.Count(); ++i)
        rcFreePolyMeshDetail(m_detailMeshes.At(i));
    m_detailMeshes.Clear();
}

void CLevelNavMesh::ToMesh(const Math::LocalVector3& game, float* mesh)
{
    mesh[0] = -game.x;
    mesh[1] = game.z;
    mesh[2] = game.y;
}

namespace
{
// Twice the signed area of the triangle (a, b, c) seen from above (x and z).
double Turn(const float* a, const float* b, const float* c)
{
    return (static_cast<double>(b[0]) - a[0]) * (static_cast<double>(c[2]) - a[2]) -
           (static_cast<double>(b[2]) - a[2]) * (static_cast<double>(c[0]) - a[0]);
}

// Detour's ray cast walks from polygon to polygon through the edge the ray leaves by, and its walk has no bound: a
// polygon reaching out of its tile, one that is not convex, or one folded back over the neighbour it is linked to
// sends it back and forth for ever. So every ground polygon lies within its tile (seen from above), is convex and
// turns the way the tile's first one does, and a neighbour linked inside the tile shares the edge, reversed.
// Indices are checked before.
const char* GroundGeometryFault(const dtMeshHeader& header, const std::vector<dtPoly>& polys,
                                const std::vector<float>& verts)
{
    const double margin = 0.01 * std::max({1.0, static_cast<double>(header.bmax[0]) - header.bmin[0],
                                           static_cast<double>(header.bmax[2]) - header.bmin[2]});
    const auto vertex = [&verts](unsigned short index) { return &verts[3 * static_cast<std::size_t>(index)]; };
    for (int i = 0; i < header.vertCount; ++i)
    {
        const float* v = vertex(static_cast<unsigned short>(i));
        for (int k : {0, 2})
            if (v[k] < header.bmin[k] - margin || v[k] > header.bmax[k] + margin)
                return "a vertex outside the tile's bounds";
    }
    double winding = 0.0;
    for (const dtPoly& poly : polys)
    {
        if (poly.getType() != DT_POLYTYPE_GROUND)
            continue;
        const int count = poly.vertCount;
        double area = 0.0;
        for (int j = 2; j < count; ++j)
            area += Turn(vertex(poly.verts[0]), vertex(poly.verts[j - 1]), vertex(poly.verts[j]));
        if (winding == 0.0)
            winding = area < 0.0 ? -1.0 : 1.0;
        if (area * winding <= 0.0)
            return "a polygon of no area or turned the other way";
        for (int j = 0; j < count; ++j)
            if (Turn(vertex(poly.verts[j]), vertex(poly.verts[(j + 1) % count]),
                     vertex(poly.verts[(j + 2) % count])) * winding < 0.0)
                return "a polygon that is not convex";
    }
    for (const dtPoly& poly : polys)
    {
        if (poly.getType() != DT_POLYTYPE_GROUND)
            continue;
        const int count = poly.vertCount;
        for (int j = 0; j < count; ++j)
        {
            const unsigned short link = poly.neis[j];
            if (link == 0 || (link & DT_EXT_LINK) != 0)
                continue;
            const dtPoly& neighbour = polys[link - 1u];
            const unsigned short from = poly.verts[j];
            const unsigned short to = poly.verts[(j + 1) % count];
            bool shared = false;
            for (int k = 0; k < neighbour.vertCount && !shared; ++k)
                shared = neighbour.verts[k] == to && neighbour.verts[(k + 1) % neighbour.vertCount] == from;
            if (!shared)
                return "a neighbour that does not share its edge";
        }
    }
    return nullptr;
}
}

Math::LocalVector3 CLevelNavMesh::FromMesh(const float* mesh)
{
    return Math::LocalVector3{-mesh[0], mesh[2], mesh[1]};
}

const char* CLevelNavMesh::TileDataFault(const std::uint8_t* data, std::size_t size, int maxPolygons)
{
    if (size < sizeof(dtMeshHeader))
        return "shorter than a tile header";
    dtMeshHeader header;
    std::memcpy(&header, data, sizeof(header));
    if (header.magic != DT_NAVMESH_MAGIC || header.version != DT_NAVMESH_VERSION)
        return "not Detour tile data of its version";
    const int counts[] = {header.polyCount,       header.vertCount,      header.maxLinkCount,
                          header.detailMeshCount, header.detailVertCount, header.detailTriCount,
                          header.bvNodeCount,     header.offMeshConCount, header.offMeshBase};
    for (int count : counts)
        if (count < 0)
            return "a negative count";
    if (header.polyCount > maxPolygons)
        return "more polygons than the mesh holds";
    if (header.maxLinkCount < 1 || header.offMeshBase > header.polyCount)
        return "link or off-mesh counts out of range";

    // The sections as Detour lays them out after the header, each aligned to 4 bytes. Detour sizes them in int
    // (its dtAlign4 takes one), where a count from the file wraps; in 64 bits no count of 31 bits can, and once
    // the whole fits the tile every section is far below 2^31 for Detour too.
    const auto align4 = [](std::uint64_t bytes) { return (bytes + 3) & ~std::uint64_t{3}; };
    const auto section = [&](std::size_t recordSize, int count) {
        return align4(recordSize * static_cast<std::uint64_t>(count));
    };
    const std::uint64_t headerSize = align4(sizeof(dtMeshHeader));
    const std::uint64_t vertsSize = section(sizeof(float) * 3, header.vertCount);
    const std::uint64_t polysSize = section(sizeof(dtPoly), header.polyCount);
    const std::uint64_t linksSize = section(sizeof(dtLink), header.maxLinkCount);
    const std::uint64_t detailMeshesSize = section(sizeof(dtPolyDetail), header.detailMeshCount);
    const std::uint64_t detailVertsSize = section(sizeof(float) * 3, header.detailVertCount);
    const std::uint64_t detailTrisSize = section(4, header.detailTriCount);
    const std::uint64_t bvTreeSize = section(sizeof(dtBVNode), header.bvNodeCount);
    const std::uint64_t offMeshSize = section(sizeof(dtOffMeshConnection), header.offMeshConCount);
    const std::uint64_t total = headerSize + vertsSize + polysSize + linksSize + detailMeshesSize + detailVertsSize +
                                detailTrisSize + bvTreeSize + offMeshSize;
    if (total > size)
        return "counts beyond the data's size";

    const std::uint8_t* cursor = data + headerSize;
    const std::vector<float> verts = CopyRecords<float>(cursor, 3 * header.vertCount);
    cursor += vertsSize;
    const std::vector<dtPoly> polys = CopyRecords<dtPoly>(cursor, header.polyCount);
    cursor += polysSize + linksSize;
    const std::vector<dtPolyDetail> details = CopyRecords<dtPolyDetail>(cursor, header.detailMeshCount);
    cursor += detailMeshesSize;
    const std::vector<float> detailVerts = CopyRecords<float>(cursor, 3 * header.detailVertCount);
    cursor += detailVertsSize;
    const std::uint8_t* tris = cursor;
    cursor += detailTrisSize;
    const std::vector<dtBVNode> nodes = CopyRecords<dtBVNode>(cursor, header.bvNodeCount);
    cursor += bvTreeSize;
    const std::vector<dtOffMeshConnection> connections =
        CopyRecords<dtOffMeshConnection>(cursor, header.offMeshConCount);

    // Detour's nearest-point search starts from FLT_MAX: a NaN or infinite coordinate leaves it no edge.
    if (!AllFinite(verts.data(), 3 * header.vertCount) || !AllFinite(detailVerts.data(), 3 * header.detailVertCount))
        return "a vertex that is not finite";
    if (!AllFinite(header.bmin, 3) || !AllFinite(header.bmax, 3) || !std::isfinite(header.bvQuantFactor))
        return "bounds that are not finite";
    // The bounding-volume search quantises a point's offset inside the bounds to 16 bits unsigned.
    for (int k = 0; k < 3 && header.bvNodeCount > 0; ++k)
        if (header.bvQuantFactor < 0.0f || header.bmin[k] > header.bmax[k] ||
            static_cast<double>(header.bvQuantFactor) * (static_cast<double>(header.bmax[k]) - header.bmin[k]) >
                65535.0)
            return "bounds beyond the bounding volumes' 16 bits";

    for (int i = 0; i < header.polyCount; ++i)
    {
        const dtPoly& poly = polys[static_cast<std::size_t>(i)];
        if (poly.vertCount < 1 || poly.vertCount > DT_VERTS_PER_POLYGON)
            return "a polygon with no or too many vertices";
        for (int j = 0; j < poly.vertCount; ++j)
        {
            if (poly.verts[j] >= header.vertCount)
                return "a polygon vertex out of range";
            const unsigned short neighbour = poly.neis[j];
            if ((neighbour & DT_EXT_LINK) == 0 && neighbour > header.polyCount)
                return "a neighbour out of range";
        }
        if (poly.getType() == DT_POLYTYPE_OFFMESH_CONNECTION)
        {
            if (poly.vertCount != 2 || i < header.offMeshBase || i - header.offMeshBase >= header.offMeshConCount)
                return "an off-mesh polygon without its connection";
            continue;
        }
        // Ground polygons are matched to their detail meshes by index.
        if (i >= header.detailMeshCount)
            return "a polygon without a detail mesh";
        const dtPolyDetail& detail = details[static_cast<std::size_t>(i)];
        if (static_cast<std::uint64_t>(detail.vertBase) + detail.vertCount >
                static_cast<std::uint64_t>(header.detailVertCount) ||
            static_cast<std::uint64_t>(detail.triBase) + detail.triCount >
                static_cast<std::uint64_t>(header.detailTriCount))
            return "a detail mesh outside the detail arrays";
        // The nearest point beside a polygon is searched on the edges its detail triangles flag as its outline.
        if (detail.triCount == 0)
            return "a detail mesh without triangles";
        constexpr std::uint8_t ANY_BOUNDARY_EDGE =
            DT_DETAIL_EDGE_BOUNDARY | (DT_DETAIL_EDGE_BOUNDARY << 2) | (DT_DETAIL_EDGE_BOUNDARY << 4);
        bool outlined = false;
        for (unsigned int t = 0; t < detail.triCount; ++t)
        {
            const std::uint8_t* tri = tris + 4 * (static_cast<std::size_t>(detail.triBase) + t);
            for (int k = 0; k < 3; ++k)
                if (tri[k] >= poly.vertCount + detail.vertCount)
                    return "a detail triangle vertex out of range";
            outlined = outlined || (tri[3] & ANY_BOUNDARY_EDGE) != 0;
        }
        if (!outlined)
            return "a detail mesh without an outline edge";
    }
    if (const char* fault = GroundGeometryFault(header, polys, verts))
        return fault;
    for (int i = 0; i < header.bvNodeCount; ++i)
    {
        const int index = nodes[static_cast<std::size_t>(i)].i;
        if (index >= header.polyCount)
            return "a bounding volume's polygon out of range";
        // An escape index skips that many nodes, at least the node itself, never past the tree's end.
        if (index < 0 && (index == INT32_MIN || -index > header.bvNodeCount - i))
            return "a bounding-volume escape past the tree's end";
    }
    for (const dtOffMeshConnection& connection : connections)
    {
        if (connection.poly >= header.polyCount ||
            polys[connection.poly].getType() != DT_POLYTYPE_OFFMESH_CONNECTION)
            return "an off-mesh connection without its polygon";
        if (!AllFinite(connection.pos, 6) || !std::isfinite(connection.rad))
            return "an off-mesh point that is not finite";
    }
    return nullptr;
}

bool CLevelNavMesh::Load(std::FILE* file, const char* name)
{
    if (file == nullptr)
        return false;
    long fileSize = 0;
    if (std::fseek(file, 0, SEEK_END) == 0)
        fileSize = std::ftell(file);
    std::rewind(file);
    FileHeader header{};
    if (fileSize < static_cast<long>(HEADER_SIZE) || !ReadValue(file, header) || header.magic != FILE_MAGIC ||
        header.version != FILE_VERSION)
    {
        Common::DebugPrint("Navigation: %s is not a navigation file of version %u\n", name, FILE_VERSION);
        std::fclose(file);
        return false;
    }
    // Detour's init allocates a slot for every tile the header allows, so a large count costs memory and time
    // before any tile is read; the rebuild, the only writer, makes room for MAX_TILES.
    if (header.params.maxTiles > MAX_TILES)
    {
        Common::DebugPrint("Navigation: %s has room for %d tiles, over the %d a navigation file holds\n", name,
                           header.params.maxTiles, MAX_TILES);
        std::fclose(file);
        return false;
    }
    if (!AreParamsValid(header))
    {
        Common::DebugPrint("Navigation: %s has mesh parameters out of range\n", name);
        std::fclose(file);
        return false;
    }
    dtNavMesh* mesh = dtAllocNavMesh();
    if (mesh == nullptr || dtStatusFailed(mesh->init(&header.params)))
    {
        Common::DebugPrint("Navigation: the mesh of %s could not be initialised\n", name);
        dtFreeNavMesh(mesh);
        std::fclose(file);
        return false;
    }

    // A record that ends the loop early keeps the tiles before it (a refused file would leave no path at all),
    // and says so; only the zero record, the writer's own end mark, ends it without a line.
    std::int32_t tilesKept = 0;
    char fault[96] = {};
    long left = fileSize - static_cast<long>(HEADER_SIZE);
    std::int32_t record = 0;
    for (; record < header.tileCount; ++record)
    {
        std::uint32_t reference = 0;
        std::int32_t size = 0;
        if (!ReadValue(file, reference) || !ReadValue(file, size))
        {
            std::snprintf(fault, sizeof(fault), "the file ends at or inside the record's header");
            break;
        }
        left -= 8;
        if (reference == 0 || size == 0)
            break;
        if (size < 0 || size > left)
        {
            std::snprintf(fault, sizeof(fault), "size %d does not fit the file", size);
            break;
        }
        auto* data = static_cast<std::uint8_t*>(dtAlloc(static_cast<std::size_t>(size), DT_ALLOC_PERM));
        if (data == nullptr)
        {
            std::snprintf(fault, sizeof(fault), "%d bytes could not be allocated", size);
            break;
        }
        if (std::fread(data, 1, static_cast<std::size_t>(size), file) != static_cast<std::size_t>(size))
        {
            std::snprintf(fault, sizeof(fault), "the tile data could not be read");
            dtFree(data);
            break;
        }
        left -= size;
        if (const char* dataFault = TileDataFault(data, static_cast<std::size_t>(size), header.params.maxPolys))
        {
            std::snprintf(fault, sizeof(fault), "malformed tile data (%s)", dataFault);
            dtFree(data);
            break;
        }
        if (dtStatusFailed(mesh->addTile(data, size, DT_TILE_FREE_DATA, reference, nullptr)))
        {
            Common::DebugPrint("Navigation: %s, tile record %d: the mesh refused the tile\n", name, record);
            dtFree(data);
        }
        else
            ++tilesKept;
    }
    if (fault[0] != '\0')
        Common::DebugPrint("Navigation: %s, tile record %d: %s; the tiles read before it stay (%d)\n", name,
                           record, fault, tilesKept);
    std::fclose(file);

    // The doors point into the old mesh's tiles: forget them before the tiles go.
    ClearDoorPolygons();
    Clear();
    m_mesh = mesh;
    m_query = dtAllocNavMeshQuery();
    if (m_query == nullptr || dtStatusFailed(m_query->init(m_mesh, QUERY_NODES)))
    {
        Common::DebugPrint("Navigation: the query of %s could not be initialised\n", name);
        Clear();
        return false;
    }
    std::copy(header.boundsMin, header.boundsMin + 3, m_boundsMin);
    std::copy(header.boundsMax, header.boundsMax + 3, m_boundsMax);
    AssignDoorPolygons();
    return true;
}

bool CLevelNavMesh::Save(std::FILE* file) const
{
    if (file == nullptr || m_mesh == nullptr)
        return false;
    const dtNavMesh& mesh = *m_mesh;
    std::vector<const dtMeshTile*> tiles;
    for (int i = 0; i < mesh.getMaxTiles(); ++i)
    {
        const dtMeshTile* tile = mesh.getTile(i);
        if (tile != nullptr && tile->header != nullptr && tile->dataSize > 0)
            tiles.push_back(tile);
    }
    FileHeader header{};
    header.magic = FILE_MAGIC;
    header.version = FILE_VERSION;
    header.tileCount = static_cast<std::int32_t>(tiles.size());
    header.params = *mesh.getParams();
    std::copy(m_boundsMin, m_boundsMin + 3, header.boundsMin);
    std::copy(m_boundsMax, m_boundsMax + 3, header.boundsMax);
    if (std::fwrite(&header, sizeof(header), 1, file) != 1)
        return false;
    for (const dtMeshTile* tile : tiles)
    {
        const std::uint32_t reference = mesh.getTileRef(tile);
        const std::int32_t size = tile->dataSize;
        if (std::fwrite(&reference, sizeof(reference), 1, file) != 1 || std::fwrite(&size, sizeof(size), 1, file) != 1 ||
            std::fwrite(tile->data, 1, static_cast<std::size_t>(size), file) != static_cast<std::size_t>(size))
            return false;
    }
    return true;
}

std::vector<CLevelNodeDoor*> CLevelNavMesh::CollectDoors() const
{
    std::vector<CLevelNodeDoor*> doors;
    for (std::uint32_t i = 0; i < m_level.GetNodeCount(); ++i)
    {
        CLevelNode* node = m_level.GetNode(i);
        if (node == nullptr || node->GetType() != CLevelNode::TYPE_DOOR)
            continue;
        auto* door = static_cast<CLevelNodeDoor*>(node);
        if (!door->IsFake())
            doors.push_back(door);
    }
    return doors;
}

void CLevelNavMesh::ClearDoorPolygons() const
{
    for (CLevelNodeDoor* door : CollectDoors())
        door->GetNavigationPolygons().Clear();
}

void CLevelNavMesh::AssignDoorPolygons() const
{
    const std::vector<CLevelNodeDoor*> doors = CollectDoors();
    const dtNavMesh* mesh = m_mesh;
    for (int t = 0; t < mesh->getMaxTiles(); ++t)
    {
        const dtMeshTile* tile = mesh->getTile(t);
        if (tile == nullptr || tile->header == nullptr)
            continue;
        for (int p = 0; p < tile->header->polyCount; ++p)
        {
            const unsigned int area = tile->polys[p].getArea() & AREA_MASK;
            if (area < FIRST_DOOR_AREA || area - FIRST_DOOR_AREA >= doors.size())
                continue;
            auto& polygons = doors[area - FIRST_DOOR_AREA]->GetNavigationPolygons();
            // The mesh is ours; Detour hands its tiles out read-only.
            polygons.InsertAt(polygons.Count(), const_cast<dtPoly*>(&tile->polys[p]));
        }
    }
}

void CLevelNavMesh::FindPath(const Math::LocalVector3& goal, NavPath& path, const Math::LocalVector3& start,
                             bool walkableOnly) const
{
    if (m_mesh == nullptr || m_query == nullptr)
        return;
    float startPoint[3];
    float goalPoint[3];
    ToMesh(start, startPoint);
    ToMesh(goal, goalPoint);
    const dtQueryFilter filter = MakeFilter(walkableOnly ? WALKABLE_FLAG : 0xFFFF, CLOSED_DOOR_FLAG);
    dtPolyRef startRef = 0;
    dtPolyRef goalRef = 0;
    float nearest[3];
    m_query->findNearestPoly(startPoint, SEARCH_EXTENTS, &filter, &startRef, nearest);
    m_query->findNearestPoly(goalPoint, SEARCH_EXTENTS, &filter, &goalRef, nearest);
    dtPolyRef corridor[MAX_PATH_POLYGONS];
    int corridorCount = 0;
    m_query->findPath(startRef, goalRef, startPoint, goalPoint, &filter, corridor, &corridorCount, MAX_PATH_POLYGONS);
    // Detour answers an unreachable goal with the corridor to the polygon nearest it; that is no path.
    if (corridorCount <= 0 || corridor[corridorCount - 1] != goalRef)
        return;
    float points[3 * MAX_STRAIGHT_POINTS];
    unsigned char flags[MAX_STRAIGHT_POINTS];
    dtPolyRef references[MAX_STRAIGHT_POINTS];
    int pointCount = 0;
    m_query->findStraightPath(startPoint, goalPoint, corridor, corridorCount, points, flags, references, &pointCount,
                              MAX_STRAIGHT_POINTS);
    for (int i = 0; i < pointCount; ++i)
    {
        path.points.push_back(FromMesh(points + 3 * i));
        path.flags.push_back(flags[i]);
        path.polygons.push_back(references[i]);
    }
}

bool CLevelNavMesh::HasClearLine(const ILevelUnit& from, const ILevelUnit& to) const
{
    if (m_mesh == nullptr || m_query == nullptr)
        return false;
    float start[3];
    float end[3];
    ToMesh(from.GetSimulationPosition(), start);
    ToMesh(to.GetSimulationPosition(), end);
    const dtQueryFilter filter = MakeFilter(0xFFFF, 0);
    dtPolyRef startRef = 0;
    float nearest[3];
    m_query->findNearestPoly(start, SEARCH_EXTENTS, &filter, &startRef, nearest);
    float hit = 0.0f;
    float normal[3];
    dtPolyRef visited[MAX_PATH_POLYGONS];
    int visitedCount = 0;
    if (dtStatusFailed(m_query->raycast(startRef, start, end, &filter, &hit, normal, visited, &visitedCount,
                                        MAX_PATH_POLYGONS)))
        return false;
    return hit == FLT_MAX;
}

Math::LocalVector3 CLevelNavMesh::RandomPointNear(const Math::LocalVector3& centre, float spread) const
{
    if (m_mesh == nullptr || m_query == nullptr)
        return Math::LocalVector3{};
    const float r1 = static_cast<float>(SfmtNext32() * UNIT_DRAW_SCALE);
    const float r2 = static_cast<float>(SfmtNext32() * UNIT_DRAW_SCALE);
    const float half = spread / 2.0f;
    float point[3];
    // Not std::clamp: a file's bounds may come inverted.
    point[0] = std::max(m_boundsMin[0], std::min((centre.x - half) * (1.0f - r1) + r1 * (centre.x + half), m_boundsMax[0]));
    point[1] = centre.y;
    point[2] = std::max(m_boundsMin[2], std::min((centre.z - half) * (1.0f - r2) + r2 * (centre.z + half), m_boundsMax[2]));
    const dtQueryFilter filter = MakeFilter(0xFFFF, 0);
    dtPolyRef reference = 0;
    float nearest[3] = {point[0], point[1], point[2]};
    m_query->findNearestPoly(point, RANDOM_POINT_EXTENTS, &filter, &reference, nearest);
    return FromMesh(nearest);
}
