// The ground's editor-mode objects: the wireframe grids over the camera maps and the brush.
#include "World/CGround.h"

#include "World/CHeightMap.h"
#include "World/LevelRenderObject.h"

#include "Common/DebugOutput.h"
#include "Platform/Win32/Threads.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CRenderer.h"
#include "Rendering/MotionActorDesc.h"
#include "Rendering/RendererHelpers.h"
#include "Rendering/RendererViews.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Builds and tears down what the ground shows in the editor on top of its tiles: one coloured grid
// per camera map, and a brush actor that is handed the ground's height texture. A grid is sampled
// into vertex and index arrays, posted to the render thread as buffers, wrapped in a draw geometry
// and hung on a link in the world's octree. The brush is an actor whose link gets an extra
// material carrying the map size. CreateBrush needs m_heightTexture to exist already. The release
// methods drop what the build methods stored in the ground's members, and they also cope with a
// build that stopped half way.
constexpr const char* CAMERA_MAP_EFFECT = "DefaultWF";
constexpr std::uint32_t CAMERA_MAP_CLEARED_STEP = 3;
constexpr std::int32_t FORMAT_COLOR = 32;
constexpr std::int32_t FORMAT_FLOAT = 114;
constexpr const char* BRUSH_EFFECT = "Brush";
constexpr float BRUSH_TILE_SIZE = 6.0f;
constexpr std::uint32_t BRUSH_WAIT_MS = 50;

// The field order and sizes must match the two-element layout in BuildCameraMapMesh, because the
// array is copied to the vertex buffer as raw bytes: 12 bytes of position, then 4 of colour, 16 in
// all.
struct CameraMapVertex
{
    float position[3];
    std::uint32_t colour;
};
static_assert(sizeof(CameraMapVertex) == 16);

// A new buffer of the bytes, posted whole; null (nothing made) when it cannot be made or written.
QelRenderer::BufferReference* PostedBuffer(QelRenderer::RenderThread& thread, std::uint32_t count, std::uint32_t usage,
                                           const QelRenderer::InputElementDesc* layout, std::uint32_t elements,
                                           const void* bytes, std::size_t size)
{
    QelRenderer::BufferReference* buffer = thread.CreateBuffer(count, usage, layout, elements);
    if (buffer == nullptr)
        return nullptr;
    QelRenderer::BufferUpdate* update = QelRenderer::RenderThread::NewBufferUpdate(buffer, 0, 0, 0, 0);
    // The update's own size decides whether the copy fits, so a buffer made smaller than the
    // source array is rejected here instead of being overrun by the memcpy below.
    if (update == nullptr || static_cast<std::size_t>(update->size) < size)
    {
        QelRenderer::FreeBufferUpdate(update);
        QelRenderer::FreeBufferReference(buffer);
        return nullptr;
    }
    std::memcpy(update->data, bytes, size);
    // The update is handed over with this call and must not be written or freed here afterwards;
    // the buffer is returned without waiting for the write.
    thread.PostUpdateBuffer(update, true);
    return buffer;
}
}

// Samples the map on a regular lattice over the whole ground and stores the result in slot index.
// The slot is overwritten without destroying an earlier link, so a rebuild has to go through
// ReleaseCameraMapMeshes first. A map under 2 x 2 samples, an index past the slots or a missing
// renderer or world leaves things as they were.
void CGround::BuildCameraMapMesh(const CHeightMap* map, std::uint32_t colour, std::uint32_t index)
{
    CRenderer* renderer = GetCurrentRenderer();
    QelRenderer::RenderThread* thread = renderer != nullptr ? renderer->GetRenderThread() : nullptr;
    QelRenderer::Bucket* bucket = m_world != nullptr ? m_world->GetBucket() : nullptr;
    QelRenderer::LOctreeRoot* octree = m_world != nullptr ? m_world->GetOctree() : nullptr;
    if (map == nullptr || map->GetGridWidth() < 2 || map->GetGridHeight() < 2 || thread == nullptr ||
        bucket == nullptr || octree == nullptr || index >= m_cameraMapLinks.size())
        return;
    // The division rounds down and the extra one closes the last cell. A width of 2.5 steps gives
    // 2 + 1 = 3 columns, so the last column then stands half a step inside the edge.
    const std::uint32_t columns = m_width / CAMERA_MAP_STEP + 1;
    const std::uint32_t rows = m_height / CAMERA_MAP_STEP + 1;
    const auto width = static_cast<float>(m_width);
    const auto height = static_cast<float>(m_height);
    std::vector<CameraMapVertex> vertices;
    vertices.reserve(std::size_t(columns) * rows);
    for (std::uint32_t i = 0; i < rows; ++i)
    {
        for (std::uint32_t j = 0; j < columns; ++j)
        {
            // Coordinates are centred on the origin: with a width of 100, column 0 lies at -50.
            // That is why the link made below gets no position of its own.
            const float x = -0.5f * width + static_cast<float>(CAMERA_MAP_STEP * j);
            const float y = -0.5f * height + static_cast<float>(CAMERA_MAP_STEP * i);
            vertices.push_back({{x, y, map->Sample(x, y, width, height)}, colour});
        }
    }
    // Two triangles per cell, the diagonal alternating as on the tiles.
    std::vector<std::uint32_t> indices;
    indices.reserve(std::size_t(columns - 1) * (rows - 1) * 6);
    for (std::uint32_t i = 0; i + 1 < rows; ++i)
    {
        for (std::uint32_t j = 0; j + 1 < columns; ++j)
        {
            // With 3 columns, cell (0, 0) has v = 0 and gives 0 4 3 and 0 1 4, split from corner 0
            // to corner 4. Its neighbour (0, 1) has v = 1 and gives 1 2 4 and 4 2 5, split from 2
            // to 4. The four triangles wind the same way, which has to hold if the lists are
            // edited.
            const std::uint32_t v = j + i * columns;
            const std::uint32_t cell[6] = {v, v + columns + 1, v + columns, v, v + 1, v + columns + 1};
            const std::uint32_t other[6] = {v, v + 1, v + columns, v + columns, v + 1, v + columns + 1};
            for (std::uint32_t k : (i + j) % 2 == 0 ? cell : other)
                indices.push_back(k);
        }
    }
    const QelRenderer::InputElementDesc layout[2] = {
        QelRenderer::InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
        QelRenderer::InputElementDesc::Make("COLOR", FORMAT_COLOR),
    };
    const QelRenderer::InputElementDesc indexLayout = QelRenderer::InputElementDesc::Make("INDICE", QelRenderer::FORMAT_INT);
    QelRenderer::BufferReference* buffers[2] = {
        PostedBuffer(*thread, static_cast<std::uint32_t>(vertices.size()), QelRenderer::BufferReference::USAGE_VERTEX,
                     layout, 2, vertices.data(), vertices.size() * sizeof(CameraMapVertex)),
        PostedBuffer(*thread, static_cast<std::uint32_t>(indices.size()), QelRenderer::BufferReference::USAGE_INDEX,
                     &indexLayout, 1, indices.data(), indices.size() * sizeof(std::uint32_t))};
    // A geometry is attempted only with both buffers in hand, so a single failed buffer ends in
    // the same clean-up path as a failed geometry.
    QelRenderer::Geometry* geometry = buffers[0] != nullptr && buffers[1] != nullptr
                                          ? bucket->CreateGeometryFromBuffers(QelRenderer::GeometryDesc::IndexedTriangles(buffers))
                                          : nullptr;
    QelRenderer::Property property;
    property.ClearStepBit(CAMERA_MAP_CLEARED_STEP);
    QelRenderer::EffectCompiler* effect = thread->GetDefaultBucket()->GetEffect(CAMERA_MAP_EFFECT, nullptr, false);
    QelRenderer::DrawGeometry* drawGeometry =
        geometry != nullptr ? bucket->CreateDrawGeometry(geometry, effect, &property) : nullptr;
    if (drawGeometry == nullptr)
    {
        Common::DebugPrint("CGround: no camera map grid %u\n", index);
        // The buffers are freed here only while no geometry was made from them. If the draw
        // geometry alone failed, the geometry already refers to them and they must be left alone.
        if (geometry == nullptr)
        {
            for (QelRenderer::BufferReference* buffer : buffers)
                QelRenderer::FreeBufferReference(buffer);
        }
        return;
    }
    // Half the diagonal of the map in plan: 300 x 400 gives 500 / 2 = 250.
    drawGeometry->SetRadius(std::sqrt(width * width + height * height) / 2.0f);
    QelRenderer::Link* link = octree->CreateLink();
    if (link == nullptr)
    {
        Common::DebugPrint("CGround: no Link for camera map grid %u\n", index);
        return;
    }
    m_cameraMapGeometries[index] = drawGeometry;
    m_cameraMapLinks[index] = link;
    link->Show();
    // The octree stays locked until the method returns, so the draw entry and the new placement go
    // in as one change.
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*octree);
    QelRenderer::Node entry;
    entry.drawGeometry = drawGeometry;
    link->AddDrawEntry(entry);
    octree->UpdateLinkPlacement(link);
}

// Can be called repeatedly, since emptied slots are skipped. Without an octree the pointers are
// just forgotten.
void CGround::ReleaseCameraMapMeshes()
{
    QelRenderer::LOctreeRoot* octree = m_world != nullptr ? m_world->GetOctree() : nullptr;
    for (std::size_t i = 0; i < m_cameraMapLinks.size(); ++i)
    {
        if (m_cameraMapLinks[i] != nullptr && octree != nullptr)
        {
            Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*octree);
            octree->DestroyLink(m_cameraMapLinks[i]);
        }
        m_cameraMapLinks[i] = nullptr;
        m_cameraMapGeometries[i] = nullptr;  // the bucket's
    }
}

// Makes the brush in two stages: the actor first, then a material attached to its link once that
// link exists. It blocks the calling thread while the actor loads. An early return may leave the
// holder or the actor set, which ReleaseBrush picks up.
void CGround::CreateBrush()
{
    CRenderer* renderer = GetCurrentRenderer();
    QelRenderer::RenderThread* thread = renderer != nullptr ? renderer->GetRenderThread() : nullptr;
    QelRenderer::Bucket* bucket = m_world != nullptr ? m_world->GetBucket() : nullptr;
    if (thread == nullptr || bucket == nullptr || m_heightTexture == nullptr || !CGameMotionActor::HasRenderScene())
        return;
    m_heightHolder = QelRenderer::NewTextureHolder();
    if (m_heightHolder == nullptr)
    {
        Common::DebugPrint("CGround: no height holder for the brush\n");
        return;
    }
    // This reference belongs to the ground and is given back in ReleaseBrush.
    m_heightHolder->AddRef();
    m_heightHolder->SetTexture(m_heightTexture, false, 0);
    MotionActorDesc desc;
    CopyActorText(desc.name, sizeof(desc.name), "Brush");
    desc.kind = MotionActorDesc::KIND_RING;
    desc.effectOverride = thread->GetDefaultBucket()->GetEffect(BRUSH_EFFECT, nullptr, false);
    // The holder goes into the descriptor, so it must exist and have its texture before the actor
    // is created.
    desc.ringModifier = m_heightHolder;
    m_brush = CGameMotionActor::Create(desc);
    // A model would load on the loading thread; the wait ends once its load is over, with or without a Link.
    while (m_brush != nullptr && m_brush->GetLink() == nullptr && m_brush->IsLoading())
        Win32::Sleep(BRUSH_WAIT_MS);
    // The wait can end without a link, when loading finished and produced none. The link is
    // dereferenced further down, so this check has to stay.
    if (m_brush == nullptr || m_brush->GetLink() == nullptr)
    {
        Common::DebugPrint("CGround: the brush did not load; it has no material\n");
        return;
    }
    const QelRenderer::InputElementDesc declaration[3] = {QelRenderer::InputElementDesc::Make("TILESIZE", FORMAT_FLOAT),
                                                          QelRenderer::InputElementDesc::Make("MAPWIDTH", FORMAT_FLOAT),
                                                          QelRenderer::InputElementDesc::Make("MAPHEIGHT", FORMAT_FLOAT)};
    m_brushMaterial = LevelRender::NewDeclaredMaterial(declaration, 3, "CGround's brush");
    if (m_brushMaterial == nullptr)
        return;
    // The names must match the declaration above; MAPWIDTH and MAPHEIGHT carry the ground's size
    // as floats.
    SetMaterialFloat(BRUSH_TILE_SIZE, m_brushMaterial, "TILESIZE");
    SetMaterialFloat(static_cast<float>(m_width), m_brushMaterial, "MAPWIDTH");
    SetMaterialFloat(static_cast<float>(m_height), m_brushMaterial, "MAPHEIGHT");
    thread->PostAttachLinkPropertyModifier(m_brush->GetLink(), m_brushMaterial, bucket, nullptr, nullptr, false, false,
                                           false);
}

// The actor is deleted before the ground lets go of the material and the height holder that were
// given to it.
void CGround::ReleaseBrush()
{
    CGameMotionActor::Delete(m_brush);
    m_brush = nullptr;
    LevelRender::ReleaseMaterial(m_brushMaterial);
    if (m_heightHolder != nullptr)
        m_heightHolder->Release();
    m_heightHolder = nullptr;
}
