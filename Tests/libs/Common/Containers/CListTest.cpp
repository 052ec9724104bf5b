/*
 * Tests a fixed-capacity list that keeps its elements in slots and their order separately. An
 * insertion takes a position but returns the slot it used, and the tests use these numbers to see
 * which slots are free. Removal closes the gap in the order and frees the slot without moving
 * other elements. The later tests store pointers to a small node type to check searches by name
 * and id and the sort by float key, which works on an inclusive range of positions.
 */
#include "Common/Containers/CList.h"

#include "ListElements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
using TestSupport::ListElements;

TEST(CList, InsertsAtPositionsIntoTheLowestFreeSlot)
{
    CList<int, 5> list;
    EXPECT_EQ(list.Capacity(), 5u);
    EXPECT_EQ(list.InsertAt(0, 10), 0u);
    EXPECT_EQ(list.InsertAt(1, 20), 1u);  // position count appends
    EXPECT_EQ(list.InsertAt(0, 5), 2u);   // before the first element
    EXPECT_EQ(list.InsertAt(2, 15), 3u);  // in the middle
    // List order visits slots 2, 0, 3 and 1, although the slots were filled from 0 to 3.
    EXPECT_EQ(ListElements(list), (std::vector<int>{5, 10, 15, 20}));
    EXPECT_EQ(list.Count(), 4u);
}

TEST(CList, InsertBeyondCountReturnsCountAndChangesNothing)
{
    CList<int, 5> list;
    list.InsertAt(0, 1);
    // A refused insertion returns the count, here 1, which is also the slot that a successful one
    // would have used. Only Count() tells the two apart.
    EXPECT_EQ(list.InsertAt(2, 99), 1u);
    EXPECT_EQ(list.InsertAt(0xFFFFFFFFu, 99), 1u);
    EXPECT_EQ(ListElements(list), (std::vector<int>{1}));
}

TEST(CList, FullListIgnoresInsertions)
{
    CList<int, 3> list;
    for (int i = 0; i < 3; ++i)
        list.InsertAt(list.Count(), i);
    // Here the returned count equals the capacity, which is no valid slot. Position 0 is valid in
    // itself, but no element is pushed out to make room.
    EXPECT_EQ(list.InsertAt(0, 99), 3u);
    EXPECT_EQ(list.InsertAt(3, 99), 3u);
    EXPECT_EQ(ListElements(list), (std::vector<int>{0, 1, 2}));
}

TEST(CList, RemovedSlotZeroIsTakenAgainByTheNextInsertionWhereverItGoes)
{
    CList<int, 5> list;
    list.InsertAt(0, 100);  // slot 0
    list.InsertAt(1, 200);  // slot 1
    list.InsertAt(2, 300);  // slot 2
    EXPECT_EQ(list.RemoveAt(0), 100);
    // The new element goes to the end of the order and yet takes slot 0, because the slot does not
    // depend on the position. With 0 to 2 in use, the next insertion gets slot 3.
    EXPECT_EQ(list.InsertAt(2, 400), 0u);
    EXPECT_EQ(ListElements(list), (std::vector<int>{200, 300, 400}));
    EXPECT_EQ(list.InsertAt(0, 500), 3u);
}

TEST(CList, RemoveAtShiftsTheOrderAndKeepsTheFreedSlotReadable)
{
    CList<int, 5> list;
    for (int value : {1, 2, 3, 4})
        list.InsertAt(list.Count(), value);
    // The order of slots goes from 0, 1, 2, 3 to 0, 2, 3, 3: the later entries move down and the
    // last one stays as it was.
    EXPECT_EQ(list.RemoveAt(1), 2);
    EXPECT_EQ(ListElements(list), (std::vector<int>{1, 3, 4}));
    // The order entry past the end still names the last element's slot, and the freed slot 1 keeps its value
    // until reuse.
    EXPECT_EQ(list.At(3), 4);
    EXPECT_EQ(list.RemoveAt(2), 4);
    EXPECT_EQ(list.RemoveAt(0), 1);
    EXPECT_EQ(ListElements(list), (std::vector<int>{3}));
}

TEST(CList, RemoveAtCountReturnsTheEmptyValue)
{
    CList<int*, 4> list;
    int value = 7;
    list.InsertAt(0, &value);
    // Position 1 is the count and 4 the capacity; both are refused without changing the list. For
    // pointers the empty value is null.
    EXPECT_EQ(list.RemoveAt(1), nullptr);
    EXPECT_EQ(list.RemoveAt(4), nullptr);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.RemoveAt(0), &value);
    EXPECT_EQ(list.RemoveAt(0), nullptr);
}

TEST(CList, RemoveTakesOnlyTheFirstOfADuplicatedValueInListOrder)
{
    CList<int, 5> list;
    list.InsertAt(0, 7);  // slot 0, position 0 until the next insert
    list.InsertAt(0, 8);  // slot 1
    list.InsertAt(0, 7);  // slot 2, now first in list order
    EXPECT_EQ(ListElements(list), (std::vector<int>{7, 8, 7}));
    // A search by slot would have found the 7 in slot 0 and left 7, 8 behind.
    EXPECT_TRUE(list.Remove(7));
    EXPECT_EQ(ListElements(list), (std::vector<int>{8, 7}));
    EXPECT_EQ(list.InsertAt(2, 9), 2u);  // slot 2 was the one removed
    EXPECT_FALSE(list.Remove(42));
    EXPECT_EQ(list.Count(), 3u);
}

TEST(CList, AtPastTheCapacityGivesTheFirstSlot)
{
    CList<int, 4> list;
    list.InsertAt(0, 11);  // slot 0
    list.InsertAt(0, 22);  // slot 1, position 0
    EXPECT_EQ(list.At(0), 22);
    // The fallback is slot 0 and not the first element in list order, hence 11 rather than 22.
    EXPECT_EQ(list.At(4), 11);
    EXPECT_EQ(list.At(1000), 11);
}

TEST(CList, ClearEmptiesAndFreesEverySlot)
{
    CList<int, 3> list;
    for (int value : {1, 2, 3})
        list.InsertAt(list.Count(), value);
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.InsertAt(0, 4), 0u);
    EXPECT_EQ(list.InsertAt(1, 5), 1u);
}

TEST(CList, AppendAllAddsInOrderAndDropsWhatDoesNotFit)
{
    CList<int, 8> source;
    source.InsertAt(0, 3);
    source.InsertAt(0, 2);
    source.InsertAt(0, 1);
    CList<int, 4> target;
    target.InsertAt(0, 0);
    target.AppendAll(source);
    EXPECT_EQ(ListElements(target), (std::vector<int>{0, 1, 2, 3}));
    // The target is already full, so the second append adds nothing and keeps what is there.
    target.AppendAll(source);
    EXPECT_EQ(ListElements(target), (std::vector<int>{0, 1, 2, 3}));

    // Appending a list to itself must fix the number of elements beforehand. It adds the three
    // original ones and stops at six, although the capacity of 8 has room for more.
    source.AppendAll(source);
    EXPECT_EQ(ListElements(source), (std::vector<int>{1, 2, 3, 1, 2, 3}));
}

TEST(CList, CopiesAreIndependent)
{
    CList<int, 4> list;
    list.InsertAt(0, 1);
    CList<int, 4> copy = list;
    // Each list is changed after the copy, so slots or order shared between them would show up in
    // the other.
    copy.InsertAt(1, 2);
    list.RemoveAt(0);
    EXPECT_EQ(ListElements(copy), (std::vector<int>{1, 2}));
    EXPECT_EQ(list.Count(), 0u);
}

// Supplies the getters that the list's searches and sort call on its elements. The lists hold
// plain pointers, so the nodes must outlive them, and a vector of nodes must not grow once
// pointers into it are stored.
struct Node
{
    std::string name;
    std::uint32_t id = 0;
    float key = 0.0f;

    const char* GetName() const { return name.c_str(); }
    std::uint32_t GetId() const { return id; }
    float GetSortKey() const { return key; }
};

TEST(CList, FindByNameGivesTheFirstExactCaseSensitiveMatch)
{
    Node lower{"gate", 1, 0.0f};
    Node upper{"Gate", 2, 0.0f};
    Node second{"Gate", 3, 0.0f};
    CList<Node*, 8> list;
    // Inserting at 0 each time gives the order lower, upper, null, second. Once upper is removed,
    // the search has to step over the null to reach second.
    list.InsertAt(0, &second);
    list.InsertAt(0, nullptr);
    list.InsertAt(0, &upper);
    list.InsertAt(0, &lower);
    EXPECT_EQ(list.FindByName("Gate"), &upper);
    EXPECT_EQ(list.FindByName("gate"), &lower);
    EXPECT_EQ(list.FindByName("Gat"), nullptr);
    EXPECT_EQ(list.FindByName("GATE"), nullptr);
    EXPECT_EQ(list.FindByName(nullptr), nullptr);
    list.RemoveAt(1);
    EXPECT_EQ(list.FindByName("Gate"), &second);
}

TEST(CList, FindByIdGivesTheFirstMatchInListOrder)
{
    Node a{"a", 5, 0.0f};
    Node b{"b", 9, 0.0f};
    Node c{"c", 9, 0.0f};
    CList<Node*, 8> list;
    // Inserted in reverse, c sits in the lowest slot but comes last in the list. Finding b for id
    // 9 shows that the search follows list order.
    list.InsertAt(0, &c);
    list.InsertAt(0, &b);
    list.InsertAt(0, &a);
    EXPECT_EQ(list.FindById(9), &b);
    EXPECT_EQ(list.FindById(5), &a);
    EXPECT_EQ(list.FindById(6), nullptr);
}

// Reads the names in list order; the list must hold no null pointers.
std::vector<std::string> Names(const CList<Node*, 16>& list)
{
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < list.Count(); ++i)
        names.push_back(list.At(i)->name);
    return names;
}

TEST(CList, SortByFloatKeySortsAscendingWithTheQuicksortsOrderOfEqualKeys)
{
    std::vector<Node> nodes = {{"a", 0, 3.0f}, {"b", 0, 1.0f}, {"c", 0, 2.0f}, {"d", 0, 1.0f}, {"e", 0, 0.5f}};
    CList<Node*, 16> list;
    for (Node& node : nodes)
        list.InsertAt(list.Count(), &node);
    // Both ends of the range are included, so five elements are sorted with 0 and 4.
    list.SortByFloatKey(0, 4);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"e", "b", "d", "c", "a"}));

    // Not stable: equal keys come out in the order the partitions leave them, not in list order.
    std::vector<Node> equal = {{"a", 0, 2.0f}, {"b", 0, 1.0f}, {"c", 0, 2.0f}, {"d", 0, 1.0f}, {"e", 0, 2.0f},
        {"f", 0, 1.0f}};
    CList<Node*, 16> equalList;
    for (Node& node : equal)
        equalList.InsertAt(equalList.Count(), &node);
    equalList.SortByFloatKey(0, 5);
    // The keys of 1.0 went in as b, d, f and come out as d, b, f; those of 2.0 went in as a, c, e
    // and come out as e, a, c. A different pivot choice or partition could change this order.
    EXPECT_EQ(Names(equalList), (std::vector<std::string>{"d", "b", "f", "e", "a", "c"}));
}

TEST(CList, SortByFloatKeySendsNanKeysLeftOfEveryPivot)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Node> nodes = {{"a", 0, 2.0f}, {"n", 0, nan}, {"b", 0, 1.0f}, {"c", 0, 3.0f}};
    CList<Node*, 16> list;
    for (Node& node : nodes)
        list.InsertAt(list.Count(), &node);
    // Comparisons with NaN are false, so the place of such a key comes from the partitioning and
    // not from its value.
    list.SortByFloatKey(0, 3);
    // Pivot n (position 1) is NaN: nothing is greater than it, so it ends last; then a b c sort around pivot b.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"b", "a", "c", "n"}));
}

TEST(CList, SortByFloatKeySortsOnlyTheGivenRange)
{
    std::vector<Node> nodes = {{"a", 0, 9.0f}, {"b", 0, 3.0f}, {"c", 0, 2.0f}, {"d", 0, 1.0f}, {"e", 0, 0.0f}};
    CList<Node*, 16> list;
    for (Node& node : nodes)
        list.InsertAt(list.Count(), &node);
    // The keys 9.0 and 0.0 at the two ends are out of order on purpose: sorting beyond positions 1
    // to 3 would move them.
    list.SortByFloatKey(1, 3);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "d", "c", "b", "e"}));
}

TEST(CList, SortByFloatKeyIgnoresRangesOutsideTheList)
{
    std::vector<Node> nodes = {{"a", 0, 3.0f}, {"b", 0, 2.0f}, {"c", 0, 1.0f}};
    CList<Node*, 16> list;
    for (Node& node : nodes)
        list.InsertAt(list.Count(), &node);
    const std::vector<std::string> unchanged = {"a", "b", "c"};
    // The last valid position is 2. A range that reaches too far is not shortened to fit; the
    // whole call does nothing.
    list.SortByFloatKey(0, 3);  // last == count
    EXPECT_EQ(Names(list), unchanged);
    list.SortByFloatKey(3, 1);
    EXPECT_EQ(Names(list), unchanged);
    list.SortByFloatKey(2, 0);  // first > last
    EXPECT_EQ(Names(list), unchanged);
    list.SortByFloatKey(0, 0xFFFFFFFFu);
    EXPECT_EQ(Names(list), unchanged);
}

TEST(CList, SortByFloatKeyOrdersAFullListOfManyKeys)
{
    // The nodes are created up front, so the pointers stored in the loop stay valid.
    std::vector<Node> nodes(16);
    CList<Node*, 16> list;
    for (std::uint32_t i = 0; i < 16; ++i)
    {
        nodes[i].name = std::to_string(i);
        // The keys run 0, 2, 4, 1, 3 and then repeat, so each value occurs at least three times.
        nodes[i].key = static_cast<float>((i * 7) % 5);  // repeated keys in scrambled order
        list.InsertAt(list.Count(), &nodes[i]);
    }
    list.SortByFloatKey(0, 15);
    // Only neighbouring keys are compared, because the sort does not keep equal keys in their
    // original order.
    for (std::uint32_t i = 1; i < 16; ++i)
        EXPECT_LE(list.At(i - 1)->key, list.At(i)->key);
}
}
