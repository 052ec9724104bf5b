/*
 * Checks how DDS headers are read and what the D3DX savers write, byte for byte where the format
 * allows it. The header test needs no device; the saver tests share a fixture that makes a 16 x 8
 * window and a device on it. Each of those fills a texture or surface with known texels, saves it
 * into a temporary folder and compares the file with a header built by hand followed by the same
 * texels. The JPEG is lossy, so it is decoded and compared within a tolerance instead.
 */
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/D3D9/D3DX9.h"
#include "Platform/D3D9/DdsHeader.h"
#include "Platform/D3D9/NullBackend.h"
#include "Support/TempFolder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <numeric>
#include <stb_image.h>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace D3D9;
using TestSupport::ComPtr;

// A 128-byte header written from the documented field offsets: everything not listed is 0.
std::vector<std::uint8_t> GoldenHeader(std::initializer_list<std::pair<std::size_t, std::uint32_t>> fields)
{
    // Values are stored as little-endian 32-bit words at byte offsets that count the four magic
    // bytes. The pair {12, 256} puts 00 01 00 00 at bytes 12 to 15. An offset above 124 would
    // write past the end.
    std::vector<std::uint8_t> bytes(128, 0);
    bytes[0] = 'D';
    bytes[1] = 'D';
    bytes[2] = 'S';
    bytes[3] = ' ';
    for (const auto& [offset, value] : fields)
    {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return bytes;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    const std::string text = TestSupport::TempFolder::ReadFile(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(DdsHeader, ReadsTheFieldsReadersUseAndRefusesShortOrForeignData)
{
    // The fields hold different values, so a reader that mixed up two offsets, such as height at
    // 12 and width at 16, would fail.
    const std::vector<std::uint8_t> bytes = GoldenHeader({{12, 256}, {16, 512}, {20, 131072}, {24, 4}, {28, 10},
        {80, DDPF_FOURCC | DDPF_TILED_256}, {84, D3DFMT_DXT5}, {88, 0}, {112, DDSCAPS2_VOLUME}});
    DdsHeader header;
    ASSERT_TRUE(ReadDdsHeader(bytes, &header));
    EXPECT_EQ(header.height, 256u);
    EXPECT_EQ(header.width, 512u);
    EXPECT_EQ(header.pitchOrLinearSize, 131072u);
    EXPECT_EQ(header.depth, 4u);
    EXPECT_EQ(header.mipMapCount, 10u);
    EXPECT_EQ(header.pixelFlags, DDPF_FOURCC | DDPF_TILED_256);
    EXPECT_EQ(header.fourCC, static_cast<DWORD>(D3DFMT_DXT5));
    EXPECT_EQ(header.caps2, DDSCAPS2_VOLUME);

    // One byte less than the 128 of magic and header must be refused. The width is checked
    // afterwards because a refusal also has to clear the 512 left by the successful read.
    EXPECT_FALSE(ReadDdsHeader(std::span(bytes).first(127), &header));
    EXPECT_EQ(header.width, 0u);
    std::vector<std::uint8_t> foreign = bytes;
    // Only the last magic byte changes here, so the reader has to compare all four and not just
    // the first three.
    foreign[3] = 'X';
    EXPECT_FALSE(ReadDdsHeader(foreign, &header));
}

class DdsSaver : public testing::Test
{
protected:
    void SetUp() override
    {
        // Clears the null backend's script first, so that nothing an earlier test set there
        // reaches the device made below.
        ClearNullScript();
        m_window.emplace(0, 0, 16, 8);
        m_d3d.reset(Direct3DCreate9(D3D_SDK_VERSION));
        ASSERT_NE(m_d3d, nullptr);
        IDirect3DDevice9* device = nullptr;
        ASSERT_EQ(TestSupport::CreateWindowedDevice(m_d3d.get(), m_window->Get(), 16, 8, &device), D3D_OK);
        m_device.reset(device);
    }

    void TearDown() override
    {
        // Released in the reverse order of creation: the device draws into the window and was made
        // by the Direct3D object, so it goes first and the window last.
        m_device.reset();
        m_d3d.reset();
        m_window.reset();
    }

    // As a member this is set before SetUp runs and so before Direct3D is created, and it lasts
    // until after TearDown.
    TestSupport::ScopedEnvironment m_headless{"VARNHOLD_HEADLESS", "1"};
    TestSupport::TempFolder m_folder;
    std::optional<TestSupport::DeviceWindow> m_window;
    ComPtr<IDirect3D9> m_d3d;
    ComPtr<IDirect3DDevice9> m_device;
};

TEST_F(DdsSaver, WritesATwoLevelArgbTextureWithTheDocumentedHeader)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 2, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ComPtr<IDirect3DTexture9> owner(texture);
    // Level 0 has 4 x 2 texels of 4 bytes, which is 32; level 1 has 2 x 1, which is 8. The bytes
    // count up from 1 to 40, so a swapped level or a shifted row shows in the comparison.
    std::vector<std::uint8_t> levels(32 + 8);
    std::iota(levels.begin(), levels.end(), std::uint8_t(1));
    for (UINT level = 0; level < 2; ++level)
    {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        // Each level is copied in one piece, which relies on the pitch being exactly the packed
        // row: 16 bytes for level 0.
        std::memcpy(locked.pBits, levels.data() + (level == 0 ? 0 : 32), level == 0 ? 32 : 8);
        texture->UnlockRect(level);
    }
    const std::string path = m_folder / "Argb.dds";
    ASSERT_EQ(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_DDS, texture, nullptr), D3D_OK);

    // Flags: caps, height, width, pitch, pixel format, mip count. Caps: texture, complex, mip map.
    std::vector<std::uint8_t> expected = GoldenHeader({{4, 124}, {8, 0x0002100F}, {12, 2}, {16, 4}, {20, 16},
        {28, 2}, {76, 32}, {80, 0x41}, {88, 32}, {92, 0x00FF0000}, {96, 0x0000FF00}, {100, 0x000000FF},
        {104, 0xFF000000}, {108, 0x00401008}});
    // The file holds the levels directly after the header, largest first and without padding, 168
    // bytes in all.
    expected.insert(expected.end(), levels.begin(), levels.end());
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST_F(DdsSaver, WritesADxt1TextureWithItsLinearSize)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ComPtr<IDirect3DTexture9> owner(texture);
    // DXT1 stores 4 x 4 texels in 8 bytes, so 8 x 8 texels make four blocks, or 32 bytes. The
    // header gives this total in place of a row pitch.
    std::vector<std::uint8_t> blocks(32);
    std::iota(blocks.begin(), blocks.end(), std::uint8_t(100));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    std::memcpy(locked.pBits, blocks.data(), blocks.size());
    texture->UnlockRect(0);
    const std::string path = m_folder / "Dxt1.dds";
    ASSERT_EQ(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_DDS, texture, nullptr), D3D_OK);

    // Flags: caps, height, width, pixel format, mip count, linear size; 2 x 2 blocks of 8 bytes.
    std::vector<std::uint8_t> expected = GoldenHeader({{4, 124}, {8, 0x000A1007}, {12, 8}, {16, 8}, {20, 32},
        {28, 1}, {76, 32}, {80, 0x4}, {84, 0x31545844}, {108, 0x1000}});
    expected.insert(expected.end(), blocks.begin(), blocks.end());
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST_F(DdsSaver, WritesAFloatRenderTargetWithItsFormatNumberAsTheCode)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &texture, nullptr),
        D3D_OK);
    ComPtr<IDirect3DTexture9> owner(texture);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    ComPtr<IDirect3DSurface9> levelOwner(level);
    // A texture in the default pool is not filled through a lock here; it is bound as the render
    // target and cleared, so the saver has to fetch its contents from the device.
    ASSERT_EQ(m_device->SetRenderTarget(0, level), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0, 0x80, 0, 0), 1.0f, 0), D3D_OK);
    const std::string path = m_folder / "Depth.dds";
    ASSERT_EQ(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_DDS, texture, nullptr), D3D_OK);

    // The format has no channel masks to write, so the four-character-code field carries the
    // number 114, which is D3DFMT_R32F. The pitch is 4 texels of 4 bytes.
    std::vector<std::uint8_t> expected = GoldenHeader({{4, 124}, {8, 0x0002100F}, {12, 2}, {16, 4}, {20, 16},
        {28, 1}, {76, 32}, {80, 0x4}, {84, 114}, {108, 0x1000}});
    // The clear colour's red of 0x80 becomes 128 / 255, about 0.502, in the single float channel.
    // All 8 texels must hold exactly these four bytes.
    const float red = 128.0f / 255.0f;
    for (int i = 0; i < 8; ++i)
    {
        std::uint8_t bytes[4];
        std::memcpy(bytes, &red, 4);
        expected.insert(expected.end(), bytes, bytes + 4);
    }
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST_F(DdsSaver, FailedAndShortWritesAreReportedAsFailures)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ComPtr<IDirect3DTexture9> owner(texture);
    // The folder does not exist, so the file cannot be opened. On Linux /dev/full does open but
    // fails its writes for lack of space, which covers the short write.
    const std::string missingFolder = m_folder / "Missing/Dump.dds";
    EXPECT_EQ(D3DXSaveTextureToFileA(missingFolder.c_str(), D3DXIFF_DDS, texture, nullptr), E_FAIL);
    EXPECT_EQ(D3DXSaveTextureToFileA("/dev/full", D3DXIFF_DDS, texture, nullptr), E_FAIL);
    // Writes to /dev/null succeed, so the refusal must come from the arguments: this call asks for
    // a texture as a JPEG.
    EXPECT_EQ(D3DXSaveTextureToFileA("/dev/null", D3DXIFF_JPG, texture, nullptr), D3DERR_INVALIDCALL);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr), D3D_OK);
    ComPtr<IDirect3DSurface9> surfaceOwner(surface);
    EXPECT_EQ(D3DXSaveSurfaceToFileW(u"/dev/full", D3DXIFF_JPG, surface, nullptr, nullptr), E_FAIL);
    // The right edge of 5 lies one texel outside the 4-texel surface. The rectangle must be
    // refused and not clamped.
    const RECT outside{0, 0, 5, 4};
    EXPECT_EQ(D3DXSaveSurfaceToFileW(u"/dev/null", D3DXIFF_JPG, surface, nullptr, &outside), D3DERR_INVALIDCALL);
}

// The right half of a surface, red on the left and blue on the right, comes back as a blue picture of its size.
TEST_F(DdsSaver, SavesTheSourceRectangleOfASurfaceAsAJpeg)
{
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(16, 8, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr), D3D_OK);
    ComPtr<IDirect3DSurface9> owner(surface);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 16; ++x)
        {
            const std::uint32_t colour = x < 8 ? 0xFFFF0000u : 0xFF2040C0u;
            std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &colour, 4);
        }
    }
    surface->UnlockRect();
    const std::string path = m_folder / "screen000.jpg";
    // Right and bottom are exclusive, so this takes columns 8 to 15 and rows 0 to 7, an 8 x 8
    // picture.
    const RECT right{8, 0, 16, 8};
    // Widens the path one char at a time, which is correct only for ASCII paths.
    const std::u16string widePath(path.begin(), path.end());
    ASSERT_EQ(D3DXSaveSurfaceToFileW(widePath.c_str(), D3DXIFF_JPG, surface, nullptr, &right), D3D_OK);

    const std::vector<std::uint8_t> jpeg = ReadBytes(path);
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(jpeg.data(), int(jpeg.size()), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 8);
    for (int i = 0; i < width * height; ++i)
    {
        // JPEG rounding moves the values a little, hence the margin of 6. A red texel from the
        // left half would give 255 where 32 is expected, far outside it.
        EXPECT_NEAR(pixels[i * 3 + 0], 0x20, 6) << i;
        EXPECT_NEAR(pixels[i * 3 + 1], 0x40, 6) << i;
        EXPECT_NEAR(pixels[i * 3 + 2], 0xC0, 6) << i;
    }
    stbi_image_free(pixels);
}
}
