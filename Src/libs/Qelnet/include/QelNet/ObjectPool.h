#pragma once  // Src/libs/Qelnet/include/QelNet/ObjectPool.h
#include "Common/Mutex.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <cstdint>
#include <memory>
#include <vector>

namespace QelNet
{
namespace LockPolicy
{
// Every pool operation holds the pool's critical section, so the main and the transport thread can share it.
struct MultiThreaded
{
    using Lock = Common::CMutex;
};
}

class ObjectPoolBase
{
public:
    virtual ~ObjectPoolBase() = default;
    // True while any object of the pool is handed out.
    virtual bool HasObjectsInUse() const = 0;
};

// Ready-made objects of one type in chunks of CHUNK_SIZE. Objects are built once, as copies of one
// default-made T, when their chunk is made, and destroyed only with their chunk: handing out and taking back
// construct nothing, so the user resets an object before reusing it. At most MAX_EMPTY_CHUNKS - 1 chunks with
// nothing handed out are kept; the next one to empty is freed. Allocate and Free are constant time.
template <typename T, std::uint32_t CHUNK_SIZE = 512, typename TLockPolicy = LockPolicy::MultiThreaded>
class ObjectPool : public ObjectPoolBase
{
public:
    static constexpr std::int32_t MAX_EMPTY_CHUNKS = 128;

    ObjectPool() = default;
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;
    // Frees every chunk, and with it every object, handed out or not.
    ~ObjectPool() override
    {
        FreeList(m_available);
        FreeList(m_full);
    }

    // The object at the top of the newest available chunk's free stack (a new chunk when none has room).
    T* Allocate()
    {
        Common::MT::CScopeLock<typename TLockPolicy::Lock> lock(m_lock);
        if (m_available.first == nullptr)
        {
            Chunk* chunk = new Chunk();
            ++m_emptyChunks;
            Append(m_available, chunk);
        }
        Chunk* chunk = m_available.last;
        if (chunk->used == 0)
            --m_emptyChunks;
        std::uint8_t* slot = chunk->freeStack[chunk->used];
        ++chunk->used;
        if (chunk->used == CHUNK_SIZE)
        {
            Unlink(m_available, chunk);
            Prepend(m_full, chunk);
        }
        return ObjectOf(slot);
    }

    // Takes back an object of this pool (an object of another pool is not detected).
    void Free(T* object)
    {
        if (object == nullptr)
            return;
        Common::MT::CScopeLock<typename TLockPolicy::Lock> lock(m_lock);
        std::uint8_t* slot = reinterpret_cast<std::uint8_t*>(object) - OBJECT_OFFSET;
        Chunk* chunk = ChunkOf(slot);
        const std::uint32_t was = chunk->used;
        if (was > 0)
        {
            chunk->used = was - 1;
            chunk->freeStack[chunk->used] = slot;
        }
        bool release = false;
        if (chunk->used == 0)
        {
            ++m_emptyChunks;
            release = m_emptyChunks >= MAX_EMPTY_CHUNKS;
        }
        if (was >= CHUNK_SIZE)
        {
            Unlink(m_full, chunk);
            if (release)
            {
                --m_emptyChunks;
                delete chunk;
            }
            else
            {
                Prepend(m_available, chunk);
            }
        }
        else if (release)
        {
            Unlink(m_available, chunk);
            --m_emptyChunks;
            delete chunk;
        }
    }

    // Looks at both chunk lists: a full chunk has every object in use.
    bool HasObjectsInUse() const override
    {
        Common::MT::CScopeLock<typename TLockPolicy::Lock> lock(m_lock);
        if (m_full.first != nullptr)
            return true;
        for (const Chunk* chunk = m_available.first; chunk != nullptr; chunk = chunk->next)
        {
            if (chunk->used > 0)
                return true;
        }
        return false;
    }

    // Counts for tests and benchmarks.
    std::uint32_t GetAvailableChunkCount() const { return CountChunks(m_available); }
    std::uint32_t GetFullChunkCount() const { return CountChunks(m_full); }
    std::int32_t GetEmptyChunkCount() const
    {
        Common::MT::CScopeLock<typename TLockPolicy::Lock> lock(m_lock);
        return m_emptyChunks;
    }

private:
    // A slot is the back pointer to its chunk, then the object at the next offset T's alignment allows, so a
    // returned object finds its chunk in constant time.
    static constexpr std::size_t ALIGNMENT = alignof(T) > alignof(void*) ? alignof(T) : alignof(void*);
    static constexpr std::size_t OBJECT_OFFSET = (sizeof(void*) + alignof(T) - 1) / alignof(T) * alignof(T);
    static constexpr std::size_t SLOT_SIZE = (OBJECT_OFFSET + sizeof(T) + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;

    struct Chunk;
    static T* ObjectOf(std::uint8_t* slot) { return std::launder(reinterpret_cast<T*>(slot + OBJECT_OFFSET)); }
    static Chunk* ChunkOf(std::uint8_t* slot)
    {
        Chunk* chunk = nullptr;
        std::memcpy(&chunk, slot, sizeof(chunk));
        return chunk;
    }

    struct Chunk
    {
        Chunk() : storage(static_cast<std::uint8_t*>(::operator new[](CHUNK_SIZE * SLOT_SIZE, std::align_val_t(ALIGNMENT))))
        {
            const T prototype{};
            Chunk* self = this;
            for (std::uint32_t i = 0; i < CHUNK_SIZE; ++i)
            {
                std::uint8_t* slot = storage + i * SLOT_SIZE;
                std::memcpy(slot, &self, sizeof(self));
                new (slot + OBJECT_OFFSET) T(prototype);
                freeStack[i] = slot;
            }
        }
        ~Chunk()
        {
            for (std::uint32_t i = 0; i < CHUNK_SIZE; ++i)
                ObjectOf(storage + i * SLOT_SIZE)->~T();
            ::operator delete[](storage, std::align_val_t(ALIGNMENT));
        }
        Chunk(const Chunk&) = delete;
        Chunk& operator=(const Chunk&) = delete;

        Chunk* next = nullptr;
        Chunk* prev = nullptr;
        std::uint8_t* storage;
        std::uint8_t* freeStack[CHUNK_SIZE];
        std::uint32_t used = 0;  // the free slots are freeStack[used..]
    };
    struct ChunkList
    {
        Chunk* first = nullptr;
        Chunk* last = nullptr;
    };

    static void Append(ChunkList& list, Chunk* chunk)
    {
        chunk->next = nullptr;
        chunk->prev = list.last;
        (list.last != nullptr ? list.last->next : list.first) = chunk;
        list.last = chunk;
    }
    static void Prepend(ChunkList& list, Chunk* chunk)
    {
        chunk->prev = nullptr;
        chunk->next = list.first;
        (list.first != nullptr ? list.first->prev : list.last) = chunk;
        list.first = chunk;
    }
    static void Unlink(ChunkList& list, Chunk* chunk)
    {
        (chunk->prev != nullptr ? chunk->prev->next : list.first) = chunk->next;
        (chunk->next != nullptr ? chunk->next->prev : list.last) = chunk->prev;
        chunk->next = nullptr;
        chunk->prev = nullptr;
    }
    static void FreeList(ChunkList& list)
    {
        for (Chunk* chunk = list.first; chunk != nullptr;)
        {
            Chunk* next = chunk->next;
            delete chunk;
            chunk = next;
        }
        list = ChunkList{};
    }
    std::uint32_t CountChunks(const ChunkList& list) const
    {
        Common::MT::CScopeLock<typename TLockPolicy::Lock> lock(m_lock);
        std::uint32_t count = 0;
        for (const Chunk* chunk = list.first; chunk != nullptr; chunk = chunk->next)
            ++count;
        return count;
    }

    ChunkList m_available;
    ChunkList m_full;
    std::int32_t m_emptyChunks = 0;
    mutable typename TLockPolicy::Lock m_lock;
};

// Every pool made through GetPool, kept until process exit. Any thread.
class ObjectPoolRegistry
{
public:
    static ObjectPoolRegistry& GetInstance();

    // The one pool of a type, made on first use under the registry's lock and published only once built.
    template <typename T>
    ObjectPool<T>* GetPool()
    {
        static std::atomic<ObjectPool<T>*> pool{nullptr};
        ObjectPool<T>* existing = pool.load(std::memory_order_acquire);
        if (existing != nullptr)
            return existing;
        Common::MT::CScopeLock<Common::CMutex> lock(m_lock);
        existing = pool.load(std::memory_order_relaxed);
        if (existing == nullptr)
        {
            auto made = std::make_unique<ObjectPool<T>>();
            existing = made.get();
            m_pools.push_back(std::move(made));
            pool.store(existing, std::memory_order_release);
        }
        return existing;
    }

    std::size_t GetPoolCount() const;

private:
    ObjectPoolRegistry() = default;

    std::vector<std::unique_ptr<ObjectPoolBase>> m_pools;
    mutable Common::CMutex m_lock;
};
}
