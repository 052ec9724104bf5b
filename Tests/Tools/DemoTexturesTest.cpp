// The demo textures the builder writes, read back with the game's texture reader.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DataBuilder/DemoTextures.h"
#include "Platform/D3D9/DdsHeader.h"
#include "Platform/D3D9/Dxt.h"
#include "QelRenderer/Io/DdsTexture.h"
#include "QelRenderer/Io/IOSTreamMemory.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/Texture.h"
#include "Support/TempFolder.h"
#include "libs/QelRenderer/Io/RecordingPoster.h"

using namespace QelRenderer;
using Bytes = std::vector<std::uint8_t>;

namespace
{
// Found from the running binary, not the working directory: /build/bin/Tests gives
// /build/Data/3D/Textures. The overload with an error code returns an empty path instead of
// throwing, so a failed lookup ends as the relative Data/3D/Textures.
std::filesystem::path BuiltTextures()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path() / "Data" / "3D" /
           "Textures";
}

// A file that cannot be opened reads as no bytes, not as an error, so callers check the size
// before they index.
Bytes ReadAll(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Copies in the machine's own byte order, which must be little-endian to match the DDS fields, and
// from any alignment. There is no bounds check: at + 4 must lie within b.
std::uint32_t U32(const Bytes& b, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

struct Loaded
{
    bool ok = false;
    std::uint32_t width = 0, height = 0, levels = 0;
    std::int32_t format = 0;
    QelRendererTest::RecordingPoster poster;
};

// Fills an out parameter because ASSERT_TRUE can only be used in a function returning void. A
// failed assert leaves just this helper, with out.ok still false, so each caller must assert
// out.ok itself.
void LoadWithTheGamesReader(const std::filesystem::path& path, Loaded& out)
{
    IOSTreamMemory stream;
    ASSERT_TRUE(stream.OpenRead(path.c_str())) << path;
    Texture texture;
    texture.m_buffer = AllocBufferReference(BufferReference::USAGE_TEXTURE, nullptr, 0);
    texture.m_desc.SetName("DIFFUSE");
    out.ok = LoadTextureFile(out.poster, nullptr, &texture, stream, 0, 0, nullptr, nullptr, true, false, nullptr,
                             nullptr);
    // Copied out before the buffer is freed; a texture without a layout reports format 0.
    out.width = texture.m_buffer->m_width;
    out.height = texture.m_buffer->m_height;
    out.levels = texture.m_buffer->m_words[1];
    out.format = texture.m_buffer->m_layout != nullptr ? texture.m_buffer->m_layout->GetElement(0).format : 0;
    FreeBufferReference(texture.m_buffer);
}
}

TEST(DemoTextures, PlaceholderIsACheckerInDxt1WithNineLevels)
{
    const Bytes file = ReadAll(BuiltTextures() / "Placeholder.dds");
    // 128 header bytes and 43704 of pixel data over nine levels. Being an ASSERT, it also keeps
    // the fixed offsets below inside the vector.
    ASSERT_EQ(file.size(), 43832u) << "build the DemoData target first";
    // Written by hand; the fields not named here are the header codec's own.
    D3D9::DdsDescription description;
    description.format = D3D9::D3DFMT_DXT1;
    description.width = description.height = 256;
    description.mipMapCount = 9;
    const auto codec = D3D9::WriteDdsHeader(description);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 128), Bytes(codec.begin(), codec.end()));
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'D', 'D', 'S', ' '}));
    // Checked at raw offsets too, so that an error shared by the builder and the codec cannot
    // hide: height at 12, width at 16, depth at 24, level count at 28, pixel format flags at 80.
    EXPECT_EQ(U32(file, 12), 256u);
    EXPECT_EQ(U32(file, 16), 256u);
    EXPECT_EQ(U32(file, 24), 0u);
    EXPECT_EQ(U32(file, 28), 9u);
    EXPECT_EQ(U32(file, 80), 0x4u);
    EXPECT_EQ(Bytes(file.begin() + 84, file.begin() + 88), (Bytes{'D', 'X', 'T', '1'}));
    EXPECT_EQ(U32(file, 88), 0u);
    EXPECT_EQ(U32(file, 112), 0u);

    Loaded loaded;
    LoadWithTheGamesReader(BuiltTextures() / "Placeholder.dds", loaded);
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.width, 256u);
    EXPECT_EQ(loaded.levels, 9u);
    EXPECT_EQ(static_cast<std::uint32_t>(loaded.format), D3D9::MakeFourCC('D', 'X', 'T', '1'));
    // DXT1 stores 8 bytes per 4 x 4 block: 256 x 256 is 64 x 64 blocks, 32768 bytes. The 4, 2 and
    // 1 texel levels still take one whole block each, hence the three eights.
    const std::vector<std::size_t> sizes = {32768, 8192, 2048, 512, 128, 32, 8, 8, 8};
    ASSERT_EQ(loaded.poster.posted.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(loaded.poster.posted[i].data.size(), sizes[i]) << i;
    std::vector<std::uint8_t> texels;
    ASSERT_TRUE(D3D9::DecodeDxt(D3D9::D3DFMT_DXT1, loaded.poster.posted[0].data.data(), 256, 256, 1, 512, 32768,
                                texels));
    EXPECT_EQ(Bytes(texels.begin(), texels.begin() + 3), (Bytes{255, 255, 255}));           // (0, 0)
    // Texels are 4 bytes apart. Columns 31 and 32 sit on either side of the first colour change,
    // which pins the squares' width at 32 texels.
    EXPECT_EQ(Bytes(texels.begin() + 32 * 4, texels.begin() + 32 * 4 + 3), (Bytes{0, 0, 0}));  // (32, 0)
    EXPECT_EQ(Bytes(texels.begin() + 31 * 4, texels.begin() + 31 * 4 + 3), (Bytes{255, 255, 255}));
}

TEST(DemoTextures, BlobAndGaugeReadBackAtTheirSizesAndFormats)
{
    struct Case
    {
        const char* file;
        std::size_t bytes;
        std::uint32_t width, height, levels;
        std::uint32_t format;
    };
    // Sizes include the 128-byte header. DXT5 takes 16 bytes a block, so the blob is 128 + 4096 +
    // 1024 + 256 + 64 + 16 + 16 + 16 = 5616; the gauge is 128 + 64 * 8 * 4 = 2176.
    const Case cases[] = {
        {"Blob.dds", 5616, 64, 64, 7, D3D9::MakeFourCC('D', 'X', 'T', '5')},
        {"Gui/Jauge3D_Fill.dds", 2176, 64, 8, 1, 21},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ReadAll(BuiltTextures() / c.file).size(), c.bytes) << c.file;
        Loaded loaded;
        LoadWithTheGamesReader(BuiltTextures() / c.file, loaded);
        ASSERT_TRUE(loaded.ok) << c.file;
        EXPECT_EQ(loaded.width, c.width) << c.file;
        EXPECT_EQ(loaded.height, c.height) << c.file;
        EXPECT_EQ(loaded.levels, c.levels) << c.file;
        EXPECT_EQ(static_cast<std::uint32_t>(loaded.format), c.format) << c.file;
    }
    // The gauge's uncompressed header: 32-bit RGB pixels.
    const Bytes gauge = ReadAll(BuiltTextures() / "Gui/Jauge3D_Fill.dds");
    ASSERT_GE(gauge.size(), 128u);
    EXPECT_EQ(U32(gauge, 80) & 0x40u, 0x40u);
    EXPECT_EQ(U32(gauge, 88), 32u);
}

TEST(DemoTextures, ABrokenManifestEntryStopsTheBuildWithItsMessage)
{
    struct Case
    {
        const char* name;
        std::string entry;
        const char* message;
    };
    // Each entry breaks one rule: 3D/ plus 260 letters plus .tga is 267 characters, and a side of
    // 100 cannot go with two levels.
    const Case cases[] = {
        {"ClimbsOut", R"(Name="../Outside.tga" Format="DXT1" Width="8" Height="8" Levels="1" Pattern="Checker")",
         "maps outside Data/"},
        {"LongPath",
         "Name=\"3D/" + std::string(260, 'a') + ".tga\" Format=\"DXT1\" Width=\"8\" Height=\"8\" Levels=\"1\" "
         "Pattern=\"Checker\"",
         "passes 259 characters"},
        {"MipsOfASideNotAPowerOfTwo",
         R"(Name="3D/Odd.tga" Format="DXT1" Width="100" Height="64" Levels="2" Pattern="Checker")",
         "powers of two"},
        {"UnknownFormat", R"(Name="3D/F.tga" Format="DXT9" Width="8" Height="8" Levels="1" Pattern="Checker")",
         "unknown format"},
    };
    for (const Case& c : cases)
    {
        TestSupport::TempFolder folder;
        std::filesystem::create_directories(folder / "src/3D/Textures");
        // The good entry comes first, so a builder that wrote textures while still reading the
        // manifest would leave Good.dds behind and fail the last check.
        TestSupport::TempFolder::WriteFile(
            folder / "src/3D/Textures/Textures.xml",
            "<Textures>\n<Texture Name=\"3D/Good.tga\" Format=\"DXT1\" Width=\"8\" Height=\"8\" Levels=\"1\" "
            "Pattern=\"Checker\"/>\n<Texture " + c.entry + "/>\n</Textures>\n");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(DataBuilder::BuildDemoTextures(folder / "src", folder / "out")) << c.name;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.message), std::string::npos) << c.name << ": " << log;
        EXPECT_FALSE(std::filesystem::exists(folder / "out/3D/Good.dds")) << c.name;  // nothing written
    }
}

// The mouse cursor: 32 x 32 uncompressed, one level, the arrow's tip (the hot spot) opaque, the far corner clear.
TEST(DemoTextures, TheCursorIsAnArrowWithItsTipAtTheHotSpot)
{
    const std::filesystem::path path = BuiltTextures().parent_path().parent_path() / "Gui" / "Cursors" /
                                       "CursorsBasic.dds";
    const Bytes file = ReadAll(path);
    ASSERT_EQ(file.size(), 128u + 32u * 32u * 4u) << path;
    Loaded loaded;
    LoadWithTheGamesReader(path, loaded);
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.width, 32u);
    EXPECT_EQ(loaded.height, 32u);
    EXPECT_EQ(loaded.levels, 1u);
    EXPECT_EQ(loaded.format, 21);  // A8R8G8B8
    // Alpha is the last of a pixel's four bytes: (4, 4) is at 128 + (4 * 32 + 4) * 4 + 3 = 659.
    // The size assert above keeps the indexes used here in range.
    const auto alphaAt = [&](std::uint32_t x, std::uint32_t y) { return file[128 + (y * 32 + x) * 4 + 3]; };
    // The tip is pinned by its clear neighbours to the left and above, not by its own alpha alone.
    EXPECT_EQ(alphaAt(4, 4), 255);
    EXPECT_EQ(alphaAt(3, 4), 0);
    EXPECT_EQ(alphaAt(4, 3), 0);
    EXPECT_EQ(alphaAt(31, 31), 0);
}
