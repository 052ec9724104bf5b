/*
 * Opens small windows and Direct3D 9 devices for tests and reads back what was drawn. The windows
 * share one registered class, whose lifetime follows a count of live windows. For a read-back,
 * render target 0 is copied into a system-memory surface, the row padding is stripped under a
 * lock, and the packed texels become an image. The last part pins the OpenGL driver libraries in
 * the process, so that leak suppressions can still match them by library name.
 */
#include "Platform/D3D9/D3D9TestSupport.h"

#include <cstring>

namespace TestSupport
{
namespace
{
constexpr const char* CLASS_NAME = "D3D9TestWindow";
int g_windows = 0;
}

DeviceWindow::DeviceWindow(int x, int y, int width, int height)
{
    // Only the change from 0 to 1 registers the class; a second window alive at the same time
    // reuses it. The count is a plain int, so windows must not be made or destroyed on two threads
    // at once.
    if (g_windows++ == 0)
    {
        Win32::WNDCLASSEXA windowClass;
        windowClass.lpfnWndProc = &Win32::DefWindowProcA;
        windowClass.lpszClassName = CLASS_NAME;
        Win32::RegisterClassExA(&windowClass);
    }
    m_window = Win32::CreateWindowExA(
        0, CLASS_NAME, "Device", Win32::WS_POPUP, x, y, width, height, 0, nullptr, nullptr, nullptr);
}

DeviceWindow::~DeviceWindow()
{
    // A test may have destroyed the window already. The window goes before the class, which cannot
    // be unregistered while a window of it exists.
    if (Win32::IsWindow(m_window))
        Win32::DestroyWindow(m_window);
    if (--g_windows == 0)
        Win32::UnregisterClassA(CLASS_NAME, nullptr);
}

D3D9::D3DPRESENT_PARAMETERS WindowedParameters(Win32::HWND window, D3D9::UINT width, D3D9::UINT height)
{
    D3D9::D3DPRESENT_PARAMETERS parameters;
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferFormat = D3D9::D3DFMT_A8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3D9::D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = window;
    parameters.Windowed = 1;
    parameters.EnableAutoDepthStencil = 1;
    parameters.AutoDepthStencilFormat = D3D9::D3DFMT_D24S8;
    parameters.Flags = D3D9::D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    parameters.PresentationInterval = D3D9::D3DPRESENT_INTERVAL_IMMEDIATE;
    return parameters;
}

D3D9::HRESULT CreateWindowedDevice(D3D9::IDirect3D9* d3d, Win32::HWND window, D3D9::UINT width, D3D9::UINT height,
    D3D9::IDirect3DDevice9** outDevice)
{
    D3D9::D3DPRESENT_PARAMETERS parameters = WindowedParameters(window, width, height);
    return d3d->CreateDevice(0, D3D9::D3DDEVTYPE_HAL, window, 0, &parameters, outDevice);
}

std::vector<std::uint8_t> ReadLocked(D3D9::IDirect3DSurface9* surface)
{
    D3D9::D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    D3D9::D3DLOCKED_RECT locked;
    if (surface->LockRect(&locked, nullptr, D3D9::D3DLOCK_READONLY) != D3D9::D3D_OK)
        return {};
    const std::size_t row = std::size_t(desc.Width) * 4;
    std::vector<std::uint8_t> bytes(row * desc.Height);
    // The pitch may exceed the packed row, so rows are copied one by one. For 3 x 2 texels and a
    // pitch of 16, row 1 is read from byte 16 and stored at byte 12.
    for (D3D9::UINT y = 0; y < desc.Height; ++y)
        std::memcpy(bytes.data() + y * row, static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch, row);
    surface->UnlockRect();
    return bytes;
}

std::vector<std::uint32_t> ReadRenderTarget(D3D9::IDirect3DDevice9* device, std::uint32_t width, std::uint32_t height)
{
    D3D9::IDirect3DSurface9* target = nullptr;
    D3D9::IDirect3DSurface9* copy = nullptr;
    std::vector<std::uint32_t> texels;
    if (D3D9::FAILED(device->GetRenderTarget(0, &target)))
        return texels;
    if (D3D9::SUCCEEDED(device->CreateOffscreenPlainSurface(
            width, height, D3D9::D3DFMT_A8R8G8B8, D3D9::D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
        D3D9::SUCCEEDED(device->GetRenderTargetData(target, copy)))
    {
        const std::vector<std::uint8_t> bytes = ReadLocked(copy);
        texels.resize(bytes.size() / 4);
        std::memcpy(texels.data(), bytes.data(), bytes.size());
    }
    // Reached on success and failure alike: copy is null if its creation failed, while target
    // holds the reference GetRenderTarget added.
    if (copy != nullptr)
        copy->Release();
    target->Release();
    return texels;
}

Image ReadWindowImage(D3D9::IDirect3DDevice9* device, std::uint32_t width, std::uint32_t height)
{
    return ImageFromArgb(ReadRenderTarget(device, width, height), int(width), int(height));
}
}

#include <dlfcn.h>

namespace TestSupport
{
namespace
{
constexpr const char* GL_DRIVER_LIBRARIES[] = {"libEGL.so.1", "libEGL_mesa.so.0", "libGLdispatch.so.0",
    "libLLVM-15.so.1", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"};
}

void KeepGlDriverLoaded()
{
    // RTLD_NOLOAD finds only libraries that are already loaded, and RTLD_NODELETE then keeps them
    // past their last dlclose. A name that is not found gives null, which is ignored.
    for (const char* library : GL_DRIVER_LIBRARIES)
        ::dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void LoadGlDriverForGood()
{
    // Without RTLD_NOLOAD this loads the libraries itself, so it works before OpenGL has started.
    for (const char* library : GL_DRIVER_LIBRARIES)
        ::dlopen(library, RTLD_NOW | RTLD_NODELETE);
}
}

// What the leak checker of the sanitizer build ignores in this test binary and its gl child: allocations Mesa's
// own libraries make and keep (llvmpipe's compiler, the GL dispatch, EGL), and the one D-Bus keeps after SDL's X11
// video has used it. Nothing of this project's code is named.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libEGL_mesa.so\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM-15.so\n"
           "leak:libGLdispatch.so\n"
           "leak:libEGL.so\n"
           "leak:libdbus-1.so\n";
}
