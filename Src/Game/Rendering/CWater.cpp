/*
 * Builds the sea's quad, places it in the world's octree and keeps its height in step with the
 * frame material. Build runs Create, which makes the geometry and the Link, then lets UpdateMesh
 * write the vertices and SetReflection attach the draw item. The vertices lie at a local height of
 * 0 and the Link carries the real height, so SetHeight only has to move the Link. The buffers are
 * filled by updates posted to the render thread, while changes to the Link's draw entries are made
 * under the octree's lock.
 */
#include "Rendering/CWater.h"

#include <cmath>
#include <cstring>

#include "Common/DebugOutput.h"
#include "Common/Math/FixedVector3.h"
#include "Common/Math/LocalVector3.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererHelpers.h"
#include "Rendering/RendererViews.h"

namespace
{
constexpr std::int32_t FORMAT_FLOAT2 = 115;
constexpr std::int32_t WATER_MATERIAL = 0;

QelRenderer::RenderThread* RunningRenderThread()
{
    CRenderer* renderer = GetCurrentRenderer();
    return renderer != nullptr ? renderer->GetRenderThread() : nullptr;
}

bool IsEditorRun()
{
    CRenderer* renderer = GetCurrentRenderer();
    return renderer != nullptr && renderer->IsEditor();
}
}

// Only the Link is destroyed, since the geometry belongs to the world's bucket. The octree must
// still exist at this point.
CWater::~CWater()
{
    if (!m_built)
        return;
    m_built = false;
    if (m_link != nullptr && m_octree != nullptr)
    {
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_octree);
        m_octree->DestroyLink(m_link);
    }
    m_link = nullptr;
}

void CWater::Build(IRenderWorld& world, float height)
{
    if (m_built)
        return;
    // Set before the work starts, because UpdateMesh stops after storing the height while this is
    // false. It stays set even if Create fails, so Build does not try again.
    m_built = true;
    if (m_geometry != nullptr && m_link != nullptr)
        UpdateMesh(world, height);
    else
        Create(world, height);
}

void CWater::Create(IRenderWorld& world, float height)
{
    QelRenderer::Bucket* bucket = world.GetBucket();
    QelRenderer::LOctreeRoot* octree = world.GetOctree();
    CRenderer* renderer = GetCurrentRenderer();
    if (bucket == nullptr || octree == nullptr || renderer == nullptr)
    {
        // Without a running renderer owner there is nothing to draw with; the height is still kept.
        m_height = height;
        return;
    }
    const QelRenderer::InputElementDesc layout[3] = {
        QelRenderer::InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
        QelRenderer::InputElementDesc::Make("NORMAL", QelRenderer::FORMAT_FLOAT3),
        QelRenderer::InputElementDesc::Make("TEXCOORD0", FORMAT_FLOAT2),
    };
    // Three layout elements, four vertices and two triangles; the last argument makes the buffers
    // dynamic in editor mode.
    m_geometry = bucket->CreateIndexedGeometry(layout, 3, 4, 2, IsEditorRun());
    if (m_geometry == nullptr)
    {
        Common::DebugPrint("CWater: no geometry for the sea\n");
        m_height = height;
        return;
    }
    WriteIndices();
    m_link = octree->CreateLink();
    if (m_link == nullptr)
    {
        Common::DebugPrint("CWater: no Link for the sea\n");
        m_height = height;
        return;
    }
    // The octree and the world are stored before the calls below, because SetReflection does
    // nothing without them.
    m_octree = octree;
    m_world = &world;
    // Comes before SetReflection, so that the Link's position and the radius are set when the
    // octree places the Link.
    UpdateMesh(world, height);
    SetReflection(renderer->GetWaterReflection());
}

void CWater::WriteIndices()
{
    QelRenderer::RenderThread* thread = RunningRenderThread();
    if (thread == nullptr || m_geometry == nullptr)
        return;
    // Stream 1 holds the indices; UpdateMesh writes the vertices to stream 0.
    QelRenderer::BufferUpdate* update = thread->NewStreamUpdate(m_geometry, 1, 0, 0);
    // A record smaller than the six indices would be overrun by the copy, so it is freed and the
    // write is given up.
    if (update == nullptr || static_cast<std::size_t>(update->size) < sizeof(INDICES))
    {
        QelRenderer::FreeBufferUpdate(update);
        Common::DebugPrint("CWater: the sea's indices cannot be written\n");
        return;
    }
    std::memcpy(update->data, INDICES, sizeof(INDICES));
    // The render thread owns the record from here on; it must not be freed or written again.
    thread->PostUpdateBuffer(update, true);
}

void CWater::UpdateMesh(const IRenderWorld& world, float height)
{
    m_height = height;
    if (!m_built)
        return;
    CRenderer* renderer = GetCurrentRenderer();
    if (renderer != nullptr)
        SetMaterialFloat(height, renderer->GetFrameMaterial(), "WATERHEIGHT");
    const float a = static_cast<float>(world.GetTerrainWidth()) * 0.5f;
    const float b = static_cast<float>(world.GetTerrainDepth()) * 0.5f;
    // The quad lies in x and y around the origin: a terrain of 512 by 256 gives a = 256 and b =
    // 128, with corners from (-256, -128) to (256, 128). The order matches INDICES, whose two
    // triangles share the edge from corner 0 to corner 2.
    const float corners[4][2] = {{-a, -b}, {a, -b}, {a, b}, {-a, b}};
    for (std::size_t i = 0; i < m_vertices.size(); ++i)
    {
        Vertex& vertex = m_vertices[i];
        vertex.position[0] = corners[i][0];
        vertex.position[1] = corners[i][1];
        vertex.position[2] = 0.0f;
        // The texture repeats once per world unit.
        vertex.uv[0] = corners[i][0];
        vertex.uv[1] = corners[i][1];
    }
    QelRenderer::RenderThread* thread = RunningRenderThread();
    // Without a geometry or render thread the height, the material value and m_vertices are
    // already updated, but the Link and the radius stay as they were.
    if (m_geometry == nullptr || thread == nullptr)
        return;
    // The vertex layout declared in Create is 3 + 3 + 2 floats, or 32 bytes; padding or a new
    // field would break the match with the buffer.
    static_assert(sizeof(Vertex) == 32);
    QelRenderer::BufferUpdate* update = thread->NewStreamUpdate(m_geometry, 0, 0, 0);
    if (update != nullptr && static_cast<std::size_t>(update->size) >= sizeof(m_vertices))
    {
        std::memcpy(update->data, m_vertices.data(), sizeof(m_vertices));
        thread->PostUpdateBuffer(update, true);
    }
    else
    {
        QelRenderer::FreeBufferUpdate(update);
        Common::DebugPrint("CWater: the sea's vertices cannot be written\n");
    }
    if (m_link != nullptr)
    {
        m_link->Show();
        m_link->SetPosition(Math::FixedVector3::FromLocal({0.0f, 0.0f, height}));
    }
    // Distance from the world's origin to a corner: with a = 256, b = 128 and a height of 10 it is
    // the root of 82,020, about 286.4.
    m_geometry->SetRadius(std::sqrt(a * a + b * b + height * height));
}

void CWater::SetReflection(bool on)
{
    QelRenderer::RenderThread* thread = RunningRenderThread();
    QelRenderer::Bucket* bucket = m_world != nullptr ? m_world->GetBucket() : nullptr;
    if (m_link == nullptr || m_octree == nullptr || thread == nullptr || bucket == nullptr)
        return;
    // Held from clearing the entries to the new placement, so that others who take the lock do not
    // meet a Link without its draw entry.
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_octree);
    m_link->ClearDrawEntries();
    // The effect comes from the render thread's default bucket, while the draw item is made in the
    // world's bucket next to the geometry.
    QelRenderer::EffectCompiler* effect = thread->GetDefaultBucket()->GetEffect(
        "WaterSea", on ? "_USE_WATER_REFLECTION=1" : "_USE_WATER_REFLECTION=0", false);
    const QelRenderer::Property* material = m_world->GetWaterMaterialProperty(WATER_MATERIAL);
    QelRenderer::DrawGeometry* draw = bucket->CreateDrawGeometry(m_geometry, effect, material);
    // The old entry is already gone here, so on failure the sea is not drawn until a later call
    // succeeds.
    if (draw == nullptr)
    {
        Common::DebugPrint("CWater: no draw item for the sea\n");
        return;
    }
    // The copy shares the material's modifiers; the draw item gives its own references back when the bucket goes.
    ReferenceSharedModifiers(draw->GetProperty());
    // The water material's values reach the effect only through the copy's own parameter buffers.
    if (!draw->GetProperty().BuildParameterBuffers(*bucket))
        Common::DebugPrint("CWater: the sea's material values have no buffers; it draws without them\n");
    m_link->SetName(*bucket, "WaterSea");
    QelRenderer::Node entry;
    entry.drawGeometry = draw;
    m_link->AddDrawEntry(entry);
    m_octree->UpdateLinkPlacement(m_link);
}

// Cheaper than UpdateMesh: just the material value and the Link's position change, as the vertices
// do not contain the height.
void CWater::SetHeight(float height)
{
    if (!m_built)
        return;
    m_height = height;
    if (CRenderer* renderer = GetCurrentRenderer())
        SetMaterialFloat(height, renderer->GetFrameMaterial(), "WATERHEIGHT");
    if (m_link != nullptr)
        m_link->SetPosition(Math::FixedVector3::FromLocal({0.0f, 0.0f, height}));
}

// Rewrites both streams from scratch with the stored world and height. Outside the editor, or
// before Create has finished, there is nothing to do.
void CWater::OnDeviceReset()
{
    if (m_geometry == nullptr || m_world == nullptr || !IsEditorRun())
        return;
    WriteIndices();
    UpdateMesh(*m_world, m_height);
}
