// Tests/libs/QelRenderer/Scene/UserInstancedTest.cpp
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Scene/UserInstanced.h"
#include "libs/QelRenderer/Io/ModifierImage.h"
#include "libs/QelRenderer/Scene/GeneratorFixture.h"

namespace
{
using QelRenderer::InputElementDesc;
using QelRenderer::InputLayout;
using QelRenderer::UserInstanced;

// Records of 8 bytes: one two-float "TEXCOORD".
InputLayout* RecordLayout()
{
    // The lookup is expected to hand back the same layout object for the same element, since a
    // later test compares the layout pointers of two modifiers.
    const InputElementDesc element = InputElementDesc::Make("TEXCOORD", 115, 1);
    return QelRenderer::FindOrCreateLayout(&element, 1, InputLayout::UNKNOWN_SIZE);
}

// Records whose block takes `bytes` of a chunk with its 8 bytes of overhead.
std::uint32_t RecordsTaking(std::uint32_t bytes)
{
    // For a whole chunk of 1,048,576 bytes this gives 1,048,568 / 8 = 131,071 records; for half a
    // chunk, 524,280 / 8 = 65,535.
    return (bytes - UserInstanced::BLOCK_OVERHEAD) / 8;
}

TEST(UserInstanced, ABlockThatDoesNotFitTheRestStartsANewChunkAndTheOldGoesWithItsLastBlock)
{
    UserInstanced primer, first, second, third;
    for (UserInstanced* modifier : {&primer, &first, &second, &third})
        modifier->Set(RecordLayout(), 0);
    // A block of a whole chunk fills a fresh one, so the halves below start the next.
    ASSERT_NE(primer.AllocateRecords(RecordsTaking(UserInstanced::CHUNK_DATA_BYTES)).records, nullptr);
    // Each half takes 65,535 * 8 + 8 = 524,288 bytes, so two of them fill a chunk to the last byte
    // and the second starts exactly at the middle.
    const std::uint32_t half = RecordsTaking(UserInstanced::CHUNK_DATA_BYTES / 2);
    ASSERT_NE(first.AllocateRecords(half).records, nullptr);
    ASSERT_NE(second.AllocateRecords(half).records, nullptr);
    const UserInstanced::RecordChunk* old = first.Block().chunk;
    EXPECT_NE(old, primer.Block().chunk);
    EXPECT_EQ(first.Block().records, old->data);
    ASSERT_EQ(second.Block().chunk, old);
    EXPECT_EQ(second.Block().records, old->data + UserInstanced::CHUNK_DATA_BYTES / 2);
    EXPECT_EQ(old->users, 2);
    EXPECT_EQ(old->used, static_cast<std::int32_t>(UserInstanced::CHUNK_DATA_BYTES));

    // One record needs 16 bytes with its overhead, but the old chunk has none left, so a new chunk
    // is started and becomes the current one.
    ASSERT_NE(third.AllocateRecords(1).records, nullptr);
    EXPECT_NE(third.Block().chunk, old);
    EXPECT_EQ(UserInstanced::GetCurrentChunk(), third.Block().chunk);
    EXPECT_EQ(third.Block().records, third.Block().chunk->data);
    // The old chunk may still be read after this release because the second block keeps it alive;
    // once that one goes too, the pointer must not be followed.
    first.ReleaseRecords();
    EXPECT_EQ(old->users, 1);
    // The last blocks free their chunks (the leak check would see one that stayed).
    second.ReleaseRecords();
    primer.ReleaseRecords();
    EXPECT_EQ(second.Block().records, nullptr);
    // Freeing chunks that are not current leaves the current one in place, so the next allocation
    // still continues behind the third block.
    EXPECT_EQ(UserInstanced::GetCurrentChunk(), third.Block().chunk);
}

TEST(UserInstanced, ABlockLargerThanAChunkGetsNoMemoryAndItsReadFails)
{
    UserInstanced modifier;
    modifier.Set(RecordLayout(), 0);
    const std::uint32_t fits = RecordsTaking(UserInstanced::CHUNK_DATA_BYTES);  // 1,048,568 bytes of records
    ASSERT_NE(modifier.AllocateRecords(fits).records, nullptr);
    modifier.ReleaseRecords();
    // 8 bytes more, and a count whose size in 32 bits would wrap to a small block.
    for (const std::uint32_t count : {fits + 1, 0x20000000u})
    {
        // 0x20000000 records of 8 bytes are 2^32 bytes, which is 0 in 32 bits; the size has to be
        // checked without wrapping, or a tiny block would be handed out for a huge count.
        EXPECT_EQ(modifier.AllocateRecords(count).records, nullptr) << count;
        UserInstanced source;
        source.Set(RecordLayout(), 2);
        source.AllocateRecords(2);
        auto image = QelRendererTest::WriteModifierImage(source, 0);
        // The count comes right before the two records' 16 bytes.
        std::memcpy(image.data() + image.size() - 16 - 4, &count, 4);
        // The image is well formed except for its count, so the failed read comes from the refused
        // allocation, and the modifier must be left without records.
        UserInstanced read;
        EXPECT_FALSE(QelRendererTest::ReadModifierImage(read, image, nullptr, 0)) << count;
        EXPECT_EQ(read.Block().records, nullptr);
    }
}

TEST(UserInstanced, ReleasingABlockWhoseRecordsLieOutsideItsChunkKeepsTheUserCount)
{
    UserInstanced modifier;
    modifier.Set(RecordLayout(), 0);
    // This copy keeps the true chunk and records pointers, which are needed to undo the change
    // made below.
    const UserInstanced::RecordBlock block = modifier.AllocateRecords(4);
    ASSERT_NE(block.records, nullptr);
    const std::int32_t users = block.chunk->users;
    std::uint8_t elsewhere[64] = {};
    // The block still names its chunk, but its records now point at a local array. The release
    // must notice that and leave the chunk's count alone, or the chunk could be freed while a
    // block in it is in use.
    modifier.Block().records = elsewhere;
    modifier.ReleaseRecords();
    EXPECT_EQ(block.chunk->users, users);
    modifier.Block() = block;  // given back, so the chunk can go
    modifier.ReleaseRecords();
}

TEST(UserInstanced, ReadRecordsAreDeclaredAsStreamsCountedAndFilledIntoTheInstanceRecords)
{
    UserInstanced source;
    source.Set(RecordLayout(), 3);
    ASSERT_NE(source.AllocateRecords(3).records, nullptr);
    // Six floats fill three records of two: record i holds 2i and 2i + 1, so record 2 holds 4 and
    // 5 and a swapped or shifted record is noticed.
    for (std::uint32_t i = 0; i < 6; ++i)
    {
        const float value = static_cast<float>(i);
        std::memcpy(source.Block().records + 4 * i, &value, 4);
    }
    UserInstanced read;
    ASSERT_TRUE(QelRendererTest::ReadModifierImage(read, QelRendererTest::WriteModifierImage(source, 0), nullptr, 0));
    EXPECT_EQ(read.GetLayout(), RecordLayout());
    EXPECT_EQ(read.GetInstanceCount(), 3);
    EXPECT_TRUE(read.IsGeometryGenerator());
    EXPECT_EQ(std::memcmp(read.Block().records, source.Block().records, 24), 0);

    QelRendererTest::GeneratorFixture fixture(read, 1);
    ASSERT_EQ(fixture.streams.size(), 1u);
    EXPECT_STREQ(fixture.streams[0].name, "TEXCOORD");
    EXPECT_TRUE(fixture.Step(0.1f));
    EXPECT_EQ(fixture.property.GetInstanceCount(), 3u);
    // The matrix comes first and takes 64 bytes, so each record's texture coordinates are expected
    // 64 bytes into its instance. The generator has to place them by the destination layout and
    // not by their offset in the source, which is 0.
    const InputElementDesc elements[] = {InputElementDesc::Make("WORLD", 20002, 1),
                                         InputElementDesc::Make("TEXCOORD", 115, 1)};
    InputLayout destination(elements, 2);
    std::vector<std::uint8_t> records(3 * destination.GetSize(), 0);
    fixture.Fill(destination, records.data());
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(records.data() + i * destination.GetSize() + 64, source.Block().records + 8 * i, 8),
                  0)
            << i;
}

TEST(UserInstanced, TwoThreadsAllocatingAndReleasingAtOnceStayConsistent)
{
    auto churn = []()
    {
        // The 64 blocks of a round hold 138,592 records, or 1,109,248 bytes with overhead. That is
        // more than one chunk, so even a single thread forces chunk changes in each round while
        // the other allocates and releases.
        std::vector<UserInstanced> modifiers(64);
        for (int round = 0; round < 50; ++round)
        {
            for (std::size_t i = 0; i < modifiers.size(); ++i)
            {
                modifiers[i].Set(RecordLayout(), 0);
                UserInstanced::RecordBlock block = modifiers[i].AllocateRecords(1000 + 37 * std::uint32_t(i));
                ASSERT_NE(block.records, nullptr);
                std::memset(block.records, static_cast<int>(i), 8);
            }
            for (std::size_t i = 0; i < modifiers.size(); ++i)
            {
                // Byte 7 is the last of the eight tagged above; another block's number here would
                // mean that two live blocks overlap.
                EXPECT_EQ(modifiers[i].Block().records[7], static_cast<std::uint8_t>(i));
                modifiers[i].ReleaseRecords();
            }
        }
    };
    std::thread other(churn);
    // The same work runs on this thread as well, so both compete for the shared current chunk and
    // for the layout lookup.
    churn();
    other.join();
}
}
