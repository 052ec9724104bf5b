#include "QelRenderer/LinkFile.h"

#include "World/TilePrototype.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

void Word(Bytes& out, std::uint32_t value, bool swap = false)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * (swap ? 3 - i : i))));
}
void Float(Bytes& out, float value)
{
    Word(out, std::bit_cast<std::uint32_t>(value));
}
void Id(Bytes& out, std::uint64_t value, bool swap = false)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * (swap ? 7 - i : i))));
}

// One user-data blob written by hand: little-endian marker 0, a spare word, last slot 3, the data area's size,
// the offsets of slots 0 to 3 (slot 2 empty), then slot 0 (a box from (-1, -2, 0) to (1, 2, 3), kind finite),
// slot 1 (one triangle in the first set, none in the second) and slot 3 (states "Close" and "Open" and their
// 2 x 2 matrix).
Bytes GoldenBlob()
{
    Bytes data;
    for (float v : {-1.0f, -2.0f, 0.0f, 1.0f, 2.0f, 3.0f})
        Float(data, v);
    Word(data, 1);  // finite
    Word(data, 0);
    Word(data, 1);
    Word(data, 0);
    for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f})
        Float(data, v);
    Word(data, 2);
    for (const char* name : {"Close", "Open"})
    {
        Bytes entry(32, 0);
        std::copy(name, name + std::char_traits<char>::length(name), entry.begin() + 4);
        data.insert(data.end(), entry.begin(), entry.end());
    }
    for (std::uint32_t id : {0u, 0x1111u, 0x2222u, 0u})
        Word(data, id);
    Bytes blob;
    Word(blob, 0);
    Word(blob, 0);
    Word(blob, 3);
    Word(blob, static_cast<std::uint32_t>(data.size()));
    for (std::uint32_t offset : {0u, 32u, 0xFFFFFFFFu, 76u})
        Word(blob, offset);
    blob.insert(blob.end(), data.begin(), data.end());
    return blob;
}

// The whole file: "QEF", 1, 1, 12, the swap flag, the Link's type id, then a body without draw entries and
// one kind-0 user-data node.
Bytes GoldenFile(bool swap)
{
    Bytes file = {0x51, 0x45, 0x46, 0x01, 0x01, 0x0C, static_cast<std::uint8_t>(swap ? 1 : 0), 0xF7, 0x6E, 0x87, 0x71};
    Word(file, 0, swap);  // no draw entry
    Id(file, 0, swap);    // and no draw-entry array
    file.push_back(0);    // category
    file.push_back(0);    // file flag
    Id(file, 1, swap);    // the first user-data node
    const Bytes blob = GoldenBlob();
    Word(file, static_cast<std::uint32_t>(blob.size()), swap);
    file.push_back(0);  // kind
    file.insert(file.end(), blob.begin(), blob.end());
    Id(file, 0, swap);  // no next node
    return file;
}

PropCollision GoldenRecord()
{
    PropCollision record;
    record.hasBox = true;
    record.box.min = {-1.0f, -2.0f, 0.0f};
    record.box.max = {1.0f, 2.0f, 3.0f};
    record.box.kind = Math::BoundsKind::Finite;
    record.hasTriangles = true;
    record.firstSet.push_back({{{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}});
    record.hasAnimTable = true;
    record.animStates = {"Close", "Open"};
    record.animMatrix = {0, 0x1111, 0x2222, 0};
    return record;
}

TEST(LinkFile, TypeIdOfTheLinkIsTheInvertedNameHash)
{
    EXPECT_EQ(QelRenderer::GetLinkTypeId(), 0x71876EF7u);
    EXPECT_EQ(QelRenderer::RendererNameHash(nullptr), 0u);
}

class LinkFileGolden : public testing::TestWithParam<bool> {};

TEST_P(LinkFileGolden, ReadsTheHandWrittenFileAndTheBuilderWritesItByteForByte)
{
    const bool swap = GetParam();
    const Bytes file = GoldenFile(swap);
    QelRenderer::LinkAsset asset;
    ASSERT_TRUE(QelRenderer::ReadLinkAsset(file, "golden", asset));
    ASSERT_EQ(asset.userData.size(), 1u);
    EXPECT_EQ(asset.userData[0].kind, 0);
    EXPECT_EQ(asset.userData[0].blob, GoldenBlob());

    PropCollision record;
    ASSERT_TRUE(PropCollision::Read(asset.userData[0].blob, "golden", record));
    EXPECT_TRUE(record.hasBox);
    EXPECT_EQ(record.box.max.z, 3.0f);
    EXPECT_EQ(record.box.kind, Math::BoundsKind::Finite);
    ASSERT_EQ(record.firstSet.size(), 1u);
    EXPECT_TRUE(record.secondSet.empty());
    EXPECT_EQ(record.firstSet[0].points[1].x, 1.0f);
    EXPECT_EQ(record.animStates, (std::vector<std::string>{"Close", "Open"}));
    EXPECT_EQ(record.animMatrix, (std::vector<std::int32_t>{0, 0x1111, 0x2222, 0}));

    QelRenderer::LinkAsset written;
    written.userData.push_back({0, GoldenRecord().Write()});
    EXPECT_EQ(QelRenderer::WriteLinkAsset(written, swap), file);
}

INSTANTIATE_TEST_SUITE_P(LinkFile, LinkFileGolden, testing::Bool(),
                         [](const auto& info) { return info.param ? "ByteSwapped" : "LittleEndian"; });

TEST(LinkFile, UserDataSlotsAreFoundByIndexAndBoundedByTheDataArea)
{
    const Bytes blob = GoldenBlob();
    EXPECT_EQ(QelRenderer::GetUserData(blob, 0, 32).size(), 32u + 44u + 84u);
    EXPECT_EQ(QelRenderer::GetUserData(blob, 3, 84).size(), 84u);
    EXPECT_TRUE(QelRenderer::GetUserData(blob, 3, 85).empty());  // past the data area
    EXPECT_TRUE(QelRenderer::GetUserData(blob, 2, 0).empty());   // an empty slot
    EXPECT_TRUE(QelRenderer::GetUserData(blob, 4, 0).empty());   // past the last slot
    EXPECT_TRUE(QelRenderer::GetUserData(Bytes(blob.begin(), blob.begin() + 20), 0, 0).empty());
}

// Hostile prop files: every one is refused whole, nothing read past its end (the sanitizers watch).
struct BadFile
{
    const char* name;
    Bytes bytes;
};

std::vector<BadFile> BadFiles()
{
    std::vector<BadFile> cases;
    const Bytes good = GoldenFile(false);
    for (std::size_t cut : {std::size_t{0}, std::size_t{6}, std::size_t{11}, std::size_t{20}, std::size_t{33},
                            std::size_t{40}, good.size() - 9, good.size() - 1})
        cases.push_back({"TruncatedAt", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))});
    Bytes version = good;
    version[5] = 11;
    cases.push_back({"Version1_1_11", version});
    Bytes type = good;
    type[7] ^= 1;
    cases.push_back({"OtherRootClass", type});
    Bytes draws = good;
    draws[11] = 1;
    cases.push_back({"DrawEntries", draws});
    Bytes blobSize = good;
    blobSize[33] = 0xFF;  // the blob size's low byte: more than the file holds
    cases.push_back({"BlobPastTheFile", blobSize});
    Bytes loop = good;
    loop[loop.size() - 8] = 1;  // the node's next reference names itself
    cases.push_back({"LoopingChain", loop});
    Bytes extra = good;
    extra.push_back(0);
    cases.push_back({"TrailingBytes", extra});
    return cases;
}

TEST(LinkFile, RefusesTruncatedCorruptedAndLoopingFiles)
{
    for (const BadFile& bad : BadFiles())
    {
        SCOPED_TRACE(std::string(bad.name) + " " + std::to_string(bad.bytes.size()));
        QelRenderer::LinkAsset asset;
        asset.category = 7;
        EXPECT_FALSE(QelRenderer::ReadLinkAsset(bad.bytes, bad.name, asset));
        EXPECT_EQ(asset.category, 0);
        EXPECT_TRUE(asset.userData.empty());
    }
}

// Blobs whose counts run past their slots or are negative give no record.
TEST(LinkFile, CollisionBlobsWithCountsPastTheirSlotGiveNoRecord)
{
    struct Case
    {
        const char* name;
        std::size_t offset;  // into the blob
        std::uint32_t value;
    };
    const Case cases[] = {
        {"FirstCountPastTheSlot", 32 + 32, 4},
        {"SecondCountPastTheSlot", 32 + 36, 3},
        {"NegativeCount", 32 + 32, 0xFFFFFFFFu},
        {"HugeCounts", 32 + 32, 0x7FFFFFFFu},
        {"StateCountPastTheSlot", 32 + 76, 3},
        {"HugeStateCount", 32 + 76, 0x7FFFFFFFu},
        {"NegativeStateCount", 32 + 76, 0x80000000u},
        {"BoxKindOutOfRange", 32 + 24, 5},
        {"BoxCornerNotANumber", 32 + 0, 0x7FC00000u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes blob = GoldenBlob();
        for (int i = 0; i < 4; ++i)
            blob[c.offset + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        PropCollision record;
        record.hasBox = true;
        EXPECT_FALSE(PropCollision::Read(blob, c.name, record));
        EXPECT_FALSE(record.hasBox);
    }
}
}
