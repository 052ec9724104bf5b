/*
 * Checks two chunked allocators: TPool, which builds objects in place, and StringChunks, which
 * packs terminated strings. Both tests step just past a chunk's capacity, then compare addresses
 * and chunk counts, and finish by emptying the allocator.
 */
#include <gtest/gtest.h>

#include <string>

#include "QelRenderer/Resources/TPool.h"

using namespace QelRenderer;

namespace
{
struct Counted
{
    explicit Counted(int v) : value(v) { ++alive; }
    ~Counted() { --alive; }
    int value;
    // Copying a Counted would not raise this count, but destroying the copy would lower it, so a
    // pool that moved elements by copying would miss the expected 129.
    static inline int alive = 0;
};
}

TEST(TPool, GrowsByChunksOf128AndKeepsElementsInPlace)
{
    TPool<Counted> pool;
    EXPECT_EQ(pool.Count(), 0u);
    std::vector<Counted*> made;
    for (int i = 0; i < 129; ++i)
        made.push_back(pool.Alloc(i));
    EXPECT_EQ(pool.Count(), 129u);
    EXPECT_EQ(pool.ChunkCount(), 2u);  // the 129th opens a second chunk
    EXPECT_EQ(&pool[128], made[128]);
    EXPECT_EQ(&pool[127], made[127]);
    EXPECT_EQ(pool[128].value, 128);
    EXPECT_EQ(Counted::alive, 129);
    pool.Clear();
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(pool.Alloc(5)->value, 5);  // usable again after emptying
}

TEST(StringChunks, AChunkHolds1020BytesWithTheTerminator)
{
    StringChunks strings;
    const std::string fits(1019, 'a');
    char* copy = strings.CopyString(fits.c_str());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy), fits);
    EXPECT_EQ(strings.ChunkCount(), 1u);
    // 1020 characters need 1021 bytes with the terminator, one more than a chunk holds.
    EXPECT_EQ(strings.CopyString(std::string(1020, 'b').c_str()), nullptr);
    EXPECT_EQ(strings.AllocString(1021), nullptr);
    EXPECT_EQ(strings.CopyString(nullptr), nullptr);

    char* next = strings.CopyString("xy");  // no room left in the first chunk
    ASSERT_NE(next, nullptr);
    // Two chunks in total, so the refused requests above opened none.
    EXPECT_EQ(strings.ChunkCount(), 2u);
    char* third = strings.CopyString("z");
    // "xy" takes three bytes with its terminator.
    EXPECT_EQ(third, next + 3);  // the same chunk while it has room
    EXPECT_STREQ(next, "xy");
    strings.Clear();
    EXPECT_EQ(strings.ChunkCount(), 0u);
}
