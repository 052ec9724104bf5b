#pragma once  // Src/libs/QelRenderer/Resources/BufferChunk.h
#include <cstddef>
#include <cstdint>

#include "Common/ObjectPool.h"
#include "Common/SelfLocked.h"

namespace QelRenderer
{
// A run of bytes that small blocks are carved from: the bytes used so far and the blocks still alive, then the
// payload (16-byte aligned). A chunk lives until its last block is freed.
struct BufferChunk
{
    std::uint32_t used = 0;
    std::uint32_t live = 0;
    std::uint32_t size = 0;  // payload bytes

    std::uint8_t* Payload() { return reinterpret_cast<std::uint8_t*>(this) + HEADER_SIZE; }

    static constexpr std::size_t ALIGNMENT = 16;
    static constexpr std::size_t HEADER_SIZE = 16;
};

// Chunks of one payload size, each one element of an object pool (growth one chunk at a time). No lock of its
// own: reached through SelfLocked.
class StandardObjectPool
{
public:
    explicit StandardObjectPool(std::uint32_t chunkPayload);

    // An empty chunk; null when memory is exhausted.
    BufferChunk* NewChunk();
    void DeleteChunk(BufferChunk* chunk);

    std::uint32_t GetChunkPayload() const { return m_chunkPayload; }
    std::int32_t GetChunksInUse() const { return m_pool.GetInUse(); }

private:
    std::uint32_t m_chunkPayload;
    Common::Pool::CObjectPool m_pool;
};

// Blocks carved from a current chunk of a self-locked chunk pool; a chunk that is no longer current lives on
// until its last block goes. The caller serialises Alloc and Free (the chunk pool's lock is taken inside).
class BufferChunkAllocator
{
public:
    // Payload sizes of the two allocators of the library.
    static constexpr std::uint32_t SYSTEM_MEMORY_CHUNK = 524336;
    static constexpr std::uint32_t LAYOUT_CHUNK = 36864;

    explicit BufferChunkAllocator(std::uint32_t chunkPayload) : m_chunks(chunkPayload) {}
    ~BufferChunkAllocator();
    BufferChunkAllocator(const BufferChunkAllocator&) = delete;
    BufferChunkAllocator& operator=(const BufferChunkAllocator&) = delete;

    // A 16-byte aligned block of bytes from the current chunk, or from a new one when the current chunk has less
    // room than bytes plus the alignment; chunkOut gets the chunk. Null (chunkOut null) for a request larger than
    // a chunk's payload or when no chunk can be had.
    void* Alloc(std::uint32_t bytes, BufferChunk** chunkOut);
    // One block less in its chunk; the chunk goes with its last block (and stops being current). Null is ignored.
    void Free(BufferChunk* chunk);

    BufferChunk* GetCurrentChunk() const { return m_current; }
    std::int32_t GetChunksInUse() { return m_chunks.Lock()->GetChunksInUse(); }

private:
    Common::SelfLocked<StandardObjectPool> m_chunks;
    BufferChunk* m_current = nullptr;
};
}
