#pragma once  // Src/Game/World/CWorld.h
#include "Rendering/RendererViews.h"
#include "World/CFowInfo.h"
#include "World/CMeshSplineData.h"
#include "World/CWaterMaterial.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Common
{
struct Dt;
}
namespace QelRenderer
{
class Geometry;
class PropertyModifier;
class Texture;
}
class CEditorGizmo;
class CFxLayoutPool;
class CGameMotionActor;
class CGround;
class CHeightMap;
class CLevel;
class CSoundManager;
class CWater;
class FxLayoutInstances;
struct CSunLight;

// The running world: the level loaded into it (CLevel with its nodes and tree), its ground and the fog-of-war
// reveal set, and with a running renderer owner the level's bucket and octree its render objects live in. The game
// object makes it at start-up and initialises it empty; game states load levels into it by path and empty it
// again. Main thread only.
class CWorld : public IRenderWorld
{
public:
    static constexpr std::size_t PATH_SIZE = 256;
    static constexpr std::size_t LAYOUT_SUFFIX_LENGTH = 10;  // "layout.xml", replaced by "nav"
    static constexpr std::uint32_t NO_CHECKSUM = 0xFFFFFFFFu;
    // The sky colour Init gives a world without a level's light; the menu pages show it where they draw nothing.
    static constexpr float EMPTY_SKY_COLOR[3] = {0.5f, 0.5f, 0.5f};

    CWorld();
    ~CWorld() override;
    CWorld(const CWorld&) = delete;
    CWorld& operator=(const CWorld&) = delete;

    // In editor mode a level's ground, nodes and navigation file are not read (its tileset is). Before Init.
    void SetEditorMode(bool editor) { m_editor = editor; }
    // A battle's cut scene plays; set and cleared by it.
    void SetCutScene(bool on) { m_cutScene = on; }
    bool IsCutScene() const { return m_cutScene; }
    bool IsEditorMode() const { return m_editor; }
    // The folder holding "Data/" for the cooked props the level's tiles read ("" for the working folder).
    void SetAssetRoot(std::string root);
    const std::string& GetAssetRoot() const { return m_assetRoot; }
    // The sound manager the level's sound, music and door nodes play through; none: they play nothing. Set before
    // a level loads: nodes keep the manager they were made with.
    void SetSoundManager(CSoundManager* sound);
    CSoundManager* GetSoundManager() const { return m_sound; }

    // Makes the empty level and ground for the current level path, and resets the reveal set. With a running
    // renderer owner also the bucket "Bucket_" + level path and the octree (root half size 512, 6 levels).
    void Init();
    // Empties the world, then loads the layout at path (kept to 255 characters): its checksum (-1 when the file
    // cannot be read), a fresh Init, then unless the layout does not parse or has no "Layout" root (the world
    // stays initialised and empty): the ground section and the nodes, and outside editor mode the navigation
    // file beside it (the path less its last 10 characters, then "nav"; none for a path of 10 characters or
    // fewer). A path with a ".." component is not read.
    void LoadLevel(const std::string& path);
    // Releases everything the level put into the world; the world may be empty already. The render thread is
    // drained first, so no posted work still names level content; the octree's deletion is posted to it.
    void Unload();

    QelRenderer::LOctreeRoot* GetOctree() const override { return m_octree; }
    QelRenderer::Bucket* GetBucket() const override { return m_bucket; }
    std::int32_t GetDisplayMode() const override { return m_displayMode; }
    void SetDisplayMode(std::int32_t mode) { m_displayMode = mode; }
    void SetFogChanged() override { m_fogChanged = true; }
    // Raised by SetFogChanged or by a change of the reveal circles; cleared by the fog-of-war pass.
    bool IsFogChanged() const override { return m_fogChanged || m_fow.changed; }
    void ClearFogChanged() override
    {
        m_fogChanged = false;
        m_fow.changed = false;
    }
    void GetFogRect(float out[4]) const override
    {
        for (int i = 0; i < 4; ++i)
            out[i] = m_fow.bounds[i];
    }
    const FogCircle* GetFogCircles() const override { return m_fow.circles.data(); }
    std::uint32_t GetFogCircleCount() const override { return m_fow.circleCount; }

    // The fixed step and the frame update. True.
    virtual bool Step(const Common::Dt& dt);
    virtual bool Update(const Common::Dt& dt);

    // Sets the map bounds (-w/2, -h/2, w/2, h/2), rebuilds the ground from the maps, which it takes over, and binds
    // the grass to it again (blades rebuilt, next frame gathers anew). False when the ground refuses the size (no
    // ground; logged there).
    bool SetMapSize(std::int32_t width, std::int32_t height, std::unique_ptr<CHeightMap> heightMap,
                    std::unique_ptr<CHeightMap> cameraPositionMap, std::unique_ptr<CHeightMap> cameraLookMap);

    // Lighting: each sets the frame's shader parameter of the running renderer owner and the sun record's copy.
    // The sun stands at (-50 sin a, 50 cos a, 50) for the angle a = daytime x 360 degrees; the light then comes
    // from there.
    void SetDaytime(float daytime);
    float GetDaytime() const { return m_daytime; }
    // "LIGHTDIRECTION" := v normalised, with "SKYCOLOR" again; nothing without a sun record.
    void SetLightDirection(const float v[3]);
    void SetSkyColor(const float color[3]);
    // "SUNCOLOR" carries the intensity as its fourth value.
    void SetSunColor(const float color[3]);
    void SetShadowColor(const float color[3]);
    void SetHazeColor(const float color[3]);
    void SetSunIntensity(float intensity);
    // Stored, and posted to the shared wind parameters of every material.
    void SetWind(float speed, float strength);
    float GetWindSpeed() const { return m_windSpeed; }
    float GetWindStrength() const { return m_windStrength; }
    // Replaces the sky's model (none for null or ""); the forward-alpha pass draws it once that pass exists.
    void SetSkyModel(const char* path);
    CGameMotionActor* GetSkyModel() const { return m_skyModel; }
    CSunLight* GetSunLight() const { return m_sun.get(); }
    // Editor mode only, made by Init and deleted by Unload: the manipulator and the light gizmo, which stands at
    // the light vector. None otherwise or without a renderer.
    CEditorGizmo* GetEditorGizmo() const { return m_editorGizmo.get(); }
    CGameMotionActor* GetLightGizmo() const { return m_lightGizmo; }
    // The unit quad the overlays and effects share (four points at the origin, the shader places them), made on
    // first use in the world's bucket; null without one.
    QelRenderer::Geometry* CreateQuadMesh() override;
    // The geometry shared under the key (lights and fog spheres ask for 0, decals for their texture's hash): a unit
    // sphere of radius 1 in the world's bucket, made on the key's first request; null without a bucket and a
    // running render thread. The bucket owns it; Unload forgets it.
    QelRenderer::Geometry* GetSharedGeometry(std::uint32_t key);
    // The god rays' cube of side 1 about the origin (bounding radius 50), made on first request like the sphere.
    QelRenderer::Geometry* CreateBoxMesh();
    // The shared sphere's points and triangles: an icosahedron split once (42 points, 80 triangles) on the unit
    // sphere.
    static void BuildUnitSphere(std::vector<std::array<float, 3>>& outVertices,
                                std::vector<std::array<std::uint16_t, 3>>& outTriangles);

    void GetSkyColor(float out[3]) const override;
    void GetSunColor(float out[3]) const override;
    void GetShadowColor(float out[3]) const override;
    void GetLightDirection(float out[3]) const override;
    CWater* GetWater() const override { return m_water.get(); }
    // [opt] The ring of "3D/FX/Water_Ring.layout" effects the units' water contacts spawn (128 entries); made by
    // Init, deleted by Unload, its oldest ring retired by Step.
    FxLayoutInstances* GetWaterRing() const { return m_waterRing.get(); }
    // [opt] The rings that scripts spawn at points (32 entries each): EFFECT_RING_PING of "3D/FX/FX_Ping.layout",
    // EFFECT_RING_POINTER of "3D/FX/Gameplay/Pointer_group.layout"; made by Init, deleted by Unload, their oldest
    // entries retired by Step. Null for any other index.
    static constexpr std::uint32_t EFFECT_RING_PING = 0;
    static constexpr std::uint32_t EFFECT_RING_POINTER = 1;
    FxLayoutInstances* GetEffectRing(std::uint32_t ring) const;
    // Loads "3D/FX/" + name + ".layout" once into the octree, hidden, so that the effects of that name start
    // without waiting for their file; nothing for a null or empty name, without a render scene, or when that name
    // was loaded already.
    void PreloadFxLayout(const char* name);
    // Destroys every preloaded Link.
    void ClearPreloadedFx();
    std::size_t GetPreloadedFxCount() const { return m_preloadedFx.size(); }
    std::uint32_t GetTerrainWidth() const override;
    std::uint32_t GetTerrainDepth() const override;
    float GetTerrainHeight(float x, float y) const override;
    const QelRenderer::Property* GetWaterMaterialProperty(std::int32_t id) override;
    // Binds the world bucket's texture of that name, loaded from path + " " + options (each cut to 1023
    // characters), to the holder on the render thread. The texture, or null without holder, bucket or renderer.
    QelRenderer::Texture* SetTexture(QelRenderer::PropertyModifier* holder, const char* name, const char* path,
                                     const char* options);
    // The level's water material of that number, made on first use; null before Init and after Unload.
    CWaterMaterial* GetWaterMaterial(std::int32_t id);
    // The reusable effect instances the battle's effects draw from; null before Init and after Unload.
    CFxLayoutPool* GetFxLayoutPool() const { return m_fxPool.get(); }
    // The bent meshes' source data by file name; made by Init when absent, emptied and deleted by Unload.
    MeshSplineDataCache* GetSplineDataCache() const { return m_splineData.get(); }
    // Made by Init when absent; its reference dropped by Unload.
    GrassField* GetGrass() const override { return m_grass; }

    // None before Init and after Unload.
    CLevel* GetLevel() const { return m_level.get(); }
    CGround* GetGround() const { return m_ground.get(); }
    const CFowInfo& GetFowInfo() const { return m_fow; }
    CFowInfo& GetFowInfo() { return m_fow; }
    const char* GetLevelPath() const { return m_levelPath.c_str(); }
    std::uint32_t GetLevelChecksum() const { return m_levelChecksum; }
    // The navigation file the last load looked for (empty when none), and whether it opened.
    const std::string& GetNavigationPath() const { return m_navigationPath; }
    bool HasNavigationFile() const { return m_navigationFound; }

private:
    void CreateRenderScene();
    void ReleaseRenderScene();

    bool m_editor = false;
    bool m_cutScene = false;
    QelRenderer::Bucket* m_bucket = nullptr;       // one reference
    QelRenderer::LOctreeRoot* m_octree = nullptr;  // deleted on the render thread
    std::int32_t m_displayMode = 0;
    bool m_fogChanged = false;
    std::unique_ptr<CSunLight> m_sun;
    CGameMotionActor* m_skyModel = nullptr;
    std::unique_ptr<CEditorGizmo> m_editorGizmo;
    CGameMotionActor* m_lightGizmo = nullptr;
    QelRenderer::Geometry* m_quadMesh = nullptr;  // the bucket's
    std::map<std::uint32_t, QelRenderer::Geometry*> m_sharedGeometries;  // the bucket's
    QelRenderer::Geometry* m_boxMesh = nullptr;                          // the bucket's
    float m_daytime = 0.0f;
    float m_lightVector[3] = {0.0f, 0.0f, 10.0f};
    float m_windSpeed = 0.0f;
    float m_windStrength = 0.0f;
    std::string m_assetRoot;
    CSoundManager* m_sound = nullptr;
    std::unique_ptr<CLevel> m_level;
    std::unique_ptr<CGround> m_ground;
    GrassField* m_grass = nullptr;  // one reference
    std::unique_ptr<CWater> m_water;
    std::unique_ptr<FxLayoutInstances> m_waterRing;
    std::unique_ptr<FxLayoutInstances> m_pingRing;
    std::unique_ptr<FxLayoutInstances> m_pointerRing;
    std::map<std::uint32_t, QelRenderer::Link*> m_preloadedFx;  // by the name's hash; in the octree
    std::unique_ptr<WaterMaterialMap> m_waterMaterials;
    std::unique_ptr<MeshSplineDataCache> m_splineData;
    std::unique_ptr<CFxLayoutPool> m_fxPool;
    CFowInfo m_fow;
    std::string m_levelPath;
    std::uint32_t m_levelChecksum = NO_CHECKSUM;
    std::string m_navigationPath;
    bool m_navigationFound = false;
};

// "TIME" of the renderer's frame material, in seconds of game time: the grass and the ground's flow move by it.
// Posted to the render thread; nothing without a running renderer.
void SetMaterialsTime(float seconds);
