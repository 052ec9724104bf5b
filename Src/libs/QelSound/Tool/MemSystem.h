#pragma once  // Src/libs/QelSound/Tool/MemSystem.h
#include "Common/Mutex.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace QelSound
{
namespace OS
{
// A critical section with a spin count of 10, recursive for the thread that holds it. Any thread.
class CMutex : public Common::CMutex
{
};
}

class CMutex : public OS::CMutex
{
};

namespace MT
{
// Holds an OS::CMutex from construction to destruction.
using CScopeLock = Common::MT::CScopeLock<OS::CMutex>;
}

// The one lock of the channel, voice-callback, reader and memory stream-file pools. In the library's lock order
// it comes after the system and thread locks and before any channel lock. Made before first use, lives to exit.
CMutex& GetPoolLock();

namespace Mem
{
// Where an allocation was asked for: the source file, the operation's name and the line.
struct SourceRecord
{
    const char* file;
    const char* function;
    int line;
};

// The allocator every allocation of the library goes through. Called from the main thread and the sound thread
// at once, so an implementation must be thread-safe. Alloc and Realloc answer null when out of memory.
class IAllocator
{
public:
    virtual ~IAllocator() = default;
    virtual void* Alloc(std::size_t size, const SourceRecord& source) = 0;
    virtual void Free(void* block, const SourceRecord& source) = 0;
    virtual void* Realloc(void* block, std::size_t size, const SourceRecord& source) = 0;
};

// The C heap; the source records are ignored.
class StdAllocator : public IAllocator
{
public:
    void* Alloc(std::size_t size, const SourceRecord& source) override;
    void Free(void* block, const SourceRecord& source) override;
    void* Realloc(void* block, std::size_t size, const SourceRecord& source) override;
};

// Installs the allocator of every later request (null goes back to the default StdAllocator). Install it before
// the sound system starts: blocks must go back to the allocator that made them. The caller keeps ownership.
void SetAllocator(IAllocator* allocator);
// The current allocator; the default StdAllocator (a static made on first use) until one is installed.
IAllocator& GetAllocator();

// Through the current allocator. Free takes null.
void* Allocate(std::size_t size, const SourceRecord& source);
void Free(void* block, const SourceRecord& source);
void* Reallocate(void* block, std::size_t size, const SourceRecord& source);

namespace Alloc::Private
{
// The pools' entry points: the current allocator with these functions' own source records.
void* StandardAlloc(std::size_t size);
void* StandardRealloc(void* block, std::size_t size);
void StandardFree(void* block);
}

// Constructs a T in a block of the current allocator; null when the allocation fails. The allocator's blocks
// are aligned for any fundamental type.
template <typename T, typename... TArgs>
T* New(const SourceRecord& source, TArgs&&... args)
{
    static_assert(alignof(T) <= alignof(std::max_align_t));
    void* block = Allocate(sizeof(T), source);
    return block != nullptr ? new (block) T(std::forward<TArgs>(args)...) : nullptr;
}

// Destroys and frees what New made; nothing for null.
template <typename T>
void Delete(T* object, const SourceRecord& source)
{
    if (object == nullptr)
        return;
    object->~T();
    Free(object, source);
}
}

namespace Pool
{
// How many elements a pool adds when its free list is empty.
class CPoolGrowth
{
public:
    virtual ~CPoolGrowth() = default;
    // Elements to add to a pool that holds total elements. At least 1.
    virtual std::size_t GetGrowth(std::size_t total) const = 0;
};

// Grows by total x (factor - 1), or by 1 from empty.
class CPoolGrowthMultiple : public CPoolGrowth
{
public:
    CPoolGrowthMultiple(std::size_t initial, std::size_t factor) : m_initial(initial), m_factor(factor) {}
    std::size_t GetGrowth(std::size_t total) const override;

private:
    std::size_t m_initial;
    std::size_t m_factor;
};

// Doubles: 1, 1, 2, 4, 8 ... elements per growth.
class CPoolGrowthDouble : public CPoolGrowthMultiple
{
public:
    CPoolGrowthDouble() : CPoolGrowthMultiple(0, 2) {}
};

// The untyped part of a pool of fixed-size elements kept in chunks, with a free list threaded through the free
// elements. Takes no lock: the library uses its pools under GetPoolLock().
class CObjectPoolBase
{
public:
    // elementSize and alignment are those of the slot (at least a pointer); extraOffset is where a slot's
    // lifelong part begins (elementSize when the slots have none).
    CObjectPoolBase(std::size_t elementSize, std::size_t extraOffset);
    virtual ~CObjectPoolBase() = default;
    CObjectPoolBase(const CObjectPoolBase&) = delete;
    CObjectPoolBase& operator=(const CObjectPoolBase&) = delete;

    std::size_t GetInUse() const { return m_inUse; }
    std::size_t GetTotal() const { return m_total; }
    std::size_t GetChunkCount() const { return m_chunkCount; }
    // Elements of chunk index (in the order the chunks were made); 0 out of range.
    std::size_t GetChunkElements(std::size_t index) const;

protected:
    // A free slot, growing first when none is free; null when growing failed. The slot's object part is raw.
    void* TakeSlot();
    // Back on the free list when elements are in use; otherwise nothing (the caller destroyed the object).
    void GiveBackSlot(void* slot);
    // Frees every chunk whatever is in use; destroyExtra runs over each slot's lifelong part first.
    void FreeChunks(void (*destroyExtra)(void* extra));
    // Frees the chunk array only, leaving the chunks to the objects still alive in them.
    void ReleaseChunkArray();
    virtual void ConstructExtra(void* extra) = 0;

    std::size_t m_elementSize;
    std::size_t m_extraOffset;

private:
    struct Chunk
    {
        std::uint8_t* elements;
        std::size_t count;
    };
    bool Grow(std::size_t count);

    Chunk* m_chunks = nullptr;
    std::size_t m_chunkCount = 0;
    std::size_t m_chunkCapacity = 0;
    void* m_freeHead = nullptr;
    CPoolGrowthDouble m_growth;
    std::size_t m_inUse = 0;
    std::size_t m_total = 0;
};

struct NoExtra
{
};

// A pool of T. Each slot may also carry a TExtra that lives as long as the slot's chunk, across takes and
// give-backs (the channels' locks, which other threads may wait on while a channel goes back to its pool); T is
// then constructed with a reference to it as its first argument.
template <typename T, typename TExtra = NoExtra>
class TObjectPool : public CObjectPoolBase
{
    static constexpr bool HAS_EXTRA = !std::is_same_v<TExtra, NoExtra>;
    static constexpr std::size_t ALIGN = alignof(T) > alignof(void*) ? alignof(T) : alignof(void*);
    static constexpr std::size_t RoundUp(std::size_t size, std::size_t align) { return (size + align - 1) / align * align; }
    static constexpr std::size_t OBJECT_SIZE = RoundUp(sizeof(T) > sizeof(void*) ? sizeof(T) : sizeof(void*), ALIGN);
    static constexpr std::size_t SLOT_ALIGN = HAS_EXTRA && alignof(TExtra) > ALIGN ? alignof(TExtra) : ALIGN;
    static constexpr std::size_t EXTRA_OFFSET = HAS_EXTRA ? RoundUp(OBJECT_SIZE, alignof(TExtra)) : OBJECT_SIZE;
    static constexpr std::size_t SLOT_SIZE = RoundUp(EXTRA_OFFSET + (HAS_EXTRA ? sizeof(TExtra) : 0), SLOT_ALIGN);
    static_assert(SLOT_ALIGN <= alignof(std::max_align_t));

public:
    TObjectPool() : CObjectPoolBase(SLOT_SIZE, EXTRA_OFFSET) {}
    // At exit: freed when idle, else only the chunk array goes (live objects keep their memory).
    ~TObjectPool() override
    {
        if (!ClearWhenIdle())
            ReleaseChunkArray();
    }

    // A new T constructed in place, or null when the pool could not grow.
    template <typename... TArgs>
    T* Take(TArgs&&... args)
    {
        void* slot = TakeSlot();
        if (slot == nullptr)
            return nullptr;
        if constexpr (HAS_EXTRA)
            return new (slot) T(*ExtraOf(slot), std::forward<TArgs>(args)...);
        else
            return new (slot) T(std::forward<TArgs>(args)...);
    }

    // Destroys the object; its slot goes back on the free list unless no element is counted in use.
    void GiveBack(T* object)
    {
        if (object == nullptr)
            return;
        object->~T();
        GiveBackSlot(object);
    }

    // With elements in use false and nothing changes; else every chunk is freed. True then.
    bool ClearWhenIdle()
    {
        if (GetInUse() > 0)
            return false;
        Empty();
        return true;
    }

    // Frees every chunk whatever is in use. Only when no object of the pool is alive.
    void Empty() { FreeChunks(HAS_EXTRA ? &DestroyExtra : nullptr); }

private:
    static TExtra* ExtraOf(void* slot) { return reinterpret_cast<TExtra*>(static_cast<std::uint8_t*>(slot) + EXTRA_OFFSET); }
    static void DestroyExtra(void* extra) { static_cast<TExtra*>(extra)->~TExtra(); }
    void ConstructExtra(void* extra) override
    {
        if constexpr (HAS_EXTRA)
            new (extra) TExtra();
    }
};
}
}
