/*
 * Lends out draw buffers and takes them back for reuse. Acquire marks an entry as in use and
 * Release only clears that mark; the buffer keeps its renderer objects and its place in the list
 * until DestroyAll. A free buffer fits only when its effect and vertex count equal the request's.
 */
#include "QelGui/Draw/DrawBufferPool.h"

#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Draw/DrawBuffer.h"

#include "Common/DebugOutput.h"

namespace QelGui
{
DrawBufferPool::~DrawBufferPool()
{
    DestroyAll();
}

DrawBuffer* DrawBufferPool::Acquire(std::uint16_t polygons, std::uint8_t verticesPerPolygon,
                                    QelRenderer::EffectCompiler* effect)
{
    // A buffer stores its effect resolved: none means the image effect.
    GuiSystem* system = GuiSystem::Current();
    QelRenderer::EffectCompiler* wanted =
        effect != nullptr ? effect : (system != nullptr ? system->GetImageEffect() : nullptr);
    // The same minimum as in DrawBuffer::Create; without it a request for 2 vertices would never
    // match the buffer stored with 3.
    const std::uint8_t vertices = verticesPerPolygon < 3 ? 3 : verticesPerPolygon;
    std::int32_t best = -1;
    std::int32_t smaller = -1;
    // With free capacities 40, 200 and 64 and a request for 50, best moves from 200 to 64 while
    // smaller stays on 40.
    for (std::uint32_t i = 0; i < m_entries.Count(); ++i)
    {
        const Entry& entry = m_entries.At(i);
        if (entry.inUse || entry.buffer->GetEffect() != wanted || entry.buffer->GetVerticesPerPolygon() != vertices)
            continue;
        const std::uint16_t capacity = entry.buffer->GetCapacity();
        if (capacity >= polygons)
        {
            if (best < 0 || capacity < m_entries.At(static_cast<std::uint32_t>(best)).buffer->GetCapacity())
                best = static_cast<std::int32_t>(i);
        }
        else
            smaller = static_cast<std::int32_t>(i);
    }
    // Growing waits until the pool is full; before that a new buffer is added and the small ones
    // stay small.
    if (best < 0 && smaller >= 0 && m_entries.Count() >= CAPACITY)
    {
        best = smaller;
        m_entries.At(static_cast<std::uint32_t>(best)).buffer->Grow(polygons);
    }
    if (best >= 0)
    {
        Entry& entry = m_entries.At(static_cast<std::uint32_t>(best));
        entry.inUse = true;
        return entry.buffer;
    }
    if (m_entries.Count() >= CAPACITY)
    {
        Common::DebugPrint("QelGui: %u draw buffers are in use; a draw of %u polygons waits\n", CAPACITY,
                           static_cast<unsigned>(polygons));
        return nullptr;
    }
    auto* buffer = new DrawBuffer();
    buffer->Create(wanted, polygons, vertices);
    m_entries.InsertAt(m_entries.Count(), Entry{buffer, true});
    return buffer;
}

void DrawBufferPool::Release(DrawBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    for (std::uint32_t i = 0; i < m_entries.Count(); ++i)
    {
        Entry& entry = m_entries.At(i);
        if (entry.buffer == buffer)
        {
            entry.inUse = false;
            return;
        }
    }
}

void DrawBufferPool::DestroyAll()
{
    while (m_entries.Count() > 0)
    {
        const Entry entry = m_entries.RemoveAt(m_entries.Count() - 1);
        // Must precede the delete: DrawBuffer has no destructor that hands back its renderer
        // objects. It posts to the current render thread, so the pool should be emptied while that
        // thread still exists.
        entry.buffer->Destroy();
        delete entry.buffer;
    }
}
}
