#pragma once  // Src/Game/Rendering/GrassField.h
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "QelRenderer/Scene/Frustum.h"
#include "Rendering/InstancedGrass.h"

namespace QelRenderer
{
class Bucket;
class Camera;
class DrawGeometry;
class EffectCompiler;
class Frustum;
class Geometry;
class Link;
class LOctreeRoot;
class Material;
class RenderThread;
class Texture;
class TextureHolder;
}
class IRenderWorld;

// The world's grass: a density map painted over the terrain (7-bit cells, 3.5 to a world unit, run-length coded
// in the level's grass file), turned into one blade per painted cell, of which at most 2048 around the point the
// camera looks at are drawn each frame as instances of one small star-shaped mesh.
// Reference counted: the world holds one reference and every posted prepare item one more; the last Release
// deletes it. Main thread, except Prepare and what it calls, which run on the render thread; the main thread
// changes the map and the blades only while no prepare item is pending (the world drains the render thread before
// it loads a level).
class GrassField
{
public:
    static constexpr std::uint32_t MAX_INSTANCES = QelRenderer::InstancedGrass::MAX_INSTANCES;
    static constexpr float LOOK_DISTANCE = 30.0f;   // the centre lies this far along the view from the camera
    static constexpr float GATHER_RADIUS = 34.5f;
    static constexpr float REGATHER_DISTANCE_SQ = 9.0f;  // the centre moved 3 units or more
    static constexpr std::uint32_t STILL_REFRESH = 4;   // a still centre refreshes every fourth frame
    static constexpr float FAR_CENTRE = 10000.0f;
    static constexpr std::uint32_t SECTION_HEADER_SIZE = 20;
    static constexpr const char* DEFAULT_TEXTURE = "3D/Textures/Grass/GrassBladesTest_01.tga";
    static constexpr const char* EFFECT_NAME = "GrassBlades";
    static constexpr float DEFAULT_MODULATE = 0.5f;

    struct Blade
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        std::uint8_t density = 0;
    };

    // What Prepare sees of the game camera: a copy of its placement taken on the main thread, and the camera
    // itself for its projection (one reference, read under the camera's lock). camera null: no frustum test.
    struct View
    {
        QelRenderer::CameraPositionVisitor placement;
        QelRenderer::Camera* camera = nullptr;
    };

    GrassField();
    GrassField(const GrassField&) = delete;
    GrassField& operator=(const GrassField&) = delete;

    // Interlocked; any thread.
    void AddRef() { m_references.fetch_add(1); }
    void Release();
    std::int32_t GetReferences() const { return m_references.load(); }

    // The ground the blades stand on (heights and the terrain's size); not owned. None: height 0.
    void SetGround(const IRenderWorld* ground) { m_ground = ground; }
    // The editor keeps the decoded map beside the encoded one and encodes it again on every rebuild.
    void SetEditorMode(bool editor) { m_editor = editor; }
    bool IsEditorMode() const { return m_editor; }

    // The grass section from the file's current position (it is closed whatever happens): the colour texture
    // (path, or the default blade texture), the section, the blades, and in editor mode the decoded map. False
    // (nothing read, no blades, one log line) for a short header, an encoded length past the file's end or a
    // map width or height below 2.
    bool Load(std::FILE* file, const char* texturePath);
    // Frees the instances, candidates, blades and both maps.
    void Clear();
    // One blade per painted cell of the encoded map, row after row, at most map width x map height cells; a run
    // that is the map's last byte (its count missing) adds nothing. None for a map width or height below 2.
    void BuildBlades();
    // Editor mode only: the editor map into the encoded map (runs of 2 to 255 equal cells, single cells as plain
    // bytes; densities kept to 7 bits), and the encoded map into a map width x map height editor map.
    void EncodeEditorMap();
    void DecodeEditorMap();

    // The draw objects: the blade mesh, the Link "Grass", the effect, the two texture holders, the material of
    // "GRASSMODULATECOLOR", the instance feed and the draw item. Once: a second call keeps the first objects.
    // False (logged) when a part cannot be made.
    bool CreateObjects(QelRenderer::RenderThread& thread, QelRenderer::Bucket& worldBucket,
                       QelRenderer::LOctreeRoot& octree, QelRenderer::Material* windMaterial);
    // The terrain's size in world units; the map gets 3.5 cells a unit (size x 7, shifted right once), and in
    // editor mode an editor map of zero cells.
    void SetTerrainSize(std::uint32_t terrainWidth, std::uint32_t terrainDepth);
    // Nothing before CreateObjects. SetColorTexture then sets the modulate colour again, as SetModulateColor
    // does, which rebuilds the blades and forces a new gathering.
    void SetColorTexture(const char* path);
    void SetSecondTexture(QelRenderer::Texture* texture);
    void SetModulateColor(const float rgb[3]);
    // The next Prepare gathers again.
    void ResetCentre();

    // Posts a prepare item (lane 1, not blocking) holding one more reference and a copy of the camera's
    // placement; nothing without a render thread, camera or draw objects.
    bool PostPrepare(QelRenderer::RenderThread& thread, QelRenderer::Camera* camera,
                     const QelRenderer::CameraPositionVisitor* placement);
    // Render thread (or a test's): the centre 30 units along the view; a new gathering when it moved 3 units or
    // more, else every fourth still frame; then the visible blades to the instance feed. Nothing without blades.
    void Prepare(const View& view);
    // Every blade within radius of the centre becomes a candidate relative to it (half floats).
    void Gather(const float centre[3], float radius);
    // The frustum of the view, the candidates sorted into the instances, and the instances to the feed.
    void CullAndFill(const View& view, const float direction[3], float radius);
    // Up to 2048 candidates become the instances as they are (false when their number did not change); more are
    // ranked by a byte key (255 when a sphere of radius 1 at centre plus the candidate lies outside the frustum,
    // else the squared distance from the view axis over the radius squared, times 255) with a stable counting
    // sort, and the first 2048 kept (kept as they are when the candidates and the arguments are the last sort's).
    // frustum null: every candidate counts as inside.
    bool SortCandidates(const QelRenderer::Frustum* frustum, const float centre[3], const float direction[3],
                        float radius);

    // The sort's byte key of every candidate (offsets from centre) for the view direction and radius.
    static void ComputeSortKeys(const QelRenderer::Frustum* frustum, const float centre[3],
                                const std::vector<QelRenderer::GrassInstance>& candidates, const float direction[3],
                                float radius, std::vector<std::uint8_t>& outKeys);
    // The instance entry of a blade at offset (x, y, z) from the centre, of that density.
    static QelRenderer::GrassInstance MakeInstance(float x, float y, float z, std::uint8_t density);

    std::uint32_t GetTerrainWidth() const { return m_terrainWidth; }
    std::uint32_t GetTerrainDepth() const { return m_terrainDepth; }
    std::uint32_t GetMapWidth() const { return m_mapWidth; }
    std::uint32_t GetMapHeight() const { return m_mapHeight; }
    const std::vector<std::uint8_t>& GetEncodedMap() const { return m_encodedMap; }
    std::vector<std::uint8_t>& EditorMap() { return m_editorMap; }
    const std::vector<Blade>& GetBlades() const { return m_blades; }
    const std::vector<QelRenderer::GrassInstance>& GetCandidates() const { return m_candidates; }
    // The next sort ranks them again.
    std::vector<QelRenderer::GrassInstance>& Candidates()
    {
        m_sorted.reset();
        return m_candidates;
    }
    const std::vector<QelRenderer::GrassInstance>& GetInstances() const { return m_instances; }
    const float* GetLastCentre() const { return m_lastCentre; }
    const float* GetModulateColor() const { return m_modulateColor; }
    bool IsReencoded() const { return m_reencoded; }
    bool IsGathered() const { return m_gathered; }
    // Fills handed to the feed since construction (statistics).
    std::uint32_t GetFillCount() const { return m_fills; }

    QelRenderer::InstancedGrass* GetInstancedModifier() const { return m_instanced; }
    QelRenderer::Link* GetLink() const { return m_link; }
    QelRenderer::Geometry* GetBladeGeometry() const { return m_bladeGeometry; }
    QelRenderer::Material* GetMaterial() const { return m_material; }
    QelRenderer::EffectCompiler* GetEffect() const { return m_effect; }
    QelRenderer::DrawGeometry* GetDrawGeometry() const { return m_drawGeometry; }
    QelRenderer::TextureHolder* GetColorHolder() const { return m_colorHolder; }
    QelRenderer::TextureHolder* GetSecondHolder() const { return m_secondHolder; }

private:
    // The references on the modifiers it keeps go with it.
    ~GrassField();

    std::atomic<std::int32_t> m_references{1};
    std::vector<std::uint8_t> m_editorMap;
    std::vector<std::uint8_t> m_encodedMap;
    std::vector<Blade> m_blades;
    std::vector<QelRenderer::GrassInstance> m_candidates;
    std::vector<QelRenderer::GrassInstance> m_instances;
    std::vector<std::uint8_t> m_sortKeys;  // kept between frames: the sort allocates nothing once grown
    // What the instances were last ranked for: a still camera's refresh with the same candidates ranks them the
    // same, so it keeps them.
    struct SortedFor
    {
        std::optional<QelRenderer::Frustum> frustum;
        std::array<float, 3> centre;
        std::array<float, 3> direction;
        float radius;

        bool operator==(const SortedFor& other) const = default;
    };
    std::optional<SortedFor> m_sorted;
    std::uint32_t m_terrainWidth = 0;
    std::uint32_t m_terrainDepth = 0;
    std::uint32_t m_mapWidth = 0;
    std::uint32_t m_mapHeight = 0;
    QelRenderer::InstancedGrass* m_instanced = nullptr;  // one reference
    QelRenderer::Link* m_link = nullptr;                  // the world octree's
    QelRenderer::Geometry* m_bladeGeometry = nullptr;     // the world bucket's
    QelRenderer::Material* m_material = nullptr;          // one reference
    QelRenderer::EffectCompiler* m_effect = nullptr;
    QelRenderer::DrawGeometry* m_drawGeometry = nullptr;  // the world bucket's
    QelRenderer::TextureHolder* m_colorHolder = nullptr;   // one reference
    QelRenderer::TextureHolder* m_secondHolder = nullptr;  // one reference
    QelRenderer::RenderThread* m_thread = nullptr;
    QelRenderer::Bucket* m_bucket = nullptr;
    float m_lastCentre[3] = {FAR_CENTRE, FAR_CENTRE, FAR_CENTRE};
    float m_modulateColor[3] = {DEFAULT_MODULATE, DEFAULT_MODULATE, DEFAULT_MODULATE};
    bool m_reencoded = false;
    bool m_gathered = false;
    bool m_editor = false;
    std::uint32_t m_stillFrames = 0;
    std::uint32_t m_fills = 0;
    const IRenderWorld* m_ground = nullptr;
};
