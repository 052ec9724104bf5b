/*
 * Hands out string bytes from the newest chunk of a locked pool; CopyString measures the text and
 * carves its room through AllocString, and Clear drops all chunks together.
 */
#include "QelRenderer/Resources/TPool.h"

#include <cstring>

namespace QelRenderer
{
char* StringChunks::AllocString(std::uint32_t length)
{
    if (length > StringChunk::TEXT_SIZE)
        return nullptr;
    Common::MT::CScopeLock<TPool<StringChunk>> lock(m_chunks);
    // With 1000 bytes used, a request for 30 starts a new chunk and the old one's last 20 bytes
    // stay unused.
    if (m_current == nullptr || m_current->used + length > StringChunk::TEXT_SIZE)
    {
        m_current = m_chunks.Alloc();
        if (m_current == nullptr)
            return nullptr;
    }
    char* bytes = m_current->text + m_current->used;
    m_current->used += length;
    ++m_current->live;
    return bytes;
}

char* StringChunks::CopyString(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const std::size_t length = std::strlen(text) + 1;
    if (length > StringChunk::TEXT_SIZE)
        return nullptr;
    char* copy = AllocString(static_cast<std::uint32_t>(length));
    if (copy != nullptr)
        std::memcpy(copy, text, length);
    return copy;
}

void StringChunks::Clear()
{
    Common::MT::CScopeLock<TPool<StringChunk>> lock(m_chunks);
    m_chunks.Clear();
    // Reset under the same lock, or the next AllocString would write into a freed chunk.
    m_current = nullptr;
}
}
