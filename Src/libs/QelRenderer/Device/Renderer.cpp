// Src/libs/QelRenderer/Device/Renderer.cpp
#include "QelRenderer/Device/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Common/Clock.h"
#include "Common/DebugOutput.h"
#include "Common/MessageQueue.h"
#include "Platform/D3D9/D3DX9.h"
#include "Platform/Win32/Displays.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/InputEvents.h"
#include "Platform/Win32/Unicode.h"
#include "QelRenderer/Device/VertexDeclarationCache.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/Texture.h"

namespace QelRenderer
{
using namespace D3D9;

// Both are static because the window procedure and the buffer destroyer are called without a
// renderer at hand; being atomic, they can be read there without a lock.
std::atomic<Common::IMessageQueue*> Renderer::s_messageQueue{nullptr};
std::atomic<Renderer*> Renderer::s_instance{nullptr};

namespace
{
constexpr std::uint32_t SCREENSHOT_NAMES = 999;
constexpr std::uint32_t MAX_THUMBNAIL = 512;

std::string TitleOf(const RendererSettings& settings)
{
    // The field holds at most 64 characters and need not end with 0.
    std::size_t length = 0;
    while (length < RendererSettings::TITLE_SIZE && settings.title[length] != 0)
        ++length;
    if (length == 0)
        return Renderer::DEFAULT_TITLE;
    // The view carries its own length, so a title that fills all TITLE_SIZE characters converts
    // without a closing 0.
    return Win32::Utf16ToUtf8(std::u16string_view(settings.title, length));
}

// A name counts as taken when the file opens for reading. SaveScreenshot uses this to find its
// first free number.
bool FileExists(const std::string& name)
{
    std::FILE* file = Win32::FileOpen(name, "rb");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

// Lets through the sample counts 2, 4, 8 and 16 and turns the rest into 0, which means no
// multisampling: an enabled type of 3 gives 0, and so does 4 while multisampleEnabled is 0.
std::uint32_t ValidMultisample(const RendererSettings& settings)
{
    if (settings.multisampleEnabled == 0)
        return 0;
    switch (settings.multisampleType)
    {
    case 2: case 4: case 8: case 16:
        return settings.multisampleType;
    default:
        return 0;
    }
}
}

// The last reference of a buffer goes through the device while one exists, so its object goes too; buffers
// released after the renderer are only given back to the pool.
void Renderer::DestroyThroughRenderer(BufferReference* buffer)
{
    if (Renderer* renderer = s_instance.load())
        renderer->DestroyBuffer(buffer);
    else
        FreeBufferReference(buffer);
}

// The exchange succeeds only while s_instance is null, so the first renderer claims it and a later
// one leaves that claim alone. The clock set here is what EndFrame reads for its frame times.
Renderer::Renderer() : m_clock(&Common::GetTimeMs)
{
    Renderer* expected = nullptr;
    if (!s_instance.compare_exchange_strong(expected, this))
        Common::DebugPrint("Renderer: a second renderer was made; buffers are destroyed through the first\n");
    BufferReference::SetDestroyer(&DestroyThroughRenderer);
    m_maxQueuedFrames = 1;
}

Renderer::~Renderer()
{
    // Release runs while s_instance still points here, because giving up the cursor texture may
    // drop a buffer's last reference, and DestroyThroughRenderer then needs this renderer. Only
    // the renderer that holds the claim takes the destroyer away afterwards.
    Release();
    Renderer* expected = this;
    if (s_instance.compare_exchange_strong(expected, nullptr))
        BufferReference::SetDestroyer(nullptr);
}

// Takes the queue only while none is registered. A failed exchange leaves the present queue in
// expected, so registering the same one again still answers true and a different one false.
// Release empties the slot for the next.
bool Renderer::RegisterMessageQueue(Common::IMessageQueue* queue)
{
    Common::IMessageQueue* expected = nullptr;
    return s_messageQueue.compare_exchange_strong(expected, queue) || expected == queue;
}

Common::IMessageQueue* Renderer::GetMessageQueue()
{
    return s_messageQueue.load();
}

Win32::LRESULT Renderer::RenderWindowProc(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam,
                                          Win32::LPARAM lParam)
{
    // The low word of lParam is the hit-test code. Returning 1 ends the handling, so
    // DefWindowProcA cannot put the class's arrow back; over the frame and title bar the default
    // cursor stays.
    if (message == Win32::WM_SETCURSOR && (lParam & 0xFFFF) == Win32::HTCLIENT)
    {
        // Inside the client area only the cursor this layer draws is seen.
        Win32::ShowCursor(1);
        Win32::SetCursor(nullptr);
        return 1;
    }
    // The queue is told of the message but cannot swallow it: the default handling follows either
    // way.
    if (Common::IMessageQueue* queue = s_messageQueue.load())
        queue->OnMessage(window, message, wParam, lParam);
    return Win32::DefWindowProcA(window, message, wParam, lParam);
}

// For an unknown hash the answer is false and *bitOut keeps the value it had.
bool Renderer::FindRenderStep(std::uint32_t nameHash, std::uint32_t* bitOut) const
{
    const std::uint32_t* bit = m_renderSteps.Find(nameHash);
    if (bit == nullptr)
        return false;
    *bitOut = *bit;
    return true;
}

// Makes a Direct3D object of its own, so it works before Init has made m_d3d. That object is
// released before the result is tested, which covers both outcomes, and the two outputs are
// written only on success.
bool Renderer::ReadDesktopMode(std::uint32_t* widthOut, std::uint32_t* heightOut)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (d3d == nullptr)
    {
        Common::DebugPrint("Renderer: Direct3DCreate9 failed\n");
        return false;
    }
    D3DDISPLAYMODE mode;
    const HRESULT result = d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
    d3d->Release();
    if (FAILED(result))
    {
        Common::DebugPrint("Renderer: no display mode of adapter 0 (0x%08x)\n", static_cast<unsigned>(result));
        return false;
    }
    *widthOut = mode.Width;
    *heightOut = mode.Height;
    return true;
}

// Replaces an earlier window and returns the new one, or 0 after a debug line naming the step that
// failed. m_ownWindow is set only once the new window exists, so after a failed creation
// ReleaseObjects has just the class left to unregister.
Win32::HWND Renderer::CreateRenderWindow(const RendererSettings& settings)
{
    if (m_window != 0)
    {
        // A window already destroyed counts as a success. The class must come second, since
        // Windows refuses to unregister a class while a window of it exists, and the registration
        // below needs the name free.
        const bool destroyed = !Win32::IsWindow(m_window) || Win32::DestroyWindow(m_window);
        m_window = 0;
        m_ownWindow = false;
        const bool unregistered = Win32::UnregisterClassA(WINDOW_CLASS, settings.instance);
        m_classRegistered = false;
        if (!destroyed || !unregistered)
        {
            Common::DebugPrint("CreateRenderWindow: the old window or its class could not be destroyed\n");
            return 0;
        }
    }
    Win32::WNDCLASSEXA windowClass;
    windowClass.style = Win32::CS_HREDRAW | Win32::CS_VREDRAW;
    windowClass.lpfnWndProc = &Renderer::RenderWindowProc;
    windowClass.hInstance = settings.instance;
    windowClass.hIcon = nullptr;  // the window layer has no icons
    windowClass.hCursor = Win32::LoadCursorA(nullptr, Win32::IDC_ARROW);
    windowClass.hbrBackground = Win32::GetStockBrush(Win32::BLACK_BRUSH);
    windowClass.lpszClassName = WINDOW_CLASS;
    if (Win32::RegisterClassExA(&windowClass) == 0)
    {
        Common::DebugPrint("CreateRenderWindow: the window class could not be registered (%u)\n",
                           static_cast<unsigned>(Win32::GetLastError()));
        return 0;
    }
    m_classRegistered = true;

    if (m_desktopWidth == 0 || m_desktopHeight == 0)
        ReadDesktopMode(&m_desktopWidth, &m_desktopHeight);
    Win32::DWORD style = settings.windowStyle;
    int outerWidth = static_cast<int>(settings.width);
    int outerHeight = static_cast<int>(settings.height);
    // A window as large as the desktop is made borderless even in windowed mode, as a frame would
    // push the picture past the screen's edges. A popup has no frame, so its outer size is the
    // requested size.
    if (settings.fullscreen != 0 || (settings.width == m_desktopWidth && settings.height == m_desktopHeight))
    {
        style = Win32::WS_POPUP;
    }
    else
    {
        // The requested size is the client area's. AdjustWindowRect grows the rectangle outwards,
        // so left and top can turn negative and the outer size has to be taken as a difference:
        // with borders of 8 pixels, -8 to 1288 gives 1296 for a width of 1280.
        Win32::RECT rect{0, 0, static_cast<Win32::LONG>(settings.width), static_cast<Win32::LONG>(settings.height)};
        Win32::AdjustWindowRect(&rect, style, 0);
        outerWidth = rect.right - rect.left;
        outerHeight = rect.bottom - rect.top;
    }
    const std::string title = TitleOf(settings);
    const Win32::HWND window = Win32::CreateWindowExA(0, WINDOW_CLASS, title.c_str(), style, Win32::CW_USEDEFAULT,
        Win32::CW_USEDEFAULT, outerWidth, outerHeight, 0, nullptr, settings.instance, nullptr);
    if (window == 0)
    {
        Common::DebugPrint("CreateRenderWindow: the window could not be made (%u)\n",
                           static_cast<unsigned>(Win32::GetLastError()));
        return 0;
    }
    m_window = window;
    m_ownWindow = true;
    Win32::ShowWindow(window, Win32::SW_SHOW);
    Win32::UpdateWindow(window);
    Win32::SetThreadExecutionState(Win32::ES_CONTINUOUS);
    if (Win32::GetLastError() != 0)
    {
        Win32::ShowWindow(window, Win32::SW_SHOW);
        Win32::UpdateWindow(window);
    }
    if (settings.fullscreen != 0)
    {
        // Keeps the pointer inside the picture in fullscreen; SwitchDeviceMode lifts the clip when
        // it goes back to a window.
        const Win32::RECT clip{0, 0, static_cast<Win32::LONG>(settings.width),
                               static_cast<Win32::LONG>(settings.height)};
        Win32::ClipCursor(&clip);
    }
    return window;
}

// Rebuilds the list RefreshRateFor searches, with one entry for each run of equal sizes. Needs
// m_d3d, and a mode that cannot be read is skipped.
void Renderer::BuildDisplayModes(std::uint32_t adapter)
{
    m_displayModes.clear();
    const UINT count = m_d3d->GetAdapterModeCount(adapter, D3DFMT_X8R8G8B8);
    for (UINT i = 0; i < count; ++i)
    {
        D3DDISPLAYMODE mode;
        if (FAILED(m_d3d->EnumAdapterModes(adapter, D3DFMT_X8R8G8B8, i, &mode)))
            continue;
        // The same size is listed once per refresh rate, and only the highest rate is kept:
        // 1920x1080 at 60, 120 and 144 Hz becomes one entry with 144. The comparison is with the
        // last entry alone, so equal sizes merge only when they follow one another.
        if (!m_displayModes.empty() && m_displayModes.back().width == mode.Width &&
            m_displayModes.back().height == mode.Height)
        {
            m_displayModes.back().refreshRate = std::max(m_displayModes.back().refreshRate, mode.RefreshRate);
            continue;
        }
        if (mode.Width < 1024 || mode.Height < 720)
            continue;
        if (m_displayModes.size() == m_displayModes.capacity())
            m_displayModes.reserve(m_displayModes.empty() ? 8 : m_displayModes.capacity() * 2);
        m_displayModes.push_back({mode.Width, mode.Height, mode.RefreshRate});
    }
}

// Answers 0, Direct3D's word for the default rate, unless both fullscreen and vsync are on; a
// windowed device accepts no other value. It reads m_settings, so callers must store a new mode
// there before asking. A size absent from the list, such as 800x600, also gives 0.
std::uint32_t Renderer::RefreshRateFor(std::uint32_t width, std::uint32_t height) const
{
    if (m_settings.fullscreen == 0 || m_settings.vsync == 0)
        return 0;
    for (const DisplayMode& mode : m_displayModes)
    {
        if (mode.width == width && mode.height == height)
            return mode.refreshRate;
    }
    return 0;
}

// Depends on nothing but its arguments. The refresh rate is left to Init, which has to build the
// mode list first.
D3DPRESENT_PARAMETERS Renderer::PresentParametersFor(const RendererSettings& settings, Win32::HWND window)
{
    D3DPRESENT_PARAMETERS parameters;
    parameters.BackBufferWidth = settings.width;
    parameters.BackBufferHeight = settings.height;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(ValidMultisample(settings));
    parameters.MultiSampleQuality = 0;
    // Direct3D 9 allows multisampling only with the discard swap effect, so changing this would
    // make device creation fail whenever MultiSampleType is not 0.
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = window;
    parameters.Windowed = settings.fullscreen == 0;
    // The device makes the depth surface together with the back buffer and again at each Reset,
    // which is why TakeBackBufferSurfaces has to fetch it anew afterwards.
    parameters.EnableAutoDepthStencil = 1;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    parameters.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    parameters.PresentationInterval = settings.vsync != 0 ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    return parameters;
}

// Works on a copy of the settings and writes it back only once the device exists, so a failed call
// leaves the caller's values alone. The order follows need: the desktop mode gives the default
// size, the window must exist before the device, and the mode list comes before the refresh rate.
bool Renderer::Init(RendererSettings* settings)
{
    if (settings == nullptr)
        return false;
    m_debug = std::make_unique<IDebug>();
    m_settings = *settings;
    m_frameCounter = 0;
    // An external window keeps a style of 0, which later tells SwitchDeviceMode to leave that
    // window's style alone.
    if (m_settings.windowStyle == 0 && m_settings.externalWindow == 0)
        m_settings.windowStyle = Win32::WS_POPUP;

    // ReleaseObjects tests what exists before letting it go, so this one exit serves a failure at
    // any step.
    auto fail = [this]() {
        ReleaseObjects();
        return false;
    };
    if (!ReadDesktopMode(&m_desktopWidth, &m_desktopHeight))
        return fail();
    // One missing dimension replaces both: 1280x0 on a 1920x1080 desktop becomes 1920x1080.
    if (m_settings.width == 0 || m_settings.height == 0)
    {
        m_settings.width = m_desktopWidth;
        m_settings.height = m_desktopHeight;
    }

    if (m_settings.externalWindow != 0)
    {
        // The caller's window is not owned, so ReleaseObjects does not destroy it.
        m_window = m_settings.externalWindow;
        m_ownWindow = false;
    }
    else
    {
        m_window = CreateRenderWindow(m_settings);
    }

    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (m_d3d == nullptr)
    {
        Common::DebugPrint("Renderer::Init: Direct3DCreate9 failed\n");
        return fail();
    }
    const UINT adapters = m_d3d->GetAdapterCount();
    if (adapters > 0)
    {
        D3DADAPTER_IDENTIFIER9 identifier;
        if (SUCCEEDED(m_d3d->GetAdapterIdentifier(0, 0, &identifier)))
        {
            m_vendorId = static_cast<std::uint16_t>(identifier.VendorId);
            m_deviceId = static_cast<std::uint16_t>(identifier.DeviceId);
        }
    }

    if (m_settings.largestBackBuffer != 0 && m_settings.fullscreen == 0)
    {
        // The largest width and the largest height are looked for apart: together they may be no single mode.
        std::uint32_t largestWidth = 0;
        std::uint32_t largestHeight = 0;
        for (UINT adapter = 0; adapter < adapters; ++adapter)
        {
            D3DADAPTER_IDENTIFIER9 identifier;
            if (FAILED(m_d3d->GetAdapterIdentifier(adapter, 0, &identifier)))
                continue;
            // The extra byte guarantees a closing 0 even when the name fills its whole field.
            char deviceName[sizeof(identifier.DeviceName) + 1] = {};
            std::memcpy(deviceName, identifier.DeviceName, sizeof(identifier.DeviceName));
            Win32::DEVMODEA mode;
            for (Win32::DWORD number = 0; Win32::EnumDisplaySettingsA(deviceName, number, &mode); ++number)
            {
                // For example, the modes 2560x1080 and 1920x1200 give 2560x1200.
                largestWidth = std::max<std::uint32_t>(largestWidth, mode.dmPelsWidth);
                largestHeight = std::max<std::uint32_t>(largestHeight, mode.dmPelsHeight);
            }
        }
        if (largestWidth != 0 && largestHeight != 0)
        {
            m_settings.width = largestWidth;
            m_settings.height = largestHeight;
        }
    }

    D3DPRESENT_PARAMETERS& parameters = m_presentParameters;
    parameters = PresentParametersFor(m_settings, m_window);

    UINT adapter = D3DADAPTER_DEFAULT;
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    // Looks for an adapter whose description holds the searched word and switches to it with the
    // reference device type. Without a match the default adapter and the hardware type stay.
    if (m_settings.perfHud != 0)
    {
        for (UINT i = 0; i < adapters; ++i)
        {
            D3DADAPTER_IDENTIFIER9 identifier;
            if (SUCCEEDED(m_d3d->GetAdapterIdentifier(i, 0, &identifier)) &&
                std::string(identifier.Description, strnlen(identifier.Description, sizeof(identifier.Description)))
                        .find("PerfHUD") != std::string::npos)
            {
                adapter = i;
                deviceType = D3DDEVTYPE_REF;
                break;
            }
        }
    }
    D3DCAPS9 caps;
    // Software vertex processing is the fallback, also when the capabilities cannot be read;
    // hardware processing is chosen only when the device reports transform and lighting.
    DWORD flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    if (SUCCEEDED(m_d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, deviceType, &caps)) &&
        (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0)
        flags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    if (m_settings.multithreaded != 0)
        flags |= D3DCREATE_MULTITHREADED;

    // This has to come before the next step: RefreshRateFor would find nothing in an empty list
    // and answer 0.
    BuildDisplayModes(adapter);
    parameters.FullScreen_RefreshRateInHz = RefreshRateFor(parameters.BackBufferWidth, parameters.BackBufferHeight);

    IDirect3DDevice9* device = nullptr;
    const HRESULT made = m_d3d->CreateDevice(adapter, deviceType, m_window, flags, &parameters, &device);
    if (FAILED(made) || device == nullptr)
    {
        Common::DebugPrint("Renderer::Init: CreateDevice failed (0x%08x)\n", static_cast<unsigned>(made));
        return fail();
    }
    m_device = device;
    m_adapter = adapter;
    m_deviceType = deviceType;
    m_behaviourFlags = flags;
    // CreateDevice can write the sizes it settled on back into the parameters, so the settings
    // take them from there before they reach the caller.
    m_settings.width = parameters.BackBufferWidth;
    m_settings.height = parameters.BackBufferHeight;
    *settings = m_settings;
    PublishDeviceState();

    m_declarations = std::make_unique<DeclarationNode>();
    TakeBackBufferSurfaces();
    D3DVIEWPORT9 viewport;
    viewport.Width = parameters.BackBufferWidth;
    viewport.Height = parameters.BackBufferHeight;
    m_device->SetViewport(&viewport);
    m_defaultPool.Reserve(128);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);

    // Both checks only ask the driver and create nothing; a format it turns down leaves the flag
    // false and Init goes on.
    m_hardwareDepthTextures = SUCCEEDED(m_d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL,
        D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24S8));
    m_nullTargetFormat = SUCCEEDED(m_d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
        D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_NULL));

    // EndFrame waits while more event queries than this are pending.
    m_maxQueuedFrames = 1;
    m_eventQueries.fill(nullptr);
    return true;
}

// Direct3D hands out each surface with a reference of its own, and Reset fails while one is held.
// That is why SwitchDeviceMode calls ReleaseTargetSurfaces before the reset and this after it. A
// surface that cannot be had is stored as null.
void Renderer::TakeBackBufferSurfaces()
{
    if (m_device == nullptr)
        return;
    if (FAILED(m_device->GetRenderTarget(0, &m_backBuffer)))
        m_backBuffer = nullptr;
    if (FAILED(m_device->GetDepthStencilSurface(&m_backDepth)))
        m_backDepth = nullptr;
}

// The emptied slots are what EndFrame looks for when it places its next query, so fencing starts
// again by itself after a reset.
void Renderer::ReleaseEventQueries()
{
    for (IDirect3DQuery9*& query : m_eventQueries)
    {
        if (query != nullptr)
            query->Release();
        query = nullptr;
    }
}

// Shared by Release and by Init's failure exit, so it must cope with a half-made renderer and with
// being run twice. What was made from the device goes before the device, and the device before
// m_d3d. m_settings is kept, since unregistering the class needs its instance.
void Renderer::ReleaseObjects()
{
    m_frameCounter = 0;
    ReleaseDeclarations();
    m_declarations.reset();
    if (m_device != nullptr)
        ResetDeviceState(true, true);
    ReleaseTargetSurfaces();
    m_targets.clear();
    m_targetIndices.Clear();
    m_currentTarget = 0;
    if (m_cursorTexture != nullptr)
    {
        BufferReference* cursor = m_cursorTexture;
        // The member is cleared first because Release may destroy the buffer through this same
        // renderer, which must not find it still set as the cursor.
        m_cursorTexture = nullptr;
        cursor->Release();
    }
    // The device goes now: what remains of the buffers' objects stays in host memory until they are released.
    for (BufferReference* buffer : m_defaultPool)
        ReleaseDeviceObject(buffer);
    m_defaultPool.Clear();
    // The window may have gone already (a close message destroys it).
    if (m_ownWindow && Win32::IsWindow(m_window))
        Win32::DestroyWindow(m_window);
    // Comes after the window is destroyed, as a class in use cannot be unregistered.
    if (m_classRegistered)
        Win32::UnregisterClassA(WINDOW_CLASS, m_settings.instance);
    m_classRegistered = false;
    m_ownWindow = false;
    m_window = 0;
    ReleaseEventQueries();
    if (m_device != nullptr)
        m_device->Release();
    m_device = nullptr;
    if (m_d3d != nullptr)
        m_d3d->Release();
    m_d3d = nullptr;
    m_debug.reset();
    // Swapping with an empty vector gives the storage back, which clear would keep.
    std::vector<std::uint32_t>().swap(m_indexArray);
    m_inScene = false;
}

// Clearing the queue lets another be registered later. The parameters are emptied before
// publishing, so the snapshot no longer shows the old size and reports the device as not ready.
void Renderer::Release()
{
    ReleaseObjects();
    s_messageQueue.store(nullptr);
    m_presentParameters = D3DPRESENT_PARAMETERS{};
    PublishDeviceState();
}

// Copies the state under the lock in one go, so a reader in another thread cannot pair a new width
// with an old height. It must be called after the members change, as nothing else here updates the
// snapshot.
void Renderer::PublishDeviceState()
{
    std::lock_guard<std::mutex> lock(m_snapshotLock);
    m_snapshot.resetCount = m_resetCount.load();
    m_snapshot.width = m_presentParameters.BackBufferWidth;
    m_snapshot.height = m_presentParameters.BackBufferHeight;
    m_snapshot.fullscreen = m_settings.fullscreen != 0;
    m_snapshot.ready = m_device != nullptr;
}

// Returns a copy made under the lock; it does not follow later changes.
DeviceSnapshot Renderer::GetDeviceSnapshot() const
{
    std::lock_guard<std::mutex> lock(m_snapshotLock);
    return m_snapshot;
}

// Shows the frame finished by the last EndFrame, then opens the scene for the next one. False
// means not to draw: there is no device, the device was lost, or the scene could not be opened.
bool Renderer::PresentAndBeginScene(float frameTime, float smoothedFrameTime)
{
    if (m_device == nullptr)
        return false;
    const HRESULT presented = m_device->Present(nullptr, nullptr, 0, nullptr);
    // A scene still open, from a call without EndFrame between, is carried on: it is not counted
    // as a new frame and keeps its frame times.
    if (!m_inScene)
    {
        ++m_frameCounter;
        m_frameTimes[0] = frameTime;
        m_frameTimes[1] = smoothedFrameTime;
        m_inScene = m_device->BeginScene() == D3D_OK;
    }
    return presented != D3DERR_DEVICELOST && m_inScene;
}

// A device that is still lost answers false, as Reset would fail then; the caller has to ask again
// later. D3DERR_DEVICENOTRESET means it is back and waiting for SwitchDeviceMode.
bool Renderer::IsDeviceResettable()
{
    if (m_device == nullptr)
        return false;
    const HRESULT level = m_device->TestCooperativeLevel();
    return level == D3D_OK || level == D3DERR_DEVICENOTRESET;
}

// Changes the mode by resetting the device. A width or height of 0 keeps the size, and 2 keeps
// windowed or novsync as it is, so 0, 0, 2, 2 resets in the current mode, as after a lost device.
// For novsync, 0 turns vsync on and 1 turns it off.
bool Renderer::SwitchDeviceMode(std::uint32_t width, std::uint32_t height, std::uint32_t windowed,
                                std::uint32_t novsync)
{
    if (m_device == nullptr)
        return false;
    // Reset fails while anything in D3DPOOL_DEFAULT or a query is alive, so device state, pool
    // buffers, queries and target surfaces all go before it.
    ResetDeviceState(true, true);
    for (BufferReference* buffer : m_defaultPool)
        ReleaseDeviceObject(buffer);
    m_defaultPool.Clear();
    ReleaseEventQueries();
    ReleaseTargetSurfaces();

    D3DPRESENT_PARAMETERS& parameters = m_presentParameters;
    Common::DebugPrint("switch device from %i x %i %iHz in %s mode", static_cast<int>(parameters.BackBufferWidth),
                       static_cast<int>(parameters.BackBufferHeight),
                       static_cast<int>(parameters.FullScreen_RefreshRateInHz),
                       parameters.Windowed ? "windowed" : "fullscreen");
    if (width != 0 && height != 0)
    {
        parameters.BackBufferWidth = width;
        parameters.BackBufferHeight = height;
        m_settings.width = width;
        m_settings.height = height;
    }
    if (windowed != 2)
    {
        parameters.Windowed = windowed != 0;
        m_settings.fullscreen = windowed == 0;
    }
    if (novsync != 2)
    {
        m_settings.vsync = novsync == 0;
        parameters.PresentationInterval = novsync == 1 ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;
    }
    // Asked only now because RefreshRateFor reads the fullscreen and vsync settings changed above.
    parameters.FullScreen_RefreshRateInHz = RefreshRateFor(parameters.BackBufferWidth, parameters.BackBufferHeight);
    Common::DebugPrint(" to %i x %i %iHz in %s mode\n", static_cast<int>(parameters.BackBufferWidth),
                       static_cast<int>(parameters.BackBufferHeight),
                       static_cast<int>(parameters.FullScreen_RefreshRateInHz),
                       parameters.Windowed ? "windowed" : "fullscreen");

    // The listener lets go of its device state last before the reset. It is told of the restoring
    // only when Reset succeeds, so after a failure a further attempt calls OnDeviceLost again.
    if (m_resetListener != nullptr)
        m_resetListener->OnDeviceLost();
    const HRESULT reset = m_device->Reset(&parameters);
    // Counts attempts, failed ones included. After a failure the new mode stays in the parameters,
    // so a retry with 0, 0, 2, 2 aims for the same mode.
    ++m_resetCount;
    if (FAILED(reset))
    {
        Common::DebugPrint("SwitchDeviceMode: Reset failed (0x%08x)\n", static_cast<unsigned>(reset));
        return false;
    }
    if (m_resetListener != nullptr)
        m_resetListener->OnDeviceRestored();
    // A reset device has no open scene; PresentAndBeginScene opens the next one.
    m_inScene = false;
    TakeBackBufferSurfaces();

    const int w = static_cast<int>(parameters.BackBufferWidth);
    const int h = static_cast<int>(parameters.BackBufferHeight);
    if (m_window != 0)
    {
        if (parameters.Windowed)
        {
            int outerWidth = w;
            int outerHeight = h;
            // With a style of 0 the window keeps its style and the back buffer size is used as the
            // outer size.
            if (m_settings.windowStyle != 0)
            {
                Win32::RECT rect{0, 0, w, h};
                Win32::AdjustWindowRect(&rect, m_settings.windowStyle, 0);
                Win32::SetWindowLongA(m_window, Win32::GWL_STYLE, static_cast<Win32::LONG>(m_settings.windowStyle));
                outerWidth = rect.right - rect.left;
                outerHeight = rect.bottom - rect.top;
            }
            // HWND_NOTOPMOST undoes the topmost place fullscreen gave the window, and
            // SWP_FRAMECHANGED makes Windows apply the style set before.
            Win32::SetWindowPos(m_window, Win32::HWND_NOTOPMOST, 0, 0, outerWidth, outerHeight,
                                Win32::SWP_SHOWWINDOW | Win32::SWP_FRAMECHANGED);
            Win32::ClipCursor(nullptr);
        }
        else
        {
            Win32::SetWindowLongA(m_window, Win32::GWL_STYLE, static_cast<Win32::LONG>(Win32::WS_POPUP));
            Win32::SetWindowPos(m_window, Win32::HWND_TOPMOST, 0, 0, w, h,
                                Win32::SWP_SHOWWINDOW | Win32::SWP_FRAMECHANGED);
            const Win32::RECT clip{0, 0, w, h};
            Win32::ClipCursor(&clip);
        }
    }
    return true;
}

// Draws a textured square straight in screen pixels: XYZRHW vertices skip the transform. The
// caller sets the render states, and they stay changed afterwards.
void Renderer::DrawScreenQuad(float left, float top, float size, IDirect3DBaseTexture9* texture)
{
    struct Vertex
    {
        float x, y, z, rhw, u, v;
    };
    // The six floats must match the vertex format set below, four for the position and two for one
    // texture coordinate, as the stride comes from this size.
    static_assert(sizeof(Vertex) == 24);
    const float right = left + size;
    const float bottom = top + size;
    const Vertex quad[6] = {{left, top, 0, 1, 0, 0},     {right, top, 0, 1, 1, 0}, {left, bottom, 0, 1, 0, 1},
                            {right, top, 0, 1, 1, 0},    {right, bottom, 0, 1, 1, 1}, {left, bottom, 0, 1, 0, 1}};
    m_device->SetTexture(0, texture);
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vertex));
}

// Stacks the targets marked for viewing down the right edge of the back buffer. It runs inside the
// scene, before EndFrame closes it.
void Renderer::DrawDebugThumbnails()
{
    std::uint32_t shown = 0;
    for (const RenderTargetEntry& entry : m_targets)
        shown += entry.debugView ? 1 : 0;
    if (shown == 0)
        return;
    const std::uint32_t backWidth = m_presentParameters.BackBufferWidth;
    // All of them must fit the height: three on a 1080 line buffer get 360 pixels each, while a
    // single one is held to 512. The return above keeps shown from being 0.
    const std::uint32_t side = std::min(m_presentParameters.BackBufferHeight / shown, MAX_THUMBNAIL);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    std::uint32_t slot = 0;
    for (const RenderTargetEntry& entry : m_targets)
    {
        if (!entry.debugView)
            continue;
        const float top = static_cast<float>(slot * side);
        // The slot is used up before the texture is tested, so a target without one leaves a gap
        // and the others keep their places.
        ++slot;
        if (entry.texture == nullptr || entry.texture->m_buffer == nullptr ||
            !CreateDeviceObject(entry.texture->m_buffer))
            continue;
        DrawScreenQuad(static_cast<float>(backWidth - side), top, static_cast<float>(side),
                       TextureObject(entry.texture->m_buffer));
    }
}

void Renderer::DrawSoftwareCursor()
{
    // The device object is missing after a reset has released it, and the cursor is then left out
    // rather than drawn without a texture.
    if (!m_cursorVisible || m_cursorTexture == nullptr || m_cursorTexture->m_deviceObject == nullptr)
        return;
    // The position comes in screen coordinates and is moved into the client area, where the back
    // buffer's pixels are. The hotspot is then taken off: a pointer at 100 with a hotspot of 4
    // puts the left edge at 95.5.
    Win32::POINT position{};
    Win32::GetCursorPos(&position);
    if (m_window != 0)
        Win32::ScreenToClient(m_window, &position);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Direct3D's texel centres lie half a pixel off its pixel corners.
    DrawScreenQuad(static_cast<float>(position.x - m_cursorHotspot[0]) - 0.5f,
                   static_cast<float>(position.y - m_cursorHotspot[1]) - 0.5f, 32.0f, TextureObject(m_cursorTexture));
}

// Finishes the frame in a fixed order: thumbnails, the wait for the graphics processor, the
// cursor, a new event query, the end of the scene and the frame rate. Reading the pointer after
// the wait keeps the cursor closer to the hand. The picture appears with the next
// PresentAndBeginScene.
void Renderer::EndFrame()
{
    if (m_device == nullptr)
        return;
    DrawDebugThumbnails();

    // S_FALSE alone counts as pending, so a query that fails, as on a lost device, cannot hold the
    // wait below for ever. The flush matters too: without it the commands might never be sent and
    // the count never fall.
    auto countPending = [this]() {
        std::uint32_t pending = 0;
        for (IDirect3DQuery9* query : m_eventQueries)
        {
            if (query != nullptr && query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
                ++pending;
        }
        return pending;
    };
    m_pendingQueries = countPending();
    // Taken before the wait, so it records the deepest queue met.
    m_mostPendingQueries = std::max(m_mostPendingQueries, m_pendingQueries);
    // The processor runs at most this many frames ahead of the graphics processor.
    while (m_pendingQueries > static_cast<std::uint32_t>(m_maxQueuedFrames))
        m_pendingQueries = countPending();

    DrawSoftwareCursor();
    // A bound texture is referenced by its stage; clearing the stages lets released textures go.
    for (DWORD stage = 0; stage < 8; ++stage)
        m_device->SetTexture(stage, nullptr);

    // Marks the end of this frame's commands with one query in the first free slot. With no slot
    // free the frame goes unmarked.
    for (IDirect3DQuery9*& slot : m_eventQueries)
    {
        if (slot != nullptr)
            continue;
        IDirect3DQuery9* query = nullptr;
        if (SUCCEEDED(m_device->CreateQuery(D3DQUERYTYPE_EVENT, &query)) && query != nullptr)
        {
            query->Issue(D3DISSUE_END);
            slot = query;
        }
        break;
    }
    // Finished queries leave their slots for later frames.
    for (IDirect3DQuery9*& slot : m_eventQueries)
    {
        if (slot != nullptr && slot->GetData(nullptr, 0, D3DGETDATA_FLUSH) == D3D_OK)
        {
            slot->Release();
            slot = nullptr;
        }
    }
    m_device->EndScene();
    m_inScene = false;

    // The entry the current time replaces is the oldest of the ring.
    const std::uint64_t now = m_clock();
    const std::uint64_t oldest = m_frameEnds[m_nextFrameEnd];
    m_frameEnds[m_nextFrameEnd] = now;
    m_nextFrameEnd = (m_nextFrameEnd + 1) % FRAME_TIMES;
    // Equal times would divide by zero. Otherwise the rate is the ring's length over its time span
    // in milliseconds, cut rather than rounded to one decimal: 59.97 becomes 599.7, then 599, then
    // 59.9.
    if (oldest == now)
        m_framesPerSecond = 0.0f;
    else
        m_framesPerSecond =
            std::trunc(static_cast<float>(FRAME_TIMES * 1000.0 / static_cast<double>(now - oldest)) * 10.0f) / 10.0f;
}

bool Renderer::SaveScreenshot()
{
    if (m_device == nullptr)
        return false;
    std::string name;
    bool found = false;
    // Takes the lowest free number, so a gap left by a deleted picture is filled first.
    for (std::uint32_t i = 0; i < SCREENSHOT_NAMES && !found; ++i)
    {
        char candidate[32];
        std::snprintf(candidate, sizeof(candidate), "screen%03u.jpg", i);
        name = candidate;
        found = !FileExists(name);
    }
    if (!found)
    {
        Common::DebugPrint("SaveScreenshot: screen000.jpg to screen998.jpg all exist; no screenshot written\n");
        return false;
    }
    UINT width = m_presentParameters.BackBufferWidth;
    UINT height = m_presentParameters.BackBufferHeight;
    Win32::RECT source{};
    const Win32::RECT* sourceRect = nullptr;
    // In windowed mode the front buffer is the whole screen, so the surface takes the screen's
    // size and the window's rectangle, frame included, cuts out the part to save. Without a
    // rectangle the whole surface is written.
    if (m_presentParameters.Windowed)
    {
        width = static_cast<UINT>(Win32::GetSystemMetrics(Win32::SM_CXSCREEN));
        height = static_cast<UINT>(Win32::GetSystemMetrics(Win32::SM_CYSCREEN));
        if (m_window != 0 && Win32::GetWindowRect(m_window, &source))
            sourceRect = &source;
    }
    IDirect3DSurface9* surface = nullptr;
    const HRESULT made =
        m_device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr);
    if (FAILED(made) || surface == nullptr)
    {
        Common::DebugPrint("SaveScreenshot: no %ux%u surface (0x%08x)\n", width, height, static_cast<unsigned>(made));
        return false;
    }
    bool saved = false;
    if (SUCCEEDED(m_device->GetFrontBufferData(0, surface)))
    {
        const std::u16string path = Win32::Utf8ToUtf16(name);
        saved = SUCCEEDED(D3DXSaveSurfaceToFileW(path.c_str(), D3DXIFF_JPG, surface, nullptr, sourceRect));
    }
    surface->Release();
    return saved;
}

bool Renderer::SetSoftwareCursor(const TextureHolder& holder, int hotspotX, int hotspotY, bool visible)
{
    return SetSoftwareCursor(holder.GetHeldTexture(), hotspotX, hotspotY, visible);
}

// Sets picture and visibility together. A null or unready texture keeps the present picture and
// hotspot and changes only the visibility; when the device object cannot be made, nothing changes.
bool Renderer::SetSoftwareCursor(Texture* texture, int hotspotX, int hotspotY, bool visible)
{
    if (m_device == nullptr)
        return false;
    if (texture != nullptr && texture->IsReady())
    {
        if (!CreateDeviceObject(texture->m_buffer))
            return false;
        // Held with a reference, so the cursor never draws a texture that has gone.
        texture->m_buffer->AddRef();
        // The new reference is taken before the old one is dropped, so setting the same texture
        // again cannot destroy it in between.
        if (m_cursorTexture != nullptr)
            m_cursorTexture->Release();
        m_cursorTexture = texture->m_buffer;
        m_cursorHotspot[0] = hotspotX;
        m_cursorHotspot[1] = hotspotY;
    }
    m_cursorVisible = visible;
    return true;
}

// The caller owns the returned query and has to release it, before a device reset at the latest.
IDirect3DQuery9* Renderer::CreateGpuFence()
{
    if (m_device == nullptr)
        return nullptr;
    IDirect3DQuery9* query = nullptr;
    if (FAILED(m_device->CreateQuery(D3DQUERYTYPE_EVENT, &query)) || query == nullptr)
        return nullptr;
    query->Issue(D3DISSUE_BEGIN);
    return query;
}

// Puts the fence behind the commands issued so far; WaitGpuFence then returns once the graphics
// processor has got there.
bool Renderer::IssueGpuFenceEnd(IDirect3DQuery9* fence)
{
    return fence != nullptr && SUCCEEDED(fence->Issue(D3DISSUE_END));
}

bool Renderer::IssueGpuFenceBegin(IDirect3DQuery9* fence)
{
    return fence != nullptr && SUCCEEDED(fence->Issue(D3DISSUE_BEGIN));
}

void Renderer::WaitGpuFence(IDirect3DQuery9* fence)
{
    if (fence == nullptr)
        return;
    // Spins without sleeping, so it keeps a processor core busy. The flush sends the waiting
    // commands on their way, and an error result ends the loop just as completion does.
    while (fence->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
    {
    }
}
}
