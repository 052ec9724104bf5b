#pragma once  // Src/Game/Rendering/DebugView.h
#include <cstdint>

namespace QelRenderer
{
class Bucket;
class EffectCompiler;
class Geometry;
class Property;
class RenderThread;
class Texture;
class TextureHolder;
class Transformer;
}

// An on-screen view of a texture: a unit quad (POSITION and TEXCOORD from (0, 0) to (1, 1), white COLOR) whose
// shared node declares "WORLD" and "PROJECTION", carries the effect and then a texture holder with the texture and
// a transformer. The quad is placed and sized by the transformer's matrices, set on the render thread before each
// draw, so one view drawn twice in a frame takes each draw's matrices. Main thread; what it holds goes back to
// the render thread with it.
struct DebugView
{
    static constexpr std::uint32_t VERTEX_COUNT = 4;
    static constexpr std::uint32_t TRIANGLE_COUNT = 2;

    // Null when the quad, the node, its buffers or a modifier cannot be made (one log line).
    static DebugView* Create(QelRenderer::RenderThread& thread, QelRenderer::EffectCompiler* effect,
                             QelRenderer::Texture* texture);
    ~DebugView();
    DebugView(const DebugView&) = delete;
    DebugView& operator=(const DebugView&) = delete;

    QelRenderer::RenderThread* thread = nullptr;
    QelRenderer::Geometry* geometry = nullptr;
    QelRenderer::Property* node = nullptr;
    QelRenderer::TextureHolder* holder = nullptr;
    QelRenderer::Transformer* transformer = nullptr;
    QelRenderer::Texture* texture = nullptr;

private:
    DebugView() = default;
};
