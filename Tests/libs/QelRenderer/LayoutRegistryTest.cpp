// Tests/libs/QelRenderer/LayoutRegistryTest.cpp
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "Common/Crc32.h"
#include "QelRenderer/Resources/BufferChunk.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayoutMap.h"
#include "QelRenderer/Resources/LayoutRegistry.h"

namespace
{
using namespace QelRenderer;

// The registry is process-wide: each test leaves it empty.
class LayoutRegistry : public testing::Test
{
protected:
    // Other suites register layouts too: every test here starts from an empty registry.
    void SetUp() override { ClearLayouts(); }
    // Drops the layouts that FindOrCreateLayout made, so tests don't release those by hand. A
    // free-standing layout is not in the registry and needs ReleaseLayout.
    void TearDown() override { ClearLayouts(); }
};

// Gives a new array with equal content on each call, so tests can show that layouts are matched by
// content and not by address.
std::array<InputElementDesc, 3> VertexDeclaration()
{
    return {InputElementDesc::Make("POSITION", FORMAT_FLOAT3), InputElementDesc::Make("NORMAL", FORMAT_FLOAT3),
            InputElementDesc::Make("TEXCOORD", 115, 2)};
}

// The table walk without inversions is linear over GF(2): the CRC difference of two records of the same length
// depends only on their byte difference. Solves for the 32 bits of the word field that cancel the difference a
// changed name makes, which gives a second declaration with the same standard CRC.
InputElementDesc ForgeCollision(const InputElementDesc& original, const char* otherName)
{
    InputElementDesc forged = InputElementDesc::Make(otherName, original.format, original.arrayCount, original.word);
    // Starting from 0 makes an all-zero record give 0, so rawCrc(a ^ b) equals rawCrc(a) ^
    // rawCrc(b). In the 44-byte record the name fills bytes 0 to 31 and the word bytes 32 to 35.
    auto rawCrc = [](const std::array<std::uint8_t, 44>& bytes) { return Crc32Continue(0, 44, bytes.data()); };
    std::array<std::uint8_t, 44> nameDifference{};
    for (std::size_t i = 0; i < 32; ++i)
        nameDifference[i] = static_cast<std::uint8_t>(original.name[i] ^ forged.name[i]);
    // The word's difference has to produce this same value, because two equal values cancel under
    // XOR.
    const std::uint32_t target = rawCrc(nameDifference);
    // Column b: what flipping bit b of the word does to the CRC.
    std::array<std::uint32_t, 32> columns{};
    for (int bit = 0; bit < 32; ++bit)
    {
        std::array<std::uint8_t, 44> flip{};
        // The word lies lowest byte first: bit 10 is mask 0x04 in byte 33.
        flip[32 + bit / 8] = static_cast<std::uint8_t>(1u << (bit % 8));
        columns[bit] = rawCrc(flip);
    }
    // Gaussian elimination: each pivot remembers which word bits it combines.
    std::array<std::uint32_t, 32> combination{};
    // From here on columns[i] is the CRC of the word difference combination[i]. Each swap or XOR
    // below must therefore be done to both arrays.
    for (int bit = 0; bit < 32; ++bit)
        combination[bit] = 1u << bit;
    std::uint32_t solution = 0;
    std::uint32_t remaining = target;
    // Leaves columns[row] as the only column with this bit. If column 3 is the first with bit 0,
    // it moves to slot 0 with combination 0x08; if column 5 has bit 0 too, it is XORed with slot 0
    // and its combination becomes 0x20 ^ 0x08 = 0x28.
    for (int row = 0; row < 32; ++row)
    {
        int pivot = -1;
        // Starts at row because the lower slots already hold the pivots of earlier rows.
        for (int column = row; column < 32 && pivot < 0; ++column)
            if ((columns[column] >> row) & 1u)
                pivot = column;
        if (pivot < 0)
            continue;
        std::swap(columns[row], columns[pivot]);
        std::swap(combination[row], combination[pivot]);
        for (int column = 0; column < 32; ++column)
        {
            if (column != row && ((columns[column] >> row) & 1u))
            {
                columns[column] ^= columns[row];
                combination[column] ^= combination[row];
            }
        }
    }
    // Each reduced column now stands for one CRC bit, so the set bits of the target choose the
    // combinations: a target of 0x5 takes combination[0] ^ combination[2].
    for (int row = 0; row < 32; ++row)
    {
        if ((remaining >> row) & 1u)
            solution ^= combination[row];
    }
    forged.word = original.word ^ solution;
    return forged;
}

TEST_F(LayoutRegistry, EqualDeclarationsShareOneLayoutAndAFreeStandingOneIsAnother)
{
    const auto declaration = VertexDeclaration();
    auto copy = VertexDeclaration();
    InputLayout* first = FindOrCreateLayout(declaration.data(), 3, InputLayout::UNKNOWN_SIZE);
    InputLayout* second = FindOrCreateLayout(copy.data(), 3, InputLayout::UNKNOWN_SIZE);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(RegisteredLayoutCount(), 1u);
    EXPECT_NE(first->GetChunk(), nullptr);
    // No size was passed in, so it comes from the elements: two FLOAT3 take 12 bytes each and the
    // two TEXCOORD the other 16.
    EXPECT_EQ(first->GetSize(), 40u);
    EXPECT_EQ(static_cast<std::uint32_t>(first->GetId()), 0x2B3D3505u);

    // The id follows from the declaration, so it equals the shared layout's id although this
    // layout lies outside the registry and its chunks.
    InputLayout* freeStanding = CreateLayout(declaration.data(), 3, InputLayout::UNKNOWN_SIZE, true);
    ASSERT_NE(freeStanding, nullptr);
    EXPECT_NE(freeStanding, first);
    EXPECT_EQ(freeStanding->GetChunk(), nullptr);
    EXPECT_EQ(freeStanding->GetId(), first->GetId());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(freeStanding) % 16, 0u);
    ReleaseLayout(freeStanding);

    copy[2].arrayCount = 3;
    EXPECT_NE(FindOrCreateLayout(copy.data(), 3, InputLayout::UNKNOWN_SIZE), first);
    EXPECT_EQ(RegisteredLayoutCount(), 2u);
}

TEST_F(LayoutRegistry, AForgedHashCollisionGetsALayoutOfItsOwn)
{
    const InputElementDesc original = InputElementDesc::Make("POSITION", FORMAT_FLOAT3);
    const InputElementDesc forged = ForgeCollision(original, "NORMAL");
    ASSERT_FALSE(original == forged);
    // Without equal hashes the checks below would pass even for a registry that compared nothing
    // but hashes.
    ASSERT_EQ(DeclarationHash(&original, 1), DeclarationHash(&forged, 1));
    InputLayout* a = FindOrCreateLayout(&original, 1, InputLayout::UNKNOWN_SIZE);
    InputLayout* b = FindOrCreateLayout(&forged, 1, InputLayout::UNKNOWN_SIZE);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_STREQ(b->GetElement(0).name, "NORMAL");
    // Both are looked up again, so a search that stopped at the first entry with this hash would
    // return the wrong layout for one of them.
    EXPECT_EQ(FindOrCreateLayout(&forged, 1, InputLayout::UNKNOWN_SIZE), b);
    EXPECT_EQ(FindOrCreateLayout(&original, 1, InputLayout::UNKNOWN_SIZE), a);
}

TEST_F(LayoutRegistry, ReadLayoutsBecomeTheSharedOneOrAFreeStandingCopy)
{
    const auto declaration = VertexDeclaration();
    InputLayout* shared = FindOrCreateLayout(declaration.data(), 3, InputLayout::UNKNOWN_SIZE);
    // The read copies are released by the conversions (the sanitizers see a leak or a double free).
    EXPECT_EQ(RegisterReadLayout(CreateLayout(declaration.data(), 3, InputLayout::UNKNOWN_SIZE, true)), shared);
    // The registered layout itself must come back without being released, or shared would dangle
    // in the checks below.
    EXPECT_EQ(RegisterReadLayout(shared), shared);
    InputLayout* copy =
        FreeStandingCopyOfReadLayout(CreateLayout(declaration.data(), 3, InputLayout::UNKNOWN_SIZE, false));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, shared);
    EXPECT_EQ(copy->GetChunk(), nullptr);
    EXPECT_TRUE(copy->SameElements(declaration.data(), 3));
    ReleaseLayout(copy);
    EXPECT_EQ(RegisterReadLayout(nullptr), nullptr);
    // The conversions added nothing: only the layout made at the top is registered.
    EXPECT_EQ(RegisteredLayoutCount(), 1u);
}

TEST(BufferChunkAllocator, BlocksAreAlignedAndAnOldChunkOutlivesANewerCurrentOne)
{
    BufferChunkAllocator allocator(64);
    BufferChunk* first = nullptr;
    BufferChunk* second = nullptr;
    BufferChunk* refused = nullptr;
    // 65 is refused here and 64 is accepted at the end, so the limit is exactly the chunk size. A
    // refusal leaves the out pointer and the chunk count as they were.
    EXPECT_EQ(allocator.Alloc(65, &refused), nullptr);  // larger than a chunk
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(allocator.GetChunksInUse(), 0);

    auto* a = static_cast<std::uint8_t*>(allocator.Alloc(20, &first));
    auto* b = static_cast<std::uint8_t*>(allocator.Alloc(3, &second));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(b - a, 32);  // rounded up to the alignment
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(first->live, 2u);

    BufferChunk* third = nullptr;
    ASSERT_NE(allocator.Alloc(40, &third), nullptr);  // 35 bytes left, fewer than 40 + 16
    EXPECT_NE(third, first);
    EXPECT_EQ(allocator.GetCurrentChunk(), third);
    EXPECT_EQ(allocator.GetChunksInUse(), 2);
    // Free takes the chunk, not the block, and lowers its live count from 2 to 1. The chunk
    // therefore stays in use although third is now the current one.
    allocator.Free(first);
    EXPECT_EQ(allocator.GetChunksInUse(), 2);
    allocator.Free(first);  // its last block
    EXPECT_EQ(allocator.GetChunksInUse(), 1);
    allocator.Free(third);
    EXPECT_EQ(allocator.GetChunksInUse(), 0);
    EXPECT_EQ(allocator.GetCurrentChunk(), nullptr);
    BufferChunk* again = nullptr;
    ASSERT_NE(allocator.Alloc(64, &again), nullptr);  // a whole chunk
    allocator.Free(again);
}

TEST(BufferUpdate, HeaderAndPayloadShareOneAlignedBlock)
{
    BufferReference buffer(1, nullptr, 96);
    // Size 0 asks for the whole buffer, here the 96 bytes given to the reference.
    BufferUpdate* whole = AllocBufferUpdate(&buffer, 0, 0, 0, 0);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->size, 96);
    EXPECT_EQ(whole->buffer, &buffer);
    EXPECT_TRUE(whole->region.IsWhole());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(whole) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(whole->data) % 16, 0u);
    // The payload starts at the first 16-byte boundary at or after the header's end, so the gap is
    // 0 to 15 bytes.
    EXPECT_GE(whole->data, reinterpret_cast<std::uint8_t*>(whole + 1));
    EXPECT_LT(whole->data, reinterpret_cast<std::uint8_t*>(whole + 1) + 16);
    std::memset(whole->data, 0xAB, 96);  // the whole payload is ours (the sanitizers check)
    FreeBufferUpdate(whole);

    BufferUpdate* part = AllocBufferUpdate(&buffer, 8, 16, 2, 3);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->size, 8);
    EXPECT_EQ(part->offset, 16);
    EXPECT_EQ(part->level, 2);
    EXPECT_EQ(part->face, 3);
    FreeBufferUpdate(part);
    // Zero stands for the whole buffer, but a negative size gives no block.
    EXPECT_EQ(AllocBufferUpdate(&buffer, -1, 0, 0, 0), nullptr);
}

TEST_F(LayoutRegistry, LayoutMapsKeepOneEntryPerLayoutFromTheirPools)
{
    const auto declaration = VertexDeclaration();
    InputLayout* layout = FindOrCreateLayout(declaration.data(), 3, InputLayout::UNKNOWN_SIZE);
    // The first two elements alone are a different declaration, so this is a second layout with an
    // id of its own.
    InputLayout* other = FindOrCreateLayout(declaration.data(), 2, InputLayout::UNKNOWN_SIZE);
    // The pool counts are process-wide, so the test compares with the values from before and not
    // with zero.
    const std::int32_t mapsBefore = InputLayoutMapsInUse();
    const std::int32_t entriesBefore = InputLayoutMapDataInUse();
    InputLayoutMap* map = NewInputLayoutMap();
    ASSERT_NE(map, nullptr);
    InputLayoutMapData* entry = map->FindOrAdd(layout);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->layout, layout);
    EXPECT_EQ(map->FindOrAdd(layout), entry);
    EXPECT_NE(map->FindOrAdd(other), entry);
    EXPECT_EQ(map->Find(layout->GetId()), entry);
    EXPECT_EQ(map->Count(), 2u);
    EXPECT_EQ(InputLayoutMapsInUse(), mapsBefore + 1);
    EXPECT_EQ(InputLayoutMapDataInUse(), entriesBefore + 2);
    EXPECT_TRUE(map->Remove(other->GetId()));
    EXPECT_FALSE(map->Remove(other->GetId()));
    EXPECT_EQ(map->FindOrAdd(nullptr), nullptr);
    // One entry is still in the map, and freeing the map has to return it to its pool as well.
    FreeInputLayoutMap(map);
    EXPECT_EQ(InputLayoutMapsInUse(), mapsBefore);
    EXPECT_EQ(InputLayoutMapDataInUse(), entriesBefore);
}
}
