#pragma once  // Src/Game/World/CGround.h
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Ray.h"
#include "Rendering/CDeviceResetCallback.h"

#include <cstdint>
#include <memory>
#include <vector>

class CHeightMap;
class CWorld;
class GrassField;

// The level's terrain, centred on the origin with z up: a Width x Height map (x from -Width/2 to +Width/2, y
// likewise) whose heightmap is resampled to a vertex grid of density points per unit, cut into tiles of 32 x 32
// units. This is the data half: the vertex grid with its normals, the tile records and the three heightmaps, and
// picking against the surface. The world owns one for its whole life and rebuilds it for every level. It sits in
// the device-reset list for the buffers its drawing half will keep. Main thread only.
class CGround : public CDeviceResetCallback
{
public:
    static constexpr std::uint32_t TILE_SIZE = 32;  // world units per tile side
    static constexpr std::uint8_t DENSITY = 2;     // grid points per world unit
    // Sizes outside these give no ground: no tile at all below, more tiles than the 8-bit tile counters hold above.
    static constexpr std::uint32_t MIN_SIZE = 32;
    static constexpr std::uint32_t MAX_SIZE = 8191;
    // The vertex grid has (DENSITY x width + 1) x (DENSITY x height + 1) points, each with a vertex, a resampled
    // height and a gradient: 8191 x 8191 would take about 7 GB. The bound holds a 1024 x 1024 map (32 x 32
    // tiles, 67 MB of vertices), eight times the side of the largest shipped level.
    static constexpr std::uint32_t MAX_GRID_POINTS = 2049u * 2049u;

    // 16 bytes: a position relative to the owning tile's centre and reference height, and the x and y of the
    // unit normal as IEEE half floats (its z is positive and follows from them).
    struct Vertex
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        std::uint16_t normalX = 0;
        std::uint16_t normalY = 0;
    };

    struct Tile
    {
        float centreX = 0.0f;
        float centreY = 0.0f;
        float referenceHeight = 0.0f;  // mean of the heights at the tile's four corners and its centre
        std::uint8_t column = 0;
        std::uint8_t row = 0;
    };

    CGround();
    ~CGround() override;
    CGround(const CGround&) = delete;
    CGround& operator=(const CGround&) = delete;

    // Builds the grid and tiles of a width x height map from the heightmaps, which it takes over (camera maps
    // may be none). False (nothing built, the maps dropped, one log line) for a size below MIN_SIZE or above
    // MAX_SIZE, a grid of more than MAX_GRID_POINTS points, or no heightmap; a size that is no multiple of TILE_SIZE is built with a log line, and the strip
    // past the last whole tile belongs to no tile.
    bool Build(std::uint32_t width, std::uint32_t height, std::unique_ptr<CHeightMap> heightMap,
               std::unique_ptr<CHeightMap> cameraPositionMap, std::unique_ptr<CHeightMap> cameraLookMap);
    // Frees the grid, the tiles and the heightmaps; the ground can be built again.
    void Release();
    // Binds the grass to this ground: the world's wind back to speed 1 and strength 0.1, the grass map sized by the
    // ground, and with the world's render scene the grass's draw objects (made once). Main thread.
    void CreateGrassObjects(CWorld& world, GrassField& grass) const;
    bool IsBuilt() const { return !m_vertices.empty(); }
    // The data half keeps nothing on the device, so a reset leaves it as it is.
    void OnDeviceReset() override {}

    // The ray (origin, direction) against the surface over the map; the first hit point goes to outHit. False
    // before the ground is built.
    bool IntersectRay(const Math::Ray& ray, Math::LocalVector3& outHit) const;
    // The segment from ray.origin to ray.origin + ray.direction against the surface. False before the ground
    // is built.
    bool IntersectSegment(const Math::Ray& ray, Math::LocalVector3& outHit) const;

    // Rewrites the tile's border vertices of the shared grid relative to this tile, then copies the tile's
    // (density x 32 + 1)^2 vertices row after row into out (replaced); minimum and maximum [opt] widen by every
    // copied position. [Limit: tileIndex < GetTiles().size()]
    void UploadTile(std::size_t tileIndex, std::vector<Vertex>& out, Math::LocalVector3* minimum,
                    Math::LocalVector3* maximum);

    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    std::uint8_t GetTilesX() const { return m_tilesX; }
    std::uint8_t GetTilesY() const { return m_tilesY; }
    std::uint32_t GetVertexCount() const { return static_cast<std::uint32_t>(m_vertices.size()); }
    std::uint32_t GetTileVertexCount() const { return m_tileVertexCount; }
    const std::vector<Tile>& GetTiles() const { return m_tiles; }
    const std::vector<Vertex>& GetVertices() const { return m_vertices; }
    // None before the ground is built.
    const CHeightMap* GetHeightMap() const { return m_heightMap.get(); }
    const CHeightMap* GetCameraPositionMap() const { return m_cameraPositionMap.get(); }
    const CHeightMap* GetCameraLookMap() const { return m_cameraLookMap.get(); }

private:
    // Map fractions of a world point, each limited to [0, 1]; z kept.
    Math::LocalVector3 ToFractions(const Math::LocalVector3& point) const;
    Math::LocalVector3 FromFractions(const Math::LocalVector3& fractions) const;
    float GridHeight(std::uint32_t column, std::uint32_t row) const;

    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint8_t m_tilesX = 0;
    std::uint8_t m_tilesY = 0;
    std::uint32_t m_tileVertexCount = 0;
    std::vector<Vertex> m_vertices;
    std::vector<Tile> m_tiles;
    std::unique_ptr<CHeightMap> m_heightMap;
    std::unique_ptr<CHeightMap> m_cameraPositionMap;
    std::unique_ptr<CHeightMap> m_cameraLookMap;
};
