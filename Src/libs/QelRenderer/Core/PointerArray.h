#pragma once  // Src/libs/QelRenderer/Core/PointerArray.h
#include <cstdint>
#include <vector>

namespace QelRenderer
{
// A growable array of pointers whose capacity starts at 8 and doubles when full, so that lists refilled every
// frame settle at one allocation. One thread at a time.
template <typename T>
class PointerArray
{
public:
    static constexpr std::uint32_t FIRST_CAPACITY = 8;

    void Add(T* item)
    {
        if (m_items.size() == m_items.capacity())
            m_items.reserve(m_items.capacity() == 0 ? FIRST_CAPACITY : m_items.capacity() * 2);
        m_items.push_back(item);
    }
    // Makes room for at least count items without changing the count.
    void Reserve(std::uint32_t count) { m_items.reserve(count); }
    // Removes the item at index, keeping the order of the others; out of range does nothing.
    void RemoveAt(std::uint32_t index)
    {
        if (index < m_items.size())
            m_items.erase(m_items.begin() + index);
    }
    // Removes the item at index, the last item taking its place; out of range does nothing.
    void RemoveAtSwap(std::uint32_t index)
    {
        if (index >= m_items.size())
            return;
        m_items[index] = m_items.back();
        m_items.pop_back();
    }
    // Forgets the items and keeps the storage.
    void Clear() { m_items.clear(); }

    std::uint32_t Count() const { return static_cast<std::uint32_t>(m_items.size()); }
    std::uint32_t Capacity() const { return static_cast<std::uint32_t>(m_items.capacity()); }
    T* operator[](std::uint32_t index) const { return m_items[index]; }
    T* const* begin() const { return m_items.data(); }
    T* const* end() const { return m_items.data() + m_items.size(); }

private:
    std::vector<T*> m_items;
};
}
