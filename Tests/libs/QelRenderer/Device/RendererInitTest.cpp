// Tests/libs/QelRenderer/Device/RendererInitTest.cpp
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Win32/Displays.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"

namespace
{
using namespace QelRenderer;
using namespace D3D9;

// A desktop of 1920 x 1080 with four modes, two of them below 1024 x 720 or the same size.
NullAdapterScript DesktopAdapter()
{
    NullAdapterScript adapter;
    // The current mode is the desktop size that a requested width of zero falls back to.
    adapter.current = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
    adapter.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 720, 60, D3DFMT_X8R8G8B8},
                     {1024, 720, 75, D3DFMT_X8R8G8B8}, {1280, 1024, 60, D3DFMT_X8R8G8B8}};
    // Tests rely on this list: removing the depth and 'NULL' formats turns off the matching
    // capabilities of the renderer.
    adapter.formats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8, D3DFMT_NULL, D3DFMT_DXT5};
    return adapter;
}

// Replaces the whole script, so anything a test set earlier is gone. Call it before Init, which is
// when the renderer reads the adapters.
void ScriptAdapters(std::vector<NullAdapterScript> adapters)
{
    NullScript script;
    script.adapters = std::move(adapters);
    SetNullScript(script);
}

// The settings come first, then the three values expected in the device's present parameters. Size
// and fullscreen serve as both: they are set, and then looked for in the result.
struct PresentCase
{
    const char* name;
    std::uint8_t fullscreen;
    std::uint8_t vsync;
    std::uint32_t width;
    std::uint32_t height;
    UINT interval;
    BOOL windowed;
    UINT refresh;
};

// The refresh rate is set only for full screen with vsync and a size found in the mode list. 1280
// x 1024 gives 60; 1024 x 720 is listed at 60 and 75, merged into one entry at 75; 1600 x 900
// isn't listed and gives 0. The other cases leave it at 0 too.
const PresentCase PRESENT_CASES[] = {
    {"WindowedWithVsync", 0, 1, 1280, 720, D3DPRESENT_INTERVAL_ONE, 1, 0},
    {"WindowedWithoutVsync", 0, 0, 1280, 720, D3DPRESENT_INTERVAL_IMMEDIATE, 1, 0},
    {"FullScreenWithoutVsync", 1, 0, 1280, 1024, D3DPRESENT_INTERVAL_IMMEDIATE, 0, 0},
    {"FullScreenWithVsyncListed", 1, 1, 1280, 1024, D3DPRESENT_INTERVAL_ONE, 0, 60},
    {"FullScreenWithVsyncMerged", 1, 1, 1024, 720, D3DPRESENT_INTERVAL_ONE, 0, 75},
    {"FullScreenWithVsyncUnlisted", 1, 1, 1600, 900, D3DPRESENT_INTERVAL_ONE, 0, 0},
};

// The device layer makes no multisampled back buffers, so the sample counts are read from the parameters the
// device would be made with.
TEST(RendererPresentParameters, SamplesOnlyWhenEnabledAndTwoFourEightOrSixteen)
{
    struct Case
    {
        std::uint8_t enabled;
        std::uint32_t type;
        std::uint32_t samples;
    };
    // The accepted types pass through unchanged. 3, 0 and 32 give no samples, and neither does 8
    // when multisampling is off.
    for (const Case& c : {Case{1, 2, 2}, Case{1, 4, 4}, Case{1, 8, 8}, Case{1, 16, 16}, Case{1, 3, 0}, Case{1, 0, 0},
                          Case{1, 32, 0}, Case{0, 8, 0}})
    {
        RendererSettings settings = TestSupport::WindowedSettings(640, 480);
        settings.multisampleEnabled = c.enabled;
        settings.multisampleType = c.type;
        // No device or window is needed. The 7 is an arbitrary handle that has to come back as
        // hDeviceWindow.
        const D3DPRESENT_PARAMETERS parameters = Renderer::PresentParametersFor(settings, 7);
        EXPECT_EQ(parameters.MultiSampleType, c.samples) << c.type;
        EXPECT_EQ(parameters.hDeviceWindow, 7u);
        EXPECT_EQ(parameters.FullScreen_RefreshRateInHz, 0u);
    }
}

// Joins the null device fixture to the table, so that each row runs as a test with a renderer of
// its own.
class RendererInitParameters : public TestSupport::NullRendererTest,
                               public testing::WithParamInterface<PresentCase>
{
};

TEST_P(RendererInitParameters, TheDeviceGetsThePresentParametersOfTheSettings)
{
    const PresentCase& c = GetParam();
    // Has to come before InitRenderer, because the refresh rate is looked up in this adapter's
    // modes.
    ScriptAdapters({DesktopAdapter()});
    RendererSettings settings = TestSupport::WindowedSettings(c.width, c.height);
    settings.fullscreen = c.fullscreen;
    settings.vsync = c.vsync;
    InitRenderer(settings);
    // These are the parameters the device was made with, so the checks cover the path through Init
    // and not just the function that computes them.
    const D3DPRESENT_PARAMETERS& parameters = Device().PresentParameters();
    EXPECT_EQ(parameters.BackBufferWidth, c.width);
    EXPECT_EQ(parameters.BackBufferHeight, c.height);
    EXPECT_EQ(parameters.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(parameters.BackBufferCount, 1u);
    EXPECT_EQ(parameters.MultiSampleType, 0u);
    EXPECT_EQ(parameters.MultiSampleQuality, 0u);
    EXPECT_EQ(parameters.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(parameters.hDeviceWindow, m_renderer->GetWindow());
    EXPECT_EQ(parameters.Windowed, c.windowed);
    EXPECT_EQ(parameters.EnableAutoDepthStencil, 1);
    EXPECT_EQ(parameters.AutoDepthStencilFormat, D3DFMT_D24S8);
    // With this flag the depth contents are undefined after a present, so a frame can't rely on
    // depth left by the one before.
    EXPECT_EQ(parameters.Flags, D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL);
    EXPECT_EQ(parameters.FullScreen_RefreshRateInHz, c.refresh);
    EXPECT_EQ(parameters.PresentationInterval, c.interval);
    EXPECT_EQ(m_renderer->IsFullScreen(), c.fullscreen != 0);
    EXPECT_EQ(m_renderer->GetBackBufferWidth(), c.width);
}

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Renderer, RendererInitParameters, testing::ValuesIn(PRESENT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class RendererInit : public TestSupport::NullRendererTest
{
};

TEST_F(RendererInit, ASizeOfZeroTakesTheDesktopAndComesBackToTheCaller)
{
    ScriptAdapters({DesktopAdapter()});
    // One zero is enough: the height of 720 is given up as well, and both sizes come from the
    // desktop. Init writes them back, so the caller's settings change.
    RendererSettings settings = TestSupport::WindowedSettings(0, 720);
    ASSERT_TRUE(m_renderer->Init(&settings));
    EXPECT_EQ(settings.width, 1920u);
    EXPECT_EQ(settings.height, 1080u);
    EXPECT_EQ(Device().PresentParameters().BackBufferWidth, 1920u);
    // The desktop's size makes a borderless window even windowed.
    EXPECT_EQ(static_cast<Win32::DWORD>(Win32::GetWindowLongA(m_renderer->GetWindow(), Win32::GWL_STYLE)),
              Win32::WS_POPUP);
    EXPECT_TRUE(m_renderer->IsDeviceReady());
    EXPECT_NE(m_renderer->GetDebug(), nullptr);
    EXPECT_TRUE(m_renderer->HasHardwareDepthTextures());
    EXPECT_TRUE(m_renderer->HasNullTargetFormat());
    EXPECT_EQ(m_renderer->GetDefaultPoolBuffers().Capacity(), 128u);
    // The viewport is set to the size finally chosen, not the one asked for.
    EXPECT_EQ(Device().State().viewport.Width, 1920u);

    RendererSettings framed = TestSupport::WindowedSettings(1280, 720);
    // The same renderer can be started again after Release. Being smaller than the desktop, this
    // window gets a caption and a system menu.
    m_renderer->Release();
    ASSERT_TRUE(m_renderer->Init(&framed));
    EXPECT_EQ(static_cast<Win32::DWORD>(Win32::GetWindowLongA(m_renderer->GetWindow(), Win32::GWL_STYLE)),
              Win32::WS_CAPTION | Win32::WS_SYSMENU);
}

TEST_F(RendererInit, DisplayModesMergeSizesWithTheLastEntryAndSkipSmallOnes)
{
    ScriptAdapters({DesktopAdapter()});
    InitRenderer(TestSupport::WindowedSettings(1280, 720));
    const std::vector<DisplayMode>& modes = m_renderer->GetDisplayModes();
    // 800 x 600 is dropped and 1024 x 720 kept, so the lower limit includes that size. Its two
    // entries become one with the later rate of 75, and 1280 x 1024 makes the second.
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].width, 1024u);
    EXPECT_EQ(modes[0].height, 720u);
    EXPECT_EQ(modes[0].refreshRate, 75u);
    EXPECT_EQ(modes[1].width, 1280u);
    EXPECT_EQ(modes[1].refreshRate, 60u);
    // The reference to the modes isn't used past this point, since the next start fills the list
    // anew.
    m_renderer->Release();

    NullAdapterScript unordered = DesktopAdapter();
    unordered.formats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};  // no depth textures, no 'NULL' targets
    // A new mode is compared with the last one kept and no other. Here 1280 x 1024 stands between
    // the two entries of 1024 x 720, so they stay apart and three modes remain.
    unordered.modes = {{1024, 720, 60, D3DFMT_X8R8G8B8}, {1280, 1024, 60, D3DFMT_X8R8G8B8},
                       {1024, 720, 85, D3DFMT_X8R8G8B8}};
    ScriptAdapters({unordered});
    InitRenderer(TestSupport::WindowedSettings(1280, 720));
    ASSERT_EQ(m_renderer->GetDisplayModes().size(), 3u);
    EXPECT_EQ(m_renderer->GetDisplayModes()[0].refreshRate, 60u);
    EXPECT_EQ(m_renderer->GetDisplayModes()[2].refreshRate, 85u);
    EXPECT_FALSE(m_renderer->HasHardwareDepthTextures());
    EXPECT_FALSE(m_renderer->HasNullTargetFormat());
}

TEST_F(RendererInit, APerfHudAdapterIsUsedWithTheReferenceDevice)
{
    NullAdapterScript first = DesktopAdapter();
    first.vendorId = 0x10DE;
    first.deviceId = 0x1234;
    NullAdapterScript perfHud = DesktopAdapter();
    perfHud.description = "NVIDIA PerfHUD";
    perfHud.deviceName = "\\\\.\\DISPLAY2";
    // A single mode that the first adapter lacks, so the list shows which adapter it was read
    // from.
    perfHud.modes = {{1600, 900, 60, D3DFMT_X8R8G8B8}};
    ScriptAdapters({first, perfHud});
    // Scripting the adapters doesn't fill in the identifiers; until Init the vendor reads 0xFFFF.
    EXPECT_EQ(m_renderer->GetVendorId(), 0xFFFF);
    RendererSettings settings = TestSupport::WindowedSettings(1280, 720);
    settings.perfHud = 1;
    InitRenderer(settings);
    // The adapter is picked by its description, and the device type changes with it. The display
    // modes follow the chosen adapter.
    EXPECT_EQ(m_renderer->GetAdapter(), 1u);
    EXPECT_EQ(m_renderer->GetDeviceType(), D3DDEVTYPE_REF);
    ASSERT_EQ(m_renderer->GetDisplayModes().size(), 1u);
    EXPECT_EQ(m_renderer->GetDisplayModes()[0].width, 1600u);
    EXPECT_EQ(m_renderer->GetVendorId(), 0x10DE);  // always adapter 0's
    EXPECT_EQ(m_renderer->GetDeviceId(), 0x1234);
    EXPECT_NE(m_renderer->GetBehaviourFlags() & D3DCREATE_HARDWARE_VERTEXPROCESSING, 0u);
    m_renderer->Release();

    // Without device capabilities there is no hardware vertex processing, so the behaviour flags
    // must fall back to software.
    first.devCaps = 0;
    ScriptAdapters({first, perfHud});
    // The special adapter is still in the script, but with the setting off it is passed over for
    // adapter 0 and the ordinary device type.
    settings.perfHud = 0;
    settings.multithreaded = 1;
    InitRenderer(settings);
    EXPECT_EQ(m_renderer->GetAdapter(), 0u);
    EXPECT_EQ(m_renderer->GetDeviceType(), D3DDEVTYPE_HAL);
    EXPECT_EQ(m_renderer->GetBehaviourFlags(), D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
}

TEST_F(RendererInit, TheLargestBackBufferTakesTheLargestWidthAndHeightApart)
{
    using Win32::DEVMODEA;
    // Fills in just the size and the rate; the other fields keep the values that DEVMODEA starts
    // with.
    auto mode = [](Win32::DWORD width, Win32::DWORD height) {
        DEVMODEA devmode;
        devmode.dmPelsWidth = width;
        devmode.dmPelsHeight = height;
        devmode.dmDisplayFrequency = 60;
        return devmode;
    };
    std::vector<Win32::DisplayDescription> displays(2);
    displays[0].deviceName = "\\\\.\\DISPLAY1";
    displays[0].current = mode(1920, 1080);
    displays[0].modes = {mode(1280, 720), mode(1920, 1080)};
    displays[1].deviceName = "\\\\.\\DISPLAY2";
    displays[1].current = mode(1280, 1440);
    displays[1].modes = {mode(1024, 768), mode(1280, 1440)};
    // Replaces the display list for the whole process, so it must be put back before the test
    // ends.
    Win32::SetDisplayListForTesting(displays);
    NullAdapterScript one = DesktopAdapter();
    NullAdapterScript two = DesktopAdapter();
    // Ties the second adapter to the second display, whose name is the same.
    two.deviceName = "\\\\.\\DISPLAY2";
    ScriptAdapters({one, two});
    RendererSettings settings = TestSupport::WindowedSettings(800, 600);
    // With this set, the 800 x 600 asked for is ignored. Width and height are maximised
    // separately: 1920 from the first display and 1440 from the second give 1920 x 1440, a size
    // neither display has.
    settings.largestBackBuffer = 1;
    const bool made = m_renderer->Init(&settings);
    // The real list is restored before the result is asserted, so a failed Init can't leave the
    // scripted displays to later tests.
    Win32::SetDisplayListForTesting(std::nullopt);
    ASSERT_TRUE(made);
    EXPECT_EQ(settings.width, 1920u);
    EXPECT_EQ(settings.height, 1440u);
    EXPECT_EQ(Device().PresentParameters().BackBufferHeight, 1440u);
}

TEST_F(RendererInit, AFailingDeviceLeavesNothingBehind)
{
    NullScript script;
    // The failure comes at CreateDevice, when the window already exists, so Init has to undo work
    // it has done.
    script.createDevice = D3DERR_NOTAVAILABLE;
    SetNullScript(script);
    RendererSettings settings = TestSupport::WindowedSettings(640, 480);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_renderer->Init(&settings));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("CreateDevice failed"), std::string::npos) << log;
    EXPECT_EQ(m_renderer->GetWindow(), 0u);
    EXPECT_EQ(m_renderer->GetDevice(), nullptr);
    EXPECT_EQ(m_renderer->GetDebug(), nullptr);
    // The class went with the window: it can be registered again (the sanitizers see any object left).
    Win32::WNDCLASSEXA windowClass;
    windowClass.lpfnWndProc = &Win32::DefWindowProcA;
    windowClass.lpszClassName = Renderer::WINDOW_CLASS;
    // Registering a class name that is still in use fails, so a nonzero result proves that the
    // renderer removed its own.
    EXPECT_NE(Win32::RegisterClassExA(&windowClass), 0);
    // Frees the name again; the renderer needs it for the Init below.
    EXPECT_TRUE(Win32::UnregisterClassA(Renderer::WINDOW_CLASS, nullptr));

    ClearNullScript();
    // After a failure the same renderer, with the same settings, can be started normally.
    EXPECT_TRUE(m_renderer->Init(&settings));
}
}
