#pragma once  // Src/libs/QelRenderer/Core/TMap.h
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace QelRenderer
{
// A map kept as one array of pairs sorted by key (32- or 64-bit), searched by bisection. When full, the array
// grows to 5/4 of the count plus 1. One thread at a time.
template <typename TKey, typename TValue>
class TMap
{
    static_assert(sizeof(TKey) == 4 || sizeof(TKey) == 8, "keys are 32 or 64 bits");

public:
    struct Pair
    {
        TKey key;
        TValue value;
    };

    // The value of key, or null; invalidated by Set, Remove and Clear.
    TValue* Find(TKey key)
    {
        auto it = LowerBound(key);
        return it != m_pairs.end() && it->key == key ? &it->value : nullptr;
    }
    const TValue* Find(TKey key) const { return const_cast<TMap*>(this)->Find(key); }

    // Replaces the value of a present key, or inserts the pair at its place.
    void Set(TKey key, const TValue& value)
    {
        auto it = LowerBound(key);
        if (it != m_pairs.end() && it->key == key)
        {
            it->value = value;
            return;
        }
        const auto index = it - m_pairs.begin();
        if (m_pairs.size() == m_pairs.capacity())
            m_pairs.reserve(m_pairs.size() * 5 / 4 + 1);
        m_pairs.insert(m_pairs.begin() + index, Pair{key, value});
    }

    // False when the key is absent.
    bool Remove(TKey key)
    {
        auto it = LowerBound(key);
        if (it == m_pairs.end() || it->key != key)
            return false;
        m_pairs.erase(it);
        return true;
    }

    void Clear() { std::vector<Pair>().swap(m_pairs); }
    std::uint32_t Count() const { return static_cast<std::uint32_t>(m_pairs.size()); }
    std::uint32_t Capacity() const { return static_cast<std::uint32_t>(m_pairs.capacity()); }
    // The pairs in key order; invalidated by Set, Remove and Clear.
    std::span<const Pair> Pairs() const { return m_pairs; }

private:
    typename std::vector<Pair>::iterator LowerBound(TKey key)
    {
        return std::lower_bound(m_pairs.begin(), m_pairs.end(), key,
                                [](const Pair& pair, TKey wanted) { return pair.key < wanted; });
    }

    std::vector<Pair> m_pairs;
};
}
