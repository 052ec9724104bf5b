/*
 * Turns a heightmap into a terrain grid whose vertices are stored relative to 32-unit tiles,
 * copies out one tile's vertices at a time, and answers ray and segment picks against the heights.
 * Build resamples the heightmap first, because the tiles and then the vertices read their heights
 * from it; the render objects come last. A vertex on a tile border is stored once but used by
 * every tile that meets there, so laying out a tile rewrites its border in the shared grid. Picks
 * are converted to map fractions, searched by the heightmap and converted back. Release is also
 * the first step of Build, so a refused Build leaves no earlier ground behind.
 */
#include "World/CGround.h"

#include "World/CHeightMap.h"
#include "World/CWorld.h"

#include "Common/DebugOutput.h"
#include "Common/Math/Half.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderer.h"
#include "Rendering/GrassField.h"
#include "Rendering/RendererHelpers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace
{
// Both comparisons are false for NaN, and an infinite value fails one of them. IntersectRay relies
// on this to reject crossings that a division by zero made meaningless.
bool WithinInclusive(float value, float half)
{
    return value >= -half && value <= half;
}
}

CGround::CGround(IRenderWorld* world) : m_world(world)
{
    if (IsEditor())
    {
        CRenderer* renderer = GetCurrentRenderer();
        SetMaterialFloat(4.0f, renderer->GetFrameMaterial(), "BRUSHSIZE");
        SetMaterialFloat(0.5f, renderer->GetFrameMaterial(), "BRUSHFEATHER");
    }
}

void CGround::CreateGrassObjects(CWorld& world, GrassField& grass) const
{
    // The wind and the terrain size are set even when there is nothing to draw with; only the draw
    // objects below need the render thread, bucket and octree.
    world.SetWind(1.0f, 0.1f);
    grass.SetTerrainSize(m_width, m_height);
    CRenderer* renderer = GetCurrentRenderer();
    QelRenderer::RenderThread* thread = renderer != nullptr ? renderer->GetRenderThread() : nullptr;
    if (thread == nullptr || world.GetBucket() == nullptr || world.GetOctree() == nullptr)
        return;
    // A non-null thread implies a non-null renderer, so the renderer needs no second check here.
    grass.CreateObjects(*thread, *world.GetBucket(), *world.GetOctree(), renderer->GetWindMaterial());
}
CGround::~CGround()
{
    Release();
}

bool CGround::Build(std::uint32_t width, std::uint32_t height, std::unique_ptr<CHeightMap> heightMap,
                    std::unique_ptr<CHeightMap> cameraPositionMap, std::unique_ptr<CHeightMap> cameraLookMap)
{
    Release();
    if (heightMap == nullptr)
    {
        Common::DebugPrint("CGround::Build: no heightmap; no ground\n");
        return false;
    }
    // The lower bound gives at least one tile per axis, which the m_tilesX - 1u and m_tilesY - 1u
    // below need so as not to wrap. The upper bound keeps the tile counts in 8 bits: 8191 / 32 =
    // 255.
    if (width < MIN_SIZE || height < MIN_SIZE || width > MAX_SIZE || height > MAX_SIZE)
    {
        Common::DebugPrint("CGround::Build: size %u x %u is outside %u .. %u; no ground\n", width, height, MIN_SIZE,
                           MAX_SIZE);
        return false;
    }
    // The bound is on the product, so a long narrow map can pass where a square one fails. 1024 x
    // 1024 gives 2049 x 2049 = 4198401 points, exactly the limit, and is accepted; 2048 x 1024
    // gives 4097 x 2049 = 8394753 and is refused.
    const std::uint64_t gridPoints = (std::uint64_t{DENSITY} * width + 1) * (std::uint64_t{DENSITY} * height + 1);
    if (gridPoints > MAX_GRID_POINTS)
    {
        Common::DebugPrint("CGround::Build: size %u x %u needs %llu grid points, over the %u a ground holds; no "
                           "ground\n",
                           width, height, static_cast<unsigned long long>(gridPoints), MAX_GRID_POINTS);
        return false;
    }
    if (width % TILE_SIZE != 0 || height % TILE_SIZE != 0)
        Common::DebugPrint("CGround::Build: size %u x %u is no multiple of %u; the strip past the last tile is no "
                           "tile's\n",
                           width, height, TILE_SIZE);
    m_width = width;
    m_height = height;
    m_heightMap = std::move(heightMap);
    m_cameraPositionMap = std::move(cameraPositionMap);
    m_cameraLookMap = std::move(cameraLookMap);

    const std::uint32_t d = DENSITY;
    const std::uint32_t columns = width * d + 1;
    const std::uint32_t rows = height * d + 1;
    // With 2 points per unit and 32 units a side this is 65 x 65 = 4225: one more point than cells
    // on each side, so neighbouring tiles share their edge points.
    m_tileVertexCount = (d * TILE_SIZE + 1) * (d * TILE_SIZE + 1);
    m_tilesX = static_cast<std::uint8_t>(width / TILE_SIZE);
    m_tilesY = static_cast<std::uint8_t>(height / TILE_SIZE);
    // After this the heightmap has one sample per grid point, so GridHeight and GetGradientAt can
    // be given grid columns and rows. It must come before the tile loop. The largest column count,
    // 2 x 8191 + 1 = 16383, fits the 16-bit parameter.
    m_heightMap->Resample(static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(rows));

    const float halfWidth = static_cast<float>(width) * 0.5f;
    const float halfHeight = static_cast<float>(height) * 0.5f;
    const std::uint32_t tileGrid = d * TILE_SIZE;
    m_tiles.resize(static_cast<std::size_t>(m_tilesX) * m_tilesY);
    for (std::uint32_t r = 0; r < m_tilesY; ++r)
    {
        for (std::uint32_t c = 0; c < m_tilesX; ++c)
        {
            Tile& tile = m_tiles[r * m_tilesX + c];
            // For a width of 64, the two tile columns have their centres at 16 - 32 = -16 and 48 -
            // 32 = 16.
            tile.centreX = static_cast<float>(c * TILE_SIZE + TILE_SIZE / 2) - halfWidth;
            tile.centreY = static_cast<float>(r * TILE_SIZE + TILE_SIZE / 2) - halfHeight;
            tile.referenceHeight =
                (GridHeight(tileGrid * c, tileGrid * r) + GridHeight(tileGrid * (c + 1), tileGrid * r) +
                 GridHeight(tileGrid * c, tileGrid * (r + 1)) + GridHeight(tileGrid * (c + 1), tileGrid * (r + 1)) +
                 GridHeight(d * (TILE_SIZE * c + TILE_SIZE / 2), d * (TILE_SIZE * r + TILE_SIZE / 2))) /
                5.0f;
            tile.column = static_cast<std::uint8_t>(c);
            tile.row = static_cast<std::uint8_t>(r);
        }
    }

    m_vertices.resize(static_cast<std::size_t>(columns) * rows);
    for (std::uint32_t i = 0; i < rows; ++i)
    {
        for (std::uint32_t j = 0; j < columns; ++j)
        {
            // The last grid column starts no tile of its own, so it is clamped to the last one: at
            // width 64, column 128 gives 128 / 64 = 2, limited to 1. Points in a strip past the
            // last whole tile are likewise stored relative to that tile.
            const std::uint32_t tileColumn = std::min<std::uint32_t>(j / tileGrid, m_tilesX - 1u);
            const std::uint32_t tileRow = std::min<std::uint32_t>(i / tileGrid, m_tilesY - 1u);
            const Tile& tile = m_tiles[tileRow * m_tilesX + tileColumn];
            const CHeightMap::Gradient& gradient = m_heightMap->GetGradientAt(j, i);
            // Length of the vector (gradient.x, gradient.y, 1). Its z is 1, so the length is at
            // least 1, the divisions below are always defined, and the normal's z can be left out
            // of the vertex.
            const float length = std::sqrt(gradient.x * gradient.x + gradient.y * gradient.y + 1.0f);
            Vertex& vertex = m_vertices[static_cast<std::size_t>(i) * columns + j];
            // Grid index to world units, then to the tile's frame. At width 64, column 64 falls to
            // tile 1 and gets 32 - 32 - 16 = -16, that tile's left edge.
            vertex.x = static_cast<float>(j) / static_cast<float>(d) - halfWidth - tile.centreX;
            vertex.y = static_cast<float>(i) / static_cast<float>(d) - halfHeight - tile.centreY;
            vertex.z = GridHeight(j, i) - tile.referenceHeight;
            // FloatToHalf takes the bit pattern of the float, hence the bit_cast; a plain
            // conversion to an integer would cut the fraction off.
            vertex.normalX = Math::FloatToHalf(std::bit_cast<std::uint32_t>(gradient.x / length));
            vertex.normalY = Math::FloatToHalf(std::bit_cast<std::uint32_t>(gradient.y / length));
        }
    }
    BuildRenderObjects();
    return true;
}

void CGround::Release()
{
    // Must run before the tiles are dropped, as they hold the pointers to their links and draw
    // geometries.
    ReleaseRenderObjects();
    m_width = 0;
    m_height = 0;
    m_tilesX = 0;
    m_tilesY = 0;
    m_tileVertexCount = 0;
    // Swapping with an empty vector gives the memory back, which clear() need not do. From here on
    // IsBuilt is false.
    std::vector<Vertex>().swap(m_vertices);
    std::vector<Tile>().swap(m_tiles);
    m_heightMap.reset();
    m_cameraPositionMap.reset();
    m_cameraLookMap.reset();
}

float CGround::GridHeight(std::uint32_t column, std::uint32_t row) const
{
    return m_heightMap->GetHeightAt(column, row);
}

// The bounds are only widened, never reset, so the caller must give them starting values; one pair
// can then gather the bounds of several tiles.
void CGround::UploadTile(std::size_t tileIndex, std::vector<Vertex>& out, Math::LocalVector3* minimum,
                         Math::LocalVector3* maximum)
{
    out.resize(m_tileVertexCount);
    LayOutTile(tileIndex, out.data(), minimum, maximum);
}

// Writes 65 x 65 vertices to out, which must have room for them. The shared grid changes as a side
// effect: its border vertices stay in the frame of the tile laid out last, so they can't be read
// as belonging to a fixed tile.
void CGround::LayOutTile(std::size_t tileIndex, Vertex* out, Math::LocalVector3* minimum, Math::LocalVector3* maximum)
{
    const Tile& tile = m_tiles[tileIndex];
    const std::uint32_t d = DENSITY;
    const std::uint32_t side = d * TILE_SIZE + 1;
    const std::uint32_t columns = m_width * d + 1;
    const std::uint32_t firstColumn = d * TILE_SIZE * tile.column;
    const std::uint32_t firstRow = d * TILE_SIZE * tile.row;
    const float half = static_cast<float>(TILE_SIZE) * 0.5f;
    // Border vertices are shared with the neighbours: make them this tile's before copying.
    for (std::uint32_t m = 0; m < side; ++m)
    {
        for (std::uint32_t k = 0; k < side; ++k)
        {
            const bool border = m == 0 || m == side - 1 || k == 0 || k == side - 1;
            if (!border)
                continue;
            const std::uint32_t row = firstRow + m;
            const std::uint32_t column = firstColumn + k;
            Vertex& vertex = m_vertices[static_cast<std::size_t>(row) * columns + column];
            // The point that is x = -16 for the tile on its right is k = 64 here and becomes 64 /
            // 2 - 16 = 16. Only the position depends on the tile; the normal is left as it is.
            vertex.x = static_cast<float>(k) / static_cast<float>(d) - half;
            vertex.y = static_cast<float>(m) / static_cast<float>(d) - half;
            vertex.z = GridHeight(column, row) - tile.referenceHeight;
        }
    }
    for (std::uint32_t m = 0; m < side; ++m)
    {
        const Vertex* rowStart = &m_vertices[static_cast<std::size_t>(firstRow + m) * columns + firstColumn];
        std::copy(rowStart, rowStart + side, out + static_cast<std::size_t>(m) * side);
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(side) * side; ++i)
    {
        const Vertex& vertex = out[i];
        if (minimum != nullptr)
            *minimum = {std::min(minimum->x, vertex.x), std::min(minimum->y, vertex.y), std::min(minimum->z, vertex.z)};
        if (maximum != nullptr)
            *maximum = {std::max(maximum->x, vertex.x), std::max(maximum->y, vertex.y), std::max(maximum->z, vertex.z)};
    }
}

// x and y go from world units to 0..1 across the map, while z stays a height. At width 64, x = 10
// becomes 42 / 64 = 0.65625. The clamp also absorbs rounding when a point computed on a side lands
// just outside it.
Math::LocalVector3 CGround::ToFractions(const Math::LocalVector3& point) const
{
    const float width = static_cast<float>(m_width);
    const float height = static_cast<float>(m_height);
    return {std::clamp((point.x + width * 0.5f) / width, 0.0f, 1.0f),
            std::clamp((point.y + height * 0.5f) / height, 0.0f, 1.0f), point.z};
}

Math::LocalVector3 CGround::FromFractions(const Math::LocalVector3& fractions) const
{
    const float width = static_cast<float>(m_width);
    const float height = static_cast<float>(m_height);
    return {fractions.x * width - width * 0.5f, fractions.y * height - height * 0.5f, fractions.z};
}

// The ray is cut to the part over the map and above z = 0 (no height is negative), and that part is marched.
// A ray parallel to z = 0 never reaches it: it is marched from its entry to its exit through the map's sides.
bool CGround::IntersectRay(const Math::Ray& ray, Math::LocalVector3& outHit) const
{
    if (!IsBuilt())
        return false;
    const Math::LocalVector3& o = ray.origin;
    const Math::LocalVector3& v = ray.direction;
    const float halfWidth = static_cast<float>(m_width) * 0.5f;
    const float halfHeight = static_cast<float>(m_height) * 0.5f;
    const float infinity = std::numeric_limits<float>::infinity();

    // Ray parameter at which z = 0 is reached, negative when that lies behind the origin. For a
    // level ray it is infinite, so x0 and y0 are infinite or NaN and fail the test for landing on
    // the map.
    const float t0 = v.z != 0.0f ? -o.z / v.z : infinity;
    const float x0 = o.x + t0 * v.x;
    const float y0 = o.y + t0 * v.y;

    // The four sides: x = -W/2, x = +W/2, y = -H/2, y = +H/2, each with the other coordinate where it is crossed.
    float sideT[4];
    bool sideWithin[4];
    const float xs[2] = {-halfWidth, halfWidth};
    const float ys[2] = {-halfHeight, halfHeight};
    for (int s = 0; s < 2; ++s)
    {
        // When v.x is 0 the quotient is infinite or NaN, and so is the other coordinate derived
        // from it, so a side parallel to the ray is never counted as crossed.
        sideT[s] = (xs[s] - o.x) / v.x;
        sideWithin[s] = WithinInclusive(o.y + sideT[s] * v.y, halfHeight);
        sideT[2 + s] = (ys[s] - o.y) / v.y;
        sideWithin[2 + s] = WithinInclusive(o.x + sideT[2 + s] * v.x, halfWidth);
    }

    float tIn = infinity;
    if (WithinInclusive(o.x, halfWidth) && WithinInclusive(o.y, halfHeight))
        tIn = 0.0f;
    else
    {
        for (int s = 0; s < 4; ++s)
        {
            // Sides behind the origin are skipped and the nearest one ahead is the entry. With
            // none, the ray misses the map.
            if (sideWithin[s] && sideT[s] > 0.0f && sideT[s] < tIn)
                tIn = sideT[s];
        }
        if (tIn == infinity)
            return false;
    }
    float tOut = infinity;
    if (WithinInclusive(x0, halfWidth) && WithinInclusive(y0, halfHeight))
        tOut = t0;
    else
    {
        for (int s = 0; s < 4; ++s)
        {
            // Only crossings past the entry count, so the side the ray came in by is not taken as
            // its exit.
            if (sideWithin[s] && sideT[s] > tIn && sideT[s] < tOut)
                tOut = sideT[s];
        }
    }
    // z = 0 is reached before the map is entered, behind the entry (the ray climbs), or never within it.
    if (t0 < tOut || t0 < tIn || tOut == infinity)
        return false;

    // On a 64 x 64 map, a ray from (0, 0, 10) along (1, 0, -1) has tIn = 0 and t0 = tOut = 10, so
    // the part searched runs from (0, 0, 10) to (10, 0, 0).
    const Math::LocalVector3 entry{o.x + tIn * v.x, o.y + tIn * v.y, o.z + tIn * v.z};
    const Math::LocalVector3 exit{o.x + tOut * v.x, o.y + tOut * v.y, o.z + tOut * v.z};
    Math::LocalVector3 hit;
    if (!m_heightMap->IntersectSegment(ToFractions(entry), ToFractions(exit), hit))
        return false;
    outHit = FromFractions(hit);
    return true;
}

bool CGround::IntersectSegment(const Math::Ray& ray, Math::LocalVector3& outHit) const
{
    if (!IsBuilt())
        return false;
    // The direction's length matters here, as it sets where the segment ends; IntersectRay uses it
    // only as a direction.
    const Math::LocalVector3 end = ray.origin.Add(ray.direction);
    Math::LocalVector3 hit;
    if (!m_heightMap->IntersectSegment(ToFractions(ray.origin), ToFractions(end), hit))
        return false;
    outHit = FromFractions(hit);
    return true;
}

std::vector<std::uint16_t> BuildGroundTileIndices(std::uint32_t cellsPerSide)
{
    const std::uint32_t k1 = cellsPerSide + 1;
    std::vector<std::uint16_t> indices;
    indices.reserve(static_cast<std::size_t>(cellsPerSide) * cellsPerSide * 6);
    for (std::uint32_t j = 0; j < cellsPerSide; ++j)
    {
        for (std::uint32_t k = 0; k < cellsPerSide; ++k)
        {
            // Vertices are numbered row after row with cellsPerSide + 1 in each, so v + k1 is the
            // vertex one row further. With 2 cells a side, cell (0, 0) gives 0, 4, 3 and 0, 1, 4,
            // and cell (1, 0) gives 1, 2, 4 and 4, 2, 5. Both patterns wind counter-clockwise seen
            // from +z; changing the order in one would turn its triangles over.
            const std::uint32_t v = k + j * k1;
            const std::uint32_t cell[6] = {v, v + k1 + 1, v + k1, v, v + 1, v + k1 + 1};
            const std::uint32_t other[6] = {v, v + 1, v + k1, v + k1, v + 1, v + k1 + 1};
            for (std::uint32_t index : (k + j) % 2 == 0 ? cell : other)
                indices.push_back(static_cast<std::uint16_t>(index));
        }
    }
    return indices;
}
