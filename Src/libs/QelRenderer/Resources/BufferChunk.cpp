// Src/libs/QelRenderer/Resources/BufferChunk.cpp
#include "QelRenderer/Resources/BufferChunk.h"

#include <new>

namespace QelRenderer
{
namespace
{
// Adds 15 and clears the low four bits: 20 becomes 32, while 32 stays 32.
std::uint32_t AlignUp(std::uint32_t value)
{
    return static_cast<std::uint32_t>((value + BufferChunk::ALIGNMENT - 1) & ~(BufferChunk::ALIGNMENT - 1));
}
}

StandardObjectPool::StandardObjectPool(std::uint32_t chunkPayload)
    : m_chunkPayload(chunkPayload),
      m_pool(static_cast<std::uint32_t>(BufferChunk::HEADER_SIZE + chunkPayload), nullptr, BufferChunk::ALIGNMENT)
{
}

BufferChunk* StandardObjectPool::NewChunk()
{
    void* element = m_pool.Alloc();
    if (element == nullptr)
        return nullptr;
    // The header is built at the start of the element, so Payload() begins 16 bytes in and keeps
    // the 16-byte alignment.
    auto* chunk = new (element) BufferChunk;
    chunk->size = m_chunkPayload;
    return chunk;
}

void StandardObjectPool::DeleteChunk(BufferChunk* chunk)
{
    if (chunk == nullptr)
        return;
    chunk->~BufferChunk();
    m_pool.Free(chunk);
}

BufferChunkAllocator::~BufferChunkAllocator()
{
    // An empty current chunk holds no block; one with live blocks stays with its owners (freed with the pool).
    if (m_current != nullptr && m_current->live == 0)
        m_chunks.Lock()->DeleteChunk(m_current);
}

void* BufferChunkAllocator::Alloc(std::uint32_t bytes, BufferChunk** chunkOut)
{
    *chunkOut = nullptr;
    auto chunks = m_chunks.Lock();
    const std::uint32_t payload = chunks->GetChunkPayload();
    if (bytes > payload)
        return nullptr;
    // The extra 16 covers the bytes AlignUp may skip, and the 64-bit sum cannot wrap. With a
    // payload of 36864 and 36800 used, 64 bytes remain: a request of 48 still fits, one of 49
    // takes a new chunk.
    const std::uint64_t wanted = std::uint64_t(bytes) + BufferChunk::ALIGNMENT;
    if (m_current == nullptr || payload - m_current->used < wanted)
    {
        // The new chunk is obtained before the old one is dropped, so a failure leaves m_current
        // as it was.
        BufferChunk* chunk = chunks->NewChunk();
        if (chunk == nullptr)
            return nullptr;
        // The old chunk lives on until its blocks are freed; an empty one has none to wait for.
        if (m_current != nullptr && m_current->live == 0)
            chunks->DeleteChunk(m_current);
        m_current = chunk;
    }
    const std::uint32_t start = AlignUp(m_current->used);
    m_current->used = start + bytes <= payload ? start + bytes : payload;
    ++m_current->live;
    *chunkOut = m_current;
    return m_current->Payload() + start;
}

void BufferChunkAllocator::Free(BufferChunk* chunk)
{
    if (chunk == nullptr || chunk->live == 0)
        return;
    if (--chunk->live != 0)
        return;
    // Without this reset the next Alloc would read a chunk already given back to the pool.
    if (chunk == m_current)
        m_current = nullptr;
    m_chunks.Lock()->DeleteChunk(chunk);
}
}
