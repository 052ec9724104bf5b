/*
 * Checks three hashes that share the reflected polynomial 0xEDB88320 but differ at the ends:
 * Crc32Strings starts from the inverted seed and inverts its result, Crc32Buffer starts from all
 * ones and does not invert, and Common::HashString starts from 0 and does not invert. Fixed values
 * pin each of them for one short text. Bit-by-bit loops supply the expected values for seeds, high
 * bytes and block lengths.
 */
#include "Common/Crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{
// Bit-by-bit CRC step with no table: an independent check of the table and of unsigned byte handling.
std::uint32_t BitwiseSteps(std::uint32_t value, const char* text)
{
    // No inversion is done here at either end, so the caller adds those that the hash under test
    // needs.
    for (; *text != '\0'; ++text)
    {
        // Where char is signed, a byte such as 0x80 would otherwise sign-extend and flip the upper
        // 24 bits too.
        value ^= static_cast<unsigned char>(*text);
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1u) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    }
    return value;
}

TEST(Crc32, ThreeLetterAbcGivesTheKnownValuesOfAllThreeHashes)
{
    EXPECT_EQ(Crc32Strings("abc", nullptr, 0), 0x352441C2u);
    EXPECT_EQ(Common::HashString("abc"), 0xCA6598D0u);
    // The bitwise complement of 0x352441C2 above, as only the final inversion differs.
    EXPECT_EQ(Crc32Buffer(3, "abc"), 0xCADBBE3Du);
    EXPECT_EQ(Crc32Strings("123456789", nullptr, 0), 0xCBF43926u);  // the standard CRC-32 check value
}

TEST(Crc32, StringsOfTwoTextsEqualTheCrcOfTheJoinedText)
{
    EXPECT_EQ(Crc32Strings("Gui/", "Button", 0), Crc32Strings("Gui/Button", nullptr, 0));
    EXPECT_EQ(Crc32Strings("", "abc", 0), 0x352441C2u);
    EXPECT_EQ(Crc32Strings("abc", "", 0), 0x352441C2u);
}

TEST(Crc32, StringsOfNullFirstTextIsZeroEvenWithASecondText)
{
    EXPECT_EQ(Crc32Strings(nullptr, nullptr, 0), 0u);
    EXPECT_EQ(Crc32Strings(nullptr, "abc", 0), 0u);
    // A null first text gives plain 0, whatever the seed.
    EXPECT_EQ(Crc32Strings(nullptr, "abc", 0x12345678u), 0u);
}

TEST(Crc32, StringsStartFromTheInvertedSeed)
{
    const std::uint32_t seed = 0x0BADF00Du;
    EXPECT_EQ(Crc32Strings("abc", "def", seed), ~BitwiseSteps(~seed, "abcdef"));
    EXPECT_NE(Crc32Strings("abc", nullptr, seed), Crc32Strings("abc", nullptr, 0));
}

TEST(Crc32, HashStringOfNullAndEmptyTextIsZero)
{
    EXPECT_EQ(Common::HashString(nullptr), 0u);
    EXPECT_EQ(Common::HashString(""), 0u);
}

TEST(Crc32, BufferOfLengthZeroIsAllOnes)
{
    EXPECT_EQ(Crc32Buffer(0, "abc"), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32Buffer(0, nullptr), 0xFFFFFFFFu);
}

TEST(Crc32, BufferHashesEmbeddedZeroBytes)
{
    const unsigned char bytes[] = {'a', 0, 'b'};
    const unsigned char shorter[] = {'a', 'b'};
    EXPECT_NE(Crc32Buffer(3, bytes), Crc32Buffer(2, shorter));
}

TEST(Crc32, BytesOf0x80AndAboveHashAsUnsigned)
{
    // The letter z is no hex digit, so it ends the \xFF escape and adds one byte below 0x80.
    const char* text = "\x80\xC3\xA9\xFFz";
    EXPECT_EQ(Crc32Strings(text, nullptr, 0), ~BitwiseSteps(0xFFFFFFFFu, text));
    EXPECT_EQ(Common::HashString(text), BitwiseSteps(0, text));
    EXPECT_EQ(Crc32Buffer(static_cast<std::uint32_t>(std::strlen(text)), text), BitwiseSteps(0xFFFFFFFFu, text));
}

// Eight bytes at a time and then one by one: every length around the 8-byte blocks, from every alignment, gives the
// bit-by-bit value.
TEST(Crc32, BufferOfAnyLengthAndAlignmentGivesTheBitwiseValue)
{
    unsigned char bytes[80];
    // A fixed start value keeps the test bytes the same on each run, so a failure can be repeated.
    std::uint32_t state = 12345u;
    for (unsigned char& byte : bytes)
    {
        state = state * 1103515245u + 12345u;
        // Takes bits 23 to 30, because the low bits of such a generator repeat after short
        // periods.
        byte = static_cast<unsigned char>(state >> 23);
    }
    // Eight consecutive offsets reach each position within an 8-byte block, wherever the array
    // itself starts.
    for (std::uint32_t offset = 0; offset < 8; ++offset)
    {
        for (std::uint32_t length = 0; length + offset <= sizeof(bytes); ++length)
        {
            std::uint32_t expected = 0xFFFFFFFFu;
            for (std::uint32_t i = 0; i < length; ++i)
            {
                expected ^= bytes[offset + i];
                for (int bit = 0; bit < 8; ++bit)
                    expected = (expected & 1u) != 0 ? (expected >> 1) ^ 0xEDB88320u : expected >> 1;
            }
            ASSERT_EQ(Crc32Buffer(length, bytes + offset), expected) << "offset " << offset << " length " << length;
        }
    }
}
}
