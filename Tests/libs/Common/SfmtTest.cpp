/*
 * Pins the random generator's exact number sequence and the way ranges and floats are derived from
 * it. The generator's state is shared by all calls, so the tests seed it first and, where they
 * compare two runs, seed it again with the same value to replay the draws. Code that relies on
 * replaying a seed depends on both the values and the number of draws per call, which is why both
 * are checked.
 */
#include "Common/Sfmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{
TEST(Sfmt, SeededWith1234GivesTheReferenceOutputs)
{
    SfmtSeed(1234);
    const std::uint32_t expected[] = {3440181298u, 1564997079u, 1510669302u, 2930277156u, 1452439940u};
    for (std::uint32_t value : expected)
        EXPECT_EQ(SfmtNext32(), value);
}

TEST(Sfmt, SameSeedGivesTheSameSequenceAcrossRegenerations)
{
    SfmtSeed(12345678);
    // 1500 draws reach into a third block of 624 words, so the comparison crosses the
    // regenerations at draws 625 and 1249.
    std::uint32_t first[1500];
    for (std::uint32_t& value : first)
        value = SfmtNext32();
    SfmtSeed(12345678);
    for (std::uint32_t value : first)
        ASSERT_EQ(SfmtNext32(), value);
    SfmtSeed(12345679);
    EXPECT_NE(SfmtNext32(), first[0]);
}

TEST(Sfmt, FirstDrawAfterSeedingRegeneratesAndTheNextRegenerationComesWithDraw625)
{
    SfmtSeed(99);
    // 624 is one past the last word: seeding leaves the block marked as used up, and the first
    // draw has to generate it.
    EXPECT_EQ(SfmtGetIndex(), 624u);
    SfmtNext32();
    EXPECT_EQ(SfmtGetIndex(), 1u);  // regenerated, then handed out word 0
    for (int draw = 2; draw <= 624; ++draw)
        SfmtNext32();
    EXPECT_EQ(SfmtGetIndex(), 624u);  // no regeneration in between
    SfmtNext32();
    EXPECT_EQ(SfmtGetIndex(), 1u);
}

TEST(RandomRange, EqualBoundsAlwaysGiveThatValue)
{
    SfmtSeed(7);
    // The size is 5 - 5 + 1 = 1, and any draw modulo 1 is 0.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(RandomRange(5, 5), 5u);
}

TEST(RandomRange, PercentRollsStayWithinOneAndHundredAndReachBoth)
{
    SfmtSeed(2024);
    bool sawOne = false;
    bool sawHundred = false;
    // Each bound is expected about 200 times in 20000 rolls, and the fixed seed makes the outcome
    // repeatable.
    for (int i = 0; i < 20000; ++i)
    {
        const std::uint32_t roll = RandomRange(1, 100);
        ASSERT_GE(roll, 1u);
        ASSERT_LE(roll, 100u);
        sawOne |= roll == 1;
        sawHundred |= roll == 100;
    }
    EXPECT_TRUE(sawOne);
    EXPECT_TRUE(sawHundred);
}

TEST(RandomRange, IsMinimumPlusDrawModuloSize)
{
    SfmtSeed(555);
    std::uint32_t raw[8];
    for (std::uint32_t& value : raw)
        value = SfmtNext32();
    SfmtSeed(555);
    // The size is 16 - 10 + 1 = 7, so the remainder 0 to 6 maps onto 10 to 16.
    for (std::uint32_t value : raw)
        EXPECT_EQ(RandomRange(10, 16), 10u + value % 7u);
}

struct WrapCase
{
    std::uint32_t minimum;
    std::uint32_t maximum;
};

// In each pair maximum - minimum + 1 wraps to 0 in 32 bits, for example 9 - 10 + 1. A modulo by
// that size would be a division by zero, so the raw draw is used instead.
const WrapCase WRAP_CASES[] = {
    {0u, 0xFFFFFFFFu},
    {10u, 9u},
    {0x80000000u, 0x7FFFFFFFu},
    {1u, 0u},
};

TEST(RandomRange, SizeThatWrapsToZeroGivesMinimumPlusTheRawDraw)
{
    for (const WrapCase& c : WRAP_CASES)
    {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum);
        SfmtSeed(31337);
        const std::uint32_t raw1 = SfmtNext32();
        const std::uint32_t raw2 = SfmtNext32();
        SfmtSeed(31337);
        EXPECT_EQ(RandomRange(c.minimum, c.maximum), c.minimum + raw1);
        EXPECT_EQ(RandomRange(c.minimum, c.maximum), c.minimum + raw2);  // exactly one draw per call
    }
}

TEST(RandomRange, DrawsOnceWhateverTheBounds)
{
    SfmtSeed(8);
    RandomRange(5, 5);
    RandomRange(0, 0xFFFFFFFFu);
    // Here the size wraps to 0xFFFFFFF0, which is not zero, so reversed bounds still take one
    // ordinary draw.
    RandomRange(20, 3);
    RandomUnitFloat();
    const std::uint32_t fifth = SfmtNext32();
    SfmtSeed(8);
    for (int i = 0; i < 4; ++i)
        SfmtNext32();
    EXPECT_EQ(SfmtNext32(), fifth);
}

TEST(RandomUnitFloat, IsTheDrawTimesTwoToTheMinus32)
{
    SfmtSeed(1234);
    const float value = RandomUnitFloat();
    // The first draw for this seed is 3440181298, giving about 0.80098. The division is done in
    // double and rounded to float once.
    EXPECT_EQ(value, static_cast<float>(3440181298.0 / 4294967296.0));
    for (int i = 0; i < 10000; ++i)
    {
        const float next = RandomUnitFloat();
        ASSERT_GE(next, 0.0f);
        ASSERT_LT(next, 1.0f);
    }
}

TEST(RandomUnitFloat, DrawThatWouldRoundToOneGivesTheLargestFloatBelowOne)
{
    // Seed 88552 makes draw 45 0xFFFFFF97; times 2^-32 that rounds to 1.0f in a plain float conversion.
    const std::uint32_t nearTop = 0xFFFFFF97u;
    // Confirms the premise: floats just below 1 are 2^-24 apart, which is 256 in draw units. This
    // draw is 105 below 2^32, less than half a step, so it rounds up.
    ASSERT_EQ(static_cast<float>(nearTop * (1.0 / 4294967296.0)), 1.0f);
    SfmtSeed(88552);
    for (int draw = 1; draw < 45; ++draw)
        SfmtNext32();
    ASSERT_EQ(SfmtNext32(), nearTop);

    SfmtSeed(88552);
    for (int draw = 1; draw < 45; ++draw)
        SfmtNext32();
    EXPECT_EQ(RandomUnitFloat(), std::nextafter(1.0f, 0.0f));
}
}

TEST(SfmtPeek, TheNextOutputIsReadWithoutDrawingAlsoWhereTheNextDrawRegenerates)
{
    SfmtSeed(20261215u);
    // 1251 rounds peek at index 624 three times, before draws 1, 625 and 1249, where the next word
    // does not exist yet.
    for (int i = 0; i < 2 * 624 + 3; ++i)
    {
        const std::uint32_t index = SfmtGetIndex();
        const std::uint64_t draws = SfmtGetDrawCount();
        const std::uint32_t peeked = SfmtPeekNext32();
        EXPECT_EQ(SfmtPeekNext32(), peeked);
        ASSERT_EQ(SfmtGetIndex(), index);
        ASSERT_EQ(SfmtGetDrawCount(), draws);
        ASSERT_EQ(SfmtNext32(), peeked) << "draw " << i;
    }
}
