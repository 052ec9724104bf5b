#pragma once  // Src/libs/Common/Containers/SortedKeyMap.h
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

template <typename V>
struct SortedKeyMapPair
{
    std::uint32_t m_key = 0;
    V m_value{};
};

// A compact map from 32-bit keys (usually name hashes) to values: one contiguous array of pairs sorted by key in
// unsigned order, searched by bisection. Insertion shifts the array, so fill it at start-up or load time and read
// it afterwards (many pairs at once through SetAll). One thread at a time.
template <typename V>
class SortedKeyMap
{
public:
    using Pair = SortedKeyMapPair<V>;

    // Replaces the value of an existing key (count and array unchanged), or inserts the pair at its sorted place.
    void Set(std::uint32_t key, const V& value)
    {
        const auto it = std::lower_bound(m_pairs.begin(), m_pairs.end(), key, KeyBelow);
        if (it != m_pairs.end() && it->m_key == key)
        {
            it->m_value = value;
            return;
        }
        m_pairs.insert(it, Pair{key, value});
    }

    // The same as Set for every pair in the given order (of equal keys the last one's value stays), with one sort
    // and one merge in place of a shift per pair: for counts read from a file.
    void SetAll(std::vector<Pair> pairs)
    {
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const Pair& a, const Pair& b) { return a.m_key < b.m_key; });
        std::vector<Pair> merged;
        merged.reserve(m_pairs.size() + pairs.size());
        auto old = m_pairs.begin();
        for (auto next = pairs.begin(); next != pairs.end();)
        {
            auto last = next;
            while (last + 1 != pairs.end() && (last + 1)->m_key == next->m_key)
                ++last;
            for (; old != m_pairs.end() && old->m_key < next->m_key; ++old)
                merged.push_back(*old);
            if (old != m_pairs.end() && old->m_key == next->m_key)
                ++old;
            merged.push_back(*last);
            next = last + 1;
        }
        merged.insert(merged.end(), old, m_pairs.end());
        m_pairs = std::move(merged);
    }

    // Frees the pair array.
    void Clear() { std::vector<Pair>().swap(m_pairs); }

    std::uint32_t Count() const { return static_cast<std::uint32_t>(m_pairs.size()); }

    // The pairs in key order; the view is invalidated by Set and Clear.
    std::span<const Pair> Pairs() const { return m_pairs; }

    // The value of key, or nullptr when absent; *outIndex [opt] receives the pair's index when found and is left
    // untouched otherwise. The pointer is invalidated by Set and Clear.
    V* Find(std::uint32_t key, std::uint32_t* outIndex = nullptr)
    {
        return SortedKeyMapFind(*this, key, 0, Count(), outIndex);
    }
    const V* Find(std::uint32_t key, std::uint32_t* outIndex = nullptr) const
    {
        return SortedKeyMapFind(*this, key, 0, Count(), outIndex);
    }

    // Bisection over pairs low ... high - 1 (callers pass 0 and Count()). Returns the value and writes the pair's
    // index to *outIndex [opt], or returns nullptr (outIndex untouched) when the key is absent. low and high are
    // clamped to Count(); nullptr when low > high.
    friend V* SortedKeyMapFind(SortedKeyMap& map, std::uint32_t key, std::uint32_t low, std::uint32_t high,
        std::uint32_t* outIndex)
    {
        return Bisect(map.m_pairs, key, low, high, outIndex);
    }
    friend const V* SortedKeyMapFind(const SortedKeyMap& map, std::uint32_t key, std::uint32_t low,
        std::uint32_t high, std::uint32_t* outIndex)
    {
        return Bisect(map.m_pairs, key, low, high, outIndex);
    }

private:
    static bool KeyBelow(const Pair& pair, std::uint32_t key) { return pair.m_key < key; }

    template <typename Pairs>
    static auto Bisect(Pairs& pairs, std::uint32_t key, std::uint32_t low, std::uint32_t high,
        std::uint32_t* outIndex) -> decltype(&pairs[0].m_value)
    {
        const auto count = static_cast<std::uint32_t>(pairs.size());
        low = low < count ? low : count;
        high = high < count ? high : count;
        if (low > high)
            return nullptr;
        while (low != high)
        {
            const std::uint32_t middle = low + (high - low) / 2;
            if (key < pairs[middle].m_key)
                high = middle;
            else if (key == pairs[middle].m_key)
                return Found(pairs, middle, outIndex);
            else
                low = middle + 1;
        }
        if (low < count && pairs[low].m_key == key)
            return Found(pairs, low, outIndex);
        return nullptr;
    }

    template <typename Pairs>
    static auto Found(Pairs& pairs, std::uint32_t index, std::uint32_t* outIndex) -> decltype(&pairs[0].m_value)
    {
        if (outIndex != nullptr)
            *outIndex = index;
        return &pairs[index].m_value;
    }

    std::vector<Pair> m_pairs;
};
