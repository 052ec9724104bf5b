/*
 * Checks the Direct3D 9 device on its null backend by making ordinary API calls and comparing
 * result codes, texels read back, reference counts and recorded calls with fixed values. The
 * fixture sets up an empty script, a small window and a Direct3D object; each test then creates
 * its own device if it needs one, so that it can change the script or the parameters first. The
 * script and the recording switch live outside the fixture, which is why both are put back around
 * each test. Colour results travel through ReadTarget and TexelAt, depth and stencil through
 * DepthTexels, and draws through the device's call log. Two tables of cases drive the lock and
 * stretch tests.
 */
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/D3D9/NullBackend.h"
#include "Platform/Win32/Displays.h"
#include "Platform/Win32/OffscreenVideo.h"

#include <cstring>
#include <gtest/gtest.h>
#include <numeric>
#include <string>

namespace
{
using namespace D3D9;
using TestSupport::ComPtr;

// Takes rows packed without padding, so the offset is (y * width + x) * 4: texel (5, 2) of an 8
// wide image starts at byte 84. The copy avoids an unaligned read, and on a little-endian machine
// an A8R8G8B8 texel comes out as 0xAARRGGBB. There is no bounds check; x and y must lie inside the
// image.
std::uint32_t TexelAt(const std::vector<std::uint8_t>& bytes, UINT width, UINT x, UINT y)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + (std::size_t(y) * width + x) * 4, 4);
    return value;
}

// A headless run: the null backend, a window without SDL, and an empty script.
class NullDevice : public testing::Test
{
protected:
    // As the first member it is built before SetUp runs and destroyed after TearDown and all other
    // members, so every device of a test lives inside the recording scope.
    NullCallRecordingScope m_recording;  // the tests read the call log

    // A failed ASSERT here makes GoogleTest skip the test body, so tests may use m_window and
    // m_d3d without checking them again.
    void SetUp() override
    {
        ClearNullScript();
        // Other tests count on these numbers: the front buffer test looks for the frame at (100,
        // 50), and a device asked for with size 0 must come out as 64 x 32.
        m_window.emplace(100, 50, 64, 32);
        ASSERT_NE(m_window->Get(), 0u);
        m_d3d.reset(Direct3DCreate9(D3D_SDK_VERSION));
        ASSERT_NE(m_d3d, nullptr);
    }

    // Lets go in the reverse order of creation: the device before the Direct3D object, and both
    // before the window they present to. Surfaces in m_surfaces are not dropped here but when the
    // fixture is destroyed, so they outlive the fixture's reference to the device.
    void TearDown() override
    {
        m_device.reset();
        m_d3d.reset();
        m_window.reset();
        ClearNullScript();
    }

    // Returns the result instead of asserting it, so that a test can also expect a failure. The
    // out pointer goes into m_device either way; after a refused call that leaves it null,
    // m_device is empty.
    HRESULT MakeDevice(UINT width = 64, UINT height = 32)
    {
        D3DPRESENT_PARAMETERS parameters = TestSupport::WindowedParameters(m_window->Get(), width, height);
        IDirect3DDevice9* device = nullptr;
        const HRESULT result = m_d3d->CreateDevice(
            0, D3DDEVTYPE_HAL, m_window->Get(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device);
        m_device.reset(device);
        return result;
    }

    // The fixture keeps the reference in m_surfaces and the caller gets a borrowed pointer, which
    // must not be released. A failed creation is recorded with EXPECT, since ASSERT cannot be used
    // in a function that returns a value, and the test goes on.
    IDirect3DSurface9* MakeSurface(UINT width, UINT height, D3DPOOL pool, D3DFORMAT format = D3DFMT_A8R8G8B8)
    {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(m_device->CreateOffscreenPlainSurface(width, height, format, pool, &surface, nullptr), D3D_OK);
        m_surfaces.emplace_back(surface);
        return surface;
    }

    // Ownership is as in MakeSurface. The second 0 asks for a target that cannot be locked, so its
    // texels are read through ReadTarget.
    IDirect3DSurface9* MakeTarget(UINT width, UINT height)
    {
        IDirect3DSurface9* target = nullptr;
        EXPECT_EQ(m_device->CreateRenderTarget(
                      width, height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &target, nullptr),
            D3D_OK);
        m_surfaces.emplace_back(target);
        return target;
    }

    // Writes 32-bit texels into a lockable surface, row after row.
    static void Fill(IDirect3DSurface9* surface, const std::vector<std::uint32_t>& texels, UINT width)
    {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
        // Rows are placed by the lock's pitch, not by width * 4, because a surface may pad its
        // rows. With width 4, texel 5 goes to row 1, column 1.
        for (std::size_t i = 0; i < texels.size(); ++i)
            std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + (i / width) * locked.Pitch + (i % width) * 4,
                &texels[i], 4);
        ASSERT_EQ(surface->UnlockRect(), D3D_OK);
    }

    // The target's texels, through GetRenderTargetData into a system-memory surface.
    std::vector<std::uint8_t> ReadTarget(IDirect3DSurface9* target, UINT width, UINT height)
    {
        // The copy has to match the target's size and sit in system memory, otherwise
        // GetRenderTargetData refuses it. Every call adds one more surface to m_surfaces, held
        // until the test ends.
        IDirect3DSurface9* copy = MakeSurface(width, height, D3DPOOL_SYSTEMMEM);
        EXPECT_EQ(m_device->GetRenderTargetData(target, copy), D3D_OK);
        return TestSupport::ReadLocked(copy);
    }

    // The depth-stencil surface's host image with every clear written into it (such surfaces cannot be locked).
    static const CImage& DepthTexels(IDirect3DSurface9* depth)
    {
        // Without a GPU object there is nothing to bring over and the host image is returned as it
        // stands. Callers keep their reference to the surface for as long as they read the image.
        if (IGpuObject* gpu = depth->GpuHolder())
            gpu->SyncToHost(depth->Face(), depth->Level(), depth->Image(), true);
        return depth->Image();
    }

    // Members are destroyed in reverse order, so the surfaces still held in m_surfaces go first
    // and the headless setting stays in force until the window is gone.
    TestSupport::ScopedEnvironment m_headless{"VARNHOLD_HEADLESS", "1"};
    std::optional<TestSupport::DeviceWindow> m_window;
    ComPtr<IDirect3D9> m_d3d;
    ComPtr<IDirect3DDevice9> m_device;
    // Owns what MakeSurface and MakeTarget hand out. Growing the vector moves only the owners, so
    // the raw pointers the tests hold stay valid.
    std::vector<ComPtr<IDirect3DSurface9>> m_surfaces;
};

TEST_F(NullDevice, UnscriptedAdapterShowsTheVirtualDisplayWithEveryFormat)
{
    // 31 is one below the SDK version of Direct3D 9, so no object is created.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    ASSERT_EQ(m_d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER9 identifier;
    ASSERT_EQ(m_d3d->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
    EXPECT_STREQ(identifier.DeviceName, "\\\\.\\DISPLAY1");
    D3DDISPLAYMODE mode;
    ASSERT_EQ(m_d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    // The virtual display's size matters again in the front buffer test, whose destination surface
    // has to be 1280 x 720.
    EXPECT_EQ(mode.Width, 1280u);
    EXPECT_EQ(mode.Height, 720u);
    EXPECT_EQ(mode.RefreshRate, 60u);
    EXPECT_EQ(m_d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 1u);
    D3DCAPS9 caps;
    ASSERT_EQ(m_d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_NE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0u);
    EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE,
                  D3DFMT_D24S8),
        D3D_OK);
    // A target of the NULL format satisfies the need for a bound colour surface in a pass that
    // only writes depth. CreateRenderTarget accepts the same format further down.
    EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE,
                  D3DFMT_NULL),
        D3D_OK);
    for (D3DFORMAT format : {D3DFMT_A16B16G16R16F, D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_G16R16F,
             D3DFMT_R16F, D3DFMT_A8R8G8B8})
    {
        EXPECT_EQ(m_d3d->CheckDeviceFormat(
                      0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format),
            D3D_OK)
            << format;
    }
    EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5), D3D_OK);
    // A depth format is no colour target, and unknown numbers are no format at all.
    EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                  D3DFMT_D24S8),
        D3DERR_NOTAVAILABLE);
    EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFORMAT(77)),
        D3DERR_NOTAVAILABLE);
}

TEST_F(NullDevice, ScriptedAdaptersAnswerAsScripted)
{
    NullScript script;
    NullAdapterScript first;
    first.description = "NVIDIA PerfHUD";
    first.deviceName = "\\\\.\\DISPLAY2";
    first.vendorId = 0x10DE;
    first.deviceId = 0x1234;
    // Both modes have the format X8R8G8B8, so a count for that format gives 2 and a count for
    // A8R8G8B8 gives 0.
    first.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 75, D3DFMT_X8R8G8B8}};
    first.devCaps = 0;
    first.formats = {D3DFMT_A8R8G8B8};
    // The second adapter keeps its defaults and is there to show that the count and the valid
    // indices follow the script: 0 and 1 exist, 2 does not.
    script.adapters = {first, NullAdapterScript{}};
    SetNullScript(script);
    // SetUp made its Direct3D object under the empty script, so a new one is created now that the
    // adapters are in place. The old one is released by the reset.
    m_d3d.reset(Direct3DCreate9(D3D_SDK_VERSION));

    ASSERT_EQ(m_d3d->GetAdapterCount(), 2u);
    D3DADAPTER_IDENTIFIER9 identifier;
    ASSERT_EQ(m_d3d->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
    EXPECT_STREQ(identifier.Description, "NVIDIA PerfHUD");
    EXPECT_STREQ(identifier.DeviceName, "\\\\.\\DISPLAY2");
    EXPECT_EQ(identifier.VendorId, 0x10DEu);
    EXPECT_EQ(identifier.DeviceId, 0x1234u);
    ASSERT_EQ(m_d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 2u);
    EXPECT_EQ(m_d3d->GetAdapterModeCount(0, D3DFMT_A8R8G8B8), 0u);
    D3DDISPLAYMODE mode;
    // Mode indices start at 0, so index 1 is the 1024 x 768 mode at 75 Hz and index 2 is the first
    // one past the end.
    ASSERT_EQ(m_d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1024u);
    EXPECT_EQ(mode.RefreshRate, 75u);
    EXPECT_EQ(m_d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 2, &mode), D3DERR_INVALIDCALL);
    D3DCAPS9 caps;
    // Asks for the reference device type here, where the unscripted test asks for the hardware
    // one: the scripted capabilities apply to it too.
    m_d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps);
    EXPECT_EQ(caps.DevCaps, 0u);
    EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
        D3D_OK);
    // The unscripted adapter accepts this same request. Here the scripted list names only
    // A8R8G8B8, so the depth format is turned down.
    EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE,
                  D3DFMT_D24S8),
        D3DERR_NOTAVAILABLE);
    EXPECT_EQ(m_d3d->GetAdapterIdentifier(2, 0, &identifier), D3DERR_INVALIDCALL);
}

TEST_F(NullDevice, CreateDeviceNeedsAWindowAndAnswersTheScriptedResult)
{
    D3DPRESENT_PARAMETERS parameters = TestSupport::WindowedParameters(0, 64, 32);
    // Starts from a non-null value that is no device, so the null check below proves that the
    // failing call wrote to the pointer.
    IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(1);
    // Both the focus window and the window in the parameters are 0, which leaves the device
    // nothing to present to.
    EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, 0, &parameters, &device), D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);

    // The Direct3D object from SetUp already exists; the edit takes effect on its next
    // CreateDevice call without creating a new object.
    EditNullScript([](NullScript& script) { script.createDevice = D3DERR_NOTAVAILABLE; });
    EXPECT_EQ(MakeDevice(), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(m_device, nullptr);

    EditNullScript([](NullScript& script) { script.createDevice = D3D_OK; });
    // A size of 0 takes the window's: the caller's parameters get the size used.
    parameters = TestSupport::WindowedParameters(0, 0, 0);
    // The parameters still carry no window, only the focus window is given, so the size has to
    // come from that one: 64 x 32.
    ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window->Get(), 0, &parameters, &device), D3D_OK);
    // The fixture must own the device from here on, or TearDown would not release it.
    m_device.reset(device);
    EXPECT_EQ(parameters.BackBufferWidth, 64u);
    EXPECT_EQ(parameters.BackBufferHeight, 32u);
    EXPECT_NE(GetNullCallLog(device), nullptr);
}

TEST_F(NullDevice, StatesStartAtDirect3DsDefaults)
{
    ASSERT_EQ(MakeDevice(), D3D_OK);
    // Direct3D's default for D3DRS_ZENABLE depends on whether the device was made with an
    // automatic depth-stencil surface. MakeDevice's devices have one, as the clear tests fetch it,
    // hence D3DZB_TRUE.
    const std::pair<D3DRENDERSTATETYPE, DWORD> defaults[] = {{D3DRS_ZENABLE, D3DZB_TRUE}, {D3DRS_ALPHATESTENABLE, 0},
        {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}, {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_COLORWRITEENABLE, 0xF},
        {D3DRS_SCISSORTESTENABLE, 0}, {D3DRS_DEPTHBIAS, 0}, {D3DRS_SLOPESCALEDEPTHBIAS, 0}};
    for (const auto& [state, value] : defaults)
    {
        // 0xDEAD is none of the expected values, so a getter that reports success without writing
        // is caught.
        DWORD current = 0xDEAD;
        ASSERT_EQ(m_device->GetRenderState(state, &current), D3D_OK);
        EXPECT_EQ(current, value) << state;
    }
    EXPECT_EQ(m_device->SetRenderState(D3DRENDERSTATETYPE(9), 1), D3DERR_INVALIDCALL);  // not kept here
    // A non-null vertex shader is turned down, while the next call shows that setting a null pixel
    // shader, which unbinds, succeeds.
    EXPECT_EQ(m_device->SetVertexShader(reinterpret_cast<const void*>(1)), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->SetPixelShader(nullptr), D3D_OK);
}

// Selects the creation call and the lock functions in NullLockTest, and with them how many faces
// are walked and whether a slice pitch is checked.
enum class Kind
{
    Texture,
    Cube,
    Volume,
    Surface,
};

// One resource to create and the pitches its level 0 must report, in bytes. For cubes only width
// is used, as the edge length; depth is 1 for everything but volumes.
struct LockCase
{
    const char* name;
    Kind kind;
    D3DFORMAT format;
    D3DPOOL pool;
    DWORD usage;
    UINT width, height, depth;
    int rowPitch;
    int slicePitch;  // volumes only
};
// Pitches are exact, without padding. A DXT5 row of 256 texels is 64 blocks of 16 bytes, 1024 in
// all; DXT1 has 8 byte blocks and gives 512. A 2 x 2 DXT1 texture still takes one whole block, 8
// bytes. Odd widths stay odd sized: 7 texels of R32F are 28 bytes. A slice is the row pitch times
// the rows, so the 32 x 16 DXT5 volume has 4 block rows of 128 bytes, 512.
const LockCase LOCK_CASES[] = {
    {"Dxt5Managed", Kind::Texture, D3DFMT_DXT5, D3DPOOL_MANAGED, 0, 256, 256, 1, 1024, 0},
    {"Dxt1Managed", Kind::Texture, D3DFMT_DXT1, D3DPOOL_MANAGED, 0, 256, 256, 1, 512, 0},
    {"Dxt1SmallerThanABlock", Kind::Texture, D3DFMT_DXT1, D3DPOOL_MANAGED, 0, 2, 2, 1, 8, 0},
    {"ArgbDynamic", Kind::Texture, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC, 64, 32, 1, 256, 0},
    {"L16Staging", Kind::Texture, D3DFMT_L16, D3DPOOL_SYSTEMMEM, D3DUSAGE_DYNAMIC, 30, 10, 1, 60, 0},
    {"HalfFloats", Kind::Texture, D3DFMT_A16B16G16R16F, D3DPOOL_MANAGED, 0, 16, 16, 1, 128, 0},
    {"CubeDxt1", Kind::Cube, D3DFMT_DXT1, D3DPOOL_MANAGED, 0, 64, 64, 1, 128, 0},
    {"CubeArgb", Kind::Cube, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, 16, 16, 1, 64, 0},
    {"VolumeDxt5", Kind::Volume, D3DFMT_DXT5, D3DPOOL_MANAGED, 0, 32, 16, 4, 128, 512},
    {"VolumeArgb", Kind::Volume, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, 8, 4, 2, 32, 128},
    {"OffscreenDefault", Kind::Surface, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 0, 20, 5, 1, 80, 0},
    {"OffscreenUyvy", Kind::Surface, D3DFMT_UYVY, D3DPOOL_DEFAULT, 0, 16, 4, 1, 32, 0},
    {"ScratchR32F", Kind::Surface, D3DFMT_R32F, D3DPOOL_SCRATCH, 0, 7, 3, 1, 28, 0},
};

class NullLockTest : public NullDevice, public testing::WithParamInterface<LockCase>
{
};

// Every level (and face) is filled through a write lock and read back through a read-only one with the pitches.
TEST_P(NullLockTest, LocksHandOutHostMemoryWithDirect3DsPitches)
{
    const LockCase& c = GetParam();
    ASSERT_EQ(MakeDevice(), D3D_OK);
    // Brings rectangle and box locks to one shape; slice stays 0 for everything but volumes.
    struct Locked
    {
        void* bits;
        int row;
        int slice;
    };
    // Each branch below fills in these two functions for its kind of resource, so that the loop at
    // the end is the same for all. The first argument is the face and matters only to cubes.
    std::function<Locked(UINT, UINT, DWORD)> lock;
    std::function<void(UINT, UINT)> unlock;
    UINT faces = 1;
    UINT levels = 1;
    std::function<std::size_t(UINT)> levelBytes;
    // Holds the test's only reference. The functions above capture the bare pointer, so it may be
    // released only after the last unlock, at the end of the test.
    IUnknown* resource = nullptr;
    if (c.kind == Kind::Texture)
    {
        IDirect3DTexture9* texture = nullptr;
        // A level count of 0 asks for the whole mip chain: 256 x 256 gives 9 levels, and 30 x 10
        // gives 5, with widths 30, 15, 7, 3 and 1.
        ASSERT_EQ(m_device->CreateTexture(c.width, c.height, 0, c.usage, c.format, c.pool, &texture, nullptr), D3D_OK);
        resource = texture;
        levels = texture->GetLevelCount();
        lock = [texture](UINT, UINT level, DWORD flags) {
            D3DLOCKED_RECT locked;
            // EXPECT, because this function returns a value. A refused lock is recorded as a
            // failure but does not stop the test.
            EXPECT_EQ(texture->LockRect(level, &locked, nullptr, flags), D3D_OK);
            return Locked{locked.pBits, locked.Pitch, 0};
        };
        unlock = [texture](UINT, UINT level) { EXPECT_EQ(texture->UnlockRect(level), D3D_OK); };
    }
    else if (c.kind == Kind::Cube)
    {
        IDirect3DCubeTexture9* cube = nullptr;
        // Cubes are made with exactly two levels, so the loop covers 6 x 2 locks with different
        // sizes.
        ASSERT_EQ(m_device->CreateCubeTexture(c.width, 2, c.usage, c.format, c.pool, &cube, nullptr), D3D_OK);
        resource = cube;
        faces = 6;
        levels = cube->GetLevelCount();
        lock = [cube](UINT face, UINT level, DWORD flags) {
            D3DLOCKED_RECT locked;
            EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), level, &locked, nullptr, flags), D3D_OK);
            return Locked{locked.pBits, locked.Pitch, 0};
        };
        unlock = [cube](UINT face, UINT level) { EXPECT_EQ(cube->UnlockRect(D3DCUBEMAP_FACES(face), level), D3D_OK); };
    }
    else if (c.kind == Kind::Volume)
    {
        IDirect3DVolumeTexture9* volume = nullptr;
        // Volumes get a single level on purpose: the byte count in the loop uses the full depth
        // and would be too large for a smaller level.
        ASSERT_EQ(m_device->CreateVolumeTexture(c.width, c.height, c.depth, 1, c.usage, c.format, c.pool, &volume,
                      nullptr),
            D3D_OK);
        resource = volume;
        lock = [volume](UINT, UINT level, DWORD flags) {
            D3DLOCKED_BOX locked;
            EXPECT_EQ(volume->LockBox(level, &locked, nullptr, flags), D3D_OK);
            return Locked{locked.pBits, locked.RowPitch, locked.SlicePitch};
        };
        unlock = [volume](UINT, UINT level) { EXPECT_EQ(volume->UnlockBox(level), D3D_OK); };
    }
    else
    {
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(m_device->CreateOffscreenPlainSurface(c.width, c.height, c.format, c.pool, &surface, nullptr), D3D_OK);
        resource = surface;
        lock = [surface](UINT, UINT, DWORD flags) {
            D3DLOCKED_RECT locked;
            EXPECT_EQ(surface->LockRect(&locked, nullptr, flags), D3D_OK);
            return Locked{locked.pBits, locked.Pitch, 0};
        };
        unlock = [surface](UINT, UINT) { EXPECT_EQ(surface->UnlockRect(), D3D_OK); };
    }

    // These two formats store 4 x 4 texel blocks, so their memory is counted in rows of blocks
    // instead of rows of texels.
    const bool block = c.format == D3DFMT_DXT1 || c.format == D3DFMT_DXT5;
    for (UINT face = 0; face < faces; ++face)
    {
        for (UINT level = 0; level < levels; ++level)
        {
            SCOPED_TRACE(testing::Message() << "face " << face << " level " << level);
            // Each level halves the height, rounded down and never below 1. The width is not
            // needed, since the lock reports the pitch.
            const UINT height = std::max(1u, c.height >> level);
            // Rounds up to whole blocks: height 32 gives 8 rows, and heights 2 and 1 still give 1.
            const UINT rows = block ? std::max(1u, (height + 3) / 4) : height;
            Locked written = lock(face, level, 0);
            // The table holds pitches for level 0 only; smaller levels are walked with whatever
            // pitch their lock reports.
            if (level == 0)
            {
                EXPECT_EQ(written.row, c.rowPitch);
                if (c.kind == Kind::Volume)
                {
                    EXPECT_EQ(written.slice, c.slicePitch);
                }
            }
            // Covers all slices of a volume at once, which works because its slices follow each
            // other without a gap: the DXT5 volume has 128 * 4 * 4 = 2048 bytes.
            const std::size_t size = std::size_t(written.row) * rows * (c.kind == Kind::Volume ? c.depth : 1);
            std::vector<std::uint8_t> pattern(size);
            // The first byte depends on face and level, 38 for face 1 and level 1, and the
            // following ones count up and wrap after 255. Bytes that came from another face or
            // level would therefore not compare equal.
            std::iota(pattern.begin(), pattern.end(), static_cast<std::uint8_t>(face * 31 + level * 7));
            std::memcpy(written.bits, pattern.data(), size);
            // The write lock has to end before the read-only one starts, because a level that is
            // already locked refuses a second lock.
            unlock(face, level);
            Locked read = lock(face, level, D3DLOCK_READONLY);
            EXPECT_EQ(std::memcmp(read.bits, pattern.data(), size), 0);
            unlock(face, level);
        }
    }
    // A count of 0 shows that the locks and unlocks above left no reference behind.
    EXPECT_EQ(resource->Release(), 0u);
}
// The name from the table becomes part of the test's name, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(NullDevice, NullLockTest, testing::ValuesIn(LOCK_CASES),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NullDevice, LocksAreRefusedWhereDirect3DRefusesThem)
{
    ASSERT_EQ(MakeDevice(), D3D_OK);
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                  nullptr),
        D3D_OK);
    // Takes ownership at once, so that a failing ASSERT further down, which leaves the test early,
    // still releases the texture.
    ComPtr<IDirect3DTexture9> targetOwner(target);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    // Same pool as ArgbDynamic in the lock table but without D3DUSAGE_DYNAMIC, and that usage is
    // what makes a default pool texture lockable.
    IDirect3DTexture9* staticDefault = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &staticDefault, nullptr), D3D_OK);
    ComPtr<IDirect3DTexture9> staticOwner(staticDefault);
    EXPECT_EQ(staticDefault->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);

    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(m_device->CreateTexture(16, 16, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    ComPtr<IDirect3DTexture9> managedOwner(managed);
    // The left edge 2 is not a multiple of 4, so the rectangle would cut through a compressed
    // block.
    const RECT unaligned{2, 0, 8, 4};
    EXPECT_EQ(managed->LockRect(0, &locked, &unaligned, 0), D3DERR_INVALIDCALL);
    // Exactly one block: columns 4 to 7 and rows 8 to 11, as right and bottom are excluded.
    const RECT block{4, 8, 8, 12};
    ASSERT_EQ(managed->LockRect(0, &locked, &block, 0), D3D_OK);
    D3DLOCKED_RECT whole;
    EXPECT_EQ(managed->LockRect(0, &whole, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
    // The address in locked comes from the lock that has just ended. It is only compared with the
    // start of this one, never read through.
    ASSERT_EQ(managed->LockRect(0, &whole, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The rectangle starts at block row 2, block 1: 2 x 64 + 16 bytes in.
    EXPECT_EQ(static_cast<std::uint8_t*>(locked.pBits) - static_cast<std::uint8_t*>(whole.pBits), 2 * 64 + 16);
    managed->UnlockRect(0);
    // The lock ended on the line before, so this unlock has nothing to end.
    EXPECT_EQ(managed->UnlockRect(0), D3DERR_INVALIDCALL);

    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer,
                  nullptr),
        D3D_OK);
    ComPtr<IDirect3DVertexBuffer9> bufferOwner(buffer);
    void* data = nullptr;
    // 60 + 8 = 68 bytes would run past the end of the 64 byte buffer.
    EXPECT_EQ(buffer->Lock(60, 8, &data, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(buffer->Lock(16, 0, &data, D3DLOCK_DISCARD), D3D_OK);  // 0 bytes: to the end
    // 48 is what remains from offset 16 to the end of 64 bytes.
    std::memset(data, 0xAB, 48);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    // Byte 15 is the last one before the locked range and still holds the 0 of a new buffer; byte
    // 63 is the last one inside the range.
    EXPECT_EQ(buffer->Bytes()[15], 0);
    EXPECT_EQ(buffer->Bytes()[63], 0xAB);
}

TEST_F(NullDevice, ClearFillsTheViewportOfTargetDepthAndStencilAsAsked)
{
    ASSERT_EQ(MakeDevice(8, 4), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_device->GetRenderTarget(0, &back), D3D_OK);
    ComPtr<IDirect3DSurface9> backOwner(back);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(m_device->GetDepthStencilSurface(&depth), D3D_OK);
    ComPtr<IDirect3DSurface9> depthOwner(depth);

    // No viewport has been set yet, so this clear reaches the whole 8 x 4 surface and gives every
    // texel a known colour, depth and stencil.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                  D3DCOLOR_ARGB(0x80, 0x10, 0x20, 0x30), 1.0f, 7),
        D3D_OK);
    // Covers columns 4 to 7 and rows 1 to 3. Row 0 stays outside, which the check of texel (4, 0)
    // relies on.
    const D3DVIEWPORT9 right{4, 1, 4, 3, 0.0f, 1.0f};
    ASSERT_EQ(m_device->SetViewport(&right), D3D_OK);
    // Only the parts named in the flags are written: the depth 0.0 and stencil 0 passed here must
    // not reach the depth-stencil surface.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0xFF, 0xFF, 0, 0), 0.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0), D3D_OK);  // the stencil stays 7
    m_device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    // Right and bottom are excluded, so the scissor leaves the single texel (6, 2), which also
    // lies inside the viewport.
    const RECT corner{6, 2, 7, 3};
    m_device->SetScissorRect(&corner);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 0.0f, 0x1FF), D3D_OK);  // the low 8 bits

    const std::vector<std::uint8_t> colour = ReadTarget(back, 8, 4);
    EXPECT_EQ(TexelAt(colour, 8, 0, 0), 0x80102030u);
    EXPECT_EQ(TexelAt(colour, 8, 3, 3), 0x80102030u);
    EXPECT_EQ(TexelAt(colour, 8, 4, 0), 0x80102030u);
    EXPECT_EQ(TexelAt(colour, 8, 4, 1), 0xFFFF0000u);
    EXPECT_EQ(TexelAt(colour, 8, 7, 3), 0xFFFF0000u);

    // Depth in the high 24 bits, stencil in the low 8: read from the surface's host image, brought up to date as a
    // lock would.
    const CImage& image = DepthTexels(depth);
    // Reads with the image's own row pitch, unlike TexelAt, which takes rows to be packed.
    auto depthAt = [&](UINT x, UINT y) {
        std::uint32_t value = 0;
        std::memcpy(&value, image.bytes.data() + y * image.rowPitch + x * 4, 4);
        return value;
    };
    // Outside the second viewport the first clear still stands: depth 1.0 is 0xFFFFFF in 24 bits,
    // followed by stencil 7.
    EXPECT_EQ(depthAt(0, 0), 0xFFFFFF07u);
    // Half of 0xFFFFFF is 8388607.5, which rounds up to 0x800000. The stencil below it is still
    // the 7 of the first clear.
    EXPECT_EQ(depthAt(5, 1), (0x800000u << 8) | 7u);
    // The scissored clear changed the stencil of this texel alone and left its depth at 0.5.
    EXPECT_EQ(depthAt(6, 2), (0x800000u << 8) | 0xFFu);

    ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), D3D_OK);
    // With no depth-stencil surface bound there is nothing for a depth clear to write to.
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // Four clears that succeeded and the refused one: the log counts calls, whatever their result.
    EXPECT_EQ(GetNullCallLog(m_device.get())->Count("Clear"), 5u);
}

// Clears are kept aside until read: what is read must be as if each had been written at once, in order, however
// many pile up, and a later whole clear of one part must not lose the other part's earlier value.
TEST_F(NullDevice, ClearsReadBackAsIfWrittenInOrderHoweverManyPileUp)
{
    ASSERT_EQ(MakeDevice(8, 4), D3D_OK);
    IDirect3DSurface9* target = MakeTarget(8, 4);
    ASSERT_EQ(m_device->SetRenderTarget(0, target), D3D_OK);
    // The viewport is what limits each clear to a rectangle, and it stays set until the next call.
    // A failed ASSERT leaves only this function, not the test.
    const auto clearIn = [&](D3DVIEWPORT9 view, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) {
        ASSERT_EQ(m_device->SetViewport(&view), D3D_OK);
        ASSERT_EQ(m_device->Clear(0, nullptr, flags, colour, z, stencil), D3D_OK);
    };
    const D3DVIEWPORT9 whole{0, 0, 8, 4, 0.0f, 1.0f};
    // These four leave 0xFF000003 on the left half and 0xFF000004 on the right. The value 2 must
    // not show up, because the second whole clear covers it.
    clearIn(whole, D3DCLEAR_TARGET, 0xFF000001u, 1.0f, 0);
    clearIn({0, 0, 4, 4, 0.0f, 1.0f}, D3DCLEAR_TARGET, 0xFF000002u, 1.0f, 0);
    clearIn(whole, D3DCLEAR_TARGET, 0xFF000003u, 1.0f, 0);
    clearIn({4, 0, 4, 4, 0.0f, 1.0f}, D3DCLEAR_TARGET, 0xFF000004u, 1.0f, 0);
    // Eight clears of one texel each fill row 1. Together with the others that makes 13 colour
    // clears before the first read.
    for (DWORD x = 0; x < 8; ++x)
        clearIn({x, 1, 1, 1, 0.0f, 1.0f}, D3DCLEAR_TARGET, 0xFF000010u + x, 1.0f, 0);
    clearIn({0, 2, 8, 1, 0.0f, 1.0f}, D3DCLEAR_TARGET, 0xFF000020u, 1.0f, 0);
    const std::vector<std::uint8_t> colour = ReadTarget(target, 8, 4);
    for (UINT x = 0; x < 8; ++x)
    {
        // Rows 0 and 3 are touched by none of the narrow clears, so they show the two halves.
        const std::uint32_t half = x < 4 ? 0xFF000003u : 0xFF000004u;
        EXPECT_EQ(TexelAt(colour, 8, x, 0), half) << x;
        EXPECT_EQ(TexelAt(colour, 8, x, 1), 0xFF000010u + x) << x;
        EXPECT_EQ(TexelAt(colour, 8, x, 2), 0xFF000020u) << x;
        EXPECT_EQ(TexelAt(colour, 8, x, 3), half) << x;
    }

    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(m_device->GetDepthStencilSurface(&depth), D3D_OK);
    ComPtr<IDirect3DSurface9> depthOwner(depth);
    clearIn(whole, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 7);
    clearIn(whole, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);  // the stencil stays 7
    // One texel, stencil only: (2, 1) has to combine this 9 with the depth 0.5 of the clear before
    // it.
    clearIn({2, 1, 1, 1, 0.0f, 1.0f}, D3DCLEAR_STENCIL, 0, 0.0f, 9);
    const CImage& image = DepthTexels(depth);
    const auto depthAt = [&](UINT x, UINT y) {
        std::uint32_t value = 0;
        std::memcpy(&value, image.bytes.data() + y * image.rowPitch + x * 4, 4);
        return value;
    };
    EXPECT_EQ(depthAt(0, 0), (0x800000u << 8) | 7u);
    EXPECT_EQ(depthAt(7, 3), (0x800000u << 8) | 7u);
    EXPECT_EQ(depthAt(2, 1), (0x800000u << 8) | 9u);
}

// Without recording the device logs nothing and still draws and clears as before.
TEST_F(NullDevice, WithoutCallRecordingNothingIsLogged)
{
    ASSERT_EQ(MakeDevice(8, 4), D3D_OK);
    // The device was created while recording was on; the switch works on a device that already
    // exists.
    SetNullCallRecording(false);  // the fixture's scope turns it back on
    m_device->SetFVF(D3DFVF_XYZRHW);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    // Four floats, 16 bytes, are one vertex of the D3DFVF_XYZRHW layout and match the stride
    // passed below.
    const float point[4] = {};
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, 16), D3D_OK);
    D3DPERF_BeginEvent(0, u"frame");
    D3DPERF_EndEvent();
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    // Taken once and read again after recording is back on, so the device must keep the same log
    // object throughout.
    const NullCallLog& log = *GetNullCallLog(m_device.get());
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(log.draws.empty());
    EXPECT_TRUE(log.markers.empty());
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_device->GetRenderTarget(0, &back), D3D_OK);
    ComPtr<IDirect3DSurface9> backOwner(back);
    // The unrecorded clear did its work: the colour is in the target although the log knows
    // nothing of it.
    EXPECT_EQ(TexelAt(ReadTarget(back, 8, 4), 8, 5, 2), 0xFF102030u);

    SetNullCallRecording(true);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, 16), D3D_OK);
    // Exactly 1: the draw made while recording was off is not added afterwards.
    EXPECT_EQ(log.Count("DrawPrimitiveUP"), 1u);
    EXPECT_EQ(log.draws.size(), 1u);
}

// One stretch onto a 4 x 1 target. A missing rectangle is passed as null and means the whole
// surface; destination texels outside destRect must keep the 0 of the clear.
struct StretchCase
{
    const char* name;
    UINT sourceWidth;
    std::vector<std::uint32_t> source;  // one row
    std::optional<RECT> sourceRect;
    std::optional<RECT> destRect;
    D3DTEXTUREFILTERTYPE filter;
    std::vector<std::uint32_t> expected;  // the 4 x 1 destination after a clear to 0
};
// When 2 texels stretch to 4, destination centre x falls at (x + 0.5) / 2 - 0.5 in the source:
// -0.25, 0.25, 0.75 and 1.25. Linear filtering clamps the outer two to the edge texels and blends
// the inner two, so 0xFF becomes 0x40 at a quarter and 0xBF at three quarters. Point filtering
// takes source texels 0, 0, 1, 1. Where both rectangles have the same size, as in the last two
// cases, either filter gives a plain copy.
const StretchCase STRETCH_CASES[] = {
    {"WholePoint", 2, {0xFF000000, 0xFFFFFFFF}, std::nullopt, std::nullopt, D3DTEXF_POINT,
        {0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF}},
    {"WholeLinear", 2, {0x00000000, 0xFF0000FF}, std::nullopt, std::nullopt, D3DTEXF_LINEAR,
        {0x00000000, 0x40000040, 0xBF0000BF, 0xFF0000FF}},
    {"PartPoint", 4, {0x11111111, 0x22222222, 0x33333333, 0x44444444}, RECT{1, 0, 3, 1}, RECT{2, 0, 4, 1},
        D3DTEXF_NONE, {0, 0, 0x22222222, 0x33333333}},
    {"PartLinearSameSizeIsACopy", 4, {0x11111111, 0x22222222, 0x33333333, 0x44444444}, RECT{3, 0, 4, 1},
        RECT{0, 0, 1, 1}, D3DTEXF_LINEAR, {0x44444444, 0, 0, 0}},
};
class NullStretchTest : public NullDevice, public testing::WithParamInterface<StretchCase>
{
};
TEST_P(NullStretchTest, CopiesWithPointOrLinearFiltering)
{
    const StretchCase& c = GetParam();
    ASSERT_EQ(MakeDevice(), D3D_OK);
    // The default pool is needed because StretchRect refuses a system memory source, and an
    // offscreen surface there can still be locked for Fill.
    IDirect3DSurface9* source = MakeSurface(c.sourceWidth, 1, D3DPOOL_DEFAULT);
    Fill(source, c.source, c.sourceWidth);
    IDirect3DSurface9* dest = MakeTarget(4, 1);
    // Clear works on the bound render target, so the destination has to be bound first.
    ASSERT_EQ(m_device->SetRenderTarget(0, dest), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->StretchRect(source, c.sourceRect ? &*c.sourceRect : nullptr, dest,
                  c.destRect ? &*c.destRect : nullptr, c.filter),
        D3D_OK);
    const std::vector<std::uint8_t> result = ReadTarget(dest, 4, 1);
    for (UINT x = 0; x < 4; ++x)
    {
        EXPECT_EQ(TexelAt(result, 4, x, 0), c.expected[x]) << x;
    }
}
INSTANTIATE_TEST_SUITE_P(NullDevice, NullStretchTest, testing::ValuesIn(STRETCH_CASES),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NullDevice, StretchRectAndReadBacksRefuseWhatDirect3DRefuses)
{
    ASSERT_EQ(MakeDevice(), D3D_OK);
    IDirect3DSurface9* system = MakeSurface(4, 1, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* target = MakeTarget(4, 1);
    IDirect3DSurface9* floatSurface = MakeSurface(4, 1, D3DPOOL_DEFAULT, D3DFMT_R32F);
    EXPECT_EQ(m_device->StretchRect(system, nullptr, target, nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    // Both surfaces are in the default pool and equally large; what is refused is turning R32F
    // into A8R8G8B8.
    EXPECT_EQ(m_device->StretchRect(floatSurface, nullptr, target, nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    // The right edge 5 lies one texel beyond the 4 texel wide source.
    const RECT outside{0, 0, 5, 1};
    EXPECT_EQ(m_device->StretchRect(target, &outside, MakeTarget(4, 1), nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    // The read-back neither scales nor crops, so a destination 2 wide is refused for a target 4
    // wide. The next call has the right size but the scratch pool instead of system memory.
    EXPECT_EQ(m_device->GetRenderTargetData(target, MakeSurface(2, 1, D3DPOOL_SYSTEMMEM)), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->GetRenderTargetData(target, MakeSurface(4, 1, D3DPOOL_SCRATCH)), D3DERR_INVALIDCALL);
}

TEST_F(NullDevice, FrontBufferDataPlacesTheLastFrameAtTheWindowsPosition)
{
    ASSERT_EQ(MakeDevice(64, 32), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0xFF, 0xC0, 0x40, 0x20), 1.0f, 0), D3D_OK);
    // The destination stands for the whole display and not for the window, hence 1280 x 720 in
    // A8R8G8B8.
    IDirect3DSurface9* screen = MakeSurface(1280, 720, D3DPOOL_SCRATCH);
    // Nothing presented yet: all black.
    ASSERT_EQ(m_device->GetFrontBufferData(0, screen), D3D_OK);
    // (100, 50) is the window's first texel, so the cleared but not yet presented back buffer
    // would show up here.
    EXPECT_EQ(TexelAt(TestSupport::ReadLocked(screen), 1280, 100, 50), 0xFF000000u);

    ASSERT_EQ(m_device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    // Drawn after the Present: not on the front buffer.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0xFF, 0, 0, 0xFF), 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->GetFrontBufferData(0, screen), D3D_OK);
    const std::vector<std::uint8_t> pixels = TestSupport::ReadLocked(screen);
    // The window covers columns 100 to 163 and rows 50 to 81, since 100 + 64 - 1 = 163 and 50 + 32
    // - 1 = 81. This check and the next take the first and last texel inside; the three after them
    // lie just beyond the left, right and lower edges.
    EXPECT_EQ(TexelAt(pixels, 1280, 100, 50), 0xFFC04020u);
    EXPECT_EQ(TexelAt(pixels, 1280, 163, 81), 0xFFC04020u);
    EXPECT_EQ(TexelAt(pixels, 1280, 99, 50), 0xFF000000u);
    EXPECT_EQ(TexelAt(pixels, 1280, 164, 81), 0xFF000000u);
    EXPECT_EQ(TexelAt(pixels, 1280, 100, 82), 0xFF000000u);
    // The size is right but the format is X8R8G8B8, and only the alpha variant is taken.
    EXPECT_EQ(m_device->GetFrontBufferData(0, MakeSurface(1280, 720, D3DPOOL_SCRATCH, D3DFMT_X8R8G8B8)),
        D3DERR_INVALIDCALL);
}

TEST_F(NullDevice, DrawsAreRecordedWithWhatIsBound)
{
    ASSERT_EQ(MakeDevice(), D3D_OK);
    IDirect3DVertexBuffer9* geometry = nullptr;
    IDirect3DVertexBuffer9* instances = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(256, 0, 0, D3DPOOL_MANAGED, &geometry, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateVertexBuffer(1024, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &instances, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    // Stream 0 holds a position of 12 bytes and a texture coordinate of 8, which makes the stride
    // 20 set below; stream 1 holds 16 bytes per instance. D3DDECL_END closes the list and is not
    // counted, so 3 elements remain.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
        {1, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 3}, D3DDECL_END};
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    EXPECT_EQ(declaration->Elements().size(), 3u);
    // The owners release the objects at the end of the test; the bare pointers stay in use for
    // comparing with the records.
    ComPtr<IDirect3DVertexBuffer9> a(geometry), b(instances);
    ComPtr<IDirect3DIndexBuffer9> c(indices);
    ComPtr<IDirect3DTexture9> d(texture);
    ComPtr<IDirect3DVertexDeclaration9> e(declaration);

    m_device->SetVertexDeclaration(declaration);
    m_device->SetStreamSource(0, geometry, 0, 20);
    m_device->SetStreamSource(1, instances, 64, 16);
    // Asks for 12 instances of the indexed geometry, while stream 1 moves on by one element per
    // instance.
    m_device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 12);
    m_device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
    m_device->SetIndices(indices);
    m_device->SetTexture(2, texture);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // no scene
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    // The arguments after the type are base vertex 3, lowest index 0, 4 vertices, first index 6
    // and 2 triangles. Base and first index differ so that a mix-up in the record would show.
    ASSERT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 3, 0, 4, 6, 2), D3D_OK);
    // Two triangles of 6 vertices with 6 floats each. The 24 byte stride is 16 for the transformed
    // position and 8 for one texture coordinate pair.
    const float quad[6][6] = {};
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, 24), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);

    const NullCallLog& log = *GetNullCallLog(m_device.get());
    // Two, although three draws were attempted: the one outside a scene left no draw record.
    ASSERT_EQ(log.draws.size(), 2u);
    // A record keeps the state as it was at its draw. The SetFVF that followed has replaced the
    // device's declaration but not the one in this record.
    const NullDrawRecord& draw = log.draws[0];
    EXPECT_EQ(draw.call.kind, DrawKind::IndexedPrimitive);
    EXPECT_EQ(draw.call.baseVertexIndex, 3);
    EXPECT_EQ(draw.call.start, 6u);
    EXPECT_EQ(draw.call.primitiveCount, 2u);
    EXPECT_EQ(draw.declaration, declaration);
    EXPECT_EQ(draw.streams[0].buffer, geometry);
    EXPECT_EQ(draw.streams[0].stride, 20u);
    EXPECT_EQ(draw.streams[0].frequency, D3DSTREAMSOURCE_INDEXEDDATA | 12);
    EXPECT_EQ(draw.streams[1].buffer, instances);
    EXPECT_EQ(draw.streams[1].offset, 64u);
    EXPECT_EQ(draw.streams[1].frequency, D3DSTREAMSOURCE_INSTANCEDATA | 1);
    EXPECT_EQ(draw.indices, indices);
    EXPECT_EQ(draw.textures[2], texture);
    EXPECT_EQ(draw.textures[0], nullptr);
    EXPECT_EQ(draw.RenderState(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(draw.RenderState(D3DRS_CULLMODE), D3DCULL_NONE);
    IDirect3DSurface9* back = nullptr;
    m_device->GetRenderTarget(0, &back);
    EXPECT_EQ(draw.targets[0], back);
    // GetRenderTarget added a reference, which has to be given back; the pointer was needed only
    // for the comparison.
    back->Release();

    const NullDrawRecord& up = log.draws[1];
    EXPECT_EQ(up.call.kind, DrawKind::PrimitiveUP);
    EXPECT_EQ(up.fvf, D3DFVF_XYZRHW | D3DFVF_TEX1);
    EXPECT_EQ(up.declaration, nullptr);  // an FVF replaces the declaration
    // 2 triangles * 3 vertices * 24 bytes = 144 bytes of the caller's vertices.
    EXPECT_EQ(up.vertices.size(), 6u * 24u);
    // Includes the call refused outside the scene, unlike the list of draws.
    EXPECT_EQ(log.Count("DrawIndexedPrimitive"), 2u);
    EXPECT_EQ(log.Count("SetStreamSourceFreq"), 2u);
    EXPECT_EQ(log.Count("BeginScene"), 1u);
    // Direct3D unbinds stream 0 after a draw from the caller's memory.
    m_device->SetFVF(0);
    // The FVF draw had removed the declaration, so it is bound again; stream 0 is deliberately
    // not.
    m_device->SetVertexDeclaration(declaration);
    m_device->BeginScene();
    m_device->DrawPrimitive(D3DPT_POINTLIST, 0, 1);
    EXPECT_EQ(log.draws.back().streams[0].buffer, nullptr);
    // Stream 0 has to carry the geometry in instanced drawing, so instance data is allowed on
    // later streams only.
    EXPECT_EQ(m_device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INSTANCEDATA | 1), D3DERR_INVALIDCALL);
}

// A headless game draws on this device for as long as it runs and nobody reads its log: the log keeps its newest
// entries within a bound while the counts stay whole.
TEST_F(NullDevice, ALongRunsLogKeepsItsNewestDrawsWithinItsBoundAndCountsEveryCall)
{
    ASSERT_EQ(MakeDevice(), D3D_OK);
    m_device->SetFVF(D3DFVF_XYZRHW);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    // Ten more than the log may hold, so that it has to drop old draws and then take in new ones.
    const std::size_t total = NullCallLog::MAX_DRAWS + 10;
    const float point[5] = {};  // room for the longer stride
    for (std::size_t i = 0; i < total; ++i)
    {
        // Two strides in turn tell the kept draws apart.
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, static_cast<UINT>(16 + 4 * (i % 2))), D3D_OK);
    }
    const NullCallLog& log = *GetNullCallLog(m_device.get());
    EXPECT_EQ(log.Count("DrawPrimitiveUP"), total);
    EXPECT_LE(log.draws.size(), NullCallLog::MAX_DRAWS);
    // This is the size of a full log that was cut to half before the next ten draws came in.
    EXPECT_EQ(log.draws.size(), NullCallLog::MAX_DRAWS / 2 + 10);
    // The last draw made is the last kept.
    EXPECT_EQ(log.draws.back().call.stride, 16u + 4u * ((total - 1) % 2));
    // If the kept draws are the newest, the oldest of them was made with index total -
    // draws.size(), so its stride follows from whether that number is even.
    EXPECT_EQ(log.draws.front().call.stride, 16u + 4u * ((total - log.draws.size()) % 2));
}

TEST_F(NullDevice, ScriptedLostAndNotResetStatesAndAFailingResetAreReported)
{
    ASSERT_EQ(MakeDevice(), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    EditNullScript([](NullScript& script) { script.cooperativeLevel = D3DERR_DEVICELOST; });
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS parameters = TestSupport::WindowedParameters(m_window->Get(), 32, 16);
    // A lost device cannot be reset yet; the call reports the loss and the device stays as it is.
    EXPECT_EQ(m_device->Reset(&parameters), D3DERR_DEVICELOST);

    // Now a reset may be tried but is scripted to fail, and the next lines show that the failure
    // leaves the device waiting for another reset.
    EditNullScript([](NullScript& script) {
        script.cooperativeLevel = D3DERR_DEVICENOTRESET;
        script.reset = D3DERR_INVALIDCALL;
    });
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(m_device->Reset(&parameters), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    EditNullScript([](NullScript& script) { script.reset = D3D_OK; });
    // Moves a state away from its default, so that the check after the reset can tell whether the
    // defaults came back.
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(m_device->Reset(&parameters), D3D_OK);
    // No edit of the script set the level back to D3D_OK; the successful reset did.
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_device->GetRenderTarget(0, &back), D3D_OK);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    back->Release();
    // The new back buffer takes its size from the reset parameters, 32 x 16, and not from the 64 x
    // 32 window.
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Height, 16u);
    DWORD cull = 0;
    m_device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, D3DCULL_CCW);
    // The lost, the failing and the successful reset are all counted.
    EXPECT_EQ(GetNullCallLog(m_device.get())->Count("Reset"), 3u);
}

TEST_F(NullDevice, EventQueriesStayPendingForTheScriptedPolls)
{
    ASSERT_EQ(MakeDevice(), D3D_OK);
    EditNullScript([](NullScript& script) { script.queryPendingPolls = 3; });
    IDirect3DQuery9* fresh = nullptr;
    IDirect3DQuery9* issued = nullptr;
    ASSERT_EQ(m_device->CreateQuery(D3DQUERYTYPE_EVENT, &fresh), D3D_OK);
    ASSERT_EQ(m_device->CreateQuery(D3DQUERYTYPE_EVENT, &issued), D3D_OK);
    ComPtr<IDirect3DQuery9> a(fresh), b(issued);
    // A null out pointer asks only whether the query type is supported and creates nothing. Type 9
    // is not, the event type is.
    EXPECT_EQ(m_device->CreateQuery(D3DQUERYTYPE(9), nullptr), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(m_device->CreateQuery(D3DQUERYTYPE_EVENT, nullptr), D3D_OK);

    BOOL done = 0;
    EXPECT_EQ(fresh->Issue(D3DISSUE_BEGIN), D3D_OK);  // changes nothing
    // This query was never ended, so it has nothing to wait for and reports done at once in spite
    // of the 3 scripted polls.
    EXPECT_EQ(fresh->GetData(&done, sizeof(done), D3DGETDATA_FLUSH), D3D_OK);
    EXPECT_EQ(done, 1);

    // Ending the query is what starts the count of pending polls.
    ASSERT_EQ(issued->Issue(D3DISSUE_END), D3D_OK);
    for (int poll = 0; poll < 3; ++poll)
    {
        EXPECT_EQ(issued->GetData(nullptr, 0, D3DGETDATA_FLUSH), S_FALSE) << poll;
    }
    // The fourth poll is the first to succeed. Null data with size 0 asks for the state without
    // fetching a value.
    EXPECT_EQ(issued->GetData(nullptr, 0, D3DGETDATA_FLUSH), D3D_OK);
    // 2 bytes are too few for the BOOL an event query returns.
    EXPECT_EQ(issued->GetData(&done, 2, 0), D3DERR_INVALIDCALL);
}

// Getters add a reference; releasing what they gave, then the objects and the device, leaves nothing (the leak
// sanitizer checks), and an object outliving its device is still released safely.
TEST_F(NullDevice, ReferencesCountAsDirect3DsDo)
{
    ASSERT_EQ(MakeDevice(), D3D_OK);
    // Takes the reference away from the fixture, because this test releases the device itself and
    // TearDown must not do so again.
    IDirect3DDevice9* device = m_device.release();
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    // 8 x 8 has the levels 8, 4, 2 and 1.
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(2, &level), D3D_OK);
    EXPECT_EQ(texture->AddRef(), 3u);  // its own, the level's, this one
    EXPECT_EQ(texture->Release(), 2u);
    D3DSURFACE_DESC desc;
    level->GetDesc(&desc);
    // Level 2 is 8 >> 2 = 2 texels wide.
    EXPECT_EQ(desc.Width, 2u);
    // A level surface shares its texture's count: this release returns 1, the reference the test
    // holds on the texture.
    EXPECT_EQ(level->Release(), 1u);
    // Four levels have the indices 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(texture->GetSurfaceLevel(4, &level), D3DERR_INVALIDCALL);

    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &back), D3D_OK);
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    // No second target is bound: the call reports that and leaves a null pointer behind.
    EXPECT_EQ(device->GetRenderTarget(1, &level), D3DERR_NOTFOUND);
    EXPECT_EQ(level, nullptr);
    back->Release();
    depth->Release();

    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &target), D3D_OK);
    EXPECT_EQ(device->SetRenderTarget(0, target), D3DERR_INVALIDCALL);  // not a render target
    device->SetTexture(0, texture);  // the device holds one more while bound
    // The four are the test's own reference, the one through target, the device's binding and this
    // one.
    EXPECT_EQ(texture->AddRef(), 4u);
    texture->Release();
    target->Release();
    // Going away, the device also drops the texture it had bound, which leaves the test's own
    // reference as the last.
    EXPECT_EQ(device->Release(), 0u);
    // The device went first: the texture keeps its memory and goes at its last release.
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    texture->UnlockRect(0);
    EXPECT_EQ(texture->Release(), 0u);
}

TEST_F(NullDevice, CreateCallsRefuseWhatDirect3DRefuses)
{
    ASSERT_EQ(MakeDevice(), D3D_OK);
    // Again a non-null start value, so that the null check proves the refused call cleared the
    // pointer.
    IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
    EXPECT_EQ(m_device->CreateTexture(8, 8, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3DERR_INVALIDCALL);  // 4 levels at most
    EXPECT_EQ(texture, nullptr);
    // Render targets belong in the default pool; the managed one is refused.
    EXPECT_EQ(m_device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                  nullptr),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_D24S8, D3DPOOL_DEFAULT, &texture, nullptr),
        D3DERR_INVALIDCALL);  // depth needs D3DUSAGE_DEPTHSTENCIL
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &texture, nullptr),
        D3D_OK);
    texture->Release();
    IDirect3DSurface9* surface = nullptr;
    // Reported as not available instead of as an invalid call, because this sample count is valid
    // in Direct3D but not offered here.
    EXPECT_EQ(m_device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_TYPE(4), 0, 0, &surface, nullptr),
        D3DERR_NOTAVAILABLE);
    ASSERT_EQ(m_device->CreateRenderTarget(8, 8, D3DFMT_NULL, D3DMULTISAMPLE_NONE, 0, 0, &surface, nullptr), D3D_OK);
    surface->Release();
    // A colour format cannot serve as depth-stencil, just as it is no index format in the call
    // further down.
    EXPECT_EQ(m_device->CreateDepthStencilSurface(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &surface, nullptr),
        D3DERR_INVALIDCALL);
    IDirect3DIndexBuffer9* indices = nullptr;
    EXPECT_EQ(m_device->CreateIndexBuffer(64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &indices, nullptr),
        D3DERR_INVALIDCALL);
    // Zeroed elements never contain the end mark, whose stream number is 0xFF. The device
    // therefore has to stop at its own limit, and the two extra elements keep a search that goes
    // slightly beyond it inside the array.
    D3DVERTEXELEMENT9 endless[MAX_DECLARATION_ELEMENTS + 2] = {};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    EXPECT_EQ(m_device->CreateVertexDeclaration(endless, &declaration), D3DERR_INVALIDCALL);
}
}
