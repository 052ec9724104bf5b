#pragma once  // Src/Game/World/CLevelList.h
#include <array>
#include <cstdint>

// A fixed-capacity list linked by entry indices: N entries of {value, next, previous}, a chain of free entries
// and a head (-1 when empty). The level tree keeps one per kind of object and lets each leaf own the contiguous
// run of entries from its first to its last. Nothing is allocated after construction. One thread at a time.
template <typename T, std::int32_t N>
class CLevelList
{
    static_assert(N > 0, "a CLevelList needs at least one entry");

public:
    struct Entry
    {
        T value{};
        std::int32_t next = -1;
        std::int32_t previous = -1;
    };

    CLevelList() { Reset(); }
    virtual ~CLevelList() = default;

    // Every entry free, chained 0 -> 1 -> ... -> N - 1; the list empty.
    void Reset()
    {
        for (std::int32_t i = 0; i < N; ++i)
        {
            m_entries[static_cast<std::size_t>(i)].value = T{};
            m_entries[static_cast<std::size_t>(i)].next = i + 1 < N ? i + 1 : -1;
            m_entries[static_cast<std::size_t>(i)].previous = i - 1;
        }
        m_freeHead = 0;
        m_head = -1;
    }

    // Takes a free entry for value and links it in front of entry before; it becomes the head when before was
    // the head. Returns the new entry's index, or -1 when the list is full (nothing changes).
    // [Limit: before is a linked entry, or -1 for an empty list]
    std::int32_t InsertBefore(std::int32_t before, const T& value)
    {
        if (m_freeHead < 0)
            return -1;
        const std::int32_t index = m_freeHead;
        Entry& entry = m_entries[static_cast<std::size_t>(index)];
        m_freeHead = entry.next;
        entry.value = value;
        entry.next = before;
        entry.previous = -1;
        if (before >= 0)
        {
            Entry& next = m_entries[static_cast<std::size_t>(before)];
            entry.previous = next.previous;
            if (next.previous >= 0)
                m_entries[static_cast<std::size_t>(next.previous)].next = index;
            next.previous = index;
        }
        if (before == m_head)
            m_head = index;
        return index;
    }

    // [Limit: 0 <= index < N]
    const Entry& At(std::int32_t index) const { return m_entries[static_cast<std::size_t>(index)]; }
    std::int32_t GetHead() const { return m_head; }
    static constexpr std::int32_t Capacity() { return N; }

private:
    std::array<Entry, static_cast<std::size_t>(N)> m_entries{};
    std::int32_t m_freeHead = 0;
    std::int32_t m_head = -1;
};
