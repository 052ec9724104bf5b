#pragma once  // Src/libs/Common/ObjectPool.h
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Common/PoolGrowth.h"

namespace Common::Pool
{
// Fixed-size elements taken from C-heap chunks. Every free element carries the link to the next free one in its
// first bytes, so an element is at least a pointer wide. Takes no lock: callers on several threads wrap it
// (SelfLocked).
class CObjectPool
{
public:
    // Chunk memory; null on failure. The pool frees chunks with std::free.
    using ChunkAllocator = void* (*)(std::size_t bytes, std::size_t alignment);

    // growth null: a constant policy of initial 0 and step 1. alignment: of every element (a power of two; the
    // element size is rounded up to it). Allocates only what the policy's initial count asks for.
    explicit CObjectPool(std::uint32_t elementSize, std::unique_ptr<CPoolGrowth> growth = nullptr,
                         std::size_t alignment = alignof(void*), ChunkAllocator allocator = nullptr);
    ~CObjectPool();
    CObjectPool(const CObjectPool&) = delete;
    CObjectPool& operator=(const CObjectPool&) = delete;

    // Adds a chunk of count elements, or of fewer when that much memory cannot be had (down to one).
    bool Grow(std::int32_t count);
    // An element with undefined contents, or null when the pool could not grow.
    void* Alloc();
    // Ignored when no element is counted in use.
    void Free(void* element);
    // Frees every chunk; refused (false) while elements are in use.
    bool FreeAll();

    std::uint32_t GetElementSize() const { return m_elementSize; }
    std::int32_t GetInUse() const { return m_inUse; }
    std::int32_t GetTotal() const { return m_total; }
    std::size_t GetChunkCount() const { return m_chunks.size(); }

private:
    std::uint32_t m_elementSize;
    std::size_t m_alignment;
    ChunkAllocator m_allocator;
    std::vector<void*> m_chunks;
    void* m_freeList = nullptr;
    std::unique_ptr<CPoolGrowth> m_growth;
    std::int32_t m_inUse = 0;
    std::int32_t m_total = 0;
};
}
