/*
 * Covers the byte buffer that messages are written to and read from: how its storage grows, its
 * little-endian form, reads that fail, and who owns the bytes. Writing leaves the position at the
 * end, so the tests that read back set it to 0 first. A failed read is judged by what it leaves
 * behind as well as by its false return: the output value, the position and the size.
 */
#include "NetTestSupport.h"

#include "QelNet/Buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using QelNet::Buffer;
using NetTest::BufferBytes;

struct GrowthCase
{
    const char* name;
    std::uint32_t before;  // bytes written first
    std::uint32_t added;
    std::uint32_t capacityBefore;
    std::uint32_t capacityAfter;
};
// The third row holds 20 bytes in a capacity of 32; the next 20 raise the target to 32 + 20 = 52,
// so 32 doubles to 64. The last row ends at exactly 16 of 16 and must not grow.
const GrowthCase GROWTH_CASES[] = {
    {"OneByteIntoEmpty", 0, 1, 0, 16},
    {"OneMoreThanSixteen", 16, 1, 16, 32},
    {"TargetIsCapacityPlusRequest", 20, 20, 32, 64},
    {"FitsWithoutGrowth", 10, 6, 16, 16},
};
class QelNetBufferGrowth : public testing::TestWithParam<GrowthCase> {};
TEST_P(QelNetBufferGrowth, DoublesFromSixteenUntilCapacityPlusRequestFits)
{
    const GrowthCase& c = GetParam();
    Buffer buffer;
    const std::vector<std::uint8_t> first(c.before, 0xAB);
    const std::vector<std::uint8_t> second(c.added, 0xCD);
    ASSERT_TRUE(buffer.WriteBytes(c.before, first.data()));
    EXPECT_EQ(buffer.GetCapacity(), c.capacityBefore);
    ASSERT_TRUE(buffer.WriteBytes(c.added, second.data()));
    EXPECT_EQ(buffer.GetCapacity(), c.capacityAfter);
    EXPECT_EQ(buffer.GetSize(), c.before + c.added);
    EXPECT_EQ(buffer.GetPosition(), c.before + c.added);
    EXPECT_EQ(buffer.GetData()[c.before + c.added - 1], c.added > 0 ? 0xCD : 0xAB);
}
INSTANTIATE_TEST_SUITE_P(QelNet, QelNetBufferGrowth, testing::ValuesIn(GROWTH_CASES),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QelNetBuffer, WritesTheWireFormLittleEndian)
{
    Buffer buffer;
    ASSERT_TRUE(buffer.WriteU64(0x0102030405060708ull));
    EXPECT_EQ(BufferBytes(buffer), (std::vector<std::uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));

    Buffer empty;
    ASSERT_TRUE(empty.WriteString(""));
    EXPECT_EQ(BufferBytes(empty), (std::vector<std::uint8_t>{0, 0, 0, 0}));

    Buffer mixed;
    // A string is a 32-bit count and its characters without a terminator, so "ab" gives 2, 0, 0,
    // 0, a, b. Pad(2) then adds two x bytes.
    ASSERT_TRUE(mixed.WriteU8(0xFE) && mixed.WriteU16(0x1234) && mixed.WriteU32(0xA1B2C3D4) &&
                mixed.WriteString("ab") && mixed.Pad(2));
    EXPECT_EQ(BufferBytes(mixed), (std::vector<std::uint8_t>{0xFE, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 0, 0, 'a',
                                'b', 'x', 'x'}));
}

TEST(QelNetBuffer, NestedBlockWritesAllBytesWhateverThePositionAndReadsBack)
{
    Buffer inner;
    ASSERT_TRUE(inner.WriteU32(0x11223344) && inner.WriteU8(0x55));
    // A position in the middle must not shorten the nested block: Write puts out the count 5 and
    // all five bytes, not just the three after position 2.
    ASSERT_TRUE(inner.SetPosition(2));
    Buffer outer;
    ASSERT_TRUE(inner.Write(&outer));
    EXPECT_EQ(BufferBytes(outer), (std::vector<std::uint8_t>{5, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0x55}));
    EXPECT_FALSE(inner.Write(nullptr));

    ASSERT_TRUE(outer.SetPosition(0));
    Buffer read;
    ASSERT_TRUE(read.WriteU8(9));  // replaced by the block
    ASSERT_TRUE(read.Read(&outer));
    EXPECT_EQ(BufferBytes(read), BufferBytes(inner));
    EXPECT_EQ(outer.GetPosition(), 9u);
}

TEST(QelNetBuffer, ShortTextReadLeavesThePositionPastTheCount)
{
    Buffer buffer;
    ASSERT_TRUE(buffer.WriteU32(10) && buffer.WriteBytes(6, "abcdef"));
    ASSERT_TRUE(buffer.SetPosition(0));
    std::string text = "kept";
    // The count of 10 exceeds the 6 bytes left. It stays consumed, so the position is 4 and the
    // next 32-bit read starts at the text.
    EXPECT_FALSE(buffer.ReadString(text));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(buffer.GetPosition(), 4u);
    std::uint32_t next = 0;
    ASSERT_TRUE(buffer.ReadU32(next));
    EXPECT_EQ(next, 0x64636261u);  // "abcd"
}

TEST(QelNetBuffer, CountsNearTheLimitAreRefusedWithoutReadingPastTheEnd)
{
    Buffer buffer;
    // A 32-bit sum of position and count would wrap: 4 + 0xFFFFFFFF gives 3, which looks as if it
    // lay within the 8 bytes held.
    ASSERT_TRUE(buffer.WriteU32(0xFFFFFFFFu) && buffer.WriteBytes(4, "abcd"));
    ASSERT_TRUE(buffer.SetPosition(0));
    std::string text;
    EXPECT_FALSE(buffer.ReadString(text));
    ASSERT_TRUE(buffer.SetPosition(0));
    Buffer block;
    EXPECT_FALSE(block.Read(&buffer));
    EXPECT_EQ(block.GetSize(), 0u);

    std::uint64_t wide = 7;
    ASSERT_TRUE(buffer.SetPosition(4));
    EXPECT_FALSE(buffer.ReadU64(wide));
    EXPECT_EQ(wide, 7u);
    EXPECT_EQ(buffer.GetPosition(), 4u);
    EXPECT_FALSE(buffer.SetPosition(9));
}

TEST(QelNetBuffer, WrappedBytesRefuseWritesAndSurviveTheBuffer)
{
    std::uint8_t callerBytes[4] = {1, 2, 3, 4};
    {
        // With the third argument false the buffer borrows the caller's array. Reads work, the
        // writes tried here are refused, and the array outlives the buffer unchanged.
        Buffer wrapped(callerBytes, 4, false, false);
        EXPECT_FALSE(wrapped.OwnsData());
        EXPECT_FALSE(wrapped.WriteU8(9));
        EXPECT_FALSE(wrapped.WriteString("x"));
        EXPECT_FALSE(wrapped.Pad(1));
        std::uint32_t value = 0;
        ASSERT_TRUE(wrapped.ReadU32(value));
        EXPECT_EQ(value, 0x04030201u);
    }
    EXPECT_EQ(callerBytes[0], 1);
    EXPECT_EQ(callerBytes[3], 4);
}

TEST(QelNetBuffer, CopiesOwnTheirBytesAndAttachAdoptsAnArray)
{
    const std::uint8_t bytes[20] = {7};
    Buffer copied(bytes, 20, true, false);
    EXPECT_TRUE(copied.OwnsData());
    EXPECT_EQ(copied.GetSize(), 20u);
    EXPECT_EQ(copied.GetGrowthSteps(), 2u);  // 16, 32

    ASSERT_TRUE(copied.SetPosition(5));
    const Buffer copy(copied);
    // A copy starts at position 0 although its source stands at 5, and it has storage of its own.
    EXPECT_EQ(copy.GetPosition(), 0u);
    EXPECT_EQ(copy.GetSize(), 20u);
    EXPECT_NE(copy.GetData(), copied.GetData());
    EXPECT_EQ(copy.GetData()[0], 7);

    Buffer attached;
    // Attach takes over the array from new[], so the caller must not delete it. Its exact size
    // becomes the capacity, 3 rather than 16.
    attached.Attach(new std::uint8_t[3]{1, 2, 3}, 3);
    EXPECT_EQ(attached.GetCapacity(), 3u);
    EXPECT_EQ(attached.ToString(), std::string("\x01\x02\x03", 3));
    attached.Clear();
    EXPECT_EQ(attached.GetData(), nullptr);
    EXPECT_TRUE(attached.WriteU8(1));
}
}
