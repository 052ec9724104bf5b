/*
 * Builds small DDS files in memory, loads them as textures and compares what was posted with
 * slices of the same bytes. MakeImage writes the header and a patterned payload, a test may then
 * patch header fields by their file offset, and Load feeds the result through a ByteStream to the
 * loader, whose posts a RecordingPoster keeps. Expected data is cut from the image by level
 * offsets, face size or block arithmetic. Loading registers layouts and obeys a mip limit, both
 * process-wide, so the fixture resets them after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/D3D9/DdsHeader.h"
#include "QelRenderer/Io/DdsTexture.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Resources/Texture.h"
#include "ByteStream.h"
#include "RecordingPoster.h"

using namespace QelRenderer;
using QelRendererTest::ByteStream;
using QelRendererTest::RecordingPoster;
using Bytes = std::vector<std::uint8_t>;

namespace
{
// A texture with an empty buffer, named as shader parameters are.
struct TestTexture
{
    TestTexture()
    {
        // The buffer starts without layout or size, so the tests can tell whether a load set them.
        // The name given next becomes the element name of the layout that a load attaches.
        texture.m_buffer = AllocBufferReference(BufferReference::USAGE_TEXTURE, nullptr, 0);
        texture.m_desc.SetName("DIFFUSE");
    }
    ~TestTexture() { FreeBufferReference(texture.m_buffer); }
    BufferReference& Buffer() { return *texture.m_buffer; }
    Texture texture;
};

struct Image
{
    Bytes bytes;
    std::vector<std::size_t> levelOffsets;  // of every level of the first face, from the file's start
    // Size of one face's whole mip chain; face n starts at 128 + n x faceBytes.
    std::size_t faceBytes = 0;
};

// Bits per texel. Whatever is not DXT1 counts as 8, so this holds for the compressed formats only.
std::uint32_t BlockBits(D3D9::D3DFORMAT format) { return format == D3D9::D3DFMT_DXT1 ? 4 : 8; }

// A DDS file from the header codec with a payload whose every byte tells its offset apart.
Image MakeImage(D3D9::D3DFORMAT format, std::uint32_t width, std::uint32_t height, std::uint32_t mips,
                std::uint32_t faces = 1, std::uint32_t headerMips = ~0u)
{
    D3D9::DdsDescription description;
    description.format = format;
    description.width = width;
    description.height = height;
    description.mipMapCount = mips;
    const auto header = D3D9::WriteDdsHeader(description);
    Image image;
    image.bytes.assign(header.begin(), header.end());
    // Replaces only the mip count field at byte 28, so the header can disagree with the levels in
    // the payload; ~0u keeps the count written above.
    if (headerMips != ~0u)
        std::memcpy(image.bytes.data() + 28, &headerMips, 4);
    const bool compressed = format != D3D9::D3DFMT_A8R8G8B8;
    // A compressed level takes at least one 4 x 4 block: a 2 x 1 DXT1 level is sized as 4 x 4 x 4
    // / 8 = 8 bytes. Larger sides are not rounded up to a multiple of four, so the sizes passed in
    // need to be powers of two.
    const std::uint32_t b = compressed ? 4 : 1, bits = compressed ? BlockBits(format) : 32;
    std::size_t offset = 128;
    for (std::uint32_t i = 0, w = width, h = height; i < std::max(mips, 1u); ++i)
    {
        image.levelOffsets.push_back(offset);
        offset += std::size_t(std::max(w, b)) * std::max(h, b) * bits / 8;
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
    }
    image.faceBytes = offset - 128;
    image.bytes.resize(128 + image.faceBytes * faces);
    // The shifted terms keep blocks apart that lie a round distance from each other. i * 31 alone
    // repeats every 256 bytes; the second term then adds 7 per 256 bytes but repeats after 65536,
    // where the third adds 1. Without them, a read from the wrong row or tile could still compare
    // equal.
    for (std::size_t i = 128; i < image.bytes.size(); ++i)
        image.bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8) * 7 + (i >> 16));
    return image;
}

void SetU32(Bytes& bytes, std::size_t offset, std::uint32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count)
{
    return Bytes(bytes.begin() + from, bytes.begin() + from + count);
}

bool Load(RecordingPoster& poster, TestTexture& t, const Bytes& file, const TextureRegion* source = nullptr,
          bool create = true)
{
    // Each call gets a new stream over its own copy of the file, so reading starts at byte 0.
    ByteStream stream(file);
    return LoadTextureFile(poster, nullptr, &t.texture, stream, 0, 0, source, nullptr, create, false, nullptr,
                           nullptr);
}

class DdsTexture : public testing::Test
{
protected:
    // The reader registers its texture layouts in the process-wide registry: each test leaves it empty.
    void TearDown() override
    {
        // The quality test raises this limit, and a value left behind could make later tests load
        // fewer levels.
        g_MaxMipSkip.store(0);
        ClearLayouts();
    }
};
}

TEST_F(DdsTexture, QualityDropsTheLargestLevelsWhileBothSidesKeepEightTexels)
{
    struct Case
    {
        const char* name;
        std::uint32_t width, height, mips, headerMips, quality;
        std::uint32_t loadedWidth, loadedHeight, loadedMips, firstFileLevel;
    };
    // 512 x 256 at quality 2 drops two levels and starts at 128 x 64 with 8 of 10 left. At quality
    // 6 only five go, down to 16 x 8, because a sixth would make the height 4. The last two rows
    // hold a single level, which is kept whatever the quality, also when the header gives the
    // count as 0.
    const Case cases[] = {
        {"Quality2", 512, 256, 10, ~0u, 2, 128, 64, 8, 2},
        {"Quality6StopsAtFive", 512, 256, 10, ~0u, 6, 16, 8, 5, 5},
        {"FourByFourNeverReduced", 4, 4, 3, ~0u, 2, 4, 4, 3, 0},
        {"OneLevelNeverReduced", 256, 256, 1, ~0u, 2, 256, 256, 1, 0},
        {"MipCountZeroLoadsOneLevel", 256, 256, 1, 0, 2, 256, 256, 1, 0},
    };
    for (const Case& c : cases)
    {
        g_MaxMipSkip.store(static_cast<std::int32_t>(c.quality));
        const Image image = MakeImage(D3D9::D3DFMT_DXT1, c.width, c.height, c.mips, 1, c.headerMips);
        RecordingPoster poster;
        TestTexture t;
        ASSERT_TRUE(Load(poster, t, image.bytes)) << c.name;
        EXPECT_EQ(t.Buffer().m_width, c.loadedWidth) << c.name;
        EXPECT_EQ(t.Buffer().m_height, c.loadedHeight) << c.name;
        EXPECT_EQ(t.Buffer().m_words[1], c.loadedMips) << c.name;
        ASSERT_EQ(poster.posted.size(), c.loadedMips) << c.name;
        for (std::uint32_t k = 0; k < c.loadedMips; ++k)
        {
            // Posted levels are numbered from 0 again, so level k of the texture comes from a
            // later level of the file when some were dropped.
            const std::size_t fileLevel = c.firstFileLevel + k;
            // The last level has no following offset and ends with the file, which works because
            // these images have one face.
            const std::size_t end = fileLevel + 1 < image.levelOffsets.size() ? image.levelOffsets[fileLevel + 1]
                                                                               : image.bytes.size();
            EXPECT_EQ(poster.posted[k].level, k) << c.name;
            EXPECT_TRUE(poster.posted[k].region.IsWhole()) << c.name;
            EXPECT_EQ(poster.posted[k].data,
                      Slice(image.bytes, image.levelOffsets[fileLevel], end - image.levelOffsets[fileLevel]))
                << c.name << " level " << k;
            EXPECT_FALSE(poster.posted[k].ready);  // ready only with the final status
        }
        EXPECT_EQ(t.Buffer().m_state, 0x801u) << c.name;
        EXPECT_EQ(t.Buffer().m_usage & BufferReference::USAGE_TEXTURE_2D, BufferReference::USAGE_TEXTURE_2D);
    }
}

TEST_F(DdsTexture, ReadsARegionRowByRow)
{
    const Image image = MakeImage(D3D9::D3DFMT_DXT5, 256, 256, 1);
    const TextureRegion region{64, 32, 0, 64, 32, 1, 0};
    RecordingPoster poster;
    TestTexture t;
    ASSERT_TRUE(Load(poster, t, image.bytes, &region));
    ASSERT_EQ(poster.posted.size(), 1u);
    Bytes expected;
    for (std::size_t row = 0; row < 8; ++row)  // 8 block rows of 256 bytes, 768 skipped between them
    {
        // DXT5 stores 16 bytes per 4 x 4 block, so a block row of the 256-texel image takes 64 x
        // 16 = 1024 bytes. Skipping 32 texel rows is 8 x 1024 = 8192 bytes and 64 columns are 16 x
        // 16 = 256 more, which gives 8448.
        const Bytes part = Slice(image.bytes, 128 + 8448 + row * 1024, 256);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(poster.posted[0].data, expected);
    EXPECT_EQ(poster.posted[0].region.x, 64u);
    EXPECT_EQ(poster.posted[0].region.width, 64u);
}

TEST_F(DdsTexture, ReadsTiledRegionsTileByTile)
{
    Image image = MakeImage(D3D9::D3DFMT_DXT5, 512, 512, 1);
    // Only the flags change; the same payload is now taken as a 2 x 2 grid of 256 x 256 tiles,
    // each 65536 bytes in DXT5 and stored row by row.
    SetU32(image.bytes, 80, D3D9::DDPF_FOURCC | D3D9::DDPF_TILED_256);
    const TextureRegion region{256, 0, 0, 256, 512, 1, 0};
    RecordingPoster poster;
    TestTexture t;
    ASSERT_TRUE(Load(poster, t, image.bytes, &region));
    ASSERT_EQ(poster.posted.size(), 1u);
    Bytes expected = Slice(image.bytes, 128 + 65536, 65536);
    // The region is the right half of the image, so it needs tiles 1 and 3, and tile 3 starts at 3
    // x 65536 = 196608.
    const Bytes second = Slice(image.bytes, 128 + 196608, 65536);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(poster.posted[0].data.size(), 128u * 1024u);
    EXPECT_EQ(poster.posted[0].data, expected);
}

TEST_F(DdsTexture, CubeMapsLoadTheFacesPresentInOrder)
{
    Image image = MakeImage(D3D9::D3DFMT_DXT1, 8, 8, 2, 2);
    // The face bits start at 0x400 for face 0, so 0x1000 is face 2 and 0x8000 is face 5. The
    // payload holds just these two faces, back to back, without gaps for the absent ones.
    SetU32(image.bytes, 112, D3D9::DDSCAPS2_CUBEMAP | 0x1000 | 0x8000);
    RecordingPoster poster;
    TestTexture t;
    ASSERT_TRUE(Load(poster, t, image.bytes));
    ASSERT_EQ(poster.posted.size(), 4u);
    EXPECT_EQ(poster.posted[0].face, 2);
    EXPECT_EQ(poster.posted[1].face, 2);
    EXPECT_EQ(poster.posted[2].face, 5);
    EXPECT_EQ(poster.posted[3].face, 5);
    // An 8 x 8 DXT1 level has 32 bytes and its 4 x 4 level 8, so the second face begins 40 bytes
    // into the payload.
    EXPECT_EQ(poster.posted[2].data, Slice(image.bytes, 128 + image.faceBytes, 32));
    EXPECT_EQ(poster.posted[3].data, Slice(image.bytes, 128 + image.faceBytes + 32, 8));
    EXPECT_EQ(t.Buffer().m_usage & 0xE0u, BufferReference::USAGE_TEXTURE_CUBE);
}

TEST_F(DdsTexture, FormatsGiveTheirBitsAndCodes)
{
    struct Case
    {
        D3D9::D3DFORMAT format;
        std::uint32_t extraFlags;
        std::uint32_t levelBytes;
        std::uint32_t code;
    };
    const Case cases[] = {
        {D3D9::D3DFMT_DXT1, 0, 32, D3D9::MakeFourCC('D', 'X', 'T', '1')},
        {D3D9::D3DFMT_DXT3, 0, 64, D3D9::MakeFourCC('D', 'X', 'T', '3')},
        {D3D9::D3DFMT_DXT5, 0, 64, D3D9::MakeFourCC('D', 'X', 'T', '5')},
        {D3D9::D3DFMT_DXT5, D3D9::DDPF_DXL, 64, D3D9::MakeFourCC('D', 'X', 'L', '5')},
        {D3D9::D3DFMT_A8R8G8B8, 0, 256, 21},
    };
    for (const Case& c : cases)
    {
        Image image = MakeImage(c.format, 8, 8, 1);
        std::uint32_t flags = 0;
        std::memcpy(&flags, image.bytes.data() + 80, 4);
        // The extra flag is added to those from the header, because the loader still needs the
        // original ones to recognise the pixel format.
        SetU32(image.bytes, 80, flags | c.extraFlags);
        RecordingPoster poster;
        TestTexture t;
        t.texture.m_desc.SetName(c.extraFlags != 0 ? "DXLTEXTURE" : "DIFFUSE");  // a layout of its own
        ASSERT_TRUE(Load(poster, t, image.bytes)) << c.code;
        ASSERT_EQ(poster.posted.size(), 1u);
        EXPECT_EQ(poster.posted[0].data.size(), c.levelBytes) << c.code;
        ASSERT_NE(t.Buffer().m_layout, nullptr);
        EXPECT_EQ(static_cast<std::uint32_t>(t.Buffer().m_layout->GetElement(0).format), c.code);
        EXPECT_STREQ(t.Buffer().m_layout->GetElement(0).name, t.texture.m_desc.GetName());
    }
}

TEST_F(DdsTexture, ATextureWithoutBufferFails)
{
    const Image image = MakeImage(D3D9::D3DFMT_DXT1, 8, 8, 1);
    // Load is not used here because TestTexture always attaches a buffer.
    Texture texture;
    ByteStream stream(image.bytes);
    RecordingPoster poster;
    // Capturing must start before the call; GetCapturedStderr below ends it and hands over the
    // text.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadTextureFile(poster, nullptr, &texture, stream, 0, 0, nullptr, nullptr, true, false, nullptr,
                                 nullptr));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("LoadGTF BufferReference NULL Filename \n"),
              std::string::npos);
    EXPECT_TRUE(poster.posted.empty());
}

TEST_F(DdsTexture, RefusesDamagedFilesBeforeMakingAnything)
{
    struct Case
    {
        const char* name;
        std::size_t offset;  // a 32-bit field to overwrite, or 0
        std::uint32_t value;
        std::size_t cutTo;   // the file's size, or 0 for whole
        bool region;         // with a misaligned region
    };
    // The first row cuts the file one byte short of its largest level, 128 x 128 x 4 / 8 = 8192
    // bytes. The third raises the first byte of the "DDS " signature by one. The row with 24 bits
    // per pixel needs an uncompressed image, so the loop picks that format by the row's name.
    const Case cases[] = {
        {"ClaimsMoreThanTheStream", 0, 0, 128 + 8191, false},
        {"ShorterThanItsHeader", 0, 0, 100, false},
        {"NotDds", 0, 0x20534444 + 1, 0, false},
        {"WidthZero", 16, 0, 0, false},
        {"HeightZero", 12, 0, 0, false},
        {"TooManyLevels", 28, 9, 0, false},  // 128 x 128 has 8
        {"TwentyFourBitPixels", 88, 24, 0, false},
        {"MisalignedRegion", 0, 0, 0, true},
    };
    for (const Case& c : cases)
    {
        const bool rgb = std::string(c.name) == "TwentyFourBitPixels";
        Image image = MakeImage(rgb ? D3D9::D3DFMT_A8R8G8B8 : D3D9::D3DFMT_DXT1, 128, 128, 8);
        // Both fields are tested because each may be 0 in a row that does overwrite: the signature
        // sits at offset 0, and the width and height rows write the value 0.
        if (c.offset != 0 || c.value != 0)
            SetU32(image.bytes, c.offset, c.value);
        if (c.cutTo != 0)
            image.bytes.resize(c.cutTo);
        // An x of 2 falls inside a 4 x 4 block.
        const TextureRegion misaligned{2, 0, 0, 16, 16, 1, 0};
        RecordingPoster poster;
        TestTexture t;
        EXPECT_FALSE(Load(poster, t, image.bytes, c.region ? &misaligned : nullptr)) << c.name;
        EXPECT_TRUE(poster.posted.empty()) << c.name;
        // A refused file must leave no trace: no data or status is posted, and the buffer keeps
        // its zero width and null layout.
        EXPECT_EQ(poster.statusPosts, 0) << c.name;
        EXPECT_EQ(t.Buffer().m_width, 0u) << c.name;
        EXPECT_EQ(t.Buffer().m_layout, nullptr) << c.name;
    }
}

TEST_F(DdsTexture, EveryTruncationIsRefused)
{
    const Image image = MakeImage(D3D9::D3DFMT_DXT5, 16, 16, 3);
    // The payload is 256 + 64 + 16 = 336 bytes, so each size from 0 to 463 is tried, with cuts
    // inside the header, between levels and within the smallest one. The full 464 bytes are left
    // out.
    for (std::size_t size = 0; size < image.bytes.size(); ++size)
    {
        RecordingPoster poster;
        TestTexture t;
        EXPECT_FALSE(Load(poster, t, Slice(image.bytes, 0, size))) << size;
        EXPECT_TRUE(poster.posted.empty()) << size;
    }
}

TEST_F(DdsTexture, ReadsTheHeaderInfo)
{
    Image image = MakeImage(D3D9::D3DFMT_DXT5, 64, 32, 7);
    ByteStream stream(image.bytes);
    // The depth starts at 9, so the expected 0 for a flat texture proves that the reader wrote it.
    std::uint32_t w = 0, h = 0, d = 9, m = 0, f = 0;
    ASSERT_TRUE(ReadDdsInfo(stream, &w, &h, &d, &m, &f));
    EXPECT_EQ(std::vector<std::uint32_t>({w, h, d, m, f}),
              std::vector<std::uint32_t>({64, 32, 0, 7, D3D9::MakeFourCC('D', 'X', 'T', '5')}));
    image.bytes[0] = 'X';
    // A new stream is needed because the first holds its own copy of the bytes and has already
    // been read.
    ByteStream bad(image.bytes);
    EXPECT_FALSE(ReadDdsInfo(bad, &w, &h, &d, &m, &f));
}

TEST_F(DdsTexture, UploadsPixelsFromMemory)
{
    std::uint8_t pixels[64];
    // 4 x 4 texels of 32 bits fill the 64 bytes exactly, and the values 0 to 189 are all
    // different, so a misplaced byte shows.
    for (int i = 0; i < 64; ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 3);
    RecordingPoster poster;
    TestTexture t;
    ASSERT_TRUE(UploadTextureData(poster, &t.texture, pixels, 4, 4, 21));
    ASSERT_EQ(poster.posted.size(), 1u);
    EXPECT_EQ(poster.posted[0].data, Bytes(pixels, pixels + 64));
    // The single post already carries the ready mark, unlike the posts of a file load, which leave
    // it to the final status.
    EXPECT_TRUE(poster.posted[0].ready);
    EXPECT_EQ(t.Buffer().m_width, 4u);
    EXPECT_EQ(t.Buffer().m_words[1], 1);
    EXPECT_EQ(t.Buffer().m_usage & BufferReference::USAGE_TEXTURE_2D, BufferReference::USAGE_TEXTURE_2D);
    ASSERT_NE(t.Buffer().m_layout, nullptr);
    EXPECT_EQ(t.Buffer().m_layout->GetElement(0).format, 21);
}
