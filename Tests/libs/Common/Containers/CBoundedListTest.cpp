#include "Common/Containers/CBoundedList.h"

#include "ListElements.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace
{
using TestSupport::ListElements;

TEST(CBoundedList, InsertsAtPositionsAndRefusesPositionsPastTheEnd)
{
    CBoundedList<int, 8> list;
    EXPECT_TRUE(list.InsertAt(0, 10));
    EXPECT_TRUE(list.InsertAt(1, 20));  // position Count() appends
    EXPECT_TRUE(list.InsertAt(0, 5));
    EXPECT_TRUE(list.InsertAt(2, 15));
    EXPECT_FALSE(list.InsertAt(5, 99));
    EXPECT_FALSE(list.InsertAt(0xFFFFFFFFu, 99));
    EXPECT_EQ(ListElements(list), (std::vector<int>{5, 10, 15, 20}));
    EXPECT_EQ(list.At(4), 0);  // past the end: a default value, never a stale one
    EXPECT_EQ(list.RemoveAt(1), 10);
    EXPECT_EQ(list.RemoveAt(3), 0);
    EXPECT_TRUE(list.Remove(20));
    EXPECT_FALSE(list.Remove(20));
    EXPECT_EQ(ListElements(list), (std::vector<int>{5, 15}));
}

// The storage follows the count, doubling from the first reserve, and stops at the bound even when the bound is
// not a power of two; the bound refuses the next insertion wherever it would go.
TEST(CBoundedList, GrowsWithWhatItHoldsUpToItsBound)
{
    CBoundedList<int, 20> list;
    EXPECT_EQ(list.Reserved(), 0u);
    std::vector<std::uint32_t> reserves;
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(list.InsertAt(list.Count(), i)) << i;
        if (reserves.empty() || reserves.back() != list.Reserved())
            reserves.push_back(list.Reserved());
    }
    EXPECT_EQ(reserves, (std::vector<std::uint32_t>{2, 4, 8, 16, 20}));
    EXPECT_FALSE(list.InsertAt(list.Count(), 99));
    EXPECT_FALSE(list.InsertAt(0, 99));
    EXPECT_EQ(list.Count(), 20u);
    EXPECT_EQ(list.At(0), 0);
    EXPECT_EQ(list.At(19), 19);
    // Room made by a removal takes an insertion again, and a cleared list keeps its storage.
    list.RemoveAt(0);
    EXPECT_TRUE(list.InsertAt(0, 42));
    EXPECT_EQ(list.At(0), 42);
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Reserved(), 20u);

    CBoundedList<int, 3> small;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(small.InsertAt(0, i));
    EXPECT_EQ(small.Reserved(), 3u);  // 2, then the bound rather than 4
    EXPECT_FALSE(small.InsertAt(1, 99));
    EXPECT_EQ(ListElements(small), (std::vector<int>{2, 1, 0}));
}

TEST(CBoundedList, CopiesAreDeepAndMovesTakeTheStorage)
{
    CBoundedList<int, 16> source;
    for (int i = 0; i < 5; ++i)
        source.InsertAt(source.Count(), i);
    CBoundedList<int, 16> copy(source);
    source.RemoveAt(0);
    EXPECT_EQ(ListElements(copy), (std::vector<int>{0, 1, 2, 3, 4}));
    copy = source;
    EXPECT_EQ(ListElements(copy), (std::vector<int>{1, 2, 3, 4}));
    copy = copy;
    EXPECT_EQ(ListElements(copy), (std::vector<int>{1, 2, 3, 4}));

    CBoundedList<int, 16> moved(std::move(copy));
    EXPECT_EQ(ListElements(moved), (std::vector<int>{1, 2, 3, 4}));
    // A moved-from list is empty and takes elements again.
    EXPECT_EQ(copy.Count(), 0u);
    EXPECT_EQ(copy.Reserved(), 0u);
    EXPECT_TRUE(copy.InsertAt(0, 7));
    EXPECT_EQ(ListElements(copy), (std::vector<int>{7}));
}

struct Named
{
    const char* name;
    const char* GetName() const { return name; }
};

TEST(CBoundedList, FindByNameTakesTheFirstExactMatchAndSkipsNulls)
{
    Named first{"Button"};
    Named second{"Button"};
    Named other{"button"};
    CBoundedList<const Named*, 8> list;
    const Named* const elements[] = {nullptr, &other, &first, &second};
    for (const Named* element : elements)
        list.InsertAt(list.Count(), element);
    EXPECT_EQ(list.FindByName("Button"), &first);
    EXPECT_EQ(list.FindByName("button"), &other);
    EXPECT_EQ(list.FindByName("Label"), nullptr);
    EXPECT_EQ(list.FindByName(nullptr), nullptr);
}
}
