/*
 * Owns one level's lifetime and the state that rendering and game code read from it. LoadLevel
 * runs Unload, then Init, then reads the layout, so a failed load still leaves an initialised,
 * empty world. Init makes the render scene first, then the objects that depend on it, and Unload
 * takes them down with the octree and bucket last, because Links and shared meshes live in those
 * two. The lighting setters keep a copy in the sun record beside the shader parameter, and later
 * calls send values again from that record. Most render work is skipped when no renderer or render
 * thread is running.
 */
#include "World/CWorld.h"
#include "World/FxLayoutInstances.h"

#include "World/CEditorGizmo.h"
#include "World/CFxLayoutPool.h"
#include "World/CGround.h"
#include "World/CSunLight.h"
#include "World/CHeightMap.h"
#include "World/CLevel.h"
#include "World/CLevelNavMesh.h"
#include "World/GroundSection.h"

#include "Common/Crc32.h"
#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Common/Path.h"
#include "Common/PathName.h"
#include "Common/XmlFile.h"
#include "Platform/Win32/Files.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/SceneWorkers.h"
#include "Rendering/CForwardAlphaContext.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CRenderer.h"
#include "Rendering/GrassField.h"
#include "Rendering/CWater.h"
#include "Rendering/RendererHelpers.h"

#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <cstring>

CWorld::CWorld() = default;

// Unload leaves the pointers it clears null, so a world that was already unloaded passes through
// it again here without releasing anything twice.
CWorld::~CWorld()
{
    Unload();
}

// The root is stored first because Init hands it to each new level; a level that already exists is
// told at once.
void CWorld::SetAssetRoot(std::string root)
{
    m_assetRoot = std::move(root);
    if (m_level)
        m_level->SetAssetRoot(m_assetRoot);
}

// Works like SetAssetRoot: stored for the next Init and passed on to the current level, if there
// is one.
void CWorld::SetSoundManager(CSoundManager* sound)
{
    m_sound = sound;
    if (m_level)
        m_level->SetSoundManager(m_sound);
}

namespace
{
// Half the root's side, so the root is 1024 units across.
constexpr float OCTREE_HALF_SIZE = 512.0f;
constexpr std::int32_t OCTREE_LEVELS = 6;
constexpr std::uint32_t WATER_RING_CAPACITY = 128;
constexpr std::uint32_t EFFECT_RING_CAPACITY = 32;
constexpr std::uint8_t EFFECT_RING_TIME_STEP = 1;

// Null both when there is no renderer and when the renderer has no thread, so callers need only
// one test.
QelRenderer::RenderThread* RunningRenderThread()
{
    CRenderer* renderer = GetCurrentRenderer();
    return renderer != nullptr ? renderer->GetRenderThread() : nullptr;
}

QelRenderer::Material* FrameMaterial()
{
    CRenderer* renderer = GetCurrentRenderer();
    return renderer != nullptr ? renderer->GetFrameMaterial() : nullptr;
}

// Set on the render thread, between the frames that read the material, not from the poster's thread.
void PostMaterialFloat(QelRenderer::Material* material, const char* name, float value)
{
    // Without a thread or a material the value is dropped; it is not kept for a later renderer.
    QelRenderer::RenderThread* thread = RunningRenderThread();
    if (thread == nullptr || material == nullptr)
        return;
    using Worker = QelRenderer::VisitorWorker<QelRenderer::MaterialVisitor, QelRenderer::Material>;
    thread->PostWork(new Worker(material, QelRenderer::MaterialVisitor(name, &value, 1, 1, 0, 0.0f, false),
                                thread->GetDefaultBucket()));
}

void CopyColor(float destination[3], const float source[3])
{
    destination[0] = source[0];
    destination[1] = source[1];
    destination[2] = source[2];
}
}

// The bucket is named after m_levelPath, so the path must be set before this runs. An octree that
// already exists means the scene is made, and a second call changes nothing.
void CWorld::CreateRenderScene()
{
    QelRenderer::RenderThread* thread = RunningRenderThread();
    if (thread == nullptr || m_octree != nullptr)
        return;
    m_bucket = thread->CreateBucket(("Bucket_" + m_levelPath).c_str());
    if (m_bucket != nullptr)
        m_bucket->AddRef();  // the world's own; the list keeps its reference until RemoveBucket
    m_octree = new QelRenderer::LOctreeRoot(OCTREE_HALF_SIZE, OCTREE_LEVELS);
}

// The mesh pointers are only forgotten, since the bucket owns the shapes. Whatever keeps Links in
// the octree must have let go of them before this call.
void CWorld::ReleaseRenderScene()
{
    QelRenderer::RenderThread* thread = RunningRenderThread();
    m_quadMesh = nullptr;  // the bucket's pool gives it back
    m_sharedGeometries.clear();  // the same for the shared shapes
    m_boxMesh = nullptr;
    if (m_octree != nullptr)
    {
        // The render thread deletes the tree in its own time, so m_octree is cleared below and
        // must not be used from here on.
        if (thread != nullptr)
            thread->PostDeleteOctree(m_octree, {}, false);
        else
        {
            // With no render thread there is nobody to post to, so the tree is emptied and deleted
            // on this thread.
            m_octree->Clear();
            delete m_octree;
        }
        m_octree = nullptr;
    }
    if (m_bucket != nullptr)
    {
        if (thread != nullptr)
            thread->RemoveBucket(m_bucket);
        // Drops the reference taken in CreateRenderScene. The bucket may be gone afterwards, so
        // the pointer is cleared.
        m_bucket->Release();
        m_bucket = nullptr;
    }
}

// The scene comes first so that later steps find the bucket and octree. The grass, the spline
// cache and the three rings are made only when absent, while the sun, level, ground, water and
// effect pool are replaced each time. The lighting calls come last because SetLightDirection does
// nothing until m_sun exists.
void CWorld::Init()
{
    CreateRenderScene();
    // A battle left while paused (a desync's pause among them) must not keep the pause look in the next world.
    if (CRenderer* renderer = GetCurrentRenderer())
    {
        renderer->m_paused = false;
        renderer->m_pauseDisplay = false;
    }
    SetSkyModel(nullptr);
    m_sun = std::make_unique<CSunLight>(180.0f, 30.0f, 30.0f);
    if (m_grass == nullptr)
    {
        m_grass = new GrassField();
        m_grass->SetEditorMode(m_editor);
        m_grass->SetGround(this);
    }
    m_level = std::make_unique<CLevel>();
    if (m_editor)
    {
        m_lightGizmo = CreateStaticModel("LightGizmo", "3D/Skins/GUI/gizmo.fbx");
        m_editorGizmo = std::make_unique<CEditorGizmo>();
    }
    m_water = std::make_unique<CWater>();
    m_ground = std::make_unique<CGround>(this);
    m_waterMaterials = std::make_unique<WaterMaterialMap>();
    if (!m_splineData)
        m_splineData = std::make_unique<MeshSplineDataCache>();
    if (!m_waterRing)
        m_waterRing = std::make_unique<FxLayoutInstances>("3D/FX/Water_Ring.layout", WATER_RING_CAPACITY, 0);
    if (!m_pingRing)
        m_pingRing = std::make_unique<FxLayoutInstances>("3D/FX/FX_Ping.layout", EFFECT_RING_CAPACITY,
                                                         EFFECT_RING_TIME_STEP);
    if (!m_pointerRing)
        m_pointerRing = std::make_unique<FxLayoutInstances>("3D/FX/Gameplay/Pointer_group.layout",
                                                            EFFECT_RING_CAPACITY, EFFECT_RING_TIME_STEP);
    // The level gets a plain pointer while the world keeps ownership, which is why Unload destroys
    // the level before the ground.
    m_level->SetGround(m_ground.get());
    m_level->SetAssetRoot(m_assetRoot);
    m_level->SetSoundManager(m_sound);
    m_fxPool = std::make_unique<CFxLayoutPool>();
    // Drops the old reveal circles and bounds; the bounds stay at their defaults until SetMapSize.
    m_fow = CFowInfo{};
    const float up[3] = {0.0f, 0.0f, 10.0f};
    SetLightDirection(up);
    // Fills the sun record's sky colour as well, so the SetDaytime call below sends this grey
    // again through SetLightDirection.
    SetSkyColor(EMPTY_SKY_COLOR);
    // Replaces the upward vector set above with the sun's own position. By the header's formula,
    // angle 0 puts it at (0, 50, 50), which normalises to about (0, 0.71, 0.71).
    SetDaytime(0.0f);
}

// Order matters here: queued work is flushed first, the owners of Links and meshes go next, and
// the render scene goes last. Each step copes with a member that is absent, so an empty world can
// be unloaded.
void CWorld::Unload()
{
    // The loads and template copies of this level's Links can still be queued on the loading and process threads;
    // the octree's Link pool goes with the octree.
    if (CRenderer* renderer = GetCurrentRenderer(); renderer != nullptr && m_octree != nullptr)
    {
        renderer->FlushWorkers();
        renderer->FlushDelayChain();
    }
    m_levelPath.clear();
    m_levelChecksum = NO_CHECKSUM;
    m_navigationPath.clear();
    m_navigationFound = false;
    SetSkyModel(nullptr);
    if (m_ground)
        m_ground->Release();
    if (m_grass != nullptr)
    {
        // Emptied before the release, because dropping the world's one reference need not destroy
        // the field if something else still holds it.
        m_grass->Clear();
        m_grass->Release();
        m_grass = nullptr;
    }
    CGameMotionActor::Delete(m_lightGizmo);
    m_lightGizmo = nullptr;
    m_editorGizmo.reset();
    m_sun.reset();
    // The level goes before the ground because it was given a plain pointer to it in Init.
    m_level.reset();
    m_ground.reset();
    m_water.reset();
    m_waterMaterials.reset();
    // The cached entries are destroyed explicitly before the map that lists them is deleted.
    if (m_splineData)
        DestroyMeshSplineData(*m_splineData);
    m_splineData.reset();
    m_waterRing.reset();  // their Links go before the octree
    m_pingRing.reset();
    m_pointerRing.reset();
    // Needs the octree to destroy its Links, so it has to run before ReleaseRenderScene clears
    // m_octree.
    ClearPreloadedFx();
    m_fxPool.reset();  // releases its idle instances
    ReleaseRenderScene();
}

// One unit of daytime is a full turn: 0.25 gives 90 degrees, which by the header's formula puts
// the sun at (-50, 0, 50). The value is neither wrapped nor clamped. Without a sun record it is
// still stored and sent, but the light direction stays as it was.
void CWorld::SetDaytime(float daytime)
{
    m_daytime = daytime;
    SetMaterialFloat(daytime, FrameMaterial(), "DAYTIME");
    if (!m_sun)
        return;
    m_sun->angleDegrees = daytime * 360.0f;
    m_sun->Place();
    SetLightDirection(m_sun->position);
}

// v points from the scene toward the sun, as the daytime's sun position does: the sun's shader lights a face by
// dot(n, v) and the shadow cascades look along -v.
void CWorld::SetLightDirection(const float v[3])
{
    if (!m_sun)
        return;
    float direction[3] = {v[0], v[1], v[2]};
    const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    // A zero vector is sent as it is, since dividing by its length would give NaN. For (0, 0, 10)
    // the length is 10 and the shader gets (0, 0, 1).
    if (length > 0.0f)
    {
        for (float& component : direction)
            component /= length;
    }
    SetMaterialFloat3(direction, FrameMaterial(), "LIGHTDIRECTION");
    SetMaterialFloat3(m_sun->skyColor, FrameMaterial(), "SKYCOLOR");
    if (m_lightGizmo != nullptr && m_lightGizmo->GetLink() != nullptr)
        m_lightGizmo->GetLink()->SetPosition(Math::FixedVector3::FromLocal({v[0], v[1], v[2]}));
    // The vector is kept as given, not normalised, so GetLightDirection returns (0, 0, 10) where
    // the shader got (0, 0, 1).
    CopyColor(m_lightVector, v);
}

// The record has to be updated along with the parameter, because SetLightDirection sends SKYCOLOR
// again from it and would otherwise bring back the old colour.
void CWorld::SetSkyColor(const float color[3])
{
    if (m_sun)
        CopyColor(m_sun->skyColor, color);
    SetMaterialFloat3(color, FrameMaterial(), "SKYCOLOR");
}

void CWorld::SetSunColor(const float color[3])
{
    if (m_sun)
        CopyColor(m_sun->sunColor, color);
    // Colour and intensity share one parameter, so the intensity is read back from the record;
    // without a sun it is 0.
    const float withIntensity[4] = {color[0], color[1], color[2], m_sun ? m_sun->intensity : 0.0f};
    SetMaterialFloat4(withIntensity, FrameMaterial(), "SUNCOLOR");
}

void CWorld::SetShadowColor(const float color[3])
{
    if (m_sun)
        CopyColor(m_sun->shadowColor, color);
    SetMaterialFloat3(color, FrameMaterial(), "SHADOWCOLOR");
}

void CWorld::SetHazeColor(const float color[3])
{
    if (m_sun)
        CopyColor(m_sun->hazeColor, color);
    SetMaterialFloat3(color, FrameMaterial(), "HAZECOLOR");
}

// The counterpart of SetSunColor: it takes the colour from the record and sends it with the new
// intensity. Without a record there is no colour to send, so nothing happens.
void CWorld::SetSunIntensity(float intensity)
{
    if (!m_sun)
        return;
    m_sun->intensity = intensity;
    const float withIntensity[4] = {m_sun->sunColor[0], m_sun->sunColor[1], m_sun->sunColor[2], intensity};
    SetMaterialFloat4(withIntensity, FrameMaterial(), "SUNCOLOR");
}

// The two values are stored even when no renderer runs, but they are posted only at the moment of
// the call.
void CWorld::SetWind(float speed, float strength)
{
    m_windSpeed = speed;
    m_windStrength = strength;
    CRenderer* renderer = GetCurrentRenderer();
    QelRenderer::Material* wind = renderer != nullptr ? renderer->GetWindMaterial() : nullptr;
    PostMaterialFloat(wind, "WINDSPEED", speed);
    PostMaterialFloat(wind, "WINDSTRENGTH", strength);
}

// Goes through PostMaterialFloat, so a time given without a running render thread or frame
// material is lost until the next call.
void SetMaterialsTime(float seconds)
{
    PostMaterialFloat(FrameMaterial(), "TIME", seconds);
}

void CWorld::SetSkyModel(const char* path)
{
    // The old model goes before the path is looked at, which is how a null or empty path removes
    // the sky.
    CGameMotionActor::Delete(m_skyModel);
    m_skyModel = nullptr;
    if (path == nullptr || path[0] == '\0')
        return;
    MotionActorDesc desc;
    CopyActorText(desc.modelPath, sizeof(desc.modelPath), path);
    m_skyModel = CGameMotionActor::Create(desc);
    CRenderer* renderer = GetCurrentRenderer();
    if (CForwardAlphaContext* forwardAlpha = renderer != nullptr ? renderer->GetForwardAlpha() : nullptr)
        forwardAlpha->RequestSkyRedraw();
}

// The mesh is cached in m_quadMesh, and the early return hands back either that mesh or null. If
// its buffers cannot be filled, this is logged and the mesh is still cached and returned.
QelRenderer::Geometry* CWorld::CreateQuadMesh()
{
    QelRenderer::RenderThread* thread = RunningRenderThread();
    if (m_quadMesh != nullptr || m_bucket == nullptr || thread == nullptr)
        return m_quadMesh;
    const QelRenderer::InputElementDesc layout[2] = {
        QelRenderer::InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
        QelRenderer::InputElementDesc::Make("TEXCOORD", 115),
    };
    m_quadMesh = m_bucket->CreateIndexedGeometry(layout, 2, 4, 2, false);
    if (m_quadMesh == nullptr)
        return nullptr;
    // Each vertex is five floats, three for the position and two for the texture coordinate. All
    // positions are zero, so only the coordinates (0,0), (1,0), (1,1) and (0,1) tell the corners
    // apart.
    const float vertices[4][5] = {{0, 0, 0, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 1, 1}, {0, 0, 0, 0, 1}};
    // Triangles 0-1-3 and 1-2-3 share the diagonal from corner 1 to corner 3.
    const std::uint16_t indices[6] = {0, 1, 3, 1, 2, 3};
    QelRenderer::BufferUpdate* vertexUpdate = thread->NewStreamUpdate(m_quadMesh, 0, 0, 0);
    QelRenderer::BufferUpdate* indexUpdate = thread->NewStreamUpdate(m_quadMesh, 1, 0, 0);
    // Both updates must exist and hold at least 80 bytes of vertices and 12 bytes of indices
    // before anything is copied, so either both are posted or neither.
    if (vertexUpdate != nullptr && indexUpdate != nullptr &&
        static_cast<std::size_t>(vertexUpdate->size) >= sizeof(vertices) &&
        static_cast<std::size_t>(indexUpdate->size) >= sizeof(indices))
    {
        std::memcpy(vertexUpdate->data, vertices, sizeof(vertices));
        std::memcpy(indexUpdate->data, indices, sizeof(indices));
        thread->PostUpdateBuffer(vertexUpdate, true);
        thread->PostUpdateBuffer(indexUpdate, true);
    }
    else
    {
        // Neither update was posted, so they are still held here and have to be given back.
        QelRenderer::FreeBufferUpdate(vertexUpdate);
        QelRenderer::FreeBufferUpdate(indexUpdate);
        Common::DebugPrint("CWorld: the unit quad's buffers cannot be filled\n");
    }
    // All four points lie at the origin, so the vertices give no useful extent and the radius is
    // set by hand.
    m_quadMesh->SetRadius(10.0f);
    return m_quadMesh;
}

// Black when there is no sun record; GetSunColor and GetShadowColor follow the same rule.
void CWorld::GetSkyColor(float out[3]) const
{
    const float none[3] = {0.0f, 0.0f, 0.0f};
    CopyColor(out, m_sun ? m_sun->skyColor : none);
}

void CWorld::GetSunColor(float out[3]) const
{
    const float none[3] = {0.0f, 0.0f, 0.0f};
    CopyColor(out, m_sun ? m_sun->sunColor : none);
}

void CWorld::GetShadowColor(float out[3]) const
{
    const float none[3] = {0.0f, 0.0f, 0.0f};
    CopyColor(out, m_sun ? m_sun->shadowColor : none);
}

void CWorld::GetLightDirection(float out[3]) const
{
    CopyColor(out, m_lightVector);
}

std::uint32_t CWorld::GetTerrainWidth() const
{
    return m_ground ? m_ground->GetWidth() : 0;
}

std::uint32_t CWorld::GetTerrainDepth() const
{
    return m_ground ? m_ground->GetHeight() : 0;
}

// Heights come from the map only once the ground is built; before that, or without a map, the
// terrain counts as flat at 0. The ground's width and height go along so the map can relate x and
// y to its samples.
float CWorld::GetTerrainHeight(float x, float y) const
{
    const CHeightMap* map = m_ground ? m_ground->GetHeightMap() : nullptr;
    if (map == nullptr || !m_ground->IsBuilt())
        return 0.0f;
    return map->Sample(x, y, static_cast<float>(m_ground->GetWidth()), static_cast<float>(m_ground->GetHeight()));
}

CWaterMaterial* CWorld::GetWaterMaterial(std::int32_t id)
{
    // The leading :: selects the free function; without it the name would resolve to this method.
    return m_waterMaterials ? ::GetWaterMaterial(id, *m_waterMaterials, this) : nullptr;
}

QelRenderer::Texture* CWorld::SetTexture(QelRenderer::PropertyModifier* holder, const char* name, const char* path,
                                         const char* options)
{
    constexpr std::size_t PART_LIMIT = 1023;
    QelRenderer::RenderThread* thread = RunningRenderThread();
    if (holder == nullptr || m_bucket == nullptr || thread == nullptr || name == nullptr || path == nullptr)
        return nullptr;
    // Path and options become one text with a space between them: "a.dds" and "x" give "a.dds x".
    // Null options leave just the trailing space.
    const std::string source = std::string(path).substr(0, PART_LIMIT) + " " +
                               std::string(options != nullptr ? options : "").substr(0, PART_LIMIT);
    // The library copies the texts of a texture it makes.
    QelRenderer::TextureDesc desc;
    desc.SetPath(source.c_str());
    desc.SetName(name);
    QelRenderer::Texture* texture = m_bucket->GetTexture(desc);
    QelRenderer::PostSetTexture(holder, *thread, QelRenderer::TextureHolderVisitor(texture), m_bucket);
    return texture;
}

const QelRenderer::Property* CWorld::GetWaterMaterialProperty(std::int32_t id)
{
    CWaterMaterial* material = GetWaterMaterial(id);
    return material != nullptr ? &material->GetProperty() : nullptr;
}

void CWorld::LoadLevel(const std::string& path)
{
    Unload();
    // Set after Unload, which clears it, and before Init, which names the bucket after it.
    m_levelPath = path.substr(0, PATH_SIZE - 1);
    const bool climbs = Common::HasParentComponent(m_levelPath);
    if (climbs)
        Common::DebugPrint("CWorld: level %s climbs out of its folder; not read\n", m_levelPath.c_str());
    // A refused path keeps NO_CHECKSUM, the same value an unreadable file gives, and its file is
    // never opened.
    m_levelChecksum = climbs ? NO_CHECKSUM : ReadFileChecksum(m_levelPath.c_str());
    // Runs before any check can return, so callers find a level and a ground even after a failed
    // load.
    Init();
    if (climbs)
        return;

    TiXmlDocument document;
    const Common::XmlLoadResult result = Common::LoadXmlFile(m_levelPath, document, "Level");
    if (result == Common::XmlLoadResult::NotFound)
        Common::DebugPrint("Level: %s not found; the world stays empty\n", m_levelPath.c_str());
    if (result != Common::XmlLoadResult::Ok)
        return;
    const TiXmlElement* layout = document.FirstChildElement("Layout");
    if (layout == nullptr)
    {
        Common::DebugPrint("Level: %s has no \"Layout\" root; the world stays empty\n", m_levelPath.c_str());
        return;
    }
    // A tileset too long to place is refused before the ground is built from the same layout.
    std::vector<const char*> tilePaths;
    if (!CLevel::ReadTilesetPaths(*layout, tilePaths))
        return;
    if (!m_editor)
    {
        // The folder keeps its separator: "Maps\A\layout.xml" gives "Maps\A\". Forward slashes are
        // looked for only when there is no backslash, and a bare file name gives an empty folder.
        std::size_t separator = m_levelPath.rfind('\\');
        if (separator == std::string::npos)
            separator = m_levelPath.rfind('/');
        const std::string folder = separator == std::string::npos ? std::string() : m_levelPath.substr(0, separator + 1);
        LoadGroundSection(*this, *layout, folder);  // a refused ground is logged there; the nodes still load
    }
    m_level->LoadNodes(*layout, m_editor);
    if (!m_editor && m_levelPath.size() > LAYOUT_SUFFIX_LENGTH)
    {
        // The last 10 characters are cut by count, without comparing them to a name:
        // "Maps\A\layout.xml" becomes "Maps\A\nav". The level path has at most 255 characters, so
        // the result has at most 248 and the outer cut never shortens it.
        m_navigationPath =
            (m_levelPath.substr(0, m_levelPath.size() - LAYOUT_SUFFIX_LENGTH) + "nav").substr(0, PATH_SIZE - 1);
        // The navigation mesh reads the file; without one it stays empty and every path query fails.
        if (std::FILE* file = Win32::FileOpen(m_navigationPath, "rb"))
        {
            // Records only that the file opened; the outcome of Load is not looked at.
            m_navigationFound = true;
            m_level->GetNavMesh()->Load(file, m_navigationPath.c_str());  // closes the file
        }
    }
}

// The time argument is ignored: each call moves every ring on by one step, so the number of calls
// sets the pace. Rings are null before Init and after Unload.
bool CWorld::Step(const Common::Dt&)
{
    for (FxLayoutInstances* ring : {m_waterRing.get(), m_pingRing.get(), m_pointerRing.get()})
    {
        if (ring != nullptr)
            ring->Step();
    }
    return true;
}

FxLayoutInstances* CWorld::GetEffectRing(std::uint32_t ring) const
{
    switch (ring)
    {
    case EFFECT_RING_PING:
        return m_pingRing.get();
    case EFFECT_RING_POINTER:
        return m_pointerRing.get();
    default:
        return nullptr;
    }
}

// The name is looked up by its hash, so two names with the same hash count as one and only the
// first is loaded.
void CWorld::PreloadFxLayout(const char* name)
{
    if (name == nullptr || name[0] == '\0' || m_octree == nullptr || m_bucket == nullptr)
        return;
    const std::uint32_t key = Common::HashString(name);
    if (m_preloadedFx.count(key) != 0)
        return;
    char path[256];
    // "Smoke" becomes "3D/FX/Smoke.layout". The fixed text takes 13 characters, so names of up to
    // 242 fit and longer ones are cut.
    std::snprintf(path, sizeof(path), "3D/FX/%s.layout", name);
    QelRenderer::spQuery loaded;  // nothing waits for the load
    QelRenderer::Link* link = m_octree->LoadLink(*m_bucket, path, loaded, -1);
    if (link == nullptr)
    {
        // A failed name is not recorded, so a later request tries it again.
        Common::DebugPrint("CWorld::PreloadFxLayout: %s cannot be loaded\n", path);
        return;
    }
    link->Hide();
    m_preloadedFx.emplace(key, link);
}

// With no octree left the Links have gone with it, so the entries are only forgotten.
void CWorld::ClearPreloadedFx()
{
    for (const auto& [key, link] : m_preloadedFx)
    {
        if (m_octree != nullptr)
            m_octree->DestroyLink(link);
    }
    m_preloadedFx.clear();
}

// Called once per frame, it lets the ground carry on with loading and colouring in small steps;
// the time argument is not used.
bool CWorld::Update(const Common::Dt&)
{
    if (m_ground)
    {
        m_ground->UpdateLoading();
        m_ground->UpdateGroundColour();
    }
    return true;
}

// The map is centred on the origin: 128 by 256 gives bounds (-64, -128, 64, 128). The bounds reach
// the reveal set and the renderer before the ground is touched, so they change even when this
// returns false.
bool CWorld::SetMapSize(std::int32_t width, std::int32_t height, std::unique_ptr<CHeightMap> heightMap,
                        std::unique_ptr<CHeightMap> cameraPositionMap, std::unique_ptr<CHeightMap> cameraLookMap)
{
    m_fow.bounds = {-0.5f * static_cast<float>(width), -0.5f * static_cast<float>(height),
                    0.5f * static_cast<float>(width), 0.5f * static_cast<float>(height)};
    if (CRenderer* renderer = GetCurrentRenderer())
        renderer->SetWorldBound(m_fow.bounds.data());
    // Without a ground, the maps passed in are destroyed with the arguments.
    if (!m_ground)
        return false;
    m_ground->Release();
    // Negative sizes become 0, because a plain cast would wrap -1 to 4294967295.
    const auto size = [](std::int32_t value) { return value > 0 ? static_cast<std::uint32_t>(value) : 0u; };
    const bool built = m_ground->Build(size(width), size(height), std::move(heightMap), std::move(cameraPositionMap),
                                       std::move(cameraLookMap));
    // The grass is bound again whether or not Build succeeded, since the old ground is gone either
    // way; the return value speaks for the ground alone.
    if (m_grass != nullptr)
    {
        m_ground->CreateGrassObjects(*this, *m_grass);
        m_grass->EncodeEditorMap();
        m_grass->BuildBlades();
        m_grass->ResetCentre();
    }
    return built;
}
