// Tests/libs/QelRenderer/Scene/LinkAssetTest.cpp
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/LinkAsset.h"
#include "QelRenderer/Scene/ObjectFactory.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/ProcessThread.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "World/TilePrototype.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

namespace
{
using QelRenderer::Bucket;
using QelRenderer::Link;
using Bytes = std::vector<std::uint8_t>;

// Values of a cooked body as a writer by hand puts them: little-endian, or every 2-, 4- and 8-byte value
// reversed; raw bytes (texts, blobs) never.
class Image
{
public:
    explicit Image(bool swap) : m_swap(swap) {}
    void Value(std::uint64_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * (m_swap ? size - 1 - i : i))));
    }
    void U32(std::uint32_t value) { Value(value, 4); }
    void U16(std::uint16_t value) { Value(value, 2); }
    void Id(std::uint64_t value) { Value(value, 8); }
    void F(float value) { U32(std::bit_cast<std::uint32_t>(value)); }
    void Byte(std::uint8_t value) { bytes.push_back(value); }
    void Raw(const Bytes& raw) { bytes.insert(bytes.end(), raw.begin(), raw.end()); }
    // A text's bytes with its 0.
    void Text(const char* text) { bytes.insert(bytes.end(), text, text + std::strlen(text) + 1); }
    void Element(const char* name, std::uint32_t format, std::uint32_t arrayCount)
    {
        Bytes field(32, 0);
        std::memcpy(field.data(), name, std::strlen(name));
        Raw(field);
        U32(0);
        U32(format);
        U32(arrayCount);
    }

    Bytes bytes;

private:
    bool m_swap;
};

void Header(Image& image, bool swap)
{
    image.Raw({0x51, 0x45, 0x46, 0x01, 0x01, 0x0C, static_cast<std::uint8_t>(swap ? 1 : 0)});
    const std::uint32_t id = QelRenderer::NameHash("QelRenderer::Link");
    for (int i = 0; i < 4; ++i)
        image.Byte(static_cast<std::uint8_t>(id >> (8 * i))); // the header's id is never swapped
}

// ---- A prop: a Link without draw entries and one kind-0 user-data node --------------------------------------

void Word(Bytes& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// One user-data blob written by hand: little-endian marker 0, a spare word, last slot 3, the data area's size,
// the offsets of slots 0 to 3 (slot 2 empty), then slot 0 (a box from (-1, -2, 0) to (1, 2, 3), kind finite),
// slot 1 (one triangle in the first set, none in the second) and slot 3 (states "Close" and "Open" and their
// 2 x 2 matrix).
Bytes GoldenBlob()
{
    Bytes data;
    for (float v : {-1.0f, -2.0f, 0.0f, 1.0f, 2.0f, 3.0f})
        Word(data, std::bit_cast<std::uint32_t>(v));
    Word(data, 1); // finite
    Word(data, 0);
    Word(data, 1);
    Word(data, 0);
    for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f})
        Word(data, std::bit_cast<std::uint32_t>(v));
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

Bytes GoldenProp(bool swap)
{
    Image image(swap);
    Header(image, swap);
    image.U32(0);  // no draw entry
    image.Id(0);   // and no draw-entry array
    image.Byte(0); // category
    image.Byte(0); // file flag
    image.Id(1);   // the first user-data node
    const Bytes blob = GoldenBlob();
    image.U32(static_cast<std::uint32_t>(blob.size()));
    image.Byte(0); // kind
    image.Raw(blob);
    image.Id(0); // no next node
    return image.bytes;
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

// A template Link as the prototypes read it: kept out of placement, in a bucket without render thread.
struct PropReader
{
    PropReader()
    {
        link.Init(nullptr);
        link.SetFlags(Link::FLAG_NO_PLACEMENT | Link::FLAG_NOT_LOADED);
    }
    Bucket bucket{nullptr, "Props", 0};
    Link link;
};

class PropGolden : public testing::TestWithParam<bool>
{
};

TEST_P(PropGolden, ReadsTheHandWrittenPropAndTheWriterWritesItByteForByte)
{
    const bool swap = GetParam();
    const Bytes file = GoldenProp(swap);
    PropReader reader;
    ASSERT_TRUE(QelRenderer::LoadLinkAsset(reader.bucket, reader.link, file));
    EXPECT_TRUE(reader.link.IsLoaded());
    EXPECT_TRUE(reader.link.GetHead().drawEntries.empty());
    const QelRenderer::UserData* node = reader.link.GetUserDataList();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->next, nullptr);
    EXPECT_EQ(node->kind, 0);
    ASSERT_EQ(Bytes(node->blob, node->blob + node->size), GoldenBlob()) << "blobs are never swapped";

    PropCollision record;
    ASSERT_TRUE(PropCollision::Read(std::span<const std::uint8_t>(node->blob, node->size), "golden", record));
    EXPECT_EQ(record.box.max.z, 3.0f);
    EXPECT_EQ(record.box.kind, Math::BoundsKind::Finite);
    ASSERT_EQ(record.firstSet.size(), 1u);
    EXPECT_TRUE(record.secondSet.empty());
    EXPECT_EQ(record.firstSet[0].points[1].x, 1.0f);
    EXPECT_EQ(record.animStates, (std::vector<std::string>{"Close", "Open"}));
    EXPECT_EQ(record.animMatrix, (std::vector<std::int32_t>{0, 0x1111, 0x2222, 0}));

    Bytes written;
    ASSERT_TRUE(QelRenderer::WriteLinkAsset(reader.link, swap ? 1 : 0, nullptr, written));
    EXPECT_EQ(written, file);
    EXPECT_EQ(GoldenRecord().Write(), GoldenBlob());
}

INSTANTIATE_TEST_SUITE_P(LinkAsset, PropGolden, testing::Bool(),
    [](const auto& info) { return info.param ? "ByteSwapped" : "LittleEndian"; });

TEST(LinkAsset, UserDataSlotsAreFoundByIndexAndBoundedByTheDataArea)
{
    const Bytes blob = GoldenBlob();
    EXPECT_EQ(QelRenderer::GetUserData(blob, 0, 32).size(), 32u + 44u + 84u);
    EXPECT_EQ(QelRenderer::GetUserData(blob, 3, 84).size(), 84u);
    EXPECT_TRUE(QelRenderer::GetUserData(blob, 3, 85).empty()); // past the data area
    EXPECT_TRUE(QelRenderer::GetUserData(blob, 2, 0).empty());  // an empty slot
    EXPECT_TRUE(QelRenderer::GetUserData(blob, 4, 0).empty());  // past the last slot
    EXPECT_TRUE(QelRenderer::GetUserData(Bytes(blob.begin(), blob.begin() + 20), 0, 0).empty());
}

void ExpectUntouched(const Link& link)
{
    EXPECT_FALSE(link.IsLoaded());
    EXPECT_TRUE(link.GetHead().drawEntries.empty());
    EXPECT_EQ(link.GetUserDataList(), nullptr);
}

TEST(LinkAsset, RefusesTruncatedCorruptedAndLoopingProps)
{
    struct BadFile
    {
        const char* name;
        Bytes bytes;
    };
    std::vector<BadFile> cases;
    const Bytes good = GoldenProp(false);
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
    cases.push_back({"DrawEntriesWithoutTheirArray", draws});
    Bytes negative = good;
    negative[14] = 0x80;
    cases.push_back({"NegativeDrawEntryCount", negative});
    Bytes blobSize = good;
    blobSize[33] = 0xFF; // the blob size's low byte: more than the file holds
    cases.push_back({"BlobPastTheFile", blobSize});
    Bytes loop = good;
    loop[loop.size() - 8] = 1; // the node's next reference names itself
    cases.push_back({"LoopingChain", loop});
    for (const BadFile& bad : cases)
    {
        SCOPED_TRACE(std::string(bad.name) + " " + std::to_string(bad.bytes.size()));
        PropReader reader;
        EXPECT_FALSE(QelRenderer::LoadLinkAsset(reader.bucket, reader.link, bad.bytes));
        ExpectUntouched(reader.link);
    }
}

// Blobs whose counts run past their slots or are negative give no record.
TEST(LinkAsset, CollisionBlobsWithCountsPastTheirSlotGiveNoRecord)
{
    struct Case
    {
        const char* name;
        std::size_t offset; // into the blob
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

// ---- A Link with a look: one draw entry over an indexed geometry with a textured Property ---------------------

constexpr const char* TEXTURE_PATH = "3D/Textures/Placeholder.tga";
const float VERTICES[9] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
const std::uint16_t INDICES[3] = {0, 1, 2};

// The whole file by the tables: the Link body, its draw entry, the DrawGeometry with its Property in place, the
// Geometry with its two buffers (layouts and data at the flush that ends the Geometry), the texture holder at the
// first in-place entry's flush, the effect's text, and the user-data node last.
Bytes GoldenLook(bool swap)
{
    Image image(swap);
    Header(image, swap);
    image.U32(1); // one draw entry
    image.Id(1);  // the entry array
    // Entry 0.
    for (float v : {1.0f, 2.0f, 3.0f})
        image.F(v);
    for (float v : {0.0f, 0.0f, 0.0f, 1.0f})
        image.F(v);
    image.U32(5); // "Mesh" with its 0
    image.Id(2);
    image.Byte(1); // visible
    image.Byte(1); // the radius scales
    image.Id(3);   // the DrawGeometry
    image.Text("Mesh");
    // DrawGeometry 3.
    image.Id(4);            // the Geometry
    image.U32(0xFFFFFFFFu); // every render step
    image.Byte(0);          // not shared
    image.Id(0);
    image.Id(0);
    image.Id(0);
    image.Id(5); // in-place entry 0: the texture holder; the flush after it writes what is queued so far
    // Geometry 4.
    image.U32(2); // triangle list
    image.U32(2); // two streams
    image.Id(6);
    image.Value(1500000, 8); // radius 1.5
    image.Id(7);
    image.Id(8);
    // Buffer 7: the vertex stream.
    image.U32(1);
    image.Id(9);
    image.U32(1);
    image.Id(10);
    image.Element("POSITION", 10115, 0);
    image.U32(36);
    image.U32(0);
    image.U32(0);
    image.U16(0);
    image.U32(0);
    for (float v : VERTICES)
        image.F(v);
    // Buffer 8: the index stream.
    image.U32(2);
    image.Id(11);
    image.U32(1);
    image.Id(12);
    image.Element("INDICE", 10111, 1);
    image.U32(6);
    image.U32(0);
    image.U32(0);
    image.U16(0);
    image.U32(0);
    for (std::uint16_t index : INDICES)
        image.U16(index);
    // Modifier 5.
    image.U32(QelRenderer::NameHash("QelRenderer::TextureHolder"));
    image.U32(static_cast<std::uint32_t>(std::strlen(TEXTURE_PATH) + 1));
    image.Id(13);
    image.U32(8);
    image.Id(14);
    image.Text(TEXTURE_PATH);
    image.Text("DIFFUSE");
    image.Byte(0); // no size parameter
    for (int i = 1; i < 10; ++i)
        image.Id(0);
    image.U32(0); // no heap list
    image.Id(0);
    image.U32(1); // total
    image.U32(14);
    image.Id(15);
    image.Byte(0); // option byte
    image.Text("UnifiedShader");
    image.U32(0xFFFFFFFFu); // material key -1
    image.U32(0);           // minimum vertex
    image.U32(3);           // vertex count
    image.U32(0);           // start
    image.U32(1);           // primitive count
    image.Value(0, 8);      // no radius override
    image.Byte(5);          // category
    image.Byte(1);          // file flag
    image.Id(16);
    image.U32(4);
    image.Byte(1); // kind
    image.Raw({9, 8, 7, 6});
    image.Id(0);
    return image.bytes;
}

// The default bucket of a render thread that never starts: posted work waits and goes with the thread.
class LinkLook : public testing::Test
{
protected:
    void TearDown() override { m_thread.ReleaseRenderer(); }
    Bucket& Default() { return *m_thread.GetDefaultBucket(); }

    // The Link of GoldenLook, made through the bucket; its buffers' contents are in the store. Untextured, its
    // Property has no modifier.
    void MakeLink(Link& link, bool textured = true)
    {
        Bucket& bucket = Default();
        const QelRenderer::InputElementDesc position = QelRenderer::InputElementDesc::Make("POSITION", 10115);
        const QelRenderer::InputElementDesc index = QelRenderer::InputElementDesc::Make("INDICE", 10111, 1);
        QelRenderer::BufferReference* buffers[2] = {
            QelRenderer::AllocBufferReference(QelRenderer::BufferReference::USAGE_VERTEX,
                QelRenderer::FindOrCreateLayout(&position, 1, QelRenderer::InputLayout::UNKNOWN_SIZE),
                sizeof(VERTICES)),
            QelRenderer::AllocBufferReference(QelRenderer::BufferReference::USAGE_INDEX,
                QelRenderer::FindOrCreateLayout(&index, 1, QelRenderer::InputLayout::UNKNOWN_SIZE), sizeof(INDICES))};
        m_store.SetData(buffers[0], VERTICES, sizeof(VERTICES));
        m_store.SetData(buffers[1], INDICES, sizeof(INDICES));
        QelRenderer::Geometry* geometry =
            bucket.CreateGeometryFromBuffers(QelRenderer::GeometryDesc::IndexedTriangles(buffers));
        ASSERT_NE(geometry, nullptr);
        geometry->SetRadius(1.5f);
        QelRenderer::Property property;
        if (textured)
        {
            QelRenderer::TextureDesc desc;
            desc.SetPath(TEXTURE_PATH);
            desc.SetName("DIFFUSE");
            QelRenderer::TextureHolder* holder = QelRenderer::NewTextureHolder();
            holder->SetTexture(bucket.GetTexture(desc), false, 0);
            property.AttachModifier(holder);
        }
        QelRenderer::DrawGeometry* draw =
            bucket.CreateDrawGeometry(geometry, bucket.GetEffect("UnifiedShader", nullptr, false), &property);
        ASSERT_NE(draw, nullptr);
        link.Init(nullptr);
        link.SetFlags(5);
        QelRenderer::Node entry;
        entry.offset = {1.0f, 2.0f, 3.0f};
        entry.name = bucket.CopyString("Mesh");
        entry.drawGeometry = draw;
        link.AddDrawEntry(entry);
        QelRenderer::UserData* node = bucket.NewUserData();
        node->kind = 1;
        node->size = 4;
        node->blob = new std::uint8_t[4]{9, 8, 7, 6};
        link.SetUserDataList(node);
    }

    QelRenderer::RenderThread m_thread;
    QelRenderer::BufferDataStore m_store;
};

TEST_F(LinkLook, TheWriterWritesTheHandWrittenFileAndItReadsBackToTheSameObjects)
{
    Link written;
    ASSERT_NO_FATAL_FAILURE(MakeLink(written));
    for (bool swap : {false, true})
    {
        SCOPED_TRACE(swap ? "byte-swapped" : "little-endian");
        const Bytes golden = GoldenLook(swap);
        Bytes bytes;
        ASSERT_TRUE(QelRenderer::WriteLinkAsset(written, swap ? 1 : 0, &m_store, bytes));
        ASSERT_EQ(bytes.size(), golden.size());
        EXPECT_EQ(bytes, golden);

        QelRenderer::BufferDataStore device;
        Link read;
        read.Init(nullptr);
        read.SetFlags(Link::FLAG_NOT_LOADED | Link::FLAG_NO_PLACEMENT);
        ASSERT_TRUE(QelRenderer::LoadLinkAsset(Default(), read, golden, &device));
        EXPECT_TRUE(read.IsLoaded());
        EXPECT_EQ(read.GetFlags() & Link::CATEGORY_MASK, 5u);
        EXPECT_TRUE(read.HasFlags(Link::FLAG_FILE));
        ASSERT_EQ(read.GetHead().drawEntries.size(), 1u);
        const QelRenderer::Node& entry = read.GetHead().drawEntries[0];
        EXPECT_STREQ(entry.name, "Mesh");
        EXPECT_EQ(entry.offset.z, 3.0f);
        EXPECT_EQ(entry.flags, QelRenderer::Node::FLAG_VISIBLE | QelRenderer::Node::FLAG_SCALE_RADIUS);
        QelRenderer::DrawGeometry* draw = entry.drawGeometry;
        ASSERT_NE(draw, nullptr);
        EXPECT_NE(draw, written.GetHead().drawEntries[0].drawGeometry);
        EXPECT_EQ(draw->GetVertexCount(), 3);
        EXPECT_EQ(draw->GetPrimitiveCount(), 1);
        QelRenderer::Geometry* geometry = draw->GetGeometry();
        ASSERT_NE(geometry, nullptr);
        EXPECT_TRUE(geometry->IsIndexed());
        EXPECT_EQ(geometry->GetRadius(), 1.5f);
        EXPECT_EQ(draw->GetSortKey(), geometry->GetHandle());
        ASSERT_EQ(geometry->GetBufferCount(), 2);
        EXPECT_EQ(geometry->GetBuffer(0)->GetReferences(), 1);
        EXPECT_EQ(geometry->GetBuffer(0)->m_layout,
            written.GetHead().drawEntries[0].drawGeometry->GetGeometry()->GetBuffer(0)->m_layout)
            << "the registry's layout";
        ASSERT_NE(device.GetData(geometry->GetBuffer(0)), nullptr) << "the vertex data were posted";
        EXPECT_EQ(std::memcmp(device.GetData(geometry->GetBuffer(0))->data(), VERTICES, sizeof(VERTICES)), 0);
        QelRenderer::Property& property = draw->GetProperty();
        EXPECT_EQ(property.GetEffect(), Default().GetEffect("UnifiedShader", nullptr, false)) << "found, not made";
        EXPECT_EQ(property.GetMaterialKey(), -1);
        ASSERT_EQ(property.GetModifierCount(), 1);
        auto* holder = static_cast<QelRenderer::TextureHolder*>(property.GetEntry(0).modifier);
        ASSERT_EQ(holder->GetTypeId(), QelRenderer::TextureHolder::GetClassTypeId());
        EXPECT_EQ(holder->GetReferences(), 1);
        EXPECT_EQ(property.GetEntry(0).usesTextures, 1);
        EXPECT_EQ(property.GetEntry(0).stamp, -1);
        EXPECT_STREQ(holder->GetHeldTexture()->m_desc.GetPath(), TEXTURE_PATH);
        const QelRenderer::UserData* node = read.GetUserDataList();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->kind, 1);
        EXPECT_EQ(Bytes(node->blob, node->blob + node->size), (Bytes{9, 8, 7, 6}));

        Bytes again;
        ASSERT_TRUE(QelRenderer::WriteLinkAsset(read, swap ? 1 : 0, &device, again));
        EXPECT_EQ(again, golden);
    }
}

// Every cut and every corrupted byte of the golden: refused with the Link untouched, or read whole; the
// sanitizers watch that nothing is read out of bounds or leaked, and no read object stays in the buffer pool.
TEST_F(LinkLook, EveryTruncationIsRefusedAndNoCorruptedByteBreaksTheReader)
{
    const Bytes golden = GoldenLook(false);
    // The holder's texture is the bucket's own, made by the first read that gets its path.
    QelRenderer::TextureDesc desc;
    desc.SetPath(TEXTURE_PATH);
    desc.SetName("DIFFUSE");
    ASSERT_NE(Default().GetTexture(desc), nullptr);
    testing::internal::CaptureStderr();
    for (std::size_t cut = 0; cut < golden.size(); ++cut)
    {
        Link link;
        link.Init(nullptr);
        link.SetFlags(Link::FLAG_NOT_LOADED | Link::FLAG_NO_PLACEMENT);
        QelRenderer::BufferDataStore device;
        const Bytes truncated(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(cut));
        const std::int32_t inUse = QelRenderer::BufferReferencesInUse();
        EXPECT_FALSE(QelRenderer::LoadLinkAsset(Default(), link, truncated, &device)) << cut;
        EXPECT_EQ(QelRenderer::BufferReferencesInUse(), inUse) << "a refused read keeps no buffer: " << cut;
        ExpectUntouched(link);
    }
    std::size_t refused = 0;
    for (std::size_t at = 0; at < golden.size(); ++at)
    {
        Bytes corrupted = golden;
        corrupted[at] ^= 0xA5;
        Link link;
        link.Init(nullptr);
        link.SetFlags(Link::FLAG_NOT_LOADED | Link::FLAG_NO_PLACEMENT);
        QelRenderer::BufferDataStore device;
        if (QelRenderer::LoadLinkAsset(Default(), link, corrupted, &device))
        {
            EXPECT_TRUE(link.IsLoaded()) << at;
            continue;
        }
        ++refused;
        ExpectUntouched(link);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_GT(refused, 0u);
}

TEST_F(LinkLook, RefusesPropertyListsThatContradictTheirTotalAndModifiersWithoutClass)
{
    const Bytes golden = GoldenLook(false);
    // Offsets of the Property's list fields, found by their neighbours in the little-endian image.
    const auto find = [&](const Bytes& pattern)
    {
        const auto at = std::search(golden.begin(), golden.end(), pattern.begin(), pattern.end());
        EXPECT_NE(at, golden.end());
        return static_cast<std::size_t>(at - golden.begin());
    };
    const std::uint32_t holderId = QelRenderer::NameHash("QelRenderer::TextureHolder");
    const std::size_t typeId = find({std::uint8_t(holderId), std::uint8_t(holderId >> 8), std::uint8_t(holderId >> 16),
        std::uint8_t(holderId >> 24)});
    // The heap count, the heap id and the total follow nine null in-place references.
    const std::size_t heapCount =
        find({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 14, 0, 0, 0}) + 8;
    const std::size_t total = heapCount + 12;
    struct Case
    {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"ModifierWithoutClass", typeId, 0x12345678u},
        {"HeapCountUnderAnInPlaceTotal", heapCount, 1},
        {"NegativeHeapCount", heapCount, 0xFFFFFFFFu},
        {"InPlaceEntryPastTheTotal", total, 0},
        {"NegativeTotal", total, 0xFFFFFFFFu},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes bytes = golden;
        for (int i = 0; i < 4; ++i)
            bytes[c.offset + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        Link link;
        link.Init(nullptr);
        link.SetFlags(Link::FLAG_NOT_LOADED | Link::FLAG_NO_PLACEMENT);
        QelRenderer::BufferDataStore device;
        EXPECT_FALSE(QelRenderer::LoadLinkAsset(Default(), link, bytes, &device));
        ExpectUntouched(link);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("modifier type id 0x12345678 has no class"), std::string::npos) << log;
}
} // namespace

namespace
{
// Two entries over one DrawGeometry whose Property has no effect and ten or eleven modifiers, and an empty blob.
TEST_F(LinkLook, SharedDrawGeometriesHeapModifierListsNoEffectAndEmptyBlobsReadBack)
{
    Bucket& bucket = Default();
    QelRenderer::TextureDesc desc;
    desc.SetPath(TEXTURE_PATH);
    desc.SetName("DIFFUSE");
    QelRenderer::Texture* texture = bucket.GetTexture(desc);
    for (const std::int32_t count : {10, 11})
    {
        SCOPED_TRACE(count);
        QelRenderer::Property property;
        for (std::int32_t i = 0; i < count; ++i)
        {
            QelRenderer::TextureHolder* holder = QelRenderer::NewTextureHolder();
            holder->SetTexture(texture, false, 0);
            property.AttachModifier(holder);
        }
        ASSERT_EQ(property.IsListOnHeap(), count > 10);
        Link written;
        written.Init(nullptr);
        QelRenderer::Node entry;
        entry.name = bucket.CopyString("A");
        entry.drawGeometry = bucket.CreateDrawGeometry(nullptr, nullptr, &property);
        written.AddDrawEntry(entry);
        entry.name = bucket.CopyString("B");
        written.AddDrawEntry(entry);
        written.SetUserDataList(bucket.NewUserData());
        Bytes bytes;
        ASSERT_TRUE(QelRenderer::WriteLinkAsset(written, 0, &m_store, bytes));

        const std::size_t effects = bucket.GetEffectLibrary().GetEffectCount();
        Link read;
        read.Init(nullptr);
        read.SetFlags(Link::FLAG_NOT_LOADED | Link::FLAG_NO_PLACEMENT);
        QelRenderer::BufferDataStore device;
        ASSERT_TRUE(QelRenderer::LoadLinkAsset(bucket, read, bytes, &device));
        ASSERT_EQ(read.GetHead().drawEntries.size(), 2u);
        QelRenderer::DrawGeometry* draw = read.GetHead().drawEntries[0].drawGeometry;
        EXPECT_EQ(read.GetHead().drawEntries[1].drawGeometry, draw) << "one object for one id";
        EXPECT_STREQ(read.GetHead().drawEntries[1].name, "B");
        const QelRenderer::Property& readProperty = draw->GetProperty();
        EXPECT_EQ(readProperty.GetModifierCount(), count);
        EXPECT_EQ(readProperty.IsListOnHeap(), count > 10);
        EXPECT_EQ(readProperty.GetEffect(), nullptr);
        EXPECT_EQ(bucket.GetEffectLibrary().GetEffectCount(), effects) << "no effect looked up";
        const QelRenderer::UserData* node = read.GetUserDataList();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->size, 0u);
        EXPECT_EQ(node->blob, nullptr);
        Bytes again;
        ASSERT_TRUE(QelRenderer::WriteLinkAsset(read, 0, &device, again));
        EXPECT_EQ(again, bytes);
    }
}

// The same look with the render thread running (no device).
class RunningLinkLook : public LinkLook
{
protected:
    void SetUp() override { ASSERT_TRUE(m_thread.StartAndWait(0)); }
    void RunFrame()
    {
        const std::int32_t target = m_thread.GetPostCounter() + 1;
        ThreadsTest::ItemOptions closing;
        closing.lane = 1;
        closing.blocking = true;
        m_thread.PostWork(new ThreadsTest::RenderItem(m_trace, "frame", closing));
        ASSERT_TRUE(ThreadsTest::WaitUntil([&] { return m_thread.GetExecutionCounter() >= target; }));
    }
    bool AllThreadsIdle() const
    {
        return !m_thread.GetLoadingThread()->HasWork() && !m_thread.GetProcessThread()->HasWork() &&
               m_thread.CountQueued(7) == 0;
    }

    ThreadsTest::Trace m_trace;
};

// A loaded Link resets each draw's textures-ready bit a second time once the work queued on the three threads has
// passed twice. The bucket of a level unloaded meanwhile must wait for that reset, which writes into its draws.
TEST_F(RunningLinkLook, ABucketDroppedWhileItsLinksResetIsInTheDelayChainGoesOnlyAfterTheReset)
{
    Link written;
    ASSERT_NO_FATAL_FAILURE(MakeLink(written, false));
    Bytes bytes;
    ASSERT_TRUE(QelRenderer::WriteLinkAsset(written, 0, &m_store, bytes));
    Bucket* level = m_thread.CreateBucket("Bucket_Level");
    ThreadsTest::Gate gate;
    ThreadsTest::ItemOptions hold;
    hold.gate = &gate;
    m_thread.GetLoadingThread()->PostWork(new ThreadsTest::WorkerItem(m_trace, "hold", hold));
    ASSERT_TRUE(gate.WaitEntered());
    {
        QelRenderer::BufferDataStore device;
        Link read;
        read.Init(nullptr);
        read.SetFlags(Link::FLAG_NOT_LOADED | Link::FLAG_NO_PLACEMENT);
        ASSERT_TRUE(QelRenderer::LoadLinkAsset(*level, read, bytes, &device));
    }
    RunFrame();  // the reset's first hop now waits behind the held loading thread

    constexpr const char* DELETED = "DeleteBucketWorker::DoWork\n";
    testing::internal::CaptureStderr();
    m_thread.RemoveBucket(level);  // the list's reference was the last one
    RunFrame();
    RunFrame();
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output.find(DELETED), std::string::npos) << "the bucket went with the reset still on its way";

    testing::internal::CaptureStderr();
    gate.Open();
    for (int frame = 0; frame < 100 && !AllThreadsIdle(); ++frame)
        RunFrame();
    RunFrame();
    output = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(AllThreadsIdle());
    EXPECT_NE(output.find(DELETED), std::string::npos) << "the bucket's last reference went with the reset";
}
}
