/*
 * Builds and draws one batch of polygons through the render thread. Create makes the geometry by
 * way of Grow, then the property with its matrix parameters and two modifiers. Draw posts the
 * matrices, the scissor rectangle and the draw, in that order, and Destroy hands the objects back.
 * The render thread is looked up through the current GUI system on each call, not stored.
 */
#include "QelGui/Draw/DrawBuffer.h"

#include "QelGui/Core/GuiSystem.h"

#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Materials/Transformer.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelGui
{
namespace
{
// Null without a current GUI system or without its render thread, so each caller tests the result
// before using it.
QelRenderer::RenderThread* Thread()
{
    GuiSystem* system = GuiSystem::Current();
    return system != nullptr ? system->GetRenderThread() : nullptr;
}

const QelRenderer::InputElementDesc VERTEX_ELEMENTS[3] = {
    QelRenderer::InputElementDesc::Make("POSITION", 115, 1), QelRenderer::InputElementDesc::Make("COLOR", 32, 1),
    QelRenderer::InputElementDesc::Make("TEXCOORD", 10115, 1)};
const QelRenderer::InputElementDesc INDEX_ELEMENT = QelRenderer::InputElementDesc::Make("INDICE", 10111, 1);

// Plain buffers of the renderer library mark themselves dynamic once made.
QelRenderer::BufferReference* MakeStream(QelRenderer::RenderThread& thread, std::uint32_t records,
                                         std::uint32_t usage, const QelRenderer::InputElementDesc* elements,
                                         std::uint32_t elementCount)
{
    QelRenderer::BufferReference* buffer = thread.CreateBuffer(records, usage, elements, elementCount);
    if (buffer != nullptr)
        buffer->m_dynamic = 1;
    return buffer;
}
}

bool DrawBuffer::Create(QelRenderer::EffectCompiler* effect, std::uint16_t polygons, std::uint8_t verticesPerPolygon)
{
    // Cleared first, so that a failure at a later step leaves null in the fields not yet reached.
    // The old pointers are dropped and not freed: a buffer already made needs Destroy before
    // another Create.
    m_geometry = nullptr;
    m_property = nullptr;
    m_textureHolder = nullptr;
    m_transformer = nullptr;
    m_capacity = 0;
    // The index count uses vertices - 2 in unsigned arithmetic, which would be zero for 2 vertices
    // and wrap around for fewer.
    m_verticesPerPolygon = verticesPerPolygon < 3 ? 3 : verticesPerPolygon;
    GuiSystem* system = GuiSystem::Current();
    m_effect = effect != nullptr ? effect : (system != nullptr ? system->GetImageEffect() : nullptr);
    QelRenderer::RenderThread* thread = Thread();
    QelRenderer::Bucket* bucket = thread != nullptr ? thread->GetDefaultBucket() : nullptr;
    if (bucket == nullptr)
        return false;
    // Grow reads the capacity and the vertex count, so both must be set by now.
    if (!Grow(polygons))
        return false;
    m_property = bucket->NewProperty();
    if (m_property == nullptr)
        return false;
    // These are the two matrices that Draw renews through the transformer.
    const QelRenderer::ParameterDeclarationList parameters = {
        QelRenderer::InputElementDesc::Make("WORLD", QelRenderer::FORMAT_FLOAT4X4, 1),
        QelRenderer::InputElementDesc::Make("PROJECTION", QelRenderer::FORMAT_FLOAT4X4, 1)};
    if (!bucket->CreatePropertyBuffers(*m_property, parameters, {}, {}, 1))
        return false;
    m_property->SetShared(true);
    m_property->SetEffect(m_effect);
    m_textureHolder = QelRenderer::NewTextureHolder();
    m_transformer = QelRenderer::NewTransformer();
    m_property->AttachModifier(m_textureHolder);
    m_property->AttachModifier(m_transformer);
    return m_textureHolder != nullptr && m_transformer != nullptr;
}

bool DrawBuffer::Grow(std::uint16_t polygons)
{
    // The geometry test matters when the capacity alone would pass: a first call for 0 polygons,
    // or a call after Destroy, which nulls the geometry but keeps the capacity.
    if (m_capacity >= polygons && m_geometry != nullptr)
        return true;
    QelRenderer::RenderThread* thread = Thread();
    QelRenderer::Bucket* bucket = thread != nullptr ? thread->GetDefaultBucket() : nullptr;
    if (bucket == nullptr)
        return false;
    // The larger of the two, so a geometry rebuilt after Destroy is no smaller than the former
    // one.
    const std::uint32_t capacity = polygons > m_capacity ? polygons : m_capacity;
    QelRenderer::Geometry* geometry = bucket->NewGeometry();
    if (geometry == nullptr)
        return false;
    // A polygon of n vertices is n - 2 triangles of three indices each. For 100 quads that makes
    // 400 vertex records and 100 * 2 * 3 = 600 index records.
    QelRenderer::BufferReference* streams[2] = {
        MakeStream(*thread, capacity * m_verticesPerPolygon, QelRenderer::Geometry::STREAM_VERTEX, VERTEX_ELEMENTS,
                   3),
        MakeStream(*thread, capacity * (m_verticesPerPolygon - 2u) * 3u, QelRenderer::Geometry::STREAM_INDEX,
                   &INDEX_ELEMENT, 1)};
    if (streams[0] == nullptr || streams[1] == nullptr ||
        !thread->SetGeometryBuffers(geometry, QelRenderer::GeometryDesc::IndexedTriangles(streams)))
    {
        // Not installed: nobody holds a reference yet.
        for (QelRenderer::BufferReference* stream : streams)
        {
            if (stream != nullptr)
                QelRenderer::FreeBufferReference(stream);
        }
        thread->PostDeleteGeometry(geometry);
        return false;
    }
    // The old geometry is given up only once the new one has its streams, so a failed Grow leaves
    // the buffer with its former geometry and capacity.
    thread->PostDeleteGeometry(m_geometry);
    m_geometry = geometry;
    m_capacity = static_cast<std::uint16_t>(capacity);
    return true;
}

// The count is not compared with the capacity; the caller must keep it within GetCapacity.
void DrawBuffer::Draw(const Math::Matrix4& world, const Math::ScreenRect& clip, std::uint16_t count)
{
    GuiSystem* system = GuiSystem::Current();
    QelRenderer::RenderThread* thread = Thread();
    if (system == nullptr || thread == nullptr || m_geometry == nullptr || m_property == nullptr || count == 0)
        return;
    // Posted ahead of the draw, because the buffer has a single property for all its draws: the
    // matrices of this call must replace those of the previous one first.
    if (QelRenderer::TransformerVisitorWorker* item = QelRenderer::NewTransformerVisitorWorker())
    {
        item->Set(m_transformer, QelRenderer::TransformerVisitor(world, system->GetDrawContext().m_projection),
                  thread->GetDefaultBucket());
        thread->PostWork(item);
    }
    thread->PostSetScissorTest(static_cast<int>(clip.left), static_cast<int>(clip.top), static_cast<int>(clip.right),
                               static_cast<int>(clip.bottom));
    QelRenderer::DrawGeometry draw;
    // The last argument counts triangles, not polygons: 10 quads give 10 * (4 - 2) = 20.
    draw.Construct(m_geometry, nullptr, m_property, 0,
                   static_cast<std::int32_t>(count) * (static_cast<std::int32_t>(m_verticesPerPolygon) - 2));
    thread->PostRenderImmediate(draw);
}

void DrawBuffer::Destroy()
{
    QelRenderer::RenderThread* thread = Thread();
    if (thread != nullptr)
    {
        QelRenderer::Bucket* bucket = thread->GetDefaultBucket();
        thread->PostAttachPropertyModifier(m_property, m_transformer, bucket, true);
        thread->PostAttachPropertyModifier(m_property, m_textureHolder, bucket, true);
        thread->PostDeleteGeometry(m_geometry);
    }
    // Nulled even without a render thread, so that a later Draw finds no geometry and returns.
    m_property = nullptr;
    m_textureHolder = nullptr;
    m_transformer = nullptr;
    m_geometry = nullptr;
}
}
