#pragma once  // Src/libs/QelGui/Draw/DrawBufferPool.h
#include "Common/Containers/CList.h"

#include <cstdint>

namespace QelRenderer
{
class EffectCompiler;
}

namespace QelGui
{
class DrawBuffer;

// The GUI's draw buffers, handed out best fit first by effect and vertices per polygon and given back free;
// owned here and destroyed with the pool (DestroyAll). Main thread.
class DrawBufferPool
{
public:
    static constexpr std::uint32_t CAPACITY = 1024;

    struct Entry
    {
        DrawBuffer* buffer = nullptr;
        bool inUse = false;
    };

    DrawBufferPool() = default;
    ~DrawBufferPool();
    DrawBufferPool(const DrawBufferPool&) = delete;
    DrawBufferPool& operator=(const DrawBufferPool&) = delete;

    // The free buffer of that effect and vertex count holding polygons with the smallest capacity; else, with
    // the pool full, the last smaller one grown; else a new one. Null when the pool is full of buffers in use or
    // of other kinds (logged).
    DrawBuffer* Acquire(std::uint16_t polygons, std::uint8_t verticesPerPolygon, QelRenderer::EffectCompiler* effect);
    // Marks the buffer free; one the pool does not hold, or null, is ignored.
    void Release(DrawBuffer* buffer);
    // Destroys and deletes every buffer.
    void DestroyAll();

    std::uint32_t Count() const { return m_entries.Count(); }
    const Entry& At(std::uint32_t index) const { return m_entries.At(index); }

private:
    CList<Entry, CAPACITY> m_entries;
};
}
