/*
 * Exercises a pool that hands out objects from chunks of 512 and moves each chunk between an
 * available and a full list as its slots are taken and returned. The tests follow the list sizes
 * and the count of empty chunks, which limits how many spare chunks are kept. The last two cover
 * sharing one pool between threads and the registry that holds a pool for each type.
 */
#include "QelNet/ObjectPool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
struct Pooled
{
    // Not zero, so a properly built object can be told from blank memory.
    std::uint64_t value = 42;
    double other = 0.0;
};
using Pool = QelNet::ObjectPool<Pooled, 512, QelNet::LockPolicy::MultiThreaded>;

TEST(QelNetObjectPool, ChunksMoveBetweenTheAvailableAndFullLists)
{
    Pool pool;
    EXPECT_FALSE(pool.HasObjectsInUse());
    std::vector<Pooled*> objects;
    // One short of a full chunk, so the chunk must still be listed as available.
    for (int i = 0; i < 511; ++i)
        objects.push_back(pool.Allocate());
    EXPECT_EQ(objects[0]->value, 42u);  // built from one default object
    EXPECT_EQ(pool.GetAvailableChunkCount(), 1u);
    EXPECT_EQ(pool.GetEmptyChunkCount(), 0);

    objects.push_back(pool.Allocate());  // the 512th fills the chunk
    EXPECT_EQ(pool.GetAvailableChunkCount(), 0u);
    EXPECT_EQ(pool.GetFullChunkCount(), 1u);
    EXPECT_TRUE(pool.HasObjectsInUse());  // a full chunk counts

    Pooled* second = pool.Allocate();  // the 513th makes a second chunk
    EXPECT_EQ(pool.GetAvailableChunkCount(), 1u);

    Pooled* freed = objects[100];
    pool.Free(freed);  // the full chunk goes to the front of the available list
    EXPECT_EQ(pool.GetFullChunkCount(), 0u);
    EXPECT_EQ(pool.GetAvailableChunkCount(), 2u);
    pool.Free(second);  // the second chunk is empty now, and kept
    EXPECT_EQ(pool.GetEmptyChunkCount(), 1);
    EXPECT_EQ(pool.GetAvailableChunkCount(), 2u);

    // The newest available chunk is served first: the empty one at the end.
    Pooled* fromEmpty = pool.Allocate();
    EXPECT_EQ(fromEmpty, second);
    pool.Free(fromEmpty);
    for (Pooled* object : objects)
    {
        // This object went back earlier, and freeing it again would return one slot twice.
        if (object != freed)
            pool.Free(object);
    }
    EXPECT_FALSE(pool.HasObjectsInUse());
}

TEST(QelNetObjectPool, FreeingFromAFullChunkHandsThatObjectOutNext)
{
    Pool pool;
    std::vector<Pooled*> objects;
    for (int i = 0; i < 512; ++i)
        objects.push_back(pool.Allocate());
    // The freed slot is the only free one in the only chunk, so the next allocation has no other
    // choice.
    pool.Free(objects[7]);
    EXPECT_EQ(pool.Allocate(), objects[7]);
    for (Pooled* object : objects)
        pool.Free(object);
}

TEST(QelNetObjectPool, AllocateAndFreeInALoopKeepsOneChunk)
{
    Pool pool;
    for (int i = 0; i < 10000; ++i)
    {
        Pooled* object = pool.Allocate();
        EXPECT_LE(pool.GetEmptyChunkCount(), 1);
        pool.Free(object);
        ASSERT_EQ(pool.GetAvailableChunkCount(), 1u);
        // Taking an object from an empty chunk must lower the count again, or it would drift over
        // the 10000 passes.
        ASSERT_GE(pool.GetEmptyChunkCount(), 0);
    }
    EXPECT_EQ(pool.GetEmptyChunkCount(), 1);
}

TEST(QelNetObjectPool, TheHundredAndTwentyEighthEmptyChunkIsFreed)
{
    Pool pool;
    // 128 chunks of 512 make 65536 objects. They are freed chunk by chunk, so 127 empty chunks
    // pile up and are kept, and the 128th is released.
    std::vector<std::vector<Pooled*>> chunks(128);
    for (auto& chunk : chunks)
    {
        for (int i = 0; i < 512; ++i)
            chunk.push_back(pool.Allocate());
    }
    EXPECT_EQ(pool.GetFullChunkCount(), 128u);
    for (auto& chunk : chunks)
    {
        for (Pooled* object : chunk)
            pool.Free(object);
    }
    EXPECT_EQ(pool.GetEmptyChunkCount(), 127);
    EXPECT_EQ(pool.GetAvailableChunkCount(), 127u);
    EXPECT_EQ(pool.GetFullChunkCount(), 0u);
}

TEST(QelNetObjectPool, TwoThreadsShareOnePool)
{
    Pool pool;
    auto work = [&pool](std::uint64_t mark)
    {
        for (int i = 0; i < 100000; ++i)
        {
            Pooled* object = pool.Allocate();
            object->value = mark;
            Pooled* another = pool.Allocate();
            another->value = mark;
            // Each thread holds two objects at once and marks them with its own number. A foreign
            // mark means that both threads were given the same object.
            if (object->value != mark || another->value != mark)
                ADD_FAILURE() << "an object was handed out twice";
            pool.Free(object);
            pool.Free(another);
        }
    };
    std::thread first(work, 1);
    std::thread second(work, 2);
    first.join();
    second.join();
    EXPECT_FALSE(pool.HasObjectsInUse());
}

TEST(QelNetObjectPool, TheRegistryHoldsOnePoolPerType)
{
    // A type local to this test, so no other code can have asked for its pool before.
    struct RegistryOnly
    {
        int value = 0;
    };
    QelNet::ObjectPoolRegistry& registry = QelNet::ObjectPoolRegistry::GetInstance();
    // The registry is shared by the process and may already hold pools, so only the difference
    // counts.
    const std::size_t before = registry.GetPoolCount();
    auto* pool = registry.GetPool<RegistryOnly>();
    EXPECT_EQ(registry.GetPool<RegistryOnly>(), pool);
    EXPECT_EQ(registry.GetPoolCount(), before + 1);
    pool->Free(pool->Allocate());
}
}
