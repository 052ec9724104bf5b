/*
 * Routes the library's memory requests through one replaceable allocator and builds the fixed-size
 * object pools on top of it. A request looks up the current allocator and falls back to the C heap
 * when none is installed. A pool takes whole chunks from that allocator and threads its free slots
 * into a list stored in the slots themselves, so a take or give-back only moves the list head
 * until a new chunk is needed.
 */
#include "QelSound/Tool/MemSystem.h"

#include <atomic>
#include <cstdlib>

namespace QelSound
{
CMutex& GetPoolLock()
{
    static CMutex lock;
    return lock;
}

namespace Mem
{
namespace
{
std::atomic<IAllocator*> g_allocator{nullptr};

// Constant-initialised, so it is destroyed after every pool and array of the library that may still free at exit.
constinit StdAllocator g_defaultAllocator;

IAllocator& DefaultAllocator()
{
    return g_defaultAllocator;
}
}

void* StdAllocator::Alloc(std::size_t size, const SourceRecord&)
{
    // malloc(0) may answer null, which callers would read as out of memory, so an empty request
    // asks for one byte.
    return std::malloc(size != 0 ? size : 1);
}

void StdAllocator::Free(void* block, const SourceRecord&)
{
    std::free(block);
}

void* StdAllocator::Realloc(void* block, std::size_t size, const SourceRecord&)
{
    // Size 0 could make realloc free the block, so one byte is asked for instead.
    return std::realloc(block, size != 0 ? size : 1);
}

void SetAllocator(IAllocator* allocator)
{
    g_allocator.store(allocator);
}

IAllocator& GetAllocator()
{
    IAllocator* current = g_allocator.load();
    if (current != nullptr)
        return *current;
    IAllocator* fallback = &DefaultAllocator();
    // Stores the default only if the pointer is still null. An allocator installed since the load
    // above wins, which is why the pointer is read again for the answer.
    g_allocator.compare_exchange_strong(current, fallback);
    return *g_allocator.load();
}

void* Allocate(std::size_t size, const SourceRecord& source)
{
    return GetAllocator().Alloc(size, source);
}

void Free(void* block, const SourceRecord& source)
{
    if (block != nullptr)
        GetAllocator().Free(block, source);
}

void* Reallocate(void* block, std::size_t size, const SourceRecord& source)
{
    // Unlike in Free, a null block reaches the allocator: the first Grow of a pool passes one and
    // relies on it acting as a plain allocation, as std::realloc does.
    return GetAllocator().Realloc(block, size, source);
}

namespace Alloc::Private
{
void* StandardAlloc(std::size_t size)
{
    return Mem::Allocate(size, {__FILE__, "QelSound::Mem::Alloc::Private::StandardAlloc", __LINE__});
}

void* StandardRealloc(void* block, std::size_t size)
{
    return Mem::Reallocate(block, size, {__FILE__, "QelSound::Mem::Alloc::Private::StandardRealloc", __LINE__});
}

void StandardFree(void* block)
{
    Mem::Free(block, {__FILE__, "QelSound::Mem::Alloc::Private::StandardFree", __LINE__});
}
}
}

namespace Pool
{
std::size_t CPoolGrowthMultiple::GetGrowth(std::size_t total) const
{
    if (total == 0)
        return m_initial > 0 ? m_initial : 1;
    // With factor 2 a total of 4 gives 4 x (2 - 1) = 4 more. Factors 0 and 1 behave like 2, so the
    // pool still grows.
    const std::size_t growth = total * (m_factor > 1 ? m_factor - 1 : 1);
    return growth > 0 ? growth : 1;
}

CObjectPoolBase::CObjectPoolBase(std::size_t elementSize, std::size_t extraOffset)
    : m_elementSize(elementSize), m_extraOffset(extraOffset)
{
}

std::size_t CObjectPoolBase::GetChunkElements(std::size_t index) const
{
    return index < m_chunkCount ? m_chunks[index].count : 0;
}

// A failed chunk allocation is retried one element smaller each time; the pool grows by what it got.
bool CObjectPoolBase::Grow(std::size_t count)
{
    if (m_chunkCount == m_chunkCapacity)
    {
        const std::size_t capacity = m_chunkCapacity == 0 ? 1 : m_chunkCapacity * 2;
        void* grown = Mem::Alloc::Private::StandardRealloc(m_chunks, capacity * sizeof(Chunk));
        // The old array is still valid and still in m_chunks, so a failure here leaves the pool as
        // it was.
        if (grown == nullptr)
            return false;
        m_chunks = static_cast<Chunk*>(grown);
        m_chunkCapacity = capacity;
    }
    std::uint8_t* elements = nullptr;
    for (; count > 0; --count)
    {
        elements = static_cast<std::uint8_t*>(Mem::Alloc::Private::StandardAlloc(count * m_elementSize));
        if (elements != nullptr)
            break;
    }
    if (elements == nullptr)
        return false;
    // The chunk's first element becomes the head; the chain runs through the chunk to the former head.
    for (std::size_t i = count; i-- > 0;)
    {
        // Runs from last to first: of 3 elements, slot 2 links to the old head, 1 to 2 and 0 to 1,
        // so a fresh chunk is handed out in address order.
        std::uint8_t* slot = elements + i * m_elementSize;
        if (m_extraOffset < m_elementSize)
            ConstructExtra(slot + m_extraOffset);
        *reinterpret_cast<void**>(slot) = m_freeHead;
        m_freeHead = slot;
    }
    m_chunks[m_chunkCount++] = {elements, count};
    m_total += count;
    return true;
}

void* CObjectPoolBase::TakeSlot()
{
    if (m_freeHead == nullptr && !Grow(m_growth.GetGrowth(m_total)))
        return nullptr;
    void* slot = m_freeHead;
    // The link must be read now, because the caller constructs its object over these bytes.
    m_freeHead = *static_cast<void**>(slot);
    ++m_inUse;
    return slot;
}

void CObjectPoolBase::GiveBackSlot(void* slot)
{
    if (m_inUse == 0)
        return;
    --m_inUse;
    *static_cast<void**>(slot) = m_freeHead;
    m_freeHead = slot;
}

void CObjectPoolBase::FreeChunks(void (*destroyExtra)(void* extra))
{
    for (std::size_t c = 0; c < m_chunkCount; ++c)
    {
        // Grow constructed an extra in every slot, so free and used slots alike have one to
        // destroy.
        if (destroyExtra != nullptr)
            for (std::size_t i = 0; i < m_chunks[c].count; ++i)
                destroyExtra(m_chunks[c].elements + i * m_elementSize + m_extraOffset);
        Mem::Alloc::Private::StandardFree(m_chunks[c].elements);
    }
    ReleaseChunkArray();
}

void CObjectPoolBase::ReleaseChunkArray()
{
    Mem::Alloc::Private::StandardFree(m_chunks);
    m_chunks = nullptr;
    m_chunkCount = 0;
    m_chunkCapacity = 0;
    m_freeHead = nullptr;
    m_inUse = 0;
    m_total = 0;
}
}
}
