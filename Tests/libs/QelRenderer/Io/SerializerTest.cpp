/*
 * Checks the serializer and the asset header against hand-written byte images, for writing and
 * reading, with and without byte swapping. Each small struct has one Serialize for both
 * directions, and the stream decides which one happens. Lengths, ids and plain values go through
 * at once, while texts and object bodies follow when the Serializer handle goes out of scope. The
 * tests therefore close the handle's scope before they ask HasFailed or use the result. What a
 * successful read made belongs to the test, which frees it by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Io/AssetHeader.h"
#include "QelRenderer/Io/Serializer.h"
#include "ByteStream.h"

using namespace QelRenderer;
using QelRendererTest::ByteStream;
using Bytes = std::vector<std::uint8_t>;

namespace
{
struct Shared
{
    std::int32_t value = 0;
    void Serialize(Serializer& handle) { SerializeInt32(handle.Context(), &value); }
};

// Holds its references without owning them: after a failed read the context frees what it made.
struct Record
{
    char* text = nullptr;
    std::int16_t small = 0;
    std::int64_t big = 0;
    Shared* first = nullptr;
    Shared* second = nullptr;

    // The order of these calls is the stream's layout. With a four-byte text the fields start at 0
    // (length), 4 (text id), 12, 14, 22 and 30, and the bodies follow at 38 and 42. The tests
    // below patch GOLDEN at these offsets.
    void Serialize(Serializer& handle)
    {
        SerializerContext& context = handle.Context();
        SerializeString(context, &text);
        SerializeInt16(context, &small);
        SerializeInt64(context, &big);
        SerializeReference(context, &first);
        SerializeReference(context, &second);
    }
    // Only for a record filled by a successful read, since a record to be written may point at the
    // stack. Here second is either the same object as first or null, so deleting it too would free
    // the object twice.
    void FreeRead()
    {
        delete[] text;
        delete first;
    }
};

// A body is nothing but the next reference, so the flushes nest one level deeper with each link.
struct Chain
{
    Chain* next = nullptr;
    void Serialize(Serializer& handle) { SerializeReference(handle.Context(), &next); }
};

Bytes Le64(std::uint64_t v)
{
    Bytes b;
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Written by hand: the text's length and id, the int16, the int64, the shared object's id twice, then at the
// flush the text's bytes and the shared body once.
const Bytes GOLDEN = Cat({{0x04, 0, 0, 0}, Le64(1), {0x02, 0x01}, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},
                          Le64(2), Le64(2), {'a', 'b', 'c', 0}, {0x44, 0x33, 0x22, 0x11}});

Bytes WriteRecord(Record& record, std::int32_t byteSwap)
{
    ByteStream stream(ByteStream::Mode::Write);
    {
        SerializerContext context(&stream, nullptr, byteSwap);
        {
            Serializer handle(context);
            record.Serialize(handle);
        }
        EXPECT_FALSE(context.HasFailed());
    }
    return stream.Bytes();
}

// True when the read succeeded; the record is then filled and owns what was read.
bool ReadRecord(const Bytes& bytes, Record& record, std::int32_t byteSwap)
{
    ByteStream stream(bytes);
    SerializerContext context(&stream, nullptr, byteSwap);
    {
        Serializer handle(context);
        record.Serialize(handle);
    }
    // After false, the context frees what it made when this function returns, so the caller must
    // not follow or free the record's pointers.
    return !context.HasFailed();
}
}

TEST(Serializer, TypeIdsAreTheNameHashOfTheFullClassName)
{
    EXPECT_EQ(NameHash("abc"), 0x359A672Fu);
    EXPECT_EQ(GetTypeId(TypeIdClass::Link), 0x71876EF7u);
    EXPECT_EQ(GetTypeId(TypeIdClass::Link), GetTypeId(TypeIdClass::Link));  // cached, same value
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(TypeIdClass::Count); ++i)
        EXPECT_EQ(GetTypeId(static_cast<TypeIdClass>(i)), NameHash(GetTypeIdName(static_cast<TypeIdClass>(i))));
    EXPECT_EQ(GetTypeId(TypeIdClass::TextureHolder), NameHash("QelRenderer::TextureHolder"));
}

// Both directions are compared with the same fixed bytes, so a mistake made alike in writing and
// reading still shows.
TEST(Serializer, WritesSharedObjectsOnceAfterTheirReferrerNumberedByFirstReference)
{
    Shared shared{0x11223344};
    char text[] = "abc";
    Record record{text, 0x0102, 0x0102030405060708, &shared, &shared};
    EXPECT_EQ(WriteRecord(record, 0), GOLDEN);

    Record read;
    ASSERT_TRUE(ReadRecord(GOLDEN, read, 0));
    EXPECT_STREQ(read.text, "abc");
    EXPECT_EQ(read.small, 0x0102);
    EXPECT_EQ(read.big, 0x0102030405060708);
    ASSERT_NE(read.first, nullptr);
    EXPECT_EQ(read.first, read.second);
    EXPECT_EQ(read.first->value, 0x11223344);
    read.FreeRead();
}

// Ids only tie references together and need not start at 1 or be consecutive. The text's id and
// both object references are replaced, but the two references stay equal to each other, which is
// all the reader may rely on.
TEST(Serializer, ReadingTakesAnyIds)
{
    Bytes image = GOLDEN;
    const Bytes textId = Le64(0x7700000000000005ull), sharedId = Le64(3);
    std::copy(textId.begin(), textId.end(), image.begin() + 4);
    std::copy(sharedId.begin(), sharedId.end(), image.begin() + 22);
    std::copy(sharedId.begin(), sharedId.end(), image.begin() + 30);
    Record read;
    ASSERT_TRUE(ReadRecord(image, read, 0));
    EXPECT_STREQ(read.text, "abc");
    EXPECT_EQ(read.first, read.second);
    read.FreeRead();
}

// Each number is reversed as a whole: the length 4 becomes 00 00 00 04 and 0x0102 becomes 01 02,
// while the characters keep their order. The image does not record its own byte order, so the
// reader must be given the same byteSwap.
TEST(Serializer, ByteSwapReversesEveryWideValueButNotBytes)
{
    Shared shared{0x11223344};
    char text[] = "abc";
    Record record{text, 0x0102, 0x0102030405060708, &shared, &shared};
    const Bytes swapped = Cat({{0, 0, 0, 0x04}, {0, 0, 0, 0, 0, 0, 0, 1}, {0x01, 0x02},
                               {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, {0, 0, 0, 0, 0, 0, 0, 2},
                               {0, 0, 0, 0, 0, 0, 0, 2}, {'a', 'b', 'c', 0}, {0x11, 0x22, 0x33, 0x44}});
    EXPECT_EQ(WriteRecord(record, 1), swapped);
    Record read;
    ASSERT_TRUE(ReadRecord(swapped, read, 1));
    EXPECT_STREQ(read.text, "abc");
    EXPECT_EQ(read.big, 0x0102030405060708);
    EXPECT_EQ(read.first->value, 0x11223344);
    read.FreeRead();
}

// A null text takes 12 zero bytes, four for the length and eight for the id, and adds nothing at
// the flush.
TEST(Serializer, NullTextWritesLengthAndIdZeroAndReadsBackNull)
{
    Shared shared{7};
    Record record{nullptr, 1, 2, &shared, nullptr};
    const Bytes image = WriteRecord(record, 0);
    ASSERT_GE(image.size(), 12u);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 12), Bytes(12, 0));
    Record read;
    read.second = &shared;  // must be overwritten by the null reference
    ASSERT_TRUE(ReadRecord(image, read, 0));
    EXPECT_EQ(read.text, nullptr);
    EXPECT_EQ(read.second, nullptr);
    EXPECT_EQ(read.first->value, 7);
    read.FreeRead();
}

// GOLDEN has 46 bytes, so the cuts from 0 to 45 fall inside each field and both bodies. The
// records are not freed here, because the failed context does that.
TEST(Serializer, EveryTruncationFailsWithoutReadingPastTheEnd)
{
    for (std::size_t size = 0; size < GOLDEN.size(); ++size)
    {
        Record read;
        EXPECT_FALSE(ReadRecord(Bytes(GOLDEN.begin(), GOLDEN.begin() + size), read, 0)) << size;
    }
}

TEST(Serializer, CorruptedLengthsIdsAndTerminatorsFail)
{
    struct Corruption
    {
        const char* name;
        std::size_t offset;
        Bytes bytes;
    };
    // Offset 0 is the text's length, 22 and 30 are the two references and 38 is the text itself.
    // With length 5 the text would take in 0x44, the first byte of the shared body, so it would
    // not end in zero and the body would be a byte short.
    const Corruption cases[] = {
        {"LengthPastTheEnd", 0, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"NegativeLength", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"LengthZeroWithAnId", 0, {0, 0, 0, 0}},
        {"SharedIdIsTheTextsId", 22, Le64(1)},   // a text handed to a Shared field
        {"SecondIdIsTheTextsId", 30, Le64(1)},
        {"TextWithoutTerminator", 38, {'a', 'b', 'c', 'd'}},
        {"LongerTextSameId", 0, {0x05, 0, 0, 0}},
    };
    for (const Corruption& c : cases)
    {
        Bytes image = GOLDEN;
        std::copy(c.bytes.begin(), c.bytes.end(), image.begin() + c.offset);
        Record read;
        EXPECT_FALSE(ReadRecord(image, read, 0)) << c.name;
    }
}

namespace
{
struct Named
{
    char* name = nullptr;
    void Serialize(Serializer& handle) { SerializeString(handle.Context(), &name); }
};

struct TwoNamed
{
    Named* first = nullptr;
    Named* second = nullptr;
    void Serialize(Serializer& handle)
    {
        SerializeReference(handle.Context(), &first);
        SerializeReference(handle.Context(), &second);
    }
};
}

TEST(Serializer, ATextReferencedAgainAtTheStreamsEndReadsBack)
{
    // Two objects share one name, as two texture slots of a material share a texture's path: the second object
    // comes last and carries only the name's length and id, fewer bytes than the name itself.
    char path[] = "3D/Textures/Shared_Diffuse.tga";
    Named first{path}, second{path};
    TwoNamed written{&first, &second};
    ByteStream out(ByteStream::Mode::Write);
    {
        SerializerContext context(&out, nullptr, 0);
        {
            Serializer handle(context);
            written.Serialize(handle);
        }
        ASSERT_FALSE(context.HasFailed());
    }
    // Two object ids (16 bytes), the first body with its 31-byte name (43) and the second body's
    // length and id (12) make 71 bytes. A reader that compared the second length, 31, with the few
    // bytes left before looking up the id would refuse a good stream.
    ASSERT_EQ(out.Bytes().size(), 8u + 8u + (4u + 8u + sizeof(path)) + (4u + 8u));

    ByteStream in(out.Bytes());
    TwoNamed read;
    {
        SerializerContext context(&in, nullptr, 0);
        {
            Serializer handle(context);
            read.Serialize(handle);
        }
        ASSERT_FALSE(context.HasFailed());
    }
    ASSERT_TRUE(read.first != nullptr && read.second != nullptr);
    EXPECT_STREQ(read.first->name, path);
    // The pointers are compared, not the texts: a repeated id gives the array already read, so the
    // name is deleted only once below.
    EXPECT_EQ(read.second->name, read.first->name);
    delete[] read.first->name;
    delete read.first;
    delete read.second;
}

// The image is a row of ids, each the body of one link and naming the next, with a closing 0 for
// the last link's null reference.
TEST(Serializer, NestedFlushesStopAtAThousand)
{
    // One length on each side of a limit of 1000: 999 links take 1000 flushes and are read, 1000
    // links take 1001 and fail.
    for (const std::uint64_t links : {999u, 1000u})
    {
        Bytes image;
        for (std::uint64_t id = 1; id <= links; ++id)
        {
            const Bytes b = Le64(id);
            image.insert(image.end(), b.begin(), b.end());
        }
        const Bytes end = Le64(0);
        image.insert(image.end(), end.begin(), end.end());

        ByteStream stream(image);
        Chain root;
        bool failed = false;
        {
            SerializerContext context(&stream, nullptr, 0);
            {
                Serializer handle(context);
                root.Serialize(handle);
            }
            failed = context.HasFailed();
            // The links are the test's to delete only after a success; after a failure the context
            // frees them.
            if (!failed)
            {
                std::uint64_t count = 0;
                for (Chain* link = root.next; link != nullptr; ++count)
                {
                    // Fetched before the delete, because next lies inside the link being freed.
                    Chain* next = link->next;
                    delete link;
                    link = next;
                }
                EXPECT_EQ(count, links);
            }
        }
        // links + 1 nested flushes: the innermost flush handles the last link's null reference.
        EXPECT_EQ(failed, links + 1 > SerializerContext::MAX_FLUSH_DEPTH) << links;
    }
}

namespace
{
void WriteLinkHeader(ByteStream& stream)
{
    SerializerContext context(&stream, nullptr, 0);
    AssetHeader header;
    header.typeId = GetTypeId(TypeIdClass::Link);
    // Declared last and so destroyed first, while the context it works on still exists.
    Serializer handle(context);
    // In spite of its name this follows the stream's mode: here it writes typeId or, on a counting
    // stream, only skips.
    AssetHeader::ReadAndCheck(handle, header);
}
}

TEST(AssetHeader, WritesTheLinkHeader)
{
    ByteStream stream(ByteStream::Mode::Write);
    WriteLinkHeader(stream);
    EXPECT_EQ(stream.Bytes(), (Bytes{0x51, 0x45, 0x46, 0x01, 0x01, 0x0C, 0x00, 0xF7, 0x6E, 0x87, 0x71}));
}

TEST(AssetHeader, AcceptsOnlyTheMagicVersionAndTypeId)
{
    const Bytes good{0x51, 0x45, 0x46, 0x01, 0x01, 0x0C, 0x01, 0xF7, 0x6E, 0x87, 0x71};
    struct Case
    {
        const char* name;
        std::size_t offset;
        std::uint8_t value;
        bool valid;
    };
    // Each case replaces one byte. Good puts back the 0x51 already there, which proves that the
    // base image passes and that the others fail because of their own byte.
    const Case cases[] = {
        {"Good", 0, 0x51, true},  {"QEG", 2, 'G', false},   {"Major2", 3, 2, false},
        {"Minor0", 4, 0, false},  {"Build11", 5, 11, false}, {"OtherTypeId", 7, 0xF8, false},
    };
    for (const Case& c : cases)
    {
        Bytes image = good;
        image[c.offset] = c.value;
        ByteStream stream(image);
        SerializerContext context(&stream, nullptr, 0);
        AssetHeader header;
        header.expectedTypeId = GetTypeId(TypeIdClass::Link);
        {
            Serializer handle(context);
            AssetHeader::ReadAndCheck(handle, header);
        }
        EXPECT_EQ(header.valid, c.valid) << c.name;
        if (c.valid)
        {
            EXPECT_EQ(header.GetByteSwap(), 1);  // and the type id was read unswapped
        }
    }
    for (std::size_t size = 0; size < good.size(); ++size)
    {
        ByteStream stream(Bytes(good.begin(), good.begin() + size));
        SerializerContext context(&stream, nullptr, 0);
        AssetHeader header;
        header.expectedTypeId = 0;  // a zeroed cut id must not pass either
        {
            Serializer handle(context);
            AssetHeader::ReadAndCheck(handle, header);
        }
        EXPECT_FALSE(header.valid) << size;
    }
}

TEST(AssetHeader, SwappedBodyAfterAnUnswappedTypeId)
{
    Shared shared{0x11223344};
    char text[] = "abc";
    Record record{text, 0x0102, 0x0102030405060708, &shared, &shared};
    Bytes image{0x51, 0x45, 0x46, 0x01, 0x01, 0x0C, 0x01, 0xF7, 0x6E, 0x87, 0x71};
    const Bytes body = WriteRecord(record, 1);
    image.insert(image.end(), body.begin(), body.end());

    ByteStream stream(image);
    AssetHeader header;
    header.expectedTypeId = GetTypeId(TypeIdClass::Link);
    {
        SerializerContext context(&stream, nullptr, 0);
        Serializer handle(context);
        AssetHeader::ReadAndCheck(handle, header);
    }
    ASSERT_TRUE(header.valid);
    // The byte order is fixed when a context is made, and the body's order is known only after the
    // header has been read, so the body needs a second context. Both use the same stream, and the
    // body starts at byte 11, where the header ended.
    SerializerContext bodyContext(&stream, nullptr, header.GetByteSwap());
    Record read;
    {
        Serializer handle(bodyContext);
        read.Serialize(handle);
    }
    ASSERT_FALSE(bodyContext.HasFailed());
    EXPECT_EQ(read.small, 0x0102);
    EXPECT_EQ(read.first->value, 0x11223344);
    read.FreeRead();
}

TEST(AssetHeader, CountingSkipsSevenBytesThenFourForTheTypeId)
{
    ByteStream stream(ByteStream::Mode::Count);
    WriteLinkHeader(stream);
    // Three magic bytes, three version bytes and the swap flag make the first seven.
    EXPECT_EQ(stream.skips, (std::vector<std::int32_t>{7, 4}));
    EXPECT_EQ(stream.GetPosition(), 11u);
}
