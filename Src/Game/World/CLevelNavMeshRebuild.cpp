// The rebuild of the level's navigation mesh from its geometry with Recast: the input soup, the tile loop and
// one tile's build.
#include "World/CLevelNavMesh.h"

#include "World/CGround.h"
#include "World/CLevel.h"
#include "World/CLevelNode.h"
#include "World/CLevelNodeDoor.h"
#include "World/CWorld.h"
#include "World/TilePrototype.h"
#include "World/TriangleChunkTree.h"
#include "World/WorldContext.h"

#include "Common/DebugOutput.h"

#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

// A door's footprint on the ground: the four corners of its box, scaled, in mesh axes, and the height range
// (mesh y) in which its cells take the door's area.
struct DoorFootprint
{
    // Three floats per corner. Recast's area marking reads x and z as the outline and takes the
    // vertical range from the two heights below, so the corners' own y does not matter.
    float corners[4 * 3];
    float minHeight;
    float maxHeight;
    unsigned char area;
};

// What every tile of one rebuild reads: the triangle soup in mesh axes, its chunk tree, the bounds, the doors'
// footprints and the number of doors in the door list.
struct NavBuildInput
{
    // Three floats per vertex here and three vertex numbers per triangle in the list below.
    std::vector<float> vertices;
    std::vector<std::int32_t> indices;
    TriangleChunkTree chunks;
    float boundsMin[3];
    float boundsMax[3];
    std::vector<DoorFootprint> doors;
    // Counts the doors that got no footprint too, because areas follow a door's place in the list
    // and not its place among the footprints.
    std::size_t doorCount = 0;
    // Borrowed from FullRebuildNavMesh's stack; it must be set before the tile loop, since
    // BuildTile logs through it without a check.
    rcContext* context = nullptr;
};

namespace
{
// The agent the mesh is built for and the tile's Recast settings.
constexpr float AGENT_HEIGHT = 1.2f;
// The agent's sizes in world units are stored in the Detour tiles; the cell counts below drive
// Recast and must be changed together with them and with the cell sizes.
constexpr float AGENT_RADIUS = 0.75f;
constexpr float AGENT_CLIMB = 0.5f;
constexpr float WALKABLE_SLOPE = 35.0f;
constexpr int WALKABLE_HEIGHT = 6;  // cells: ceil(1.2 / 0.2)
constexpr int WALKABLE_CLIMB = 2;   // cells: floor(0.5 / 0.2)
constexpr int WALKABLE_RADIUS = 5;  // cells: ceil(0.75 / 0.15)
// In cells, so an outline edge longer than 79 * 0.15 = 11.85 units is split.
constexpr int MAX_EDGE_LENGTH = 79;
constexpr float MAX_SIMPLIFICATION_ERROR = 1.3f;
constexpr int MIN_REGION_AREA = 25;
constexpr int MERGE_REGION_AREA = 400;
constexpr int VERTICES_PER_POLYGON = 6;
// The erosion radius plus three spare cells, 8 in all or 1.2 units, so that what happens at the
// grid's rim stays outside the tile proper.
constexpr int BORDER_CELLS = WALKABLE_RADIUS + 3;
// World units, unlike the cell counts above: a height sample every 6 cells, with an error of up to
// one cell height.
constexpr float DETAIL_SAMPLE_DISTANCE = 0.9f;
constexpr float DETAIL_SAMPLE_MAX_ERROR = 0.2f;
constexpr int QUERY_NODES = 2048;
// Polygon vertices are numbered with 16 bits.
constexpr int MAX_POLYGON_VERTICES = 0xFFFF;
// How a door's box grows into the footprint that claims the passage, and the heights around the door's own.
constexpr float DOOR_SCALE_X = 3.0f;
constexpr float DOOR_SCALE_Y = 1.3f;
constexpr float DOOR_SCALE_Z = 1.0f;
constexpr float DOOR_BELOW = 1.0f;
constexpr float DOOR_ABOVE = 4.0f;

// Recast's messages go to the debug output, one line each.
class NavBuildContext final : public rcContext
{
public:
    // True switches on the base class's logging; without it log would not reach doLog.
    NavBuildContext() : rcContext(true) {}

protected:
    void doLog(const rcLogCategory, const char* message, const int) override
    {
        // The message is already formatted, so it is passed as an argument: a percent sign in it
        // must not be read as a format again.
        Common::DebugPrint("%s\n", message);
    }
};

// Overloads pick the matching Recast free function for each type, so every early return in
// BuildTile releases what it had built so far.
struct RecastDeleter
{
    void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
    void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
    void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
    void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
    void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};
template <typename T>
using RecastPtr = std::unique_ptr<T, RecastDeleter>;

// A failed step of a tile's build: its message, and no tile.
unsigned char* Failed(rcContext* context, const char* message)
{
    context->log(RC_LOG_ERROR, "%s", message);
    return nullptr;
}

// The two triangles of ground cell (k, j) of a tile whose rows hold columns + 1 vertices, appended with the
// vertex numbers offset by base. The diagonal alternates like a checkerboard.
void AppendGroundCell(std::vector<std::int32_t>& indices, std::int32_t base, std::int32_t columns, std::int32_t k,
                      std::int32_t j)
{
    // With 4 columns and base 0, cell (1, 2) has corner 1 + 2 * 5 = 11 and below 16. Since 1 and 2
    // differ in parity it becomes (11, 12, 16) and (16, 12, 17). All four triangle forms wind the
    // same way; this matters because Recast's slope test accepts only triangles whose normal
    // points up.
    const std::int32_t corner = base + k + j * (columns + 1);
    const std::int32_t below = corner + columns + 1;
    if ((k % 2) == (j % 2))
        indices.insert(indices.end(), {corner, below + 1, below, corner, corner + 1, below + 1});
    else
        indices.insert(indices.end(), {corner, corner + 1, below, below, corner + 1, below + 1});
}

// Every ground tile's vertices, placed at the tile, and its cells as triangles (game axes).
void CollectGround(CGround& ground, std::vector<Math::LocalVector3>& vertices, std::vector<std::int32_t>& indices)
{
    // Cells along one side of a tile. UploadTile's vertices are read as rows of columns + 1, so
    // this must agree with the grid it fills.
    const std::int32_t columns = CGround::DENSITY * static_cast<std::int32_t>(CGround::TILE_SIZE);
    std::vector<CGround::Vertex> tileVertices;
    for (std::size_t t = 0; t < ground.GetTiles().size(); ++t)
    {
        ground.UploadTile(t, tileVertices, nullptr, nullptr);
        const CGround::Tile& tile = ground.GetTiles()[t];
        // Taken before this tile's vertices are appended, so the cell indices point at them and
        // not at an earlier tile's.
        const auto base = static_cast<std::int32_t>(vertices.size());
        // Tile vertices are relative to the tile's centre and reference height; adding these puts
        // all tiles into one space.
        for (const CGround::Vertex& vertex : tileVertices)
            vertices.push_back({vertex.x + tile.centreX, vertex.y + tile.centreY, vertex.z + tile.referenceHeight});
        for (std::int32_t j = 0; j < columns; ++j)
            for (std::int32_t k = 0; k < columns; ++k)
                AppendGroundCell(indices, base, columns, k, j);
    }
}

// The box is scaled in the door's own space, about its origin, then turned and moved, so the
// growth follows the door's facing. A box from -0.5 to 0.5 in x reaches from -1.5 to 1.5. A door
// standing at height 10 claims heights 9 to 14.
DoorFootprint MakeFootprint(const CLevelNodeDoor& door, const Math::BoundingBox& box, unsigned char area)
{
    DoorFootprint footprint{};
    const float minX = box.min.x * DOOR_SCALE_X;
    const float maxX = box.max.x * DOOR_SCALE_X;
    const float minY = box.min.y * DOOR_SCALE_Y;
    const float maxY = box.max.y * DOOR_SCALE_Y;
    const float bottom = box.min.z * DOOR_SCALE_Z;
    // The corners go round the rectangle in order; the marking needs an outline whose sides do not
    // cross.
    const Math::LocalVector3 corners[4] = {{minX, minY, bottom}, {minX, maxY, bottom}, {maxX, maxY, bottom},
                                           {maxX, minY, bottom}};
    for (int c = 0; c < 4; ++c)
        CLevelNavMesh::ToMesh(door.GetPosition().Add(door.GetOrientation().Rotate(corners[c])),
                              footprint.corners + 3 * c);
    footprint.minHeight = door.GetPosition().z - DOOR_BELOW;
    footprint.maxHeight = door.GetPosition().z + DOOR_ABOVE;
    footprint.area = area;
    return footprint;
}
}  // namespace

// Everything that is read from the world is gathered before the old mesh is touched, so a return
// for lack of geometry or for a failed chunk tree leaves the current mesh and the doors' polygons
// as they were. From ClearDoorPolygons on, the old mesh is gone whatever the result.
bool CLevelNavMesh::FullRebuildNavMesh()
{
    // 1. The soup: the ground's tiles, then every node's collision triangles.
    std::vector<Math::LocalVector3> points;
    std::vector<std::int32_t> indices;
    CWorld* world = GetCurrentWorld();
    // The ground belongs to the world, so it counts only when the current world holds this very
    // level. The nodes are collected in either case.
    if (world != nullptr && world->GetLevel() == &m_level && world->GetGround() != nullptr &&
        world->GetGround()->IsBuilt())
        CollectGround(*world->GetGround(), points, indices);
    for (std::uint32_t i = 0; i < m_level.GetNodeCount(); ++i)
    {
        if (CLevelNode* node = m_level.GetNode(i))
            node->CollectNavGeometry(points, indices);
    }
    // 2. Nothing to build on.
    if (points.empty())
        return false;

    auto input = std::make_unique<NavBuildInput>();
    input->vertices.resize(points.size() * 3);
    // Inverted infinities let the first point set both bounds; the list is known not to be empty
    // here.
    std::fill(input->boundsMin, input->boundsMin + 3, std::numeric_limits<float>::infinity());
    std::fill(input->boundsMax, input->boundsMax + 3, -std::numeric_limits<float>::infinity());
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        float* vertex = &input->vertices[3 * i];
        // The axis change is a pure rotation, so triangles keep their winding and upward faces
        // stay upward.
        ToMesh(points[i], vertex);
        for (int axis = 0; axis < 3; ++axis)
        {
            input->boundsMin[axis] = std::min(input->boundsMin[axis], vertex[axis]);
            input->boundsMax[axis] = std::max(input->boundsMax[axis], vertex[axis]);
        }
    }
    input->indices = std::move(indices);
    // 3. The chunk tree.
    if (!input->chunks.Build(input->vertices.data(), input->indices.data(),
                             static_cast<int>(input->indices.size() / 3)))
    {
        Common::DebugPrint("buildTiledNavigation: Could not build the triangle chunk tree.\n");
        return false;
    }
    // 4. The door list: door i owns area 2 + i while such an area exists, within its box's footprint.
    const std::vector<CLevelNodeDoor*> doors = CollectDoors();
    // With three doors of which door 1 has no box, the footprints carry areas 2 and 4. BuildTile
    // accepts area 4 because 4 - 2 is below 3; the footprint count, 2, would reject it.
    input->doorCount = doors.size();
    for (std::size_t i = 0; i < doors.size(); ++i)
    {
        const CLevelNodeDoor& door = *doors[i];
        // Door 60 gets area 62. Door 61 would get 63, which is Recast's ordinary walkable area,
        // and could not be told from plain ground.
        if (i >= static_cast<std::size_t>(MAX_DOOR_AREAS))
        {
            Common::DebugPrint("buildNavigation: door %s (%zu of the door list) gets no area; %d doors can own one\n",
                               door.GetName(), i, MAX_DOOR_AREAS);
            continue;
        }
        const PropCollision* model = door.GetModel();
        // Scaling needs real corners, so a door whose box is not finite is passed over but keeps
        // its place in the numbering.
        if (model == nullptr || !model->hasBox || model->box.kind != Math::BoundsKind::Finite)
        {
            Common::DebugPrint("buildNavigation: door %s (%zu of the door list) has no box; it marks no area\n",
                               door.GetName(), i);
            continue;
        }
        input->doors.push_back(MakeFootprint(door, model->box, static_cast<unsigned char>(FIRST_DOOR_AREA + i)));
    }
    // 5. The doors point into the old mesh's tiles: forget them before the tiles go. They stay empty; loading
    // the written file fills them.
    ClearDoorPolygons();
    // This also empties the lists of kept meshes, so BuildTile starts filling them from zero.
    Clear();
    NavBuildContext context;
    input->context = &context;
    const bool built = buildTiledNavigation(*input);
    // 6. The bounds.
    std::copy(input->boundsMin, input->boundsMin + 3, m_boundsMin);
    // The bounds are stored whatever the tile loop returned.
    std::copy(input->boundsMax, input->boundsMax + 3, m_boundsMax);
    // Draws the detail meshes BuildTile has just kept, so it has to follow the tile loop.
    if (const CWorld* world = GetCurrentWorld(); world != nullptr && world->IsEditorMode())
        BuildDebugMesh();
    return built;
}

// Mesh and query go straight into the members, so what was made before a failure stays there for
// Clear to free. True means that both exist, not that any tile was built.
bool CLevelNavMesh::buildTiledNavigation(const NavBuildInput& input)
{
    m_mesh = dtAllocNavMesh();
    if (m_mesh == nullptr)
    {
        Common::DebugPrint("buildTiledNavigation: Could not allocate navmesh.\n");
        return false;
    }
    dtNavMeshParams params{};
    // Tile (0, 0) starts at the lower bounds, the same origin the loop below uses to place its
    // boxes.
    std::copy(input.boundsMin, input.boundsMin + 3, params.orig);
    params.tileWidth = TILE_WIDTH;
    params.tileHeight = TILE_WIDTH;
    // 256 tiles take 8 bits of a reference and 8192 polygons take 13, leaving 11 for the salt
    // where Detour demands 10. Doubling both limits would make init fail.
    params.maxTiles = MAX_TILES;
    params.maxPolys = MAX_POLYGONS;
    if (dtStatusFailed(m_mesh->init(&params)))
    {
        Common::DebugPrint("buildTiledNavigation: Could not init navmesh.\n");
        return false;
    }
    m_query = dtAllocNavMeshQuery();
    if (m_query == nullptr)
    {
        Common::DebugPrint("buildTiledNavigation: Could not allocate navquery.\n");
        return false;
    }
    // The query keeps a pointer to the mesh, so the mesh is set up first and must outlive it.
    if (dtStatusFailed(m_query->init(m_mesh, QUERY_NODES)))
    {
        Common::DebugPrint("buildTiledNavigation: Could not init Detour navmesh query\n");
        return false;
    }

    int gridWidth = 0;
    int gridHeight = 0;
    rcCalcGridSize(input.boundsMin, input.boundsMax, CELL_SIZE, &gridWidth, &gridHeight);
    // Rounds up, so a partly covered last tile is built too: 100 units are 667 cells, and (667 +
    // 511) / 512 gives 2 tiles.
    const int tilesAcross = (gridWidth + TILE_CELLS - 1) / TILE_CELLS;
    const int tilesAlong = (gridHeight + TILE_CELLS - 1) / TILE_CELLS;
    for (int y = 0; y < tilesAlong; ++y)
    {
        for (int x = 0; x < tilesAcross; ++x)
        {
            // Tiles divide only the ground plane; each spans the full height of the bounds, which
            // is why one layer, 0, is enough.
            const float tileMin[3] = {input.boundsMin[0] + TILE_WIDTH * static_cast<float>(x), input.boundsMin[1],
                                      input.boundsMin[2] + TILE_WIDTH * static_cast<float>(y)};
            const float tileMax[3] = {input.boundsMin[0] + TILE_WIDTH * static_cast<float>(x + 1),
                                      input.boundsMax[1], input.boundsMin[2] + TILE_WIDTH * static_cast<float>(y + 1)};
            int dataSize = 0;
            unsigned char* data = BuildTile(input, x, y, tileMin, tileMax, dataSize);
            // Either the tile has no walkable ground or its build failed; the other tiles go on.
            if (data == nullptr)
                continue;
            // Detour refuses a tile at an occupied position. For a free one the reference is 0 and
            // the removal does nothing.
            m_mesh->removeTile(m_mesh->getTileRefAt(x, y, 0), nullptr, nullptr);
            // With this flag the mesh owns the data once the tile is added. On failure, such as no
            // free tile slot, it still belongs to this loop and is freed with Detour's own
            // function.
            if (dtStatusFailed(m_mesh->addTile(data, dataSize, DT_TILE_FREE_DATA, 0, nullptr)))
                dtFree(data);
        }
    }
    return true;
}

// Voxelises the triangles near the tile, filters and erodes the walkable cells, marks the doors,
// and then goes from regions over contours and polygons to Detour's format. Each stage needs the
// one before it. A null result with an error line is a failure; a null result without one is a
// tile with nothing to walk on.
unsigned char* CLevelNavMesh::BuildTile(const NavBuildInput& input, int tileX, int tileY, const float* tileMin,
                                        const float* tileMax, int& outDataSize)
{
    outDataSize = 0;
    rcContext* context = input.context;
    const int vertexCount = static_cast<int>(input.vertices.size() / 3);
    const int triangleCount = static_cast<int>(input.indices.size() / 3);

    rcConfig config{};
    config.cs = CELL_SIZE;
    config.ch = CELL_HEIGHT;
    config.walkableSlopeAngle = WALKABLE_SLOPE;
    config.walkableHeight = WALKABLE_HEIGHT;
    config.walkableClimb = WALKABLE_CLIMB;
    config.walkableRadius = WALKABLE_RADIUS;
    config.maxEdgeLen = MAX_EDGE_LENGTH;
    config.maxSimplificationError = MAX_SIMPLIFICATION_ERROR;
    config.minRegionArea = MIN_REGION_AREA;
    config.mergeRegionArea = MERGE_REGION_AREA;
    config.maxVertsPerPoly = VERTICES_PER_POLYGON;
    config.tileSize = TILE_CELLS;
    config.borderSize = BORDER_CELLS;
    // 512 + 2 * 8 = 528 cells a side.
    config.width = config.tileSize + config.borderSize * 2;
    config.height = config.tileSize + config.borderSize * 2;
    config.detailSampleDist = DETAIL_SAMPLE_DISTANCE;
    config.detailSampleMaxError = DETAIL_SAMPLE_MAX_ERROR;
    // The tile's box grows by the border, so that regions meet their neighbours' at the tile's edges.
    std::copy(tileMin, tileMin + 3, config.bmin);
    std::copy(tileMax, tileMax + 3, config.bmax);
    // 8 * 0.15 = 1.2 units on each side in x and z; the height range is not widened.
    const float border = static_cast<float>(config.borderSize) * config.cs;
    config.bmin[0] -= border;
    config.bmin[2] -= border;
    config.bmax[0] += border;
    config.bmax[2] += border;

    context->log(RC_LOG_PROGRESS, "Building navigation:");
    context->log(RC_LOG_PROGRESS, " - %d x %d cells", config.width, config.height);
    context->log(RC_LOG_PROGRESS, " - %.1fK verts, %.1fK tris", static_cast<float>(vertexCount) / 1000.0f,
                 static_cast<float>(triangleCount) / 1000.0f);

    RecastPtr<rcHeightfield> solid(rcAllocHeightfield());
    if (!solid)
        return Failed(context, "buildNavigation: Out of memory 'solid'.");
    if (!rcCreateHeightfield(context, *solid, config.width, config.height, config.bmin, config.bmax, config.cs,
                             config.ch))
        return Failed(context, "buildNavigation: Could not create solid heightfield.");
    const int maxChunkTriangles = input.chunks.GetMaxTrianglesPerChunk();
    std::vector<unsigned char> triangleAreas;
    try
    {
        // One buffer, sized for the largest chunk, serves all chunks in turn. At least one element
        // keeps its pointer valid when the tree reports zero.
        triangleAreas.resize(static_cast<std::size_t>(std::max(maxChunkTriangles, 1)));
    }
    catch (const std::bad_alloc&)
    {
        context->log(RC_LOG_ERROR, "buildNavigation: Out of memory 'm_triareas' (%d).", maxChunkTriangles);
        return nullptr;
    }
    // The chunk search is two-dimensional, in mesh x and z. It uses the grown box, so triangles
    // lying only in the border are rasterised as well.
    const float rectangleMin[2] = {config.bmin[0], config.bmin[2]};
    const float rectangleMax[2] = {config.bmax[0], config.bmax[2]};
    int chunkIds[TriangleChunkTree::MAX_QUERY_CHUNKS];
    const int chunkCount =
        input.chunks.FindChunksOverlapping(rectangleMin, rectangleMax, chunkIds, TriangleChunkTree::MAX_QUERY_CHUNKS);
    for (int c = 0; c < chunkCount; ++c)
    {
        const TriangleChunkTree::Node& node = input.chunks.GetNodes()[static_cast<std::size_t>(chunkIds[c])];
        // A node's index counts triangles in the tree's own list, so chunk index 100 starts at
        // number 300. The vertex numbers there still refer to the input's vertices.
        const std::int32_t* triangles = input.chunks.GetTriangles().data() + 3 * node.index;
        // Recast writes an area only for triangles flat enough to walk on. Without this reset, a
        // steep triangle would inherit the mark left by the previous chunk.
        std::fill(triangleAreas.begin(), triangleAreas.begin() + node.count, 0);
        rcMarkWalkableTriangles(context, config.walkableSlopeAngle, input.vertices.data(), vertexCount, triangles,
                                node.count, triangleAreas.data());
        if (!rcRasterizeTriangles(context, input.vertices.data(), vertexCount, triangles, triangleAreas.data(),
                                  node.count, *solid, config.walkableClimb))
            return Failed(context, "buildNavigation: Could not rasterize triangles.");
    }
    // The filters need all triangles in place. This one comes first because it would otherwise
    // undo ledges that the next one has ruled out. The last removes floors with less than 6 cells,
    // or 1.2 units, of headroom.
    rcFilterLowHangingWalkableObstacles(context, config.walkableClimb, *solid);
    rcFilterLedgeSpans(context, config.walkableHeight, config.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(context, config.walkableHeight, *solid);

    RecastPtr<rcCompactHeightfield> compact(rcAllocCompactHeightfield());
    if (!compact)
        return Failed(context, "buildNavigation: Out of memory 'chf'.");
    if (!rcBuildCompactHeightfield(context, config.walkableHeight, config.walkableClimb, *solid, *compact))
        return Failed(context, "buildNavigation: Could not build compact data.");
    // Nothing below reads the voxel spans, so their memory is given back before the next large
    // stages.
    solid.reset();
    // Takes 5 cells, 0.75 units, off every edge of the walkable area, so that the agent's centre
    // can follow the mesh without its body touching a wall.
    if (!rcErodeWalkableArea(context, config.walkableRadius, *compact))
        return Failed(context, "buildNavigation: Could not erode.");
    // Marking changes only cells that are still walkable, so a wide footprint does not open up
    // walls. Where two footprints overlap, the later door wins. It has to precede the regions:
    // these do not mix areas, which is what gives a door polygons of its own.
    for (const DoorFootprint& door : input.doors)
        rcMarkConvexPolyArea(context, door.corners, 4, door.minHeight, door.maxHeight, door.area, *compact);
    // The region builder floods outward from the cells farthest from an edge and reads those
    // distances from here.
    if (!rcBuildDistanceField(context, *compact))
        return Failed(context, "buildNavigation: Could not build distance field.");
    if (!rcBuildRegions(context, *compact, config.borderSize, config.minRegionArea, config.mergeRegionArea))
        return Failed(context, "buildNavigation: Could not build regions.");

    RecastPtr<rcContourSet> contours(rcAllocContourSet());
    if (!contours)
        return Failed(context, "buildNavigation: Out of memory 'cset'.");
    if (!rcBuildContours(context, *compact, config.maxSimplificationError, config.maxEdgeLen, *contours))
        return Failed(context, "buildNavigation: Could not create contours.");
    // An empty tile is normal, so it is not logged.
    if (contours->nconts == 0)
        return nullptr;

    RecastPtr<rcPolyMesh> polygons(rcAllocPolyMesh());
    if (!polygons)
        return Failed(context, "buildNavigation: Out of memory 'pmesh'.");
    if (!rcBuildPolyMesh(context, *contours, config.maxVertsPerPoly, *polygons))
        return Failed(context, "buildNavigation: Could not triangulate contours.");
    RecastPtr<rcPolyMeshDetail> detail(rcAllocPolyMeshDetail());
    if (!detail)
        return Failed(context, "buildNavigation: Out of memory 'dmesh'.");
    // Heights are sampled from the compact field, which therefore has to live until this call is
    // done.
    if (!rcBuildPolyMeshDetail(context, *polygons, *compact, config.detailSampleDist, config.detailSampleMaxError,
                               *detail))
        return Failed(context, "buildNavigation: Could build polymesh detail.");
    compact.reset();
    contours.reset();

    if (polygons->nverts > MAX_POLYGON_VERTICES)
    {
        context->log(RC_LOG_ERROR, "Too many vertices per tile %d (max: %d).", polygons->nverts, MAX_POLYGON_VERTICES);
        return nullptr;
    }
    // Recast's walkable area becomes plain ground; door areas are walkable and start closed.
    for (int i = 0; i < polygons->npolys; ++i)
    {
        unsigned char& area = polygons->areas[i];
        if (area == RC_WALKABLE_AREA)
        {
            area = 0;
            // With four doors, area 5 is door 3, since 5 - 2 = 3 is below 4, and its flags become
            // 2 | 4 = 6. An area that matches no door gets no flags, and a Detour filter passes
            // over a polygon with none of its include flags.
            polygons->flags[i] = WALKABLE_FLAG;
        }
        else if (area >= FIRST_DOOR_AREA && static_cast<std::size_t>(area - FIRST_DOOR_AREA) < input.doorCount)
            polygons->flags[i] = WALKABLE_FLAG | CLOSED_DOOR_FLAG;
        else
            polygons->flags[i] = 0;
    }

    dtNavMeshCreateParams params{};
    // The parameters only borrow these arrays. Detour copies them into one block, so the meshes
    // may be kept or freed afterwards.
    params.verts = polygons->verts;
    params.vertCount = polygons->nverts;
    params.polys = polygons->polys;
    params.polyAreas = polygons->areas;
    params.polyFlags = polygons->flags;
    params.polyCount = polygons->npolys;
    params.nvp = polygons->nvp;
    params.detailMeshes = detail->meshes;
    params.detailVerts = detail->verts;
    params.detailVertsCount = detail->nverts;
    params.detailTris = detail->tris;
    params.detailTriCount = detail->ntris;
    // World units here, not the cell counts given to Recast.
    params.walkableHeight = AGENT_HEIGHT;
    params.walkableRadius = AGENT_RADIUS;
    params.walkableClimb = AGENT_CLIMB;
    params.tileX = tileX;
    params.tileY = tileY;
    params.tileLayer = 0;
    // These bounds come from the polygon mesh, where Recast has already taken the border off
    // again. The grown box in config would shift the tile's vertices by 1.2 units.
    std::copy(polygons->bmin, polygons->bmin + 3, params.bmin);
    std::copy(polygons->bmax, polygons->bmax + 3, params.bmax);
    params.cs = config.cs;
    params.ch = config.ch;
    // Box searches in the tile use this tree instead of testing each polygon.
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    if (!dtCreateNavMeshData(&params, &data, &outDataSize))
    {
        context->log(RC_LOG_ERROR, "Could not build Detour navmesh.");
        outDataSize = 0;
        return nullptr;
    }
    context->log(RC_LOG_PROGRESS, ">> Polymesh: %d vertices  %d polygons", polygons->nverts, polygons->npolys);
    // The meshes are kept for drawing while the lists have room.
    if (m_polygonMeshes.Count() < MAX_KEPT_MESHES && m_detailMeshes.Count() < MAX_KEPT_MESHES)
    {
        // Releasing the pointer hands the mesh over to the list, and from then on Clear frees it.
        m_polygonMeshes.InsertAt(m_polygonMeshes.Count(), polygons.release());
        m_detailMeshes.InsertAt(m_detailMeshes.Count(), detail.release());
    }
    return data;
}
