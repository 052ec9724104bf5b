/*
 * Tests the sound library's own memory layer: an object pool that hands out slots from growing
 * chunks, an array that grows by doubling, and the replaceable allocator that array storage is
 * requested from. The pool tests follow objects through Take and GiveBack and use a shared count
 * of living objects to show when destructors run. The array tests check capacity apart from
 * element count, and the order left behind by each kind of removal. The last test installs an
 * allocator for the whole library and must put the default back before it ends.
 */
#include "QelSound/Tool/MemSystem.h"
#include "QelSound/Tool/TArray.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Counted
{
    static inline int alive = 0;
    explicit Counted(int v) : value(v) { ++alive; }
    ~Counted() { --alive; }
    int value;
};

using QelSound::Pool::TObjectPool;

// Each new chunk is as large as the pool's total so far, with 1 for the first. Takes 1, 2, 3 and 5
// therefore add chunks of 1, 1, 2 and 4, for 8 slots, and take 4 adds none because the chunk of 2
// still has a free slot.
TEST(QelSoundPool, GrowsByDoublingChunksOfOneOneTwoNoneFour)
{
    TObjectPool<Counted> pool;
    std::vector<Counted*> taken;
    const std::size_t chunksAfter[] = {1, 2, 3, 3, 4};
    for (int i = 0; i < 5; ++i)
    {
        taken.push_back(pool.Take(i));
        ASSERT_NE(taken.back(), nullptr);
        EXPECT_EQ(pool.GetChunkCount(), chunksAfter[i]) << "take " << i + 1;
    }
    EXPECT_EQ(pool.GetChunkElements(0), 1u);
    EXPECT_EQ(pool.GetChunkElements(1), 1u);
    EXPECT_EQ(pool.GetChunkElements(2), 2u);
    EXPECT_EQ(pool.GetChunkElements(3), 4u);
    EXPECT_EQ(pool.GetTotal(), 8u);
    EXPECT_EQ(pool.GetInUse(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(taken[i]->value, i);  // no element overlaps another
    for (Counted* element : taken)
        pool.GiveBack(element);
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_EQ(pool.GetInUse(), 0u);
}

TEST(QelSoundPool, ClearWhenIdleRefusesWhileAnElementIsInUse)
{
    TObjectPool<Counted> pool;
    Counted* first = pool.Take(1);
    Counted* second = pool.Take(2);
    pool.GiveBack(second);
    // One element is still out, so the refusal must leave both chunks in place: freeing them would
    // pull the memory from under `first`, whose value is read next.
    EXPECT_FALSE(pool.ClearWhenIdle());
    EXPECT_EQ(pool.GetTotal(), 2u);
    EXPECT_EQ(pool.GetChunkCount(), 2u);
    EXPECT_EQ(first->value, 1);
    pool.GiveBack(first);
    EXPECT_TRUE(pool.ClearWhenIdle());
    EXPECT_EQ(pool.GetTotal(), 0u);
    EXPECT_EQ(pool.GetChunkCount(), 0u);
}

TEST(QelSoundPool, GiveBackWithNoneInUseOnlyDestroys)
{
    TObjectPool<Counted> pool;
    alignas(16) unsigned char storage[16];
    Counted* stray = new (storage) Counted(3);
    // The count is static and shared by the tests here, so the check compares with the value just
    // before the call. GiveBack runs the destructor, yet the in-use count stays at 0 and does not
    // wrap below it.
    const int before = Counted::alive;
    pool.GiveBack(stray);
    EXPECT_EQ(Counted::alive, before - 1);
    EXPECT_EQ(pool.GetInUse(), 0u);
    Counted* fresh = pool.Take(1);  // from a chunk of its own: the stray storage never joined the free list
    EXPECT_NE(static_cast<void*>(fresh), static_cast<void*>(storage));
    EXPECT_EQ(pool.GetTotal(), 1u);
    pool.GiveBack(fresh);
}

TEST(QelSoundPool, SlotsKeepTheirLifelongPartAcrossTakes)
{
    struct WithLock
    {
        explicit WithLock(int& extra) : extraAddress(&extra) {}
        int* extraAddress;
    };
    // The second template argument is a part that belongs to the slot, not the object. It is
    // handed to the constructor by reference, so the 42 written through the first object is still
    // there for the next one in that slot.
    TObjectPool<WithLock, int> pool;
    WithLock* a = pool.Take();
    int* extra = a->extraAddress;
    *extra = 42;
    pool.GiveBack(a);
    WithLock* b = pool.Take();
    EXPECT_EQ(b->extraAddress, extra);
    EXPECT_EQ(*b->extraAddress, 42);
    pool.GiveBack(b);
}

TEST(QelSoundTArray, AddGivesSixteenThenDoubles)
{
    QelSound::TArray<int*> array;
    ASSERT_NE(array.Add(), nullptr);
    EXPECT_EQ(array.Capacity(), 16u);
    for (int i = 1; i < 16; ++i)
        array.Add();
    EXPECT_EQ(array.Capacity(), 16u);
    array.Add();
    EXPECT_EQ(array.Capacity(), 32u);
    EXPECT_EQ(array.Num(), 17u);
    array.Free();
    EXPECT_EQ(array.Capacity(), 0u);
    EXPECT_EQ(array.Num(), 0u);
}

TEST(QelSoundTArray, RemovesBySwapOrInOrderAndReservesWithoutLosingElements)
{
    QelSound::TArray<int> array;
    for (int i = 0; i < 5; ++i)
        array.Append(i);
    // The last element fills the gap, so 0 1 2 3 4 becomes 0 4 2 3. RemoveAt shifts the rest down
    // and keeps their order.
    array.RemoveAtSwap(1);
    EXPECT_EQ(std::vector<int>(array.begin(), array.end()), (std::vector<int>{0, 4, 2, 3}));
    array.RemoveAt(0);
    EXPECT_EQ(std::vector<int>(array.begin(), array.end()), (std::vector<int>{4, 2, 3}));
    // AppendUnique answers true for a value already present, so its result does not tell whether
    // the array grew; the count of 3 does.
    EXPECT_TRUE(array.AppendUnique(2));
    EXPECT_EQ(array.Num(), 3u);
    array.Reserve(128);
    EXPECT_EQ(array.Capacity(), 128u);
    EXPECT_EQ(std::vector<int>(array.begin(), array.end()), (std::vector<int>{4, 2, 3}));
}

// An allocator that counts, as the game installs one of its own.
class CCountingAllocator : public QelSound::Mem::StdAllocator
{
public:
    void* Alloc(std::size_t size, const QelSound::Mem::SourceRecord& source) override
    {
        ++allocations;
        lastFunction = source.function;
        return StdAllocator::Alloc(size, source);
    }
    int allocations = 0;
    std::string lastFunction;
};

TEST(QelSoundAllocator, RequestsGoToTheInstalledAllocatorWithTheirSource)
{
    CCountingAllocator counting;
    QelSound::Mem::SetAllocator(&counting);
    QelSound::TArray<int*> array;
    array.Add();
    array.Free();
    // The array is freed first, so its block goes back through the allocator it came from, and the
    // default returns before `counting` leaves the stack.
    QelSound::Mem::SetAllocator(nullptr);
    EXPECT_EQ(counting.allocations, 1);
    // The source text is fixed inside Add: it names the channel array even though this array holds
    // int pointers.
    EXPECT_EQ(counting.lastFunction, "QelSound::TArray<class QelSound::CSoundChannelXAudio *>::Add");
}
}
