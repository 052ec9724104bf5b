/*
 * Appends units with distances to a UnitDistanceList, sorts it with SortUnitDistanceList and reads
 * the result back place by place. The first test compares small inputs, with repeated and negative
 * distances among them, against std::sort and checks that no unit comes out twice. The second
 * fills the list to CAPACITY, offers one unit more and checks that the refusal leaves a list that
 * still sorts.
 */
#include "Script/UnitDistanceList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// Units are told apart by their addresses only: fake ones from an array suffice.
CActorUnit* FakeUnit(std::uint32_t index)
{
    // One element more than CAPACITY, so that the unit offered to a full list has an address of
    // its own too. The pointers may be compared but not dereferenced, since no CActorUnit lives
    // there.
    static char units[UnitDistanceList::CAPACITY + 1];
    return reinterpret_cast<CActorUnit*>(&units[index]);
}

TEST(UnitDistanceList, SortsNearestFirstWhateverTheOrderOfArrival)
{
    const std::vector<std::vector<float>> cases = {
        {},
        {5.0f},
        {3.0f, 1.0f, 2.0f},
        {1.0f, 2.0f, 3.0f, 4.0f},
        {4.0f, 3.0f, 2.0f, 1.0f},
        {2.0f, 2.0f, 1.0f, 2.0f, 2.0f},
        {0.5f, -1.0f, 7.0f, 0.5f, 3.0f, 3.0f, 0.0f},
    };
    for (const std::vector<float>& distances : cases)
    {
        UnitDistanceList list;
        for (std::uint32_t i = 0; i < distances.size(); ++i)
            ASSERT_TRUE(list.Append(FakeUnit(i), distances[i]));
        SortUnitDistanceList(list);
        std::vector<float> sorted = distances;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(list.Num(), sorted.size());
        std::vector<CActorUnit*> seen;
        for (std::uint32_t i = 0; i < list.Num(); ++i)
        {
            EXPECT_EQ(list.DistanceAt(i), sorted[i]) << "place " << i;
            seen.push_back(list.UnitAt(i));
        }
        // Equal pointers end up side by side after sorting, which is what adjacent_find needs to
        // notice a duplicate.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a unit came out twice";
    }
}

TEST(UnitDistanceList, AFullListRefusesTheNextUnitAndStillSorts)
{
    UnitDistanceList list;
    // 37 and 50 share no factor, so the distances visit 0 to 49 out of order (0, 37, 24, 11, 48
    // and so on) and would repeat from i = 50.
    for (std::uint32_t i = 0; i < UnitDistanceList::CAPACITY; ++i)
        ASSERT_TRUE(list.Append(FakeUnit(i), static_cast<float>((i * 37) % 50)));
    EXPECT_FALSE(list.Append(FakeUnit(UnitDistanceList::CAPACITY), -1.0f));
    SortUnitDistanceList(list);
    ASSERT_EQ(list.Num(), UnitDistanceList::CAPACITY);
    for (std::uint32_t i = 1; i < list.Num(); ++i)
        EXPECT_LE(list.DistanceAt(i - 1), list.DistanceAt(i));
}
}
