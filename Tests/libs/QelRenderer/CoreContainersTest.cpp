// Tests/libs/QelRenderer/CoreContainersTest.cpp
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Common/Crc32.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Core/PointerArray.h"
#include "QelRenderer/Core/TMap.h"

namespace
{
// Checks three building blocks of the renderer: a name hash, a growing array of pointers and a map
// kept in key order. Each test fills a fresh container and records the capacity after every
// insertion, so the growth rule is pinned along with the contents. The map checks live in one
// template that runs for 32-bit and 64-bit keys.
TEST(RendererNameHash, WalksFromZeroAndInvertsAndGivesZeroForNoText)
{
    EXPECT_EQ(QelRenderer::NameHash(nullptr), 0u);
    EXPECT_EQ(QelRenderer::NameHash(""), 0xFFFFFFFFu);
    EXPECT_EQ(QelRenderer::NameHash("abc"), 0x359A672Fu);
    // The cache key walks the same way without the final inversion.
    EXPECT_EQ(QelRenderer::NameHash("QelRenderer::Link"), ~Common::HashString("QelRenderer::Link"));
    // Bytes above 0x7F hash as unsigned bytes.
    EXPECT_NE(QelRenderer::NameHash("\xE9"), QelRenderer::NameHash("i"));
}

TEST(PointerArray, CapacityStartsAtEightAndDoubles)
{
    QelRenderer::PointerArray<int> array;
    EXPECT_EQ(array.Capacity(), 0u);
    // Sized up front, so the addresses handed to the array stay valid.
    std::vector<int> values(20);
    std::vector<std::uint32_t> capacities;
    for (int& value : values)
    {
        array.Add(&value);
        capacities.push_back(array.Capacity());
    }
    EXPECT_EQ(capacities[0], 8u);
    EXPECT_EQ(capacities[7], 8u);
    EXPECT_EQ(capacities[8], 16u);
    // The 9th pointer overflows 8 slots and the 17th overflows 16.
    EXPECT_EQ(capacities[16], 32u);
    EXPECT_EQ(array.Count(), 20u);
    for (std::uint32_t i = 0; i < array.Count(); ++i)
        EXPECT_EQ(array[i], &values[i]);

    // Removal closes the gap in order: the second pointer moves to the front, not the last one.
    // Index 99 is past the end and changes nothing.
    array.RemoveAt(0);
    array.RemoveAt(99);
    EXPECT_EQ(array.Count(), 19u);
    EXPECT_EQ(array[0], &values[1]);
    array.Clear();
    EXPECT_EQ(array.Count(), 0u);
    EXPECT_EQ(array.Capacity(), 32u);
}

// Needs exactly seven distinct keys, none of them 5: the capacity list has seven entries, and 5 is
// looked up as an absent key between 3 and 6.
template <typename TKey>
void CheckSortedMap(std::vector<TKey> keys)
{
    QelRenderer::TMap<TKey, int> map;
    std::vector<std::uint32_t> capacities;
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        map.Set(keys[i], static_cast<int>(i));
        capacities.push_back(map.Capacity());
    }
    // Growth to 5/4 of the count plus 1: 1, 2, 3, 4, 6, 8.
    EXPECT_EQ(capacities, (std::vector<std::uint32_t>{1, 2, 3, 4, 6, 6, 8}));
    // Setting a present key replaces its value and adds no pair.
    map.Set(keys[2], 100);
    EXPECT_EQ(map.Count(), keys.size());
    for (std::size_t i = 1; i < map.Pairs().size(); ++i)
        EXPECT_LT(map.Pairs()[i - 1].key, map.Pairs()[i].key);
    ASSERT_NE(map.Find(keys[2]), nullptr);
    EXPECT_EQ(*map.Find(keys[2]), 100);
    EXPECT_EQ(*map.Find(keys[6]), 6);
    EXPECT_EQ(map.Find(TKey(5)), nullptr);
    EXPECT_TRUE(map.Remove(keys[0]));
    EXPECT_FALSE(map.Remove(keys[0]));
    EXPECT_EQ(map.Find(keys[0]), nullptr);
    EXPECT_EQ(map.Count(), keys.size() - 1);
}

TEST(TMap, KeepsKeysSortedAndGrowsByAQuarter)
{
    CheckSortedMap<std::uint32_t>({900, 7, 0xFFFFFFFFu, 40, 6, 1000, 3});
    // 64-bit keys order by their whole value, not their low half.
    CheckSortedMap<std::uint64_t>({0x100000000ull, 7, 0xFFFFFFFFull, 0x200000001ull, 6, 0xFFFFFFFF00000000ull, 3});
}
}
