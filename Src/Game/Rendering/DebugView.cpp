/*
 * Builds a textured unit quad with its own property node and takes it down again through the
 * render thread. Create makes the geometry and node in the thread's default bucket, posts the
 * vertex and index contents, then attaches a texture holder and a transformer to the node. From
 * the moment the view knows its thread, an early return destroys it through the unique_ptr, so the
 * destructor has to cope with a view that is only partly built.
 */
#include "Rendering/DebugView.h"

#include <cstring>
#include <memory>

#include "Common/DebugOutput.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Materials/Transformer.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace
{
constexpr std::int32_t FORMAT_FLOAT2 = 115;
constexpr std::int32_t FORMAT_COLOR = 32;

// The member order and the 20 bytes (8 + 4 + 8) must match the POSITION, COLOR, TEXCOORD layout
// that Create declares, because FillQuad copies the array into the stream as raw bytes.
struct Vertex
{
    float position[2];
    std::uint32_t colour;
    float uv[2];
};
static_assert(sizeof(Vertex) == 20);

// Posts both streams or neither. Both updates are obtained and their sizes checked before the
// first copy, so a failure leaves no quad with vertices but no indices.
bool FillQuad(QelRenderer::RenderThread& thread, QelRenderer::Geometry* geometry)
{
    const Vertex vertices[DebugView::VERTEX_COUNT] = {{{0.0f, 0.0f}, 0xFFFFFFFFu, {0.0f, 0.0f}},
                                                      {{1.0f, 0.0f}, 0xFFFFFFFFu, {1.0f, 0.0f}},
                                                      {{1.0f, 1.0f}, 0xFFFFFFFFu, {1.0f, 1.0f}},
                                                      {{0.0f, 1.0f}, 0xFFFFFFFFu, {0.0f, 1.0f}}};
    // The two triangles share the diagonal from corner 0 at (0, 0) to corner 2 at (1, 1).
    const std::uint16_t indices[DebugView::TRIANGLE_COUNT * 3] = {0, 1, 2, 2, 3, 0};
    QelRenderer::BufferUpdate* vertexUpdate = QelRenderer::RenderThread::NewStreamUpdate(geometry, 0, 0, 0);
    QelRenderer::BufferUpdate* indexUpdate = QelRenderer::RenderThread::NewStreamUpdate(geometry, 1, 0, 0);
    if (vertexUpdate == nullptr || indexUpdate == nullptr ||
        static_cast<std::size_t>(vertexUpdate->size) < sizeof(vertices) ||
        static_cast<std::size_t>(indexUpdate->size) < sizeof(indices))
    {
        QelRenderer::FreeBufferUpdate(vertexUpdate);
        QelRenderer::FreeBufferUpdate(indexUpdate);
        return false;
    }
    std::memcpy(vertexUpdate->data, vertices, sizeof(vertices));
    std::memcpy(indexUpdate->data, indices, sizeof(indices));
    thread.PostUpdateBuffer(vertexUpdate, true);
    thread.PostUpdateBuffer(indexUpdate, true);
    return true;
}
}

DebugView* DebugView::Create(QelRenderer::RenderThread& thread, QelRenderer::EffectCompiler* effect,
                             QelRenderer::Texture* texture)
{
    QelRenderer::Bucket* bucket = thread.GetDefaultBucket();
    if (bucket == nullptr)
        return nullptr;
    std::unique_ptr<DebugView> view(new (std::nothrow) DebugView());
    if (view == nullptr)
        return nullptr;
    // Set before anything that can fail: the destructor returns at once while thread is null, so a
    // later failure would otherwise clean up nothing.
    view->thread = &thread;
    view->texture = texture;
    const QelRenderer::InputElementDesc layout[3] = {
        QelRenderer::InputElementDesc::Make("POSITION", FORMAT_FLOAT2),
        QelRenderer::InputElementDesc::Make("COLOR", FORMAT_COLOR),
        QelRenderer::InputElementDesc::Make("TEXCOORD", FORMAT_FLOAT2)};
    view->geometry = bucket->CreateIndexedGeometry(layout, 3, VERTEX_COUNT, TRIANGLE_COUNT, false);
    view->node = bucket->NewProperty();
    const QelRenderer::ParameterDeclarationList parameters = {
        QelRenderer::InputElementDesc::Make("WORLD", QelRenderer::FORMAT_FLOAT4X4, 1),
        QelRenderer::InputElementDesc::Make("PROJECTION", QelRenderer::FORMAT_FLOAT4X4, 1)};
    // The order of the tests matters: FillQuad needs the geometry, and the buffers are created on
    // the dereferenced node, so the null checks come first.
    if (view->geometry == nullptr || view->node == nullptr || !FillQuad(thread, view->geometry) ||
        !bucket->CreatePropertyBuffers(*view->node, parameters, {}, {}, 1))
    {
        Common::DebugPrint("DebugView: the quad of a view cannot be made\n");
        return nullptr;
    }
    view->node->SetShared(true);
    view->node->SetEffect(effect);
    // Each modifier is attached as soon as it exists, so that the view's end detaches exactly those.
    view->holder = QelRenderer::NewTextureHolder();
    if (view->holder != nullptr)
    {
        view->holder->SetTexture(texture, false, 0);
        view->node->AttachModifier(view->holder);
        view->transformer = QelRenderer::NewTransformer();
        if (view->transformer != nullptr)
            view->node->AttachModifier(view->transformer);
    }
    if (view->holder == nullptr || view->transformer == nullptr)
    {
        Common::DebugPrint("DebugView: no memory for a view's modifiers\n");
        return nullptr;
    }
    return view.release();
}

// Detaches in the reverse order of Create, the transformer before the holder, and skips a modifier
// that was never made. The geometry's deletion is posted last, behind both detaches.
DebugView::~DebugView()
{
    if (thread == nullptr)
        return;
    QelRenderer::Bucket* bucket = thread->GetDefaultBucket();
    // Draws posted earlier may still read the node: its modifiers and the quad go on the render thread.
    if (transformer != nullptr)
        thread->PostAttachPropertyModifier(node, transformer, bucket, true);
    if (holder != nullptr)
        thread->PostAttachPropertyModifier(node, holder, bucket, true);
    thread->PostDeleteGeometry(geometry);
}
