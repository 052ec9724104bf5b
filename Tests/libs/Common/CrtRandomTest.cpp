/*
 * Checks CrtSrand and CrtRand, whose state belongs to the calling thread, and CCrtRandom, which
 * carries its own. One step is state * 214013 + 2531011 modulo 2^32, and the value drawn is bits
 * 16 to 30 of the new state. Tests on the main thread seed before drawing, since earlier draws
 * have moved its state.
 */
#include "Common/CrtRandom.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
TEST(CrtRandom, SeedOneGivesTheRuntimeSequence)
{
    Common::CrtSrand(1);
    // From seed 1 the first state is 214013 + 2531011 = 2745024, and 2745024 >> 16 is 41.
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected)
        EXPECT_EQ(Common::CrtRand(), value);
}

TEST(CrtRandom, ValuesFollowTheLinearCongruenceAndStayWithinRandMax)
{
    const std::uint32_t seed = 0xDEADBEEFu;
    Common::CrtSrand(seed);
    std::uint32_t state = seed;
    for (int i = 0; i < 1000; ++i)
    {
        state = state * 214013u + 2531011u;
        const int value = Common::CrtRand();
        ASSERT_EQ(value, static_cast<int>((state >> 16) & 0x7FFFu));
        ASSERT_LE(value, Common::CRT_RAND_MAX);
    }
}

TEST(CrtRandom, EachThreadStartsFromSeedOneAndSeedsOnlyItself)
{
    Common::CrtSrand(12345);
    // Leaves this thread in mid-sequence, so that interference from the worker would change its
    // second draw.
    Common::CrtRand();

    std::vector<int> threadValues;
    std::thread worker(
        [&threadValues]()
        {
            threadValues.push_back(Common::CrtRand());
            threadValues.push_back(Common::CrtRand());
            Common::CrtSrand(999);
        });
    // The join must come before threadValues is read, as the worker writes to it without a lock.
    worker.join();
    const int mainSecond = Common::CrtRand();
    EXPECT_EQ(threadValues, (std::vector<int>{41, 18467}));

    Common::CrtSrand(12345);
    Common::CrtRand();
    EXPECT_EQ(Common::CrtRand(), mainSecond);  // the worker's draws and seed did not touch this thread's state
}

TEST(CrtRandom, AGeneratorOfItsOwnDrawsTheSameSequenceWithoutTouchingTheThreadsState)
{
    Common::CrtSrand(77);
    Common::CCrtRandom own(77);
    Common::CCrtRandom copy = own;
    std::vector<int> drawn;
    for (int i = 0; i < 5; ++i)
        drawn.push_back(own.Next());
    EXPECT_EQ(Common::CrtGetState(), 77u);  // the thread's generator did not move
    for (int value : drawn)
        EXPECT_EQ(Common::CrtRand(), value);
    EXPECT_EQ(own.GetState(), Common::CrtGetState());
    EXPECT_EQ(copy.Next(), drawn[0]);  // a copy goes on from where it was made
    EXPECT_EQ(Common::CCrtRandom().Next(), 41);  // seed 1 by default, as the runtime starts
}
}
