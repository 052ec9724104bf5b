/*
 * Checks a map that keeps its pairs in one array ordered by unsigned 32-bit key, through its
 * members and through the free function SortedKeyMapFind, which takes explicit search bounds. Each
 * test builds its own maps with Set and reads them back by Find or by walking Pairs, so no state
 * passes between tests. Keys reduces a map to its key order for a single comparison. The last test
 * uses pair-by-pair Set as the reference for the bulk SetAll.
 */
#include "Common/Containers/SortedKeyMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
std::vector<std::uint32_t> Keys(const SortedKeyMap<int>& map)
{
    std::vector<std::uint32_t> keys;
    for (const auto& pair : map.Pairs())
        keys.push_back(pair.m_key);
    return keys;
}

TEST(SortedKeyMap, FindOnAnEmptyMapGivesNull)
{
    SortedKeyMap<int> map;
    // 77 is a marker: a failed lookup must leave the index output untouched, which the check after
    // both calls shows.
    std::uint32_t index = 77;
    EXPECT_EQ(map.Find(0, &index), nullptr);
    // On a filled map the bounds 0 and 0 would still examine the pair at low, so an empty map must
    // be caught before a pair is read.
    EXPECT_EQ(SortedKeyMapFind(map, 5, 0, 0, &index), nullptr);
    EXPECT_EQ(index, 77u);
    EXPECT_EQ(map.Count(), 0u);
}

TEST(SortedKeyMap, SetKeepsPairsSortedAndFindGivesValueAndIndex)
{
    SortedKeyMap<int> map;
    // This order makes Set insert at the front (10, 5), in the middle (40, 20, 30) and at the end
    // (60).
    const std::uint32_t keys[] = {50, 10, 40, 20, 30, 60, 5};
    for (std::uint32_t key : keys)
        map.Set(key, static_cast<int>(key) * 2);
    EXPECT_EQ(Keys(map), (std::vector<std::uint32_t>{5, 10, 20, 30, 40, 50, 60}));
    for (std::uint32_t position = 0; position < map.Count(); ++position)
    {
        const std::uint32_t key = map.Pairs()[position].m_key;
        std::uint32_t index = 999;
        const int* value = map.Find(key, &index);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, static_cast<int>(key) * 2);
        EXPECT_EQ(index, position);
    }
    // Covers a key below the first, two gaps, the key just past the last one and the largest
    // possible key.
    for (std::uint32_t absent : {0u, 7u, 35u, 61u, 0xFFFFFFFFu})
        EXPECT_EQ(map.Find(absent), nullptr);
}

TEST(SortedKeyMap, SetOfAnExistingKeyReplacesTheValueAndKeepsCountAndArray)
{
    SortedKeyMap<int> map;
    map.Set(1, 10);
    map.Set(2, 20);
    map.Set(3, 30);
    // An unchanged array address after the second Set of key 2 shows that the value was written in
    // place, without a reallocation.
    const auto* data = map.Pairs().data();
    map.Set(2, 99);
    EXPECT_EQ(map.Count(), 3u);
    EXPECT_EQ(map.Pairs().data(), data);
    ASSERT_NE(map.Find(2), nullptr);
    EXPECT_EQ(*map.Find(2), 99);
}

TEST(SortedKeyMap, KeysCompareUnsigned)
{
    SortedKeyMap<int> map;
    // A signed comparison would sort 0x80000000 and 0xFFFFFFFF before 0.
    map.Set(0x80000000u, 1);
    map.Set(0x7FFFFFFFu, 2);
    map.Set(0xFFFFFFFFu, 3);
    map.Set(0u, 4);
    EXPECT_EQ(Keys(map), (std::vector<std::uint32_t>{0u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}));
    ASSERT_NE(map.Find(0x80000000u), nullptr);
    EXPECT_EQ(*map.Find(0x80000000u), 1);
    ASSERT_NE(map.Find(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(*map.Find(0xFFFFFFFFu), 3);
}

TEST(SortedKeyMap, FoundValueCanBeChangedInPlace)
{
    SortedKeyMap<int> map;
    map.Set(8, 1);
    *map.Find(8) = 5;
    const SortedKeyMap<int>& view = map;
    ASSERT_NE(view.Find(8), nullptr);
    EXPECT_EQ(*view.Find(8), 5);
}

TEST(SortedKeyMap, FindClampsBoundsBeyondTheCount)
{
    SortedKeyMap<int> map;
    for (std::uint32_t key = 1; key <= 5; ++key)
        map.Set(key * 10, static_cast<int>(key));
    std::uint32_t index = 0;
    // The upper bound 1000 is cut to the count of 5, and key 50 is the last pair, at index 4.
    const int* value = SortedKeyMapFind(map, 50, 0, 1000, &index);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 5);
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(SortedKeyMapFind(map, 60, 0, 0xFFFFFFFFu, nullptr), nullptr);
    EXPECT_EQ(SortedKeyMapFind(map, 10, 900, 1000, nullptr), nullptr);
    EXPECT_EQ(SortedKeyMapFind(map, 10, 3, 1, nullptr), nullptr);  // low above high
}

TEST(SortedKeyMap, FindSearchesOnlyTheGivenRange)
{
    SortedKeyMap<int> map;
    for (std::uint32_t key = 1; key <= 5; ++key)
        map.Set(key, static_cast<int>(key));
    // Key 1 is in the map, but at index 0, below the lower bound 2.
    EXPECT_EQ(SortedKeyMapFind(map, 1, 2, 5, nullptr), nullptr);
    ASSERT_NE(SortedKeyMapFind(map, 3, 2, 5, nullptr), nullptr);
    ASSERT_NE(SortedKeyMapFind(map, 3, 2, 2, nullptr), nullptr);  // an empty range still checks the pair at low
}

TEST(SortedKeyMap, ClearEmptiesTheMap)
{
    SortedKeyMap<int> map;
    map.Set(1, 1);
    map.Set(2, 2);
    map.Clear();
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(map.Find(1), nullptr);
    EXPECT_TRUE(map.Pairs().empty());
    map.Set(3, 3);
    EXPECT_EQ(map.Count(), 1u);
}
}

namespace
{
TEST(SortedKeyMap, SetAllEndsAsSettingEachPairInTurn)
{
    using Map = SortedKeyMap<int>;
    // The third list is unsorted and repeats keys: the last value wins, so 9 ends as 3 and 3 ends
    // as 6. With the starting keys 2, 4 and 30 that makes 7 pairs.
    const std::vector<Map::Pair> cases[] = {
        {},
        {{5, 1}},
        {{9, 1}, {3, 2}, {9, 3}, {0, 4}, {0xFFFFFFFFu, 5}, {3, 6}},
        {{1, 1}, {2, 2}, {4, 3}, {40, 4}},
    };
    for (const auto& pairs : cases)
    {
        Map bulk;
        Map oneByOne;
        // Both maps start with the same pairs. Their values are negative, so a kept value differs
        // from one that the lists replace.
        for (Map* map : {&bulk, &oneByOne})
            for (std::uint32_t key : {2u, 4u, 30u})
                map->Set(key, -static_cast<int>(key));
        bulk.SetAll(pairs);
        for (const auto& pair : pairs)
            oneByOne.Set(pair.m_key, pair.m_value);
        // Must stop the test on a mismatch, as the loop below indexes both arrays by one count.
        ASSERT_EQ(bulk.Count(), oneByOne.Count());
        for (std::uint32_t i = 0; i < bulk.Count(); ++i)
        {
            EXPECT_EQ(bulk.Pairs()[i].m_key, oneByOne.Pairs()[i].m_key) << i;
            EXPECT_EQ(bulk.Pairs()[i].m_value, oneByOne.Pairs()[i].m_value) << i;
        }
    }
}
}
