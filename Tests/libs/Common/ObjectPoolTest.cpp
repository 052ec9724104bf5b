// Tests/libs/Common/ObjectPoolTest.cpp
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Common/ObjectPool.h"
#include "Common/SelfLocked.h"

namespace
{
using Common::Pool::CObjectPool;

// A chunk heap that counts requests and refuses any chunk larger than a set number of bytes.
struct ScriptedHeap
{
    // The pool is given only the address of Allocate, so the state is static and shared between
    // tests. A test must call Reset before it builds its pool: the limit starts at 0, which
    // refuses every chunk.
    static inline int requests = 0;
    static inline std::size_t largest = 0;
    static void* Allocate(std::size_t bytes, std::size_t alignment)
    {
        // Counted before the size check, so refused requests are included.
        ++requests;
        if (bytes > largest)
            return nullptr;
        return std::aligned_alloc(alignment, bytes);
    }
    static void Reset(std::size_t limit)
    {
        requests = 0;
        largest = limit;
    }
};

TEST(ObjectPool, ElementSizeIsAtLeastAPointerAndAMultipleOfTheAlignment)
{
    struct Case
    {
        std::uint32_t asked;
        std::size_t alignment;
        std::uint32_t expected;
    };
    // The size is raised to that of a pointer, 8 bytes here, then rounded up to the alignment: 2
    // gives 8, 60 gives 64, and 20 aligned to 16 gives 32.
    for (const Case& c : {Case{2, 8, 8}, Case{8, 8, 8}, Case{60, 8, 64}, Case{20, 16, 32}, Case{48, 16, 48}})
    {
        CObjectPool pool(c.asked, nullptr, c.alignment);
        EXPECT_EQ(pool.GetElementSize(), c.expected) << c.asked << " bytes aligned to " << c.alignment;
        std::vector<void*> taken;
        for (int i = 0; i < 5; ++i)
        {
            taken.push_back(pool.Alloc());
            ASSERT_NE(taken.back(), nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(taken.back()) % c.alignment, 0u);
        }
        for (void* element : taken)
            pool.Free(element);
    }
}

TEST(ObjectPool, AllocatesNothingBeforeTheFirstAllocAndThenOneElementPerChunk)
{
    ScriptedHeap::Reset(1 << 20);
    CObjectPool pool(2, nullptr, alignof(void*), &ScriptedHeap::Allocate);
    // Building the pool must not touch the heap when no growth policy is given.
    EXPECT_EQ(ScriptedHeap::requests, 0);
    EXPECT_EQ(pool.GetTotal(), 0);
    EXPECT_EQ(pool.GetChunkCount(), 0u);
    // With nothing handed out, FreeAll succeeds even on a pool without chunks.
    EXPECT_TRUE(pool.FreeAll());

    void* a = pool.Alloc();
    void* b = pool.Alloc();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Without a policy each Alloc that finds no free element asks for a chunk of one.
    EXPECT_EQ(ScriptedHeap::requests, 2);
    EXPECT_EQ(pool.GetChunkCount(), 2u);
    EXPECT_EQ(pool.GetTotal(), 2);
    EXPECT_EQ(pool.GetInUse(), 2);
    pool.Free(a);
    pool.Free(b);
}

TEST(ObjectPool, ExtraFreesAreIgnoredAndFreeAllWaitsForEveryElement)
{
    CObjectPool pool(16);
    void* a = pool.Alloc();
    void* b = pool.Alloc();
    pool.Free(a);
    // b is still out, so FreeAll refuses and leaves both chunks in place.
    EXPECT_FALSE(pool.FreeAll());
    EXPECT_EQ(pool.GetChunkCount(), 2u);
    EXPECT_EQ(pool.GetTotal(), 2);
    pool.Free(b);
    // Both elements are already back and the in-use count is 0; further returns must not push it
    // below zero.
    pool.Free(b);
    pool.Free(a);
    EXPECT_EQ(pool.GetInUse(), 0);
    EXPECT_EQ(pool.GetTotal(), 2);
    // The ignored returns did not put a second copy of an element on the free list.
    void* first = pool.Alloc();
    void* second = pool.Alloc();
    // Had an element been put on the free list twice, both calls would return the same address.
    EXPECT_NE(first, second);
    EXPECT_EQ(pool.GetTotal(), 2);
    pool.Free(first);
    pool.Free(second);
    EXPECT_TRUE(pool.FreeAll());
    EXPECT_EQ(pool.GetTotal(), 0);
    EXPECT_EQ(pool.GetChunkCount(), 0u);
}

TEST(ObjectPool, TheLastReturnedElementComesOutFirst)
{
    CObjectPool pool(32);
    void* taken[3] = {pool.Alloc(), pool.Alloc(), pool.Alloc()};
    // Returned in the order 2, 1, 0, so taken[0] is on top of the free list and comes out first.
    for (int i = 2; i >= 0; --i)
        pool.Free(taken[i]);
    EXPECT_EQ(pool.Alloc(), taken[0]);
    EXPECT_EQ(pool.Alloc(), taken[1]);
    EXPECT_EQ(pool.Alloc(), taken[2]);
    for (void* element : taken)
        pool.Free(element);
}

TEST(ObjectPool, AChunkThatCannotBeHadIsRetriedOneElementFewerAtATime)
{
    // The policy asks for 10 elements of 16 bytes; the heap gives at most 3 elements' worth.
    ScriptedHeap::Reset(3 * 16);
    CObjectPool pool(16, std::make_unique<Common::Pool::CPoolGrowthConstantN<10>>(), 16, &ScriptedHeap::Allocate);
    void* a = pool.Alloc();
    ASSERT_NE(a, nullptr);
    // Requests for 160 down to 64 bytes are refused, and the eighth, 3 * 16 = 48 bytes, succeeds.
    EXPECT_EQ(ScriptedHeap::requests, 8);  // 10, 9, ..., 3
    EXPECT_EQ(pool.GetTotal(), 3);
    // A chunk's first element is handed out first, the rest follow in order.
    auto* base = static_cast<std::uint8_t*>(a);
    EXPECT_EQ(pool.Alloc(), base + 16);
    EXPECT_EQ(pool.Alloc(), base + 32);
    EXPECT_EQ(pool.GetChunkCount(), 1u);

    ScriptedHeap::Reset(0);
    // The three elements are all in use, so Alloc has to grow. Every size from 10 elements down to
    // 1 is refused, which makes 10 requests, and the failure leaves the in-use count unchanged.
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_EQ(ScriptedHeap::requests, 10);
    EXPECT_EQ(pool.GetInUse(), 3);
    // Growing by zero elements reports failure.
    EXPECT_FALSE(pool.Grow(0));
    for (int i = 0; i < 3; ++i)
        pool.Free(base + 16 * i);
}

TEST(ObjectPool, InitialCountOfThePolicyIsAllocatedAtConstruction)
{
    ScriptedHeap::Reset(1 << 20);
    CObjectPool pool(8, std::make_unique<Common::Pool::CPoolGrowthConstant>(4, 1), alignof(void*),
                     &ScriptedHeap::Allocate);
    // All four elements come from a single chunk and wait on the free list.
    EXPECT_EQ(ScriptedHeap::requests, 1);
    EXPECT_EQ(pool.GetTotal(), 4);
    EXPECT_EQ(pool.GetInUse(), 0);
}

TEST(SelfLocked, ThreadsShareOnePoolThroughItsLock)
{
    Common::SelfLocked<CObjectPool> pool(24u);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&pool] {
            for (int i = 0; i < 500; ++i)
            {
                // The temporary returned by Lock lasts until the end of the statement, so Alloc
                // and Free are locked separately and other threads may run between them.
                void* element = pool.Lock()->Alloc();
                ASSERT_NE(element, nullptr);
                pool.Lock()->Free(element);
            }
        });
    // The threads hold a reference to pool, so they must finish before the counts are read and
    // before pool is destroyed.
    for (std::thread& thread : threads)
        thread.join();
    auto locked = pool.Lock();
    EXPECT_EQ(locked->GetInUse(), 0);
    // Each thread holds at most one element at a time and the pool grows by one, so four threads
    // never need more than four.
    EXPECT_LE(locked->GetTotal(), 4);
    EXPECT_TRUE(locked->FreeAll());
}
}
