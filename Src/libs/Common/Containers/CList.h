#pragma once  // Src/libs/Common/Containers/CList.h
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

// A list of at most N elements whose storage never moves: each element sits in a slot that keeps its index while
// other elements come and go, and the list's order is a separate array of slot indices. Nothing is allocated;
// both arrays are members, so copying a list copies its elements. One thread at a time.
//
// FindByName, FindById and SortByFloatKey are for lists of object pointers: they call element->GetName()
// (const char*), element->GetId() (32-bit level-node id) and element->GetSortKey() (float), and are only
// compiled for lists that use them.
template <typename T, std::uint32_t N>
class CList
{
    static_assert(N > 0, "a CList needs at least one slot");

public:
    CList() { Clear(); }

    // Empties the list; every slot becomes free. Slot values are kept until they are reused.
    void Clear()
    {
        m_order.fill(0);
        for (Slot& slot : m_slots)
            slot.m_isFree = true;
        m_count = 0;
        m_lowestFreeSlot = 0;
    }

    // Inserts value before the element at position (appends when position equals Count()) into the lowest free
    // slot, and returns that slot's index. Returns Count() and changes nothing when position > Count() or the
    // list is full.
    std::uint32_t InsertAt(std::uint32_t position, const T& value)
    {
        if (m_count < position || m_count >= N)
            return m_count;
        for (std::uint32_t i = m_count; i > position; --i)
            m_order[i] = m_order[i - 1];
        std::uint32_t slotIndex = m_lowestFreeSlot;
        while (!m_slots[slotIndex].m_isFree)  // count < N, so a free slot exists
            ++slotIndex;
        m_slots[slotIndex].m_value = value;
        m_slots[slotIndex].m_isFree = false;
        m_lowestFreeSlot = slotIndex + 1;
        m_order[position] = slotIndex;
        ++m_count;
        return slotIndex;
    }

    // Appends every element of other in its order; what does not fit is dropped silently. other may be this list
    // (its elements are then appended once).
    template <std::uint32_t M>
    void AppendAll(const CList<T, M>& other)
    {
        const std::uint32_t otherCount = other.Count();
        for (std::uint32_t i = 0; i < otherCount; ++i)
            InsertAt(m_count, other.At(i));
    }

    // Removes the element at position and returns its value; T{} when position >= Count(). The freed slot still
    // holds the value until a later insertion reuses it.
    T RemoveAt(std::uint32_t position)
    {
        if (position >= m_count)
            return T{};
        const std::uint32_t slotIndex = m_order[position];
        m_slots[slotIndex].m_isFree = true;
        m_lowestFreeSlot = std::min(m_lowestFreeSlot, slotIndex);
        for (std::uint32_t i = position; i + 1 < m_count; ++i)
            m_order[i] = m_order[i + 1];
        --m_count;
        return m_slots[slotIndex].m_value;
    }

    // Removes the first element (in list order) equal to value. False when none is.
    bool Remove(const T& value)
    {
        for (std::uint32_t position = 0; position < m_count; ++position)
        {
            if (m_slots[m_order[position]].m_value == value)
            {
                RemoveAt(position);
                return true;
            }
        }
        return false;
    }

    // Value of the slot named by the order entry at position. A position at or past N gives the first slot;
    // a position between Count() and N gives whatever slot that stale order entry names.
    T& At(std::uint32_t position) { return m_slots[SlotIndexAt(position)].m_value; }
    const T& At(std::uint32_t position) const { return m_slots[SlotIndexAt(position)].m_value; }

    // First element (in list order) whose GetName() equals text exactly (case-sensitive); T{} when none matches
    // or text is null. Null elements are skipped.
    T FindByName(const char* text) const
    {
        if (text == nullptr)
            return T{};
        for (std::uint32_t position = 0; position < m_count; ++position)
        {
            const T& element = m_slots[m_order[position]].m_value;
            if (element != nullptr)
            {
                const char* name = element->GetName();
                if (name != nullptr && std::strcmp(name, text) == 0)
                    return element;
            }
        }
        return T{};
    }

    // First element (in list order) whose GetId() equals id; T{} when none. Null elements are skipped.
    T FindById(std::uint32_t id) const
    {
        for (std::uint32_t position = 0; position < m_count; ++position)
        {
            const T& element = m_slots[m_order[position]].m_value;
            if (element != nullptr && element->GetId() == id)
                return element;
        }
        return T{};
    }

    // Sorts positions first ... last (both included) by GetSortKey(), ascending. Not stable: the order of equal
    // keys is fixed by the algorithm below and other code relies on it, so it must stay this quicksort. Keys
    // that do not compare (NaN) go to the left of every pivot. Does nothing unless first and last are both below
    // Count(). Every element in the range must be non-null.
    void SortByFloatKey(std::uint32_t first, std::uint32_t last)
    {
        if (first >= m_count || last >= m_count)
            return;
        QuickSort(first, last);
    }

    std::uint32_t Count() const { return m_count; }
    static constexpr std::uint32_t Capacity() { return N; }

private:
    struct Slot
    {
        T m_value{};
        bool m_isFree = true;
    };

    std::uint32_t SlotIndexAt(std::uint32_t position) const { return position < N ? m_order[position] : 0; }

    float KeyAt(std::uint32_t position) const { return m_slots[m_order[position]].m_value->GetSortKey(); }

    // Middle element as pivot, parked at last; everything not greater than it (NaN included) is swept left.
    // Recurses into the left part and loops on the right, so the depth is at most the range's length.
    void QuickSort(std::uint32_t first, std::uint32_t last)
    {
        while (first < last)
        {
            const std::uint32_t middle = first + (last - first) / 2;
            std::swap(m_order[middle], m_order[last]);
            const float pivotKey = KeyAt(last);
            std::uint32_t store = first;
            for (std::uint32_t i = first; i < last; ++i)
            {
                if (!(KeyAt(i) > pivotKey))
                {
                    std::swap(m_order[i], m_order[store]);
                    ++store;
                }
            }
            std::swap(m_order[store], m_order[last]);
            if (store > first)
                QuickSort(first, store - 1);
            first = store + 1;
        }
    }

    std::array<std::uint32_t, N> m_order{};
    std::array<Slot, N> m_slots{};
    std::uint32_t m_count = 0;
    // Every slot below it is taken, so filling a list does not scan the taken slots again for each element.
    std::uint32_t m_lowestFreeSlot = 0;
};
