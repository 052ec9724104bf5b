#pragma once  // Src/libs/QelSound/Tool/TArray.h
#include "QelSound/Tool/MemSystem.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace QelSound
{
// A growable array of trivially copyable elements (the library's lists of pointers) whose storage comes from
// the library allocator. Reserve what a hot loop needs up front: Add doubles the capacity when full (16 from
// empty). Takes no lock. When storage cannot be had the array keeps what it holds and the call reports false.
template <typename T>
class TArray
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    TArray() = default;
    ~TArray() { Free(); }
    TArray(const TArray&) = delete;
    TArray& operator=(const TArray&) = delete;

    std::size_t Num() const { return m_count; }
    std::size_t Capacity() const { return m_capacity; }
    T& operator[](std::size_t index) { return m_storage[index]; }
    const T& operator[](std::size_t index) const { return m_storage[index]; }
    T* begin() { return m_storage; }
    T* end() { return m_storage + m_count; }
    const T* begin() const { return m_storage; }
    const T* end() const { return m_storage + m_count; }

    // Room for count elements; nothing when the capacity already suffices. False when storage is short.
    bool Reserve(std::size_t count)
    {
        if (m_capacity >= count)
            return true;
        return Regrow(count, "QelSound::TArray<class QelSound::CSoundChannelXAudio *>::Reserve", __LINE__);
    }

    // A new last slot for the caller to fill; null (nothing added) when the array could not grow.
    T* Add()
    {
        if (m_count == m_capacity
            && !Regrow(m_capacity == 0 ? 16 : m_capacity * 2,
                "QelSound::TArray<class QelSound::CSoundChannelXAudio *>::Add", __LINE__))
            return nullptr;
        return &m_storage[m_count++];
    }

    bool Append(const T& value)
    {
        T* slot = Add();
        if (slot == nullptr)
            return false;
        *slot = value;
        return true;
    }

    // Appends value unless it is held already; false only when it could not be added.
    bool AppendUnique(const T& value) { return Find(value) >= 0 || Append(value); }

    // The first index holding value, or -1.
    std::ptrdiff_t Find(const T& value) const
    {
        for (std::size_t i = 0; i < m_count; ++i)
            if (m_storage[i] == value)
                return static_cast<std::ptrdiff_t>(i);
        return -1;
    }

    // Removes index: the last element takes its place (order not kept).
    void RemoveAtSwap(std::size_t index)
    {
        m_storage[index] = m_storage[m_count - 1];
        --m_count;
    }

    // Removes index: later elements move down (order kept).
    void RemoveAt(std::size_t index)
    {
        std::memmove(m_storage + index, m_storage + index + 1, (m_count - index - 1) * sizeof(T));
        --m_count;
    }

    // Count 0; the storage stays.
    void Clear() { m_count = 0; }

    // Frees the storage: count and capacity 0.
    void Free()
    {
        Mem::Free(m_storage, {__FILE__, "QelSound::TArray<class QelSound::CSoundChannelXAudio *>::Free", __LINE__});
        m_storage = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

private:
    bool Regrow(std::size_t capacity, const char* function, int line)
    {
        T* storage = static_cast<T*>(Mem::Allocate(capacity * sizeof(T), {__FILE__, function, line}));
        if (storage == nullptr)
            return false;
        const std::size_t kept = m_count < capacity ? m_count : capacity;
        if (kept > 0)
            std::memcpy(storage, m_storage, kept * sizeof(T));
        Mem::Free(m_storage, {__FILE__, function, line});
        m_storage = storage;
        m_count = kept;
        m_capacity = capacity;
        return true;
    }

    T* m_storage = nullptr;
    std::size_t m_count = 0;
    std::size_t m_capacity = 0;
};
}
