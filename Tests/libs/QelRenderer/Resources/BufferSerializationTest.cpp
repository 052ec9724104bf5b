/*
 * Checks the exact bytes of a serialized buffer reference and that reading them restores the
 * buffer. Write passes a Holder's pointer through a Serializer into a memory stream while a
 * recording poster supplies the vertex data; Read runs the same path from an image, and its poster
 * records what was posted. The expected bytes are assembled by hand in GoldenBody and DeviceData,
 * so an error shared by writer and reader still shows. The last test cuts and alters a good image
 * and expects Read to return null.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Resources/BufferPoster.h"
#include "QelRenderer/Resources/BufferSerialization.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "../Io/ByteStream.h"
#include "../Io/RecordingPoster.h"

using namespace QelRenderer;
using QelRendererTest::ByteStream;
using DevicePoster = QelRendererTest::RecordingPoster;
using Bytes = std::vector<std::uint8_t>;

namespace
{
struct Holder
{
    // Serialize passes the address of this pointer, so the same call can store the buffer when
    // writing and set the pointer when reading.
    BufferReference* buffer = nullptr;
    void Serialize(Serializer& handle) { SerializeReference(handle.Context(), &buffer); }
};

// One record is 16 bytes, three floats and a four-byte colour, so the 32-byte buffers below hold
// two records.
const InputElementDesc ELEMENTS[] = {InputElementDesc::Make("POSITION", FORMAT_FLOAT3, 1),
                                     InputElementDesc::Make("COLOR", 32, 1)};

// Low byte first: Le(10115, 4) gives 83 27 00 00, as 10115 is 0x2783. Keep n at 8 or less, because
// shifting a 64-bit value by 64 or more is undefined.
Bytes Le(std::uint64_t v, int n)
{
    Bytes b;
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}

void Append(Bytes& to, const Bytes& part) { to.insert(to.end(), part.begin(), part.end()); }

// Copies the bits with memcpy and reverses them on request: 1.0f is 00 00 80 3F on a little-endian
// host and 3F 80 00 00 when swapped.
Bytes FloatBytes(float f, bool swapped)
{
    std::uint8_t b[4];
    std::memcpy(b, &f, 4);
    return swapped ? Bytes{b[3], b[2], b[1], b[0]} : Bytes{b[0], b[1], b[2], b[3]};
}

Bytes DeviceData(bool swapped)
{
    Bytes data;
    const float floats[2][3] = {{1.0f, 2.5f, -3.0f}, {4.0f, 5.0f, 6.25f}};
    for (int r = 0; r < 2; ++r)
    {
        for (float f : floats[r])
            Append(data, FloatBytes(f, swapped));
        // The first colour byte is 0x11 in record 0 and 0x22 in record 1, so exchanged records
        // would be noticed.
        Append(data, Bytes{std::uint8_t(0x11 * (r + 1)), 0x22, 0x33, 0x44});  // colour bytes never swap
    }
    return data;
}

// The body written by hand: usage, layout id, its count and element array id, the elements, size, width, height,
// depth word, dynamic, the data.
Bytes GoldenBody(bool swapped)
{
    // Numbers go through this lambda to follow the image's byte order; the element names are
    // appended directly, since text does not swap.
    auto v = [swapped](std::uint64_t value, int n) {
        Bytes b = Le(value, n);
        if (swapped)
            std::reverse(b.begin(), b.end());
        return b;
    };
    Bytes body;
    Append(body, v(1, 4));
    Append(body, v(2, 8));
    Append(body, v(2, 4));
    Append(body, v(3, 8));
    Bytes name(32, 0);
    std::memcpy(name.data(), "POSITION", 8);
    Append(body, name);
    Append(body, v(0, 4));
    Append(body, v(10115, 4));
    Append(body, v(1, 4));
    // Cleared again before reuse, or the tail of the longer name would remain and give "COLORION".
    name.assign(32, 0);
    std::memcpy(name.data(), "COLOR", 5);
    Append(body, name);
    Append(body, v(0, 4));
    Append(body, v(32, 4));
    Append(body, v(1, 4));
    Append(body, v(32, 4));
    // Zeros read the same in both byte orders, so these fields need no swapping.
    Append(body, Bytes(10, 0));
    Append(body, v(0, 4));
    Append(body, DeviceData(swapped));
    return body;
}

Bytes Write(BufferReference* buffer, DevicePoster& poster, std::int32_t byteSwap)
{
    ByteStream stream(ByteStream::Mode::Write);
    SerializerContext context(&stream, nullptr, byteSwap);
    context.SetPoster(&poster);
    Holder holder{buffer};
    {
        Serializer handle(context);
        // The handle's scope ends before the failure flag and the stream are looked at, so its
        // destructor has already run by then.
        holder.Serialize(handle);
    }
    EXPECT_FALSE(context.HasFailed());
    return stream.Bytes();
}

// The read buffer, or null when the read failed.
BufferReference* Read(const Bytes& image, DevicePoster& poster, std::int32_t byteSwap)
{
    ByteStream stream(image);
    SerializerContext context(&stream, nullptr, byteSwap);
    context.SetPoster(&poster);
    Holder holder;
    {
        Serializer handle(context);
        holder.Serialize(handle);
    }
    // A returned buffer belongs to the caller, which hands it to FreeBufferReference.
    return context.HasFailed() ? nullptr : holder.buffer;
}
}

TEST(BufferSerialization, WritesAndReadsAVertexBufferInEitherByteOrder)
{
    InputLayout* layout = FindOrCreateLayout(ELEMENTS, 2, InputLayout::UNKNOWN_SIZE);
    ASSERT_NE(layout, nullptr);
    for (const bool swapped : {false, true})
    {
        BufferReference* buffer = AllocBufferReference(BufferReference::USAGE_VERTEX, layout, 32);
        DevicePoster poster;
        // The device bytes stay in host order for both passes; the swapped image must get its
        // order from the writer.
        poster.deviceBytes = DeviceData(false);
        const Bytes image = Write(buffer, poster, swapped ? 1 : 0);
        // 8 bytes of reference id, then 24 up to the elements, 2 x 44 of elements, 18 of sizes and
        // flags, and 32 of data: 8 + 162.
        ASSERT_EQ(image.size(), 8u + 162u);
        // The reference id is 1. Le of 0x0100000000000000 yields seven zeros and then 01, which is
        // 1 with the high byte first.
        EXPECT_EQ(Bytes(image.begin(), image.begin() + 8), Le(swapped ? 0x0100000000000000ull : 1, 8));
        EXPECT_EQ(Bytes(image.begin() + 8, image.end()), GoldenBody(swapped)) << swapped;

        DevicePoster reader;
        BufferReference* read = Read(image, reader, swapped ? 1 : 0);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->m_layout, layout);  // the registry's shared layout
        EXPECT_EQ(read->m_byteSize, 32u);
        EXPECT_EQ(read->m_usage, 1u);
        ASSERT_EQ(reader.posted.size(), 1u);
        EXPECT_EQ(reader.posted[0].data, DeviceData(false));
        EXPECT_TRUE(reader.posted[0].ready);
        FreeBufferReference(read);
        FreeBufferReference(buffer);
    }
}

TEST(BufferSerialization, NoStoredDataWritesAndReadsNone)
{
    InputLayout* layout = FindOrCreateLayout(ELEMENTS, 2, InputLayout::UNKNOWN_SIZE);
    BufferReference* buffer =
        AllocBufferReference(BufferReference::USAGE_NO_STORED_DATA | BufferReference::USAGE_VERTEX, layout, 32);
    DevicePoster poster;  // no device bytes: a read-back would fail the write
    const Bytes image = Write(buffer, poster, 0);
    // The header keeps its full length; just the 32 data bytes are absent.
    EXPECT_EQ(image.size(), 8u + 162u - 32u);
    DevicePoster reader;
    BufferReference* read = Read(image, reader, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(reader.posted.empty());
    FreeBufferReference(read);
    FreeBufferReference(buffer);
}

TEST(BufferSerialization, DamagedImagesFailWithoutReadingPastThem)
{
    InputLayout* layout = FindOrCreateLayout(ELEMENTS, 2, InputLayout::UNKNOWN_SIZE);
    BufferReference* buffer = AllocBufferReference(BufferReference::USAGE_VERTEX, layout, 32);
    DevicePoster poster;
    poster.deviceBytes = DeviceData(false);
    const Bytes image = Write(buffer, poster, 1);
    FreeBufferReference(buffer);
    // Tries each length from 0 to 169, so the cut falls inside every field once, and nothing may
    // be posted from a partial image.
    for (std::size_t size = 0; size < image.size(); ++size)
    {
        DevicePoster reader;
        EXPECT_EQ(Read(Bytes(image.begin(), image.begin() + size), reader, 1), nullptr) << size;
        EXPECT_TRUE(reader.posted.empty());
    }
    struct Corruption
    {
        const char* name;
        // Counted from the start of the image, hence the leading 8 for the reference id in the
        // table.
        std::size_t offset;
        Bytes bytes;
    };
    // The image was written swapped, so replacement numbers have their high byte first. Offset 12
    // of the body is the element count, 16 the element array id, 112 the byte size, and 24 + 36
    // the format of the first element. A size of 31 is no multiple of the 16-byte record, and
    // array id 2 is already taken by the layout.
    const Corruption cases[] = {
        {"HugeElementCount", 8 + 12, {0x7F, 0xFF, 0xFF, 0xFF}},
        {"HugeByteSize", 8 + 112, {0x7F, 0xFF, 0xFF, 0xFF}},
        {"SizeNotWholeRecords", 8 + 112, {0, 0, 0, 31}},
        {"ElementsIdIsTheLayoutsId", 8 + 16, {0, 0, 0, 0, 0, 0, 0, 2}},
        {"CompressedElementFormat", 8 + 24 + 36, {'1', 'T', 'X', 'D'}},
    };
    for (const Corruption& c : cases)
    {
        Bytes damaged = image;
        std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + c.offset);
        DevicePoster reader;
        EXPECT_EQ(Read(damaged, reader, 1), nullptr) << c.name;
    }
}
