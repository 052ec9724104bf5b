#pragma once  // Src/libs/QelGui/Draw/TextBatch.h
#include "Common/Containers/CBoundedList.h"
#include "Common/Math/Matrix4.h"
#include "Common/Math/ScreenRect.h"

#include <cstdint>
#include <vector>

namespace QelRenderer
{
class EffectCompiler;
}

namespace QelGui
{
class DrawBuffer;
class GuiTexture;

// One vertex of a GUI quad as the draw buffers hold it: pixels in the owner's unrotated space, ARGB colour,
// texture coordinates and the page channel of a glyph (0 for images).
struct GlyphVertex
{
    float x = 0.0f;
    float y = 0.0f;
    std::uint32_t colour = 0;
    float u = 0.0f;
    float v = 0.0f;
    float channel = 0.0f;
};
static_assert(sizeof(GlyphVertex) == 24);

// The quads of one text or image sub-object, grouped by texture: each group is uploaded into a pooled draw
// buffer when the quads changed (or the renderer lost its buffers) and drawn from it. Main thread.
class TextBatch
{
public:
    static constexpr std::uint32_t TEXTURE_CAPACITY = 9;
    // What 16-bit indices reach.
    static constexpr std::uint32_t MAX_QUADS = 16384;
    static constexpr std::uint32_t VERTICES_PER_QUAD = 4;

    struct Entry
    {
        DrawBuffer* buffer = nullptr;
        GuiTexture* texture = nullptr;  // counted
        std::vector<GlyphVertex> vertices;
    };

    TextBatch() = default;
    ~TextBatch() { Reset(); }
    TextBatch(const TextBatch&) = delete;
    TextBatch& operator=(const TextBatch&) = delete;

    // Gives every buffer back to the pool and every texture reference back, and empties the batch.
    void Reset();
    // Makes the entry of that texture current (a new one with one more reference when none holds it). False,
    // with the current entry unchanged, when the batch already holds TEXTURE_CAPACITY textures (or has no memory
    // for one more).
    bool SelectTexture(GuiTexture* texture);
    // Appends to the current entry; past MAX_QUADS quads of an entry the vertex is dropped (false), with one log
    // line until the next Reset.
    bool AddVertex(const GlyphVertex& vertex);
    // The four vertices of one quad, or none of them when the entry is full (false).
    bool AddQuad(const GlyphVertex& a, const GlyphVertex& b, const GlyphVertex& c, const GlyphVertex& d);
    // Uploads what changed and draws every entry's quads with the world matrix and the clip rectangle.
    void Draw(const Math::Matrix4& world, const Math::ScreenRect& clip, QelRenderer::EffectCompiler* effect);

    std::uint32_t GetEntryCount() const { return m_entries.Count(); }
    const Entry& GetEntry(std::uint32_t index) const { return *m_entries.At(index); }
    bool IsDirty() const { return m_dirty; }

private:
    // Writes the entry's quads into its buffer's streams through the render thread.
    void Upload(Entry& entry, std::uint32_t quads, QelRenderer::EffectCompiler* effect);

    CBoundedList<Entry*, TEXTURE_CAPACITY> m_entries;
    std::uint32_t m_current = 0;
    bool m_dirty = false;
    bool m_overflowLogged = false;
    std::int32_t m_builtGeneration = 0;
};
}
