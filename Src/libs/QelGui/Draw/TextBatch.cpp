/*
 * Collects glyph and image quads on the CPU, one vertex list per texture, and turns them into
 * render-thread buffer updates when they are drawn. SelectTexture picks the list that AddVertex
 * and AddQuad append to, and both mark the whole batch dirty. Draw uploads the lists when the
 * batch is dirty or the system's text generation has moved on, then draws from the buffers. An
 * unchanged batch therefore costs only the draw calls. Reset must run before the same batch is
 * filled with new content, since adding only ever appends.
 */
#include "QelGui/Draw/TextBatch.h"

#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Draw/DrawBuffer.h"
#include "QelGui/Draw/DrawBufferPool.h"
#include "QelGui/Draw/GuiTexture.h"

#include "Common/DebugOutput.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Threads/RenderThread.h"

#include <cstring>

namespace QelGui
{
void TextBatch::Reset()
{
    // Without a GUI system there is no pool or texture owner left to give anything back to, so
    // just the entries themselves are deleted.
    GuiSystem* system = GuiSystem::Current();
    while (m_entries.Count() > 0)
    {
        Entry* entry = m_entries.RemoveAt(m_entries.Count() - 1);
        if (system != nullptr)
        {
            system->GetDrawContext().m_pool.Release(entry->buffer);
            system->GiveBackTexture(entry->texture);
        }
        delete entry;
    }
    m_current = 0;
    m_dirty = false;
    m_overflowLogged = false;
}

// Null is a valid key and stands for quads without a texture. Entries are drawn in the order they
// were made, not in the order of the quads: selecting A, B and A again puts the last quads into
// A's entry, so they are drawn before B's.
bool TextBatch::SelectTexture(GuiTexture* texture)
{
    if (m_current < m_entries.Count() && m_entries.At(m_current)->texture == texture)
        return true;
    for (std::uint32_t i = 0; i < m_entries.Count(); ++i)
    {
        if (m_entries.At(i)->texture == texture)
        {
            m_current = i;
            return true;
        }
    }
    if (m_entries.Count() >= TEXTURE_CAPACITY)
        return false;
    auto* entry = new Entry();
    if (!m_entries.InsertAt(m_entries.Count(), entry))
    {
        delete entry;
        return false;
    }
    entry->texture = texture;
    if (texture != nullptr)
        texture->AddRef();
    m_current = m_entries.Count() - 1;
    return true;
}

bool TextBatch::AddVertex(const GlyphVertex& vertex)
{
    // Vertices added before any SelectTexture go to an entry without a texture, so m_current has
    // an entry to index.
    if (m_entries.Count() == 0)
        SelectTexture(nullptr);
    Entry& entry = *m_entries.At(m_current);
    if (entry.vertices.size() >= std::size_t(MAX_QUADS) * VERTICES_PER_QUAD)
    {
        if (!m_overflowLogged)
            Common::DebugPrint("QelGui: a draw holds more than %u quads; the rest is not drawn\n", MAX_QUADS);
        m_overflowLogged = true;
        return false;
    }
    entry.vertices.push_back(vertex);
    m_dirty = true;
    return true;
}

bool TextBatch::AddQuad(const GlyphVertex& a, const GlyphVertex& b, const GlyphVertex& c, const GlyphVertex& d)
{
    // Room for all four is checked before the first is added, which keeps the vertex count a
    // multiple of four; Draw and Upload rely on that when they divide by VERTICES_PER_QUAD.
    if (m_entries.Count() > 0 &&
        m_entries.At(m_current)->vertices.size() + VERTICES_PER_QUAD > std::size_t(MAX_QUADS) * VERTICES_PER_QUAD)
        return AddVertex(a);  // refused, and logged once
    return AddVertex(a) && AddVertex(b) && AddVertex(c) && AddVertex(d);
}

void TextBatch::Upload(Entry& entry, std::uint32_t quads, QelRenderer::EffectCompiler* effect)
{
    GuiSystem* system = GuiSystem::Current();
    QelRenderer::RenderThread* thread = system->GetRenderThread();
    DrawBufferPool& pool = system->GetDrawContext().m_pool;
    // A buffer that is still large enough is kept, so a text that shrinks or changes within its
    // capacity takes nothing from the pool.
    if (entry.buffer == nullptr || entry.buffer->GetCapacity() < quads)
    {
        pool.Release(entry.buffer);
        entry.buffer = pool.Acquire(static_cast<std::uint16_t>(quads), VERTICES_PER_QUAD, effect);
    }
    if (entry.buffer == nullptr || entry.buffer->GetGeometry() == nullptr)
        return;
    QelRenderer::PostSetTexture(entry.buffer->GetTextureHolder(), *thread,
                                QelRenderer::TextureHolderVisitor(entry.texture != nullptr ? entry.texture->GetTexture()
                                                                                          : nullptr),
                                thread->GetDefaultBucket());
    QelRenderer::BufferUpdate* vertices = thread->NewStreamUpdate(entry.buffer->GetGeometry(), 0, 0, 0);
    QelRenderer::BufferUpdate* indices = thread->NewStreamUpdate(entry.buffer->GetGeometry(), 1, 0, 0);
    // Both streams are needed: with just one of them posted, new vertices would be drawn with old
    // indices or the reverse, so both updates are given up together.
    if (vertices == nullptr || indices == nullptr)
    {
        QelRenderer::FreeBufferUpdate(vertices);
        QelRenderer::FreeBufferUpdate(indices);
        return;
    }
    const std::size_t vertexBytes = std::size_t(quads) * VERTICES_PER_QUAD * sizeof(GlyphVertex);
    const std::size_t indexBytes = std::size_t(quads) * 6 * sizeof(std::uint16_t);
    // The buffer may hold more quads than are used; the cleared rest has all its indices at 0 and
    // forms triangles without area.
    std::memset(vertices->data, 0, static_cast<std::size_t>(vertices->size));
    std::memset(indices->data, 0, static_cast<std::size_t>(indices->size));
    if (vertexBytes <= static_cast<std::size_t>(vertices->size))
        std::memcpy(vertices->data, entry.vertices.data(), vertexBytes);
    if (indexBytes <= static_cast<std::size_t>(indices->size))
    {
        auto* out = reinterpret_cast<std::uint16_t*>(indices->data);
        for (std::uint32_t quad = 0; quad < quads; ++quad)
        {
            // Two triangles per quad, sharing the diagonal from the first to the third vertex.
            // Quad 2 starts at vertex 8 and gives 8, 9, 10 and 8, 10, 11. The highest quad, 16383,
            // ends at vertex 65535, the last a 16-bit index can name.
            const auto j = static_cast<std::uint16_t>(quad * VERTICES_PER_QUAD);
            const std::uint16_t six[6] = {j, static_cast<std::uint16_t>(j + 1), static_cast<std::uint16_t>(j + 2), j,
                                          static_cast<std::uint16_t>(j + 2), static_cast<std::uint16_t>(j + 3)};
            std::memcpy(out + std::size_t(quad) * 6, six, sizeof(six));
        }
    }
    thread->PostUpdateBuffer(vertices, true);
    thread->PostUpdateBuffer(indices, true);
}

void TextBatch::Draw(const Math::Matrix4& world, const Math::ScreenRect& clip, QelRenderer::EffectCompiler* effect)
{
    GuiSystem* system = GuiSystem::Current();
    if (system == nullptr || system->GetRenderThread() == nullptr)
        return;
    // The dirty flag covers the whole batch, so a change in one entry uploads every entry that has
    // quads.
    if (m_dirty || m_builtGeneration != system->m_textGeneration)
    {
        m_builtGeneration = system->m_textGeneration;
        m_dirty = false;
        for (std::uint32_t i = 0; i < m_entries.Count(); ++i)
        {
            Entry& entry = *m_entries.At(i);
            const auto quads = static_cast<std::uint32_t>(entry.vertices.size() / VERTICES_PER_QUAD);
            if (quads > 0)
                Upload(entry, quads, effect);
        }
    }
    for (std::uint32_t i = 0; i < m_entries.Count(); ++i)
    {
        const Entry& entry = *m_entries.At(i);
        const auto quads = static_cast<std::uint32_t>(entry.vertices.size() / VERTICES_PER_QUAD);
        if (quads > 0 && entry.buffer != nullptr)
            entry.buffer->Draw(world, clip, static_cast<std::uint16_t>(quads));
    }
}
}
