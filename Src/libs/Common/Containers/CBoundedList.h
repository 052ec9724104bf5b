#pragma once  // Src/libs/Common/Containers/CBoundedList.h
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

// A list of at most N elements in one heap array that grows with what the list holds: an empty list owns nothing,
// and the array doubles (from 2 elements, never past N) when an insertion needs room. For the many lists that a
// bound must keep finite but that mostly hold a few elements, where CList would keep all N slots inline. Elements
// are plain values (pointers mostly) kept in list order and read by value; positions shift as elements come and
// go. One thread at a time.
//
// FindByName is for lists of object pointers: it calls element->GetName() (const char*), and is only compiled for
// lists that use it.
template <typename T, std::uint32_t N>
class CBoundedList
{
    static_assert(N > 0, "a CBoundedList holds at least one element");
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes");

public:
    // Most lists hold one or two elements, and two pointers take the heap's smallest block.
    static constexpr std::uint32_t FIRST_RESERVE = 2;

    CBoundedList() = default;
    ~CBoundedList() { delete[] m_items; }
    CBoundedList(const CBoundedList& other) { CopyElements(other); }
    CBoundedList& operator=(const CBoundedList& other)
    {
        if (this != &other)
        {
            m_count = 0;
            CopyElements(other);
        }
        return *this;
    }
    CBoundedList(CBoundedList&& other) noexcept
        : m_items(other.m_items), m_count(other.m_count), m_reserved(other.m_reserved)
    {
        other.m_items = nullptr;
        other.m_count = 0;
        other.m_reserved = 0;
    }
    CBoundedList& operator=(CBoundedList&& other) noexcept
    {
        std::swap(m_items, other.m_items);
        std::swap(m_count, other.m_count);
        std::swap(m_reserved, other.m_reserved);
        return *this;
    }

    // Empties the list; its array is kept for the elements to come.
    void Clear() { m_count = 0; }

    // Inserts value before the element at position (appends when position equals Count()). False, with nothing
    // changed, when position > Count(), the list holds N elements or a larger array cannot be had.
    bool InsertAt(std::uint32_t position, const T& value)
    {
        if (m_count < position || m_count >= N || !MakeRoom())
            return false;
        std::memmove(m_items + position + 1, m_items + position, (m_count - position) * sizeof(T));
        m_items[position] = value;
        ++m_count;
        return true;
    }

    // Removes the element at position and returns its value; T{} when position >= Count().
    T RemoveAt(std::uint32_t position)
    {
        if (position >= m_count)
            return T{};
        const T value = m_items[position];
        std::memmove(m_items + position, m_items + position + 1, (m_count - position - 1) * sizeof(T));
        --m_count;
        return value;
    }

    // Removes the first element (in list order) equal to value. False when none is.
    bool Remove(const T& value)
    {
        for (std::uint32_t position = 0; position < m_count; ++position)
        {
            if (m_items[position] == value)
            {
                RemoveAt(position);
                return true;
            }
        }
        return false;
    }

    // The element at position; T{} at or past Count().
    T At(std::uint32_t position) const { return position < m_count ? m_items[position] : T{}; }

    // First element (in list order) whose GetName() equals text exactly (case-sensitive); T{} when none matches
    // or text is null. Null elements are skipped.
    T FindByName(const char* text) const
    {
        if (text == nullptr)
            return T{};
        for (std::uint32_t position = 0; position < m_count; ++position)
        {
            const T& element = m_items[position];
            if (element != nullptr)
            {
                const char* name = element->GetName();
                if (name != nullptr && std::strcmp(name, text) == 0)
                    return element;
            }
        }
        return T{};
    }

    std::uint32_t Count() const { return m_count; }
    static constexpr std::uint32_t Capacity() { return N; }
    // Elements the current array holds without growing.
    std::uint32_t Reserved() const { return m_reserved; }

private:
    // Room for one more element: the array doubles, from FIRST_RESERVE, never past N.
    bool MakeRoom()
    {
        if (m_count < m_reserved)
            return true;
        return Reserve(std::min<std::uint32_t>(N, std::max(FIRST_RESERVE, m_reserved * 2)));
    }

    bool Reserve(std::uint32_t reserve)
    {
        T* items = new (std::nothrow) T[reserve];
        if (items == nullptr)
            return false;
        if (m_count > 0)
            std::memcpy(items, m_items, m_count * sizeof(T));
        delete[] m_items;
        m_items = items;
        m_reserved = reserve;
        return true;
    }

    // Expects an empty list; an array too small is replaced by one of exactly other's count (nothing copied when
    // it cannot be had).
    void CopyElements(const CBoundedList& other)
    {
        if (other.m_count > m_reserved && !Reserve(other.m_count))
            return;
        if (other.m_count > 0)
            std::memcpy(m_items, other.m_items, other.m_count * sizeof(T));
        m_count = other.m_count;
    }

    T* m_items = nullptr;
    std::uint32_t m_count = 0;
    std::uint32_t m_reserved = 0;
};
