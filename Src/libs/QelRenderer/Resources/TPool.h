#pragma once  // Src/libs/QelRenderer/Resources/TPool.h
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "Common/Mutex.h"

namespace QelRenderer
{
// A grow-only pool of a bucket: elements live in chunks of CHUNK_SIZE and stay where they are until the whole
// pool is emptied; element i is element i % CHUNK_SIZE of chunk i / CHUNK_SIZE. Carries its own lock (take it
// with Common::MT::CScopeLock around every use): then any thread.
template <typename T, std::uint32_t CHUNK_SIZE = 128>
class TPool : public Common::CLockable
{
public:
    TPool() { m_chunks.reserve(8); }
    TPool(const TPool&) = delete;
    TPool& operator=(const TPool&) = delete;
    ~TPool() override { Clear(); }

    // A new element built from the arguments; null when a chunk cannot be allocated.
    template <typename... TArgs>
    T* Alloc(TArgs&&... args)
    {
        if (m_current < 0 || m_used == CHUNK_SIZE)
        {
            void* chunk = ::operator new(sizeof(T) * CHUNK_SIZE, std::align_val_t(alignof(T) < 16 ? 16 : alignof(T)),
                                         std::nothrow);
            if (chunk == nullptr)
                return nullptr;
            m_chunks.push_back(static_cast<T*>(chunk));
            m_current = static_cast<std::int32_t>(m_chunks.size()) - 1;
            m_used = 0;
        }
        T* element = new (m_chunks[m_current] + m_used) T(std::forward<TArgs>(args)...);
        ++m_used;
        return element;
    }

    // Elements made so far.
    std::uint32_t Count() const { return m_current < 0 ? 0 : std::uint32_t(m_current) * CHUNK_SIZE + m_used; }
    std::uint32_t ChunkCount() const { return static_cast<std::uint32_t>(m_chunks.size()); }
    // [Limit: index < Count()]
    T& operator[](std::uint32_t index) { return m_chunks[index / CHUNK_SIZE][index % CHUNK_SIZE]; }

    template <typename TVisitor>
    void ForEach(TVisitor&& visit)
    {
        const std::uint32_t count = Count();
        for (std::uint32_t i = 0; i < count; ++i)
            visit((*this)[i]);
    }

    // Destroys every element and frees the chunks.
    void Clear()
    {
        ForEach([](T& element) { element.~T(); });
        for (T* chunk : m_chunks)
            ::operator delete(chunk, std::align_val_t(alignof(T) < 16 ? 16 : alignof(T)));
        m_chunks.clear();
        m_current = -1;
        m_used = 0;
    }

private:
    std::vector<T*> m_chunks;
    std::int32_t m_current = -1;
    std::uint32_t m_used = 0;
};

// A chunk of a bucket's strings.
struct StringChunk
{
    static constexpr std::uint32_t TEXT_SIZE = 1020;
    std::uint32_t used = 0;
    std::uint32_t live = 0;
    char text[TEXT_SIZE];
};

// The strings of a bucket, carved from chunks that live until the bucket is released. Any thread.
class StringChunks
{
public:
    // length bytes from the current chunk, a new chunk when they do not fit; null for more than 1020 bytes or
    // when no chunk can be made.
    char* AllocString(std::uint32_t length);
    // A copy of the text with its terminator; null for a null text or one of more than 1019 characters.
    char* CopyString(const char* text);
    // Frees every chunk.
    void Clear();
    // String chunks made so far.
    std::uint32_t ChunkCount() const { return m_chunks.Count(); }

private:
    TPool<StringChunk> m_chunks;
    StringChunk* m_current = nullptr;
};
}
