// Src/libs/Common/ObjectPool.cpp
#include "Common/ObjectPool.h"

#include <cstdlib>

namespace Common::Pool
{
namespace
{
void* HeapChunk(std::size_t bytes, std::size_t alignment)
{
    // malloc already meets this alignment. Memory from either call may go to std::free, which
    // FreeAll relies on.
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(bytes);
    return std::aligned_alloc(alignment, bytes);
}

std::size_t RoundUp(std::size_t value, std::size_t step)
{
    // Works for any non-zero step: 12 with step 8 gives 19 / 8 * 8 = 16.
    return (value + step - 1) / step * step;
}
}

CObjectPool::CObjectPool(std::uint32_t elementSize, std::unique_ptr<CPoolGrowth> growth, std::size_t alignment,
                         ChunkAllocator allocator)
    : m_alignment(alignment < alignof(void*) ? alignof(void*) : alignment),
      m_allocator(allocator != nullptr ? allocator : &HeapChunk),
      m_growth(growth != nullptr ? std::move(growth) : std::make_unique<CPoolGrowthConstant>(0, 1))
{
    // A free element stores a link in its own bytes. With 8-byte pointers and alignment 16, a
    // 5-byte element is first widened to 8, then rounded to 16.
    const std::size_t atLeastLink = elementSize < sizeof(void*) ? sizeof(void*) : elementSize;
    m_elementSize = static_cast<std::uint32_t>(RoundUp(atLeastLink, m_alignment));
    // The result is ignored: a pool left without elements tries to grow again in Alloc.
    Grow(m_growth->GetInitial());
}

CObjectPool::~CObjectPool()
{
    // Elements still handed out keep their chunks alive; only the list of chunks goes.
    FreeAll();
}

bool CObjectPool::Grow(std::int32_t count)
{
    if (count <= 0)
        return false;
    void* chunk = nullptr;
    // Each failed request is retried with one element fewer, so count ends as the number really
    // obtained.
    for (; count > 0; --count)
    {
        // aligned_alloc wants a multiple of the alignment, which the rounded element size already is.
        chunk = m_allocator(static_cast<std::size_t>(count) * m_elementSize, m_alignment);
        if (chunk != nullptr)
            break;
    }
    if (chunk == nullptr)
        return false;
    m_total += count;
    auto* bytes = static_cast<std::uint8_t*>(chunk);
    // Linking from the back makes Alloc hand out this chunk in ascending address order.
    for (std::int32_t i = count - 1; i >= 0; --i)
    {
        void* element = bytes + static_cast<std::size_t>(i) * m_elementSize;
        *static_cast<void**>(element) = m_freeList;
        m_freeList = element;
    }
    m_chunks.push_back(chunk);
    return true;
}

void* CObjectPool::Alloc()
{
    // The policy sees the number in use; a step of zero or less makes Alloc return null.
    if (m_freeList == nullptr && !Grow(m_growth->GetStep(m_inUse)))
        return nullptr;
    void* element = m_freeList;
    m_freeList = *static_cast<void**>(element);
    ++m_inUse;
    return element;
}

void CObjectPool::Free(void* element)
{
    if (element == nullptr || m_inUse <= 0)
        return;
    --m_inUse;
    *static_cast<void**>(element) = m_freeList;
    // The element goes to the front of the list, so the last one freed is the next handed out.
    m_freeList = element;
}

bool CObjectPool::FreeAll()
{
    if (m_chunks.empty())
        return true;
    if (m_inUse > 0)
        return false;
    for (void* chunk : m_chunks)
        std::free(chunk);
    m_chunks.clear();
    m_chunks.shrink_to_fit();
    // The links lived inside the freed chunks, so the list must be dropped with them.
    m_freeList = nullptr;
    m_total = 0;
    m_inUse = 0;
    return true;
}
}
