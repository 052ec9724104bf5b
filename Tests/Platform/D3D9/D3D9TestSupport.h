#pragma once  // Tests/Platform/D3D9/D3D9TestSupport.h
#include "Platform/D3D9/D3D9.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "Platform/Win32/Windows.h"
#include "Support/Image.h"

#include <memory>
#include <optional>
#include <vector>

namespace TestSupport
{
// A window of a test class for devices to draw into (a plain procedure; destroyed with the object).
class DeviceWindow
{
public:
    DeviceWindow(int x, int y, int width, int height);
    ~DeviceWindow();
    DeviceWindow(const DeviceWindow&) = delete;
    DeviceWindow& operator=(const DeviceWindow&) = delete;
    Win32::HWND Get() const { return m_window; }

private:
    Win32::HWND m_window = 0;
};

// Releases a Direct3D object at the end of a scope.
template <typename T>
struct ReleaseDeleter
{
    void operator()(T* object) const
    {
        if (object != nullptr)
            object->Release();
    }
};
template <typename T>
using ComPtr = std::unique_ptr<T, ReleaseDeleter<T>>;

// The present parameters the renderer fills, for a windowed back buffer of the given size.
D3D9::D3DPRESENT_PARAMETERS WindowedParameters(Win32::HWND window, D3D9::UINT width, D3D9::UINT height);

// A windowed device of that back-buffer size on the window (CreateDevice's answer; the device in outDevice).
D3D9::HRESULT CreateWindowedDevice(D3D9::IDirect3D9* d3d, Win32::HWND window, D3D9::UINT width, D3D9::UINT height,
    D3D9::IDirect3DDevice9** outDevice);

// The texels of a surface of 4-byte texels, row after row, through a read-only lock; empty when it cannot be locked.
std::vector<std::uint8_t> ReadLocked(D3D9::IDirect3DSurface9* surface);

// The device's render target 0 as A8R8G8B8 texels, row by row, through a system-memory copy of the given size;
// empty when the device cannot make or fill the copy.
std::vector<std::uint32_t> ReadRenderTarget(D3D9::IDirect3DDevice9* device, std::uint32_t width, std::uint32_t height);
// The same read-back as an image: what a window's device drew, before or without a present. Empty as above.
Image ReadWindowImage(D3D9::IDirect3DDevice9* device, std::uint32_t width, std::uint32_t height);
}

namespace TestSupport
{
// Mesa's EGL and software-rasteriser libraries allocate once per process and are unloaded when SDL video stops,
// which leaves the leak checker with allocations it cannot place. Keeps them loaded for the rest of the run so
// that the suppressions of this test binary (Mesa's libraries only) recognise them. Call once OpenGL is in use.
void KeepGlDriverLoaded();
// The same before OpenGL is used, for code under test that starts and stops OpenGL within one call: the libraries
// are loaded now and stay.
void LoadGlDriverForGood();
}
