/*
 * Supplies the default behaviour of a render pass and the tools the passes share for full-screen
 * quads. The base Render draws the world's octree with a step and camera that have to be set up
 * first; until then it does nothing. CreateScreenQuad joins CreateQuadGeometry's mesh, a
 * declaration node, the caller's materials and textures, and an offsets material held by the quad
 * into one draw item. SetScreenQuadOffsets fills that material at creation and must run again when
 * the target's size changes.
 */
#include "Rendering/CRenderContext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Common/Crc32.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererHelpers.h"
#include "Rendering/RendererViews.h"

CRenderContext::CRenderContext() = default;
CRenderContext::~CRenderContext() = default;

bool CRenderContext::Init(CRenderer& /*renderer*/)
{
    return true;
}

bool CRenderContext::OnResize(QelRenderer::RenderThread& /*thread*/, std::uint32_t /*width*/,
                              std::uint32_t /*height*/)
{
    return true;
}

void CRenderContext::Render(CRenderer& renderer)
{
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    IRenderWorld* world = renderer.GetWorld();
    if (!m_enabled || thread == nullptr || world == nullptr || m_step == nullptr || m_camera.camera == nullptr ||
        world->GetOctree() == nullptr)
        return;
    thread->DrawTree(world->GetOctree(), m_camera.camera, m_camera.visitor, *m_step, 1, m_options[3], nullptr,
                     nullptr);
}

void CRenderContext::Update(const Common::Dt& /*dt*/)
{
}

void CRenderContext::SetName(const char* name)
{
    // A null name becomes the empty string and a long one is cut to the buffer. The hash is taken
    // from the stored text, so it matches m_name and not the uncut argument.
    std::snprintf(m_name, sizeof(m_name), "%s", name != nullptr ? name : "");
    m_nameHash = Common::HashString(m_name);
}

ScreenQuad::~ScreenQuad()
{
    // Returns the reference CreateScreenQuad took; the draw item is left alone, as it was made by
    // the bucket.
    if (offsets != nullptr)
        offsets->Release();
}

float ScreenQuadExtent(std::uint32_t width, std::uint32_t height, bool letterbox)
{
    if (!letterbox || height == 0)
        return 1.0f;
    // The half-height that gives a 16:9 picture across the full width: 1280 x 1024 gives 11520 /
    // 16384, about 0.70, leaving bars above and below. At 2560 x 1080 the value is 1.33 and is
    // capped at 1, so wide targets are filled.
    const float extent = static_cast<float>(width) * 9.0f / (static_cast<float>(height) * 16.0f);
    return std::min(extent, 1.0f);
}

QelRenderer::Geometry* CreateQuadGeometry(QelRenderer::Bucket& bucket, float extent)
{
    QelRenderer::RenderThread* thread = bucket.GetOwner();
    if (thread == nullptr)
        return nullptr;
    const QelRenderer::InputElementDesc layout[2] = {
        QelRenderer::InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
        QelRenderer::InputElementDesc::Make("TEXCOORD0", 115),
    };
    QelRenderer::Geometry* geometry = bucket.CreateIndexedGeometry(layout, 2, 4, 2, false);
    if (geometry == nullptr)
        return nullptr;
    // Each row is a position and then a texture coordinate, in the layout's order. The second
    // texture coordinate runs against y: 0 at the top edge, 1 at the bottom.
    const float vertices[4][5] = {
        {-1.0f, -extent, 0.0f, 0.0f, 1.0f},
        {1.0f, -extent, 0.0f, 1.0f, 1.0f},
        {1.0f, extent, 0.0f, 1.0f, 0.0f},
        {-1.0f, extent, 0.0f, 0.0f, 0.0f},
    };
    const std::uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    QelRenderer::BufferUpdate* vertexUpdate = thread->NewStreamUpdate(geometry, 0, 0, 0);
    QelRenderer::BufferUpdate* indexUpdate = thread->NewStreamUpdate(geometry, 1, 0, 0);
    // Both streams are checked before either is posted, so the mesh never gets vertices without
    // indices. On failure the caller still receives the geometry, with its buffers unfilled, and
    // not null.
    if (vertexUpdate == nullptr || indexUpdate == nullptr ||
        static_cast<std::size_t>(vertexUpdate->size) < sizeof(vertices) ||
        static_cast<std::size_t>(indexUpdate->size) < sizeof(indices))
    {
        QelRenderer::FreeBufferUpdate(vertexUpdate);
        QelRenderer::FreeBufferUpdate(indexUpdate);
        Common::DebugPrint("CreateQuadGeometry: the quad's buffers cannot be filled\n");
        return geometry;
    }
    std::memcpy(vertexUpdate->data, vertices, sizeof(vertices));
    std::memcpy(indexUpdate->data, indices, sizeof(indices));
    thread->PostUpdateBuffer(vertexUpdate, true);
    thread->PostUpdateBuffer(indexUpdate, true);
    geometry->SetRadius(1.0f);
    return geometry;
}

std::unique_ptr<ScreenQuad> CreateScreenQuad(CRenderer& renderer, QelRenderer::Property* node, const char* effect,
                                             std::uint32_t width, std::uint32_t height,
                                             std::initializer_list<QelRenderer::PropertyModifier*> modifiers,
                                             std::initializer_list<QelRenderer::Texture*> textures,
                                             const char* defines, bool letterbox)
{
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    QelRenderer::Bucket* bucket = thread != nullptr ? thread->GetDefaultBucket() : nullptr;
    if (bucket == nullptr)
        return nullptr;
    // A size of 0 stands for the renderer's, each side on its own.
    if (width == 0)
        width = renderer.GetWidth();
    if (height == 0)
        height = renderer.GetHeight();
    QelRenderer::Geometry* geometry = CreateQuadGeometry(*bucket, ScreenQuadExtent(width, height, letterbox));
    // Without a node of the caller's, a local one declares the frame parameters; the draw item's copy then holds
    // the modifiers' references.
    QelRenderer::Property localNode;
    if (node == nullptr)
    {
        node = &localNode;
        DeclareNode(*node, renderer.GetRegisteredFrameTable());
    }
    auto quad = std::make_unique<ScreenQuad>();
    quad->offsets = QelRenderer::NewMaterial();
    if (geometry == nullptr || quad->offsets == nullptr)
    {
        Common::DebugPrint("CreateScreenQuad: the quad of \"%s\" cannot be made\n", effect);
        return nullptr;
    }
    for (QelRenderer::PropertyModifier* modifier : modifiers)
        node->AttachModifier(modifier);
    for (QelRenderer::Texture* texture : textures)
    {
        if (texture == nullptr)
            continue;  // a target its pass did not make
        QelRenderer::TextureHolder* holder = QelRenderer::NewTextureHolder();
        if (holder == nullptr)
            continue;
        holder->SetTexture(texture, false, 0);
        node->AttachModifier(holder);
    }
    quad->offsets->AddRef();
    const QelRenderer::InputElementDesc* frame = renderer.GetFrameTable();
    // Declares two neighbouring frame table entries starting at VIEWPORTOFFSET; QUADOFFSET has to
    // stay the next one, or SetScreenQuadOffsets would set a parameter this material lacks.
    quad->offsets->DeclareParameters(frame + CRenderer::FRAME_VIEWPORTOFFSET, 2);
    // Both offsets from the start: the material's own "VIEWPORTOFFSET" hides the frame material's, and left at 0
    // it would stay wrong until the first resize.
    SetScreenQuadOffsets(renderer, width, height, *quad);
    // The modifiers have to be attached by now, because the draw item takes its own copy of the
    // node.
    node->AttachModifier(quad->offsets);
    QelRenderer::EffectCompiler* compiled = bucket->GetEffect(effect, defines, false);
    quad->draw = bucket->CreateDrawGeometry(geometry, compiled, node);
    // Returning null destroys the quad, whose destructor releases the offsets reference taken
    // above.
    if (quad->draw == nullptr)
    {
        Common::DebugPrint("CreateScreenQuad: no draw item for \"%s\"\n", effect);
        return nullptr;
    }
    // The draw item's copy of the node comes without parameter buffers, and an immediate draw hands the shader
    // only what those buffers hold.
    if (!quad->draw->GetProperty().BuildParameterBuffers(*bucket))
        Common::DebugPrint("CreateScreenQuad: the parameters of \"%s\" have no buffers\n", effect);
    return quad;
}

bool DeclareNode(QelRenderer::Property& node, std::span<const QelRenderer::InputElementDesc> declarations)
{
    QelRenderer::AbstractMaterial* declaration = QelRenderer::AbstractMaterial::Create();
    // On failure the node is left as it was.
    if (declaration == nullptr)
        return false;
    declaration->AddParameters(declarations.data(), static_cast<std::uint32_t>(declarations.size()));
    node.AttachModifier(declaration);
    return true;
}

void SetScreenQuadOffsets(const CRenderer& renderer, std::uint32_t width, std::uint32_t height, ScreenQuad& quad)
{
    if (quad.offsets == nullptr)
        return;
    // Half a pixel of the quad's target, then half a pixel of the renderer's size: for a 480 x 270
    // target at 1920 x 1080 the widths give about 0.00104 and 0.00026. The floor of 1 keeps a zero
    // size from dividing by zero and yields 0.5.
    const float quadOffset[2] = {0.5f / static_cast<float>(std::max(width, 1u)),
                                 0.5f / static_cast<float>(std::max(height, 1u))};
    const float viewportOffset[2] = {0.5f / static_cast<float>(std::max(renderer.GetWidth(), 1u)),
                                     0.5f / static_cast<float>(std::max(renderer.GetHeight(), 1u))};
    quad.offsets->SetParameter("QUADOFFSET", quadOffset, 1, 0, sizeof(quadOffset));
    quad.offsets->SetParameter("VIEWPORTOFFSET", viewportOffset, 1, 0, sizeof(viewportOffset));
}
