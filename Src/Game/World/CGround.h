#pragma once  // Src/Game/World/CGround.h
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Ray.h"
#include "QelRenderer/Scene/Property.h"
#include "Rendering/CDeviceResetCallback.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace QelRenderer
{
class Bucket;
class BufferReference;
class DrawGeometry;
class Link;
class Material;
class Texture;
class TextureHolder;
}
class CGameMotionActor;
class CHeightMap;
class CWorld;
class GrassField;
class IRenderWorld;

// The level's terrain, centred on the origin with z up: a Width x Height map (x from -Width/2 to +Width/2, y
// likewise) whose heightmap is resampled to a vertex grid of density points per unit, cut into tiles of 32 x 32
// units. This is the data half: the vertex grid with its normals, the tile records and the three heightmaps, and
// picking against the surface. With a render world (its bucket and octree) the drawing half too: one Link per tile
// in the octree over a shared index list, the ground material with its eight layer textures mixed by two blend
// maps, the flow map, the height texture and the ground-colour texture the grass tints its blades by. Without one
// (battle runner, tools) only the data half is built. The world owns one for its whole life and rebuilds it for
// every level; it sits in the device-reset list. Main thread only.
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
        QelRenderer::Link* link = nullptr;                  // the world octree's, named "Ground%d_%d"
        QelRenderer::DrawGeometry* drawGeometry = nullptr;  // the world bucket's
    };

    static constexpr std::uint32_t LAYER_COUNT = 8;
    static constexpr std::uint32_t BLEND_MAP_COUNT = 2;
    static constexpr std::uint8_t TILE_TEXTURE_SIZE = 4;  // TILESIZE: texture repeats per tile

    // world: where the drawing half lives (its bucket and octree at Build); none for the data half only.
    explicit CGround(IRenderWorld* world = nullptr);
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
    // In editor mode the height texture, the blend maps and every tile are written again; TILESIZE is set again.
    void OnDeviceReset() override;

    // Requests the texture "LAYER<index>" from source in the world bucket and binds it to the layer's holder; the
    // layer's colour goes pending. A source whose file is missing is not requested (the layer keeps its texture,
    // one log line). False for an index past 7, before the drawing half exists, or for a missing file.
    bool SetLayerTexture(const char* source, std::uint32_t index);
    // pixels: width x height texels of 4 bytes (A8R8G8B8 memory order) copied into blend map index's copy; null
    // re-uploads the copy. Nothing for an index past 1. In editor mode the ground colour goes dirty.
    void SetBlendMap(const std::uint8_t* pixels, std::uint32_t index);
    // Render-step bit 2 (the flow) on the ground property and every tile's draw item.
    void SetFlowActive(bool on);
    void SetFlowParameters(float size, float uvCoefficient, float speed, float opacity, const float colour[3]);
    // Rewrites "HEIGHTMAP": texel (i, j) = grid height at (density i, density j).
    void UploadHeightTexture();
    // Lays out and posts one tile's vertex buffer (UploadTile above over the buffer's own memory).
    void UploadTileBuffer(std::size_t tileIndex, Math::LocalVector3* minimum, Math::LocalVector3* maximum);

    // Per frame: the mean colours of pending layers whose textures are ready (read back from their 4-texel-high
    // level); the ground colour dirty once the last pending one is done.
    void UpdateLoading();
    // Per frame: when dirty, "GROUNDCOLOR" made (once) or rewritten from the layer colours and the blend maps, and
    // handed to the grass.
    void UpdateGroundColour();
    // The texture's mean colour from one block of its smallest level at least 4 texels high. False (nothing
    // posted) while it is not loaded, for a format neither DXT1 nor DXT5, or when the read-back fails.
    bool ComputeLayerColour(const QelRenderer::Texture* texture, float out[3]);

    // Editor mode: the wireframe grids over the two camera maps, red for the positions and blue for the look-at
    // points, CAMERA_MAP_STEP units between their points; none otherwise.
    static constexpr std::uint32_t CAMERA_MAP_STEP = 2;
    static constexpr std::uint32_t CAMERA_POSITION_COLOUR = 0xFFFF0000u;  // A8R8G8B8
    static constexpr std::uint32_t CAMERA_LOOK_COLOUR = 0xFF0000FFu;
    // Editor mode: the brush, a ring actor drawn by the "Brush" step over the height texture, and its material
    // (TILESIZE 6, MAPWIDTH, MAPHEIGHT); none otherwise, and no material when the brush never loaded.
    CGameMotionActor* GetBrush() const { return m_brush; }
    QelRenderer::Material* GetBrushMaterial() const { return m_brushMaterial; }
    QelRenderer::TextureHolder* GetHeightHolder() const { return m_heightHolder; }
    QelRenderer::Link* GetCameraMapLink(std::uint32_t index) const { return m_cameraMapLinks[index % 2]; }
    QelRenderer::DrawGeometry* GetCameraMapGeometry(std::uint32_t index) const
    {
        return m_cameraMapGeometries[index % 2];
    }

    // The drawing half's objects, for its users (the roads read the index buffer) and tests.
    QelRenderer::BufferReference* GetIndexBuffer() const { return m_indexBuffer; }
    const std::vector<std::uint16_t>& GetIndices() const { return m_indices; }
    const QelRenderer::Property& GetProperty() const { return m_property; }
    bool HasProperty() const { return m_material != nullptr; }
    QelRenderer::Material* GetMaterial() const { return m_material; }
    QelRenderer::Texture* GetLayerTexture(std::uint32_t index) const { return m_layerTextures[index % LAYER_COUNT]; }
    QelRenderer::Texture* GetBlendTexture(std::uint32_t index) const
    {
        return m_blendTextures[index % BLEND_MAP_COUNT];
    }
    const std::vector<std::uint32_t>& GetBlendPixels(std::uint32_t index) const
    {
        return m_blendPixels[index % BLEND_MAP_COUNT];
    }
    QelRenderer::TextureHolder* GetFlowHolder() const { return m_flowHolder; }
    QelRenderer::Texture* GetHeightTexture() const { return m_heightTexture; }
    QelRenderer::Texture* GetGroundColourTexture() const { return m_groundColourTexture; }
    bool IsLayerColourPending(std::uint32_t index) const { return m_layerColourPending[index % LAYER_COUNT] == 0; }
    const std::array<float, 3>& GetLayerColour(std::uint32_t index) const { return m_layerColours[index % LAYER_COUNT]; }
    bool IsColourDirty() const { return m_colourDirty; }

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
    bool IsEditor() const;
    void LayOutTile(std::size_t tileIndex, Vertex* out, Math::LocalVector3* minimum, Math::LocalVector3* maximum);
    // Steps of Build for the drawing half; nothing without a render world.
    void BuildRenderObjects();
    bool CreateProperty();
    void CreateTileObjects();
    // One camera map's grid: (width / step + 1) x (height / step + 1) points at the map's heights, 32-bit indices,
    // a "DefaultWF" Link at the origin whose property has step bit 3 cleared. Nothing for a missing map.
    void BuildCameraMapMesh(const CHeightMap* map, std::uint32_t colour, std::uint32_t index);
    void ReleaseCameraMapMeshes();
    // The brush over the height texture; its release.
    void CreateBrush();
    void ReleaseBrush();
    void ReleaseRenderObjects();
    QelRenderer::Texture* CreatePlainTexture(QelRenderer::Bucket& bucket, const char* name, std::int32_t format,
                                             std::uint32_t width, std::uint32_t height);
    void WriteTexture(QelRenderer::Texture* texture, const void* data, std::size_t bytes);
    void WriteHeightTexels(std::uint8_t* destination) const;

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

    IRenderWorld* m_world = nullptr;
    std::array<QelRenderer::Texture*, LAYER_COUNT> m_layerTextures{};
    std::array<QelRenderer::TextureHolder*, LAYER_COUNT> m_layerHolders{};  // one reference each
    QelRenderer::Material* m_material = nullptr;                             // one reference
    QelRenderer::Property m_property;  // one reference on each modifier (its own, beside the draw items')
    QelRenderer::TextureHolder* m_flowHolder = nullptr;                      // one reference
    std::array<QelRenderer::TextureHolder*, BLEND_MAP_COUNT> m_blendHolders{};  // one reference each
    std::array<QelRenderer::Texture*, BLEND_MAP_COUNT> m_blendTextures{};
    std::array<std::vector<std::uint32_t>, BLEND_MAP_COUNT> m_blendPixels;
    std::uint32_t m_blendWidth = 1024;
    std::uint32_t m_blendHeight = 1024;
    std::vector<std::uint16_t> m_indices;
    QelRenderer::BufferReference* m_indexBuffer = nullptr;  // one reference
    QelRenderer::Texture* m_heightTexture = nullptr;        // the default bucket's; deletion posted by Release
    QelRenderer::Texture* m_groundColourTexture = nullptr;  // the world bucket's
    CGameMotionActor* m_brush = nullptr;
    QelRenderer::Material* m_brushMaterial = nullptr;  // one reference
    QelRenderer::TextureHolder* m_heightHolder = nullptr;  // one reference
    std::array<QelRenderer::Link*, 2> m_cameraMapLinks{};                    // the world octree's
    std::array<QelRenderer::DrawGeometry*, 2> m_cameraMapGeometries{};        // the world bucket's
    bool m_colourDirty = false;
    std::array<std::uint32_t, LAYER_COUNT> m_layerColourPending{1, 1, 1, 1, 1, 1, 1, 1};
    std::array<std::array<float, 3>, LAYER_COUNT> m_layerColours{};
};

// The tile index list of a tile of cellsPerSide x cellsPerSide cells, the "INDICE" list every tile draws with and
// the one the strips renumber: cells row after row, two triangles each, split along (k, j)-(k + 1, j + 1) when
// k + j is even, else along the other diagonal.
std::vector<std::uint16_t> BuildGroundTileIndices(std::uint32_t cellsPerSide);
