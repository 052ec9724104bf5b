#pragma once  // Src/Game/Rendering/CRenderContext.h
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>

#include "QelRenderer/Scene/RenderStep.h"

namespace Common
{
struct Dt;
}
namespace QelRenderer
{
class Bucket;
class Camera;
class CameraPositionVisitor;
class DrawGeometry;
class Geometry;
class Material;
class Property;
class PropertyModifier;
class RenderThread;
class Texture;
struct InputElementDesc;
}
class CRenderer;

// The camera a pass draws through: a renderer camera and its placement (not owned).
struct PassCamera
{
    QelRenderer::Camera* camera = nullptr;
    QelRenderer::CameraPositionVisitor* visitor = nullptr;
};

// One render pass of the frame. Passes are made once, initialised after all exist, updated and rendered every
// frame in list order and resized with the device. Main thread; they only post work to the render thread.
class CRenderContext
{
public:
    static constexpr std::size_t NAME_SIZE = 256;

    CRenderContext();
    CRenderContext(const CRenderContext&) = delete;
    CRenderContext& operator=(const CRenderContext&) = delete;
    virtual ~CRenderContext();

    // Builds the pass's steps and quads; the base has none (true).
    virtual bool Init(CRenderer& renderer);
    // The back buffer has a new size; the base has nothing to resize (true).
    virtual bool OnResize(QelRenderer::RenderThread& thread, std::uint32_t width, std::uint32_t height);
    // When enabled and the pass has a camera and a main step, culls the world's octree through the camera and
    // draws the step.
    virtual void Render(CRenderer& renderer);
    virtual void Update(const Common::Dt& dt);

    // The name copied (at most 255 characters) and hashed.
    void SetName(const char* name);
    const char* GetName() const { return m_name; }
    std::uint32_t GetNameHash() const { return m_nameHash; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    QelRenderer::RenderStep* GetStep() const { return m_step.get(); }
    std::uint8_t m_options[4] = {0, 0, 1, 0};

protected:
    char m_name[NAME_SIZE] = {};
    std::uint32_t m_nameHash = 0;
    PassCamera m_camera;
    std::unique_ptr<QelRenderer::RenderStep> m_step;
    bool m_enabled = true;
};

// A full-screen quad: its draw item and the material that carries its "QUADOFFSET" and "VIEWPORTOFFSET".
struct ScreenQuad
{
    QelRenderer::DrawGeometry* draw = nullptr;
    QelRenderer::Material* offsets = nullptr;  // one reference, released with the quad
    ~ScreenQuad();
};

// The vertical half extent of a quad over a source: 1, or with letterboxing width * 9 / (height * 16) capped at 1.
float ScreenQuadExtent(std::uint32_t width, std::uint32_t height, bool letterbox);

// The quad geometry of the default bucket: POSITION and TEXCOORD0, four corners at (+-1, +-extent, 0), two
// triangles, both buffers posted; culling radius 1. Null without render thread or when a pool is exhausted.
QelRenderer::Geometry* CreateQuadGeometry(QelRenderer::Bucket& bucket, float extent);

// A full-screen quad of the effect (with defines, may be null) over a source of width x height (0: the back
// buffer's), with the modifiers and then a texture holder per texture attached to the node (a new node of the
// renderer's registered frame parameters when node is null) and the offset material last. Null when something
// cannot be made (one log line).
std::unique_ptr<ScreenQuad> CreateScreenQuad(CRenderer& renderer, QelRenderer::Property* node, const char* effect,
                                             std::uint32_t width, std::uint32_t height,
                                             std::initializer_list<QelRenderer::PropertyModifier*> modifiers,
                                             std::initializer_list<QelRenderer::Texture*> textures,
                                             const char* defines, bool letterbox);

// Attaches an abstract material declaring the parameters to the node (a "node declaring" them). False without
// memory.
bool DeclareNode(QelRenderer::Property& node, std::span<const QelRenderer::InputElementDesc> declarations);

// "QUADOFFSET" half a texel of the source (0.5 / width, 0.5 / height), "VIEWPORTOFFSET" half a pixel of the back
// buffer, on the quad's offset material.
void SetScreenQuadOffsets(const CRenderer& renderer, std::uint32_t width, std::uint32_t height, ScreenQuad& quad);
