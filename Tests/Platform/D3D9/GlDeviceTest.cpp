/*
 * Exercises the gl backend through ordinary Direct3D 9 calls and judges it by the bytes that come
 * back. The fixture makes a window, a Direct3D object and a device for each test. Tests then
 * clear, draw, stretch or present, and mostly copy the result into a system memory surface to
 * compare single texels. Surfaces made through the fixture's helpers belong to one shared list,
 * which has to be emptied before the device goes or is reset. Two tests go below the interface, to
 * a texture's host image and to a GL program set directly on the device.
 */
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/D3D9/GlBackend.h"
#include "Platform/D3D9/NullBackend.h"
#include "Platform/Win32/OffscreenVideo.h"

#include <SDL.h>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <numeric>
#include <thread>

namespace
{
using namespace D3D9;
using TestSupport::ComPtr;

// Window, back buffer and many expected texels are tied to this size: the tests split it at 4 into
// halves and quarters and name 7 as the last column or row.
constexpr UINT WIDTH = 8;
constexpr UINT HEIGHT = 8;

// Expects rows packed without padding, four bytes a texel. With width 8, texel (3, 4) starts at
// byte (4 * 8 + 3) * 4 = 140. An A8R8G8B8 texel read this way on a little-endian machine compares
// directly with 0xAARRGGBB.
std::uint32_t TexelAt(const std::vector<std::uint8_t>& bytes, UINT width, UINT x, UINT y)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + (std::size_t(y) * width + x) * 4, 4);
    return value;
}

// The gl backend on SDL's offscreen driver (Mesa's llvmpipe, no display). Skipped only when no OpenGL 3.3 core
// context can be made.
class GlDevice : public testing::Test
{
protected:
    // Each step needs the one before it: the device is made from the Direct3D object for the
    // window's handle. A failed assertion or the skip leaves this method early with m_device still
    // empty.
    void SetUp() override
    {
        // The position is off the origin, and different in x and y, so that a front buffer copy
        // which ignores the window's place or swaps the axes cannot pass.
        m_window.emplace(10, 20, int(WIDTH), int(HEIGHT));
        ASSERT_NE(m_window->Get(), 0u);
        m_d3d.reset(Direct3DCreate9(D3D_SDK_VERSION));
        ASSERT_NE(m_d3d, nullptr);
        IDirect3DDevice9* device = nullptr;
        const HRESULT made = TestSupport::CreateWindowedDevice(m_d3d.get(), m_window->Get(), WIDTH, HEIGHT, &device);
        // Only this one result skips the test; every other failure to make a device is an error.
        if (made == D3DERR_NOTAVAILABLE)
            GTEST_SKIP() << "no OpenGL 3.3 core context: " << SDL_GetError();
        ASSERT_EQ(made, D3D_OK);
        TestSupport::KeepGlDriverLoaded();
        m_device.reset(device);
        ASSERT_EQ(GetNullCallLog(device), nullptr);  // really the gl backend
    }

    // Releases run from the dependent object to what it depends on: surfaces, the device that made
    // them, the Direct3D object, then the window the device draws to.
    void TearDown() override
    {
        m_surfaces.clear();
        m_device.reset();
        m_d3d.reset();
        m_window.reset();
    }

    // The pointer returned is borrowed. m_surfaces owns the reference, so the caller must neither
    // release it nor use it once that list is cleared. If creation fails, the test is marked
    // failed but goes on, and the result is null.
    IDirect3DSurface9* Surface(UINT width, UINT height, D3DPOOL pool, D3DFORMAT format = D3DFMT_A8R8G8B8)
    {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(m_device->CreateOffscreenPlainSurface(width, height, format, pool, &surface, nullptr), D3D_OK);
        m_surfaces.emplace_back(surface);
        return surface;
    }

    // Width and height must be the target's own, since GetRenderTargetData copies between surfaces
    // of equal size without scaling. Each call adds another system memory surface to m_surfaces.
    std::vector<std::uint8_t> ReadTarget(IDirect3DSurface9* target, UINT width, UINT height)
    {
        IDirect3DSurface9* copy = Surface(width, height, D3DPOOL_SYSTEMMEM);
        EXPECT_EQ(m_device->GetRenderTargetData(target, copy), D3D_OK);
        return TestSupport::ReadLocked(copy);
    }

    // Asks for whatever is bound as render target 0, so it yields the back buffer only while no
    // other target is set. GetRenderTarget adds a reference, which m_surfaces takes over.
    IDirect3DSurface9* BackBuffer()
    {
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(m_device->GetRenderTarget(0, &back), D3D_OK);
        m_surfaces.emplace_back(back);
        return back;
    }

    // Declared first, so it is constructed before the other members and destroyed after them; the
    // window made in SetUp lives entirely within its lifetime.
    TestSupport::OffscreenVideo m_video;
    // In place before SetUp calls Direct3DCreate9 and kept until after TearDown, so the whole life
    // of the device falls under this setting.
    TestSupport::ScopedEnvironment m_backend{"VARNHOLD_D3D9", nullptr};
    std::optional<TestSupport::DeviceWindow> m_window;
    ComPtr<IDirect3D9> m_d3d;
    ComPtr<IDirect3DDevice9> m_device;
    // Owners for the surfaces the helpers hand out as plain pointers, and for those the tests add
    // themselves.
    std::vector<ComPtr<IDirect3DSurface9>> m_surfaces;
};

TEST_F(GlDevice, AClearedBackBufferReadsBackItsColourAtTheCorners)
{
    // Red, green and blue all differ, so a channel mix-up shows: with red and blue swapped the
    // texel would read 0xFFE08020.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(0xFF, 0x20, 0x80, 0xE0),
                  1.0f, 0),
        D3D_OK);
    const std::vector<std::uint8_t> pixels = ReadTarget(BackBuffer(), WIDTH, HEIGHT);
    // The four corners catch a clear or a copy that stops short of an edge.
    for (const auto& [x, y] : {std::pair{0u, 0u}, {WIDTH - 1, 0u}, {0u, HEIGHT - 1}, {WIDTH - 1, HEIGHT - 1}})
    {
        EXPECT_EQ(TexelAt(pixels, WIDTH, x, y), 0xFF2080E0u) << x << "," << y;
    }
}

// A quad covering the target exactly, pixel centres on integers: each texel of a 2 x 2 texture fills its quarter.
TEST_F(GlDevice, APreTransformedQuadLandsEachTexelInItsQuarter)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ComPtr<IDirect3DTexture9> owner(texture);
    // Four different colours, so a flip shows as well: turned upside down, the top-left quarter
    // would be blue instead of red.
    const std::uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};  // top-left first
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Rows are placed by the pitch the lock reports, which may exceed the 8 bytes of two texels.
    // For i = 3 the offset is one pitch plus 4 bytes.
    for (int i = 0; i < 4; ++i)
        std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + (i / 2) * locked.Pitch + (i % 2) * 4, &colours[i], 4);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

    // With pixel centres on integers, pixels 0 to 7 cover -0.5 to 7.5. Pixel x then samples u = (x
    // + 0.5) / 8: 0.4375 for x = 3, still the left texel, and 0.5625 for x = 4, already the right
    // one.
    const float l = -0.5f;
    const float t = -0.5f;
    const float r = WIDTH - 0.5f;
    const float b = HEIGHT - 0.5f;
    // Each vertex is x, y, z, reciprocal w, u, v: six floats, hence the stride of 24 in the draw
    // and the vertex format XYZRHW with one texture coordinate set.
    const float quad[6][6] = {{l, t, 0.5f, 1.0f, 0.0f, 0.0f}, {r, t, 0.5f, 1.0f, 1.0f, 0.0f},
        {l, b, 0.5f, 1.0f, 0.0f, 1.0f}, {r, t, 0.5f, 1.0f, 1.0f, 0.0f}, {r, b, 0.5f, 1.0f, 1.0f, 1.0f},
        {l, b, 0.5f, 1.0f, 0.0f, 1.0f}};
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    m_device->SetTexture(0, texture);
    // Depth test, blending and alpha test are turned off so that the texture's colours reach the
    // target unchanged.
    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, 24), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);

    const std::vector<std::uint8_t> pixels = ReadTarget(BackBuffer(), WIDTH, HEIGHT);
    for (UINT y = 0; y < HEIGHT; ++y)
    {
        for (UINT x = 0; x < WIDTH; ++x)
        {
            // The index follows the order of colours: pixel (5, 2) is in the upper half and on the
            // right, 0 + 1 = 1, so green is expected.
            const int quarter = (y < HEIGHT / 2 ? 0 : 2) + (x < WIDTH / 2 ? 0 : 1);
            EXPECT_EQ(TexelAt(pixels, WIDTH, x, y), colours[quarter]) << x << "," << y;
        }
    }

    // Culling follows Direct3D: the quad's triangles run clockwise, so culling clockwise faces drops them.
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    // Texel (3, 3) was red after the first draw. It can read black below only if this clear took
    // effect and the second draw left nothing there.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    m_device->BeginScene();
    m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, 24);
    m_device->EndScene();
    EXPECT_EQ(TexelAt(ReadTarget(BackBuffer(), WIDTH, HEIGHT), WIDTH, 3, 3), 0xFF000000u);
}

// One format to send through a texture level and back. The bytes field is the size of the whole
// level, not of a row.
struct LevelCase
{
    const char* name;
    D3DFORMAT format;
    UINT width;
    UINT height;
    std::size_t bytes;
};
// Dxt1 stores 4 x 4 blocks of 8 bytes, so 16 x 8 is 4 * 2 blocks = 64 bytes; Argb is 4 * 3 * 4 =
// 48. The test copies a level in one piece, so any new case must have a pitch equal to its packed
// row, here 32 and 16 bytes.
const LevelCase LEVEL_CASES[] = {
    {"Dxt1", D3DFMT_DXT1, 16, 8, 64},
    {"Argb", D3DFMT_A8R8G8B8, 4, 3, 48},
};
class GlLevelTest : public GlDevice, public testing::WithParamInterface<LevelCase>
{
};
// The host copy is wiped before the read lock, so only what GL holds can bring the bytes back.
TEST_P(GlLevelTest, ALevelReadsBackByteForByte)
{
    // SetUp leaves m_device empty when it skips, so the body must not go on to use it.
    if (!m_device)
        return;
    const LevelCase& c = GetParam();
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(c.width, c.height, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ComPtr<IDirect3DTexture9> owner(texture);
    std::vector<std::uint8_t> pattern(c.bytes);
    // Counts up from 3, to 66 in the longer case, so no byte is zero and the wiped copy cannot
    // match at any position.
    std::iota(pattern.begin(), pattern.end(), std::uint8_t(3));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    std::memcpy(locked.pBits, pattern.data(), pattern.size());
    // The unlock has to come before the wipe: the test counts on the pattern having been handed on
    // by the time this returns.
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    std::fill(texture->Image(0, 0).bytes.begin(), texture->Image(0, 0).bytes.end(), std::uint8_t(0));
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(locked.pBits, pattern.data(), pattern.size()), 0);
    texture->UnlockRect(0);
}
// The case's name becomes the end of the test's name, as in ALevelReadsBackByteForByte/Dxt1, so
// names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(GlDevice, GlLevelTest, testing::ValuesIn(LEVEL_CASES),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlDevice, StretchRectOntoTheBackBufferAndGetRenderTargetDataGiveTheTargetsColour)
{
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &target, nullptr), D3D_OK);
    m_surfaces.emplace_back(target);
    // Fetched before the target changes, because BackBuffer returns whatever is bound at slot 0.
    IDirect3DSurface9* back = BackBuffer();
    ASSERT_EQ(m_device->SetRenderTarget(0, target), D3D_OK);
    // No depth buffer stays bound, which is why the clears that follow name the colour target
    // alone.
    ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0xFF, 0x11, 0xCC, 0x33), 1.0f, 0), D3D_OK);
    const std::vector<std::uint8_t> own = ReadTarget(target, 4, 4);
    EXPECT_EQ(TexelAt(own, 4, 3, 3), 0xFF11CC33u);

    ASSERT_EQ(m_device->SetRenderTarget(0, back), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    // Columns 4 to 7 over the full height, so the 4 x 4 source is stretched to 4 x 8. The source
    // has a single colour, so linear filtering cannot alter it and exact comparison holds.
    const RECT right{4, 0, 8, 8};
    ASSERT_EQ(m_device->StretchRect(target, nullptr, back, &right, D3DTEXF_LINEAR), D3D_OK);
    const std::vector<std::uint8_t> pixels = ReadTarget(back, WIDTH, HEIGHT);
    // Column 3 is the last outside the rectangle and keeps the black clear; (4, 0) and (7, 7) are
    // the first and last texels inside it.
    EXPECT_EQ(TexelAt(pixels, WIDTH, 3, 4), 0xFF000000u);
    EXPECT_EQ(TexelAt(pixels, WIDTH, 4, 0), 0xFF11CC33u);
    EXPECT_EQ(TexelAt(pixels, WIDTH, 7, 7), 0xFF11CC33u);
}

TEST_F(GlDevice, AColourlessTargetWithADepthTextureBindsAndClears)
{
    IDirect3DSurface9* colourless = nullptr;
    // D3DFMT_NULL is the format for a target without colour storage, used when only depth is
    // wanted but Direct3D still requires a render target.
    ASSERT_EQ(m_device->CreateRenderTarget(8, 8, D3DFMT_NULL, D3DMULTISAMPLE_NONE, 0, 0, &colourless, nullptr), D3D_OK);
    m_surfaces.emplace_back(colourless);
    IDirect3DTexture9* depth = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &depth, nullptr),
        D3D_OK);
    ComPtr<IDirect3DTexture9> owner(depth);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(depth->GetSurfaceLevel(0, &level), D3D_OK);
    m_surfaces.emplace_back(level);
    ASSERT_EQ(m_device->SetRenderTarget(0, colourless), D3D_OK);
    ASSERT_EQ(m_device->SetDepthStencilSurface(level), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.25f, 0x5A), D3D_OK);

    // The depth texture as GL holds it: depth in the high 24 bits, stencil in the low 8.
    CImage& image = depth->Image(0, 0);
    // Brings GL's contents into the image first; the bytes read below would otherwise say nothing
    // about what the clear did.
    depth->GetGpu()->SyncToHost(0, 0, image, true);
    std::uint32_t value = 0;
    // Texel (5, 5), away from the edges: five rows by the image's own pitch, then five texels of 4
    // bytes.
    std::memcpy(&value, image.bytes.data() + 5 * image.rowPitch + 5 * 4, 4);
    EXPECT_EQ(value & 0xFF, 0x5Au);
    // 0.25 of the 24-bit maximum is 4194303.75. The tolerance accepts 4194302 to 4194305,
    // whichever way the depth was rounded.
    EXPECT_NEAR(double(value >> 8), 0.25 * 16777215.0, 2.0);
}

TEST_F(GlDevice, PresentKeepsTheFrameForTheFrontBufferAtTheWindowsPosition)
{
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0xFF, 0x40, 0x50, 0x60), 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    // White goes into the back buffer after the present, so a front buffer read that took the
    // current back buffer instead of the presented frame would fail.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), D3D_OK);
    Win32::RECT rect;
    ASSERT_TRUE(Win32::GetWindowRect(m_window->Get(), &rect));
    // The copy is indexed by screen position and must reach past the window: placed at (10, 20)
    // and 8 texels wide and high, it ends well inside 64 x 64.
    IDirect3DSurface9* screen = Surface(64, 64, D3DPOOL_SCRATCH);
    ASSERT_EQ(m_device->GetFrontBufferData(0, screen), D3D_OK);
    const std::vector<std::uint8_t> pixels = TestSupport::ReadLocked(screen);
    EXPECT_EQ(TexelAt(pixels, 64, UINT(rect.left), UINT(rect.top)), 0xFF405060u);
    EXPECT_EQ(TexelAt(pixels, 64, UINT(rect.left) + WIDTH - 1, UINT(rect.top) + HEIGHT - 1), 0xFF405060u);
    // The first column to the right of the window must be black, which pins down the frame's width
    // as well as its place.
    EXPECT_EQ(TexelAt(pixels, 64, UINT(rect.left) + WIDTH, UINT(rect.top)), 0xFF000000u);

    D3DPRESENT_PARAMETERS parameters = TestSupport::WindowedParameters(m_window->Get(), 16, 4);
    // Direct3D refuses a Reset while back buffer references or default pool surfaces are held, so
    // the list is emptied first. The pointer in screen is dead from here on.
    m_surfaces.clear();
    ASSERT_EQ(m_device->Reset(&parameters), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    D3DSURFACE_DESC desc;
    BackBuffer()->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(desc.Height, 4u);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    // Column 15 lies beyond the old width of 8, so this texel exists only if the back buffer
    // itself was remade at 16 x 4.
    EXPECT_EQ(TexelAt(ReadTarget(BackBuffer(), 16, 4), 16, 15, 3), 0xFF0000FFu);
}

TEST_F(GlDevice, EventQueriesAreFences)
{
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(m_device->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
    ComPtr<IDirect3DQuery9> owner(query);
    EXPECT_EQ(query->GetData(nullptr, 0, D3DGETDATA_FLUSH), D3D_OK);  // never issued
    // Beginning an event query sets no fence, so the poll that follows still answers at once.
    ASSERT_EQ(query->Issue(D3DISSUE_BEGIN), D3D_OK);
    EXPECT_EQ(query->GetData(nullptr, 0, D3DGETDATA_FLUSH), D3D_OK);
    // Gives GL some work ahead of the fence that the next call issues.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    // The software renderer signals the fence when it gets to it, which on a loaded machine takes a while: poll
    // with short sleeps, bounded by ten seconds.
    HRESULT result = query->GetData(nullptr, 0, D3DGETDATA_FLUSH);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // S_FALSE alone means still pending. An error code ends the loop too and then fails the
    // comparison below, as does a fence still pending at the deadline.
    while (result == S_FALSE && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The flush flag matters in each poll: commands left in a queue would never reach the
        // fence, and the wait would run out.
        result = query->GetData(nullptr, 0, D3DGETDATA_FLUSH);
    }
    EXPECT_EQ(result, D3D_OK);
}

// A declaration feeds a program's inputs by usage and index; stream frequencies make the draw instanced.
TEST_F(GlDevice, StreamFrequenciesDrawInstancesFromTheDeclaration)
{
    // The input names are the link to the declaration: usage followed by usage index, so POSITION0
    // is fed from stream 0 and TEXCOORD3 from stream 1.
    const char* vertex = R"(
in vec2 POSITION0;
in vec2 TEXCOORD3;
void main() { gl_Position = vec4(POSITION0 + TEXCOORD3, 0.5, 1.0); }
)";
    const char* fragment = R"(
out vec4 colour;
void main() { colour = vec4(1.0, 0.0, 1.0, 1.0); }
)";
    const unsigned program = LinkGlProgram(vertex, fragment, "instancing test");
    ASSERT_NE(program, 0u);
    ASSERT_TRUE(SetGlProgram(m_device.get(), program));
    // A quad over the left half of clip space (x -1..0, y -1..1) as a strip, and two instances: at 0 and +1 in x.
    const float corners[4][2] = {{-1, 1}, {0, 1}, {-1, -1}, {0, -1}};
    const float offsets[2][2] = {{0, 0}, {1, 0}};
    IDirect3DVertexBuffer9* geometry = nullptr;
    IDirect3DVertexBuffer9* instances = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(sizeof(corners), 0, 0, D3DPOOL_MANAGED, &geometry, nullptr), D3D_OK);
    // The later lock with D3DLOCK_DISCARD is allowed only on a dynamic buffer, and a dynamic
    // buffer cannot be in the managed pool.
    ASSERT_EQ(m_device->CreateVertexBuffer(sizeof(offsets), D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &instances, nullptr),
        D3D_OK);
    ComPtr<IDirect3DVertexBuffer9> a(geometry), b(instances);
    void* data = nullptr;
    geometry->Lock(0, 0, &data, 0);
    std::memcpy(data, corners, sizeof(corners));
    geometry->Unlock();
    instances->Lock(0, 0, &data, D3DLOCK_DISCARD);
    std::memcpy(data, offsets, sizeof(offsets));
    instances->Unlock();
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(m_device->CreateIndexBuffer(8, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
    ComPtr<IDirect3DIndexBuffer9> c(indices);
    const std::uint16_t strip[4] = {0, 1, 2, 3};
    indices->Lock(0, 0, &data, 0);
    std::memcpy(data, strip, sizeof(strip));
    indices->Unlock();
    // Both streams hold tightly packed float pairs at offset 0, matching the stride of 8 given to
    // SetStreamSource.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
        {1, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 3}, D3DDECL_END};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    ComPtr<IDirect3DVertexDeclaration9> d(declaration);

    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    m_device->SetVertexDeclaration(declaration);
    m_device->SetStreamSource(0, geometry, 0, 8);
    m_device->SetStreamSource(1, instances, 0, 8);
    m_device->SetIndices(indices);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The count beside INDEXEDDATA is the number of instances to draw; the 1 beside INSTANCEDATA
    // moves stream 1 on by one element for each instance.
    m_device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 1);
    m_device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
    m_device->BeginScene();
    ASSERT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, 4, 0, 2), D3D_OK);
    // Has to be read before the second draw, which adds to the same target without a clear in
    // between.
    const std::vector<std::uint8_t> one = ReadTarget(BackBuffer(), WIDTH, HEIGHT);
    m_device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 2);
    ASSERT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, 4, 0, 2), D3D_OK);
    m_device->EndScene();
    const std::vector<std::uint8_t> two = ReadTarget(BackBuffer(), WIDTH, HEIGHT);
    EXPECT_EQ(TexelAt(one, WIDTH, 1, 1), 0xFFFF00FFu);
    // The centre of pixel 6 is at 6.5 / 8 * 2 - 1 = 0.625 in clip space, which only the instance
    // shifted by +1 covers. It is black after one instance and magenta after two.
    EXPECT_EQ(TexelAt(one, WIDTH, 6, 6), 0xFF000000u);
    EXPECT_EQ(TexelAt(two, WIDTH, 6, 6), 0xFFFF00FFu);
    SetGlProgram(m_device.get(), 0);
}
}
