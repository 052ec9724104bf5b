/*
 * Pins down the byte encoding shared by the serializers and how they fail. Sample runs one routine
 * against writers and readers, so the tests can compare its bytes with a fixed list and then its
 * fields after a round trip. The remaining cases feed readers short or odd input, give a file
 * writer a stream it cannot write to, and check how the array behind the array writer grows.
 */
#include "Database/DataSheetSerializer.h"
#include "Database/GrowableByteArray.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
std::vector<std::uint8_t> Bytes(const GrowableByteArray& array)
{
    return std::vector<std::uint8_t>(array.Data(), array.Data() + array.Count());
}

// A small format routine: the same calls read and write it.
struct Sample
{
    std::int32_t number = 0;
    float ratio = 0.0f;
    std::uint8_t flags = 0;
    bool enabled = false;
    std::string name;
    std::uint8_t raw[3] = {};

    // The order of these calls is the format: the bytes carry no field names or types, so a reader
    // must make the same calls in the same order. BeginObject and EndObject add nothing to the
    // array writer's output.
    void Serialize(DataSheetSerializer::ISerializer& serializer)
    {
        serializer.BeginObject("Sample");
        serializer.SerializeInt32(&number);
        serializer.SerializeFloat(&ratio);
        serializer.SerializeByte(&flags);
        serializer.SerializeBool(&enabled);
        serializer.SerializeString(&name);
        serializer.SerializeBytes(raw, 3);
        serializer.EndObject();
    }
};

TEST(DataSheetSerializer, WritesTheDocumentedBytes)
{
    GrowableByteArray array;
    DataSheetWriteArraySerializer writer(&array);
    Sample sample{-2, 1.0f, 0xAB, true, "", {7, 8, 9}};
    sample.Serialize(writer);
    const std::vector<std::uint8_t> expected = {
        0xFE, 0xFF, 0xFF, 0xFF,  // -2, little-endian
        0x00, 0x00, 0x80, 0x3F,  // 1.0f
        0xAB,                    // byte
        0x01,                    // true
        0x00, 0x00, 0x00, 0x00,  // empty string: its length only
        7, 8, 9,
    };
    EXPECT_EQ(Bytes(array), expected);
    EXPECT_EQ(writer.Written(), expected.size());
    EXPECT_FALSE(writer.HasFailed());
}

TEST(DataSheetSerializer, RoundTripsThroughAnArray)
{
    GrowableByteArray array;
    DataSheetWriteArraySerializer writer(&array);
    // The name ends in a two-byte UTF-8 character, so its stored length is 11 bytes, not 10
    // characters. The ratio is exactly representable, which allows the comparison with == below.
    Sample written{123456789, -0.25f, 3, true, "Fx_Camera\xC3\xA9", {1, 2, 3}};
    written.Serialize(writer);

    const std::vector<std::uint8_t> bytes = Bytes(array);
    DataSheetReadArraySerializer reader(bytes);
    Sample read;
    read.Serialize(reader);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(read.number, written.number);
    EXPECT_EQ(read.ratio, written.ratio);
    EXPECT_EQ(read.flags, written.flags);
    EXPECT_EQ(read.enabled, written.enabled);
    EXPECT_EQ(read.name, written.name);
    EXPECT_EQ(std::vector<std::uint8_t>(read.raw, read.raw + 3), std::vector<std::uint8_t>({1, 2, 3}));
}

TEST(DataSheetSerializer, ReadsABoolAsTrueOnlyForTheByteOne)
{
    const std::vector<std::uint8_t> bytes = {1, 2, 0, 0xFF};
    DataSheetReadFileSerializer reader(bytes);
    // Each element starts as the opposite of the expected result, so a read that left it untouched
    // would fail the test.
    bool values[4] = {false, true, true, true};
    for (bool& value : values)
        reader.SerializeBool(&value);
    EXPECT_TRUE(values[0]);
    EXPECT_FALSE(values[1]);
    EXPECT_FALSE(values[2]);
    EXPECT_FALSE(values[3]);
}

TEST(DataSheetSerializer, ReadsPastTheEndAsZerosAndFailsForGood)
{
    const std::vector<std::uint8_t> bytes = {0x11, 0x22, 0x33};
    DataSheetReadArraySerializer reader(bytes);
    // Three bytes are left for a four-byte read. The result must be 0, neither the old -1 nor a
    // partial 0x332211.
    std::int32_t value = -1;
    reader.SerializeInt32(&value);
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(reader.HasFailed());

    // Sticky: even a read that would fit now gives zeros.
    DataSheetReadArraySerializer second(bytes);
    std::uint8_t byte = 0;
    std::int32_t tooMuch = 0;
    second.SerializeByte(&byte);
    EXPECT_EQ(byte, 0x11);
    // Only two bytes remain, so this read fails. The next single byte would be 0x22 if the reader
    // carried on from its old position.
    second.SerializeInt32(&tooMuch);
    second.SerializeByte(&byte);
    EXPECT_EQ(byte, 0);
    EXPECT_TRUE(second.HasFailed());
}

TEST(DataSheetSerializer, RefusesStringLengthsBelowZeroOrBeyondTheBytesLeft)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool fails;
        std::string text;
    };
    const Case cases[] = {
        {"Exact", {2, 0, 0, 0, 'o', 'k'}, false, "ok"},
        {"Negative", {0xFF, 0xFF, 0xFF, 0xFF, 'x'}, true, ""},
        {"BeyondTheEnd", {5, 0, 0, 0, 'a', 'b'}, true, ""},
        {"Huge", {0xFF, 0xFF, 0xFF, 0x7F}, true, ""},
        {"NoLength", {1, 0}, true, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DataSheetReadArraySerializer reader(c.bytes);
        // The preset text shows that a failed read clears the string instead of leaving the old
        // content. A length is refused when it is negative, as with FF FF FF FF = -1, or above the
        // bytes left, as with 5 against 2.
        std::string text = "previous";
        reader.SerializeString(&text);
        EXPECT_EQ(reader.HasFailed(), c.fails);
        EXPECT_EQ(text, c.text);
    }
}

TEST(DataSheetSerializer, AFileWriterWhoseStreamFailsReportsIt)
{
    TestSupport::TempFolder folder;
    const std::string path = folder / "out.db";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    {
        DataSheetWriteFileSerializer writer(file);
        std::string text = "abc";
        writer.SerializeString(&text);
        EXPECT_FALSE(writer.HasFailed());
        EXPECT_EQ(writer.Written(), 7u);
    }
    // Closing flushes the stream's buffer, so it has to happen before the file is read back.
    std::fclose(file);
    // The explicit length 7 keeps the zero bytes, which would otherwise end the string early. The
    // literal is split because a, b and c are hex digits and would be taken into the \x00 escape.
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(path), std::string("\x03\x00\x00\x00" "abc", 7));

    std::FILE* readOnly = std::fopen(path.c_str(), "rb");
    ASSERT_NE(readOnly, nullptr);
    DataSheetWriteFileSerializer failing(readOnly);
    std::int32_t value = 1;
    failing.SerializeInt32(&value);
    EXPECT_TRUE(failing.HasFailed());
    std::fclose(readOnly);
}

TEST(GrowableByteArray, GrowsFromSixteenByDoublingAndReservesOnlyUpwards)
{
    GrowableByteArray array;
    EXPECT_EQ(array.Capacity(), 0);
    for (int i = 0; i < 16; ++i)
        *array.Append() = static_cast<std::uint8_t>(i);
    EXPECT_EQ(array.Capacity(), 16);
    *array.Append() = 16;
    EXPECT_EQ(array.Capacity(), 32);
    EXPECT_EQ(array.Count(), 17);

    // Reserving the current capacity or less must not move the storage, so the pointer stays
    // comparable here. The later growth to 4096 may move it, and the data is therefore fetched
    // again.
    const std::uint8_t* before = array.Data();
    array.Reserve(32);
    array.Reserve(10);
    EXPECT_EQ(array.Data(), before);
    EXPECT_EQ(array.Capacity(), 32);

    array.Reserve(4096);
    EXPECT_EQ(array.Capacity(), 4096);
    ASSERT_EQ(array.Count(), 17);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(array.Data()[i], i);
}
}
