#pragma once  // Src/libs/QelGui/Draw/DrawBuffer.h
#include "Common/Math/Matrix4.h"
#include "Common/Math/ScreenRect.h"

#include <cstdint>

namespace QelRenderer
{
class EffectCompiler;
class Geometry;
class Property;
class TextureHolder;
class Transformer;
}

namespace QelGui
{
// A renderer geometry of one vertex stream and one 16-bit index stream for a number of polygons of a fixed
// vertex count, with a shared Property carrying "WORLD" and "PROJECTION", a texture holder and a transformer.
// Drawing is immediate: each Draw posts the matrices, the scissor rectangle and one draw to the render thread,
// which must have the GUI's target bound in that frame. Without a render thread nothing is made or drawn.
// Pooled by DrawBufferPool; main thread, every renderer change a posted work item.
class DrawBuffer
{
public:
    static constexpr std::uint32_t VERTEX_BYTES = 24;
    // 16-bit indices reach 65,536 vertices: 16,384 quads.
    static constexpr std::uint32_t MAX_VERTICES = 65536;

    DrawBuffer() = default;
    DrawBuffer(const DrawBuffer&) = delete;
    DrawBuffer& operator=(const DrawBuffer&) = delete;

    // effect: null draws with the GUI system's image effect. A vertex count below 3 becomes 3. False when the
    // renderer objects cannot be made (those made are kept for Destroy).
    bool Create(QelRenderer::EffectCompiler* effect, std::uint16_t polygons, std::uint8_t verticesPerPolygon);
    // Never shrinks. New streams replace the old ones, whose contents are not copied.
    bool Grow(std::uint16_t polygons);
    // Draws the first count polygons with the world matrix, clip (top, bottom, left, right in pixels, truncated
    // toward zero) as the scissor rectangle.
    void Draw(const Math::Matrix4& world, const Math::ScreenRect& clip, std::uint16_t count);
    // Detaches the modifiers and deletes the geometry through the render thread.
    void Destroy();

    QelRenderer::Geometry* GetGeometry() const { return m_geometry; }
    QelRenderer::Property* GetProperty() const { return m_property; }
    QelRenderer::TextureHolder* GetTextureHolder() const { return m_textureHolder; }
    QelRenderer::Transformer* GetTransformer() const { return m_transformer; }
    std::uint16_t GetCapacity() const { return m_capacity; }
    std::uint8_t GetVerticesPerPolygon() const { return m_verticesPerPolygon; }
    QelRenderer::EffectCompiler* GetEffect() const { return m_effect; }

private:
    QelRenderer::Geometry* m_geometry = nullptr;
    QelRenderer::Property* m_property = nullptr;
    QelRenderer::TextureHolder* m_textureHolder = nullptr;
    QelRenderer::Transformer* m_transformer = nullptr;
    std::uint16_t m_capacity = 0;
    std::uint8_t m_verticesPerPolygon = 0;
    QelRenderer::EffectCompiler* m_effect = nullptr;
};
}
