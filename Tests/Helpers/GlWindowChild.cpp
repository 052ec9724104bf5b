// A child process for the X server tests: a window of <width> x <height> at the screen's top-left corner with a gl
// device, cleared to dark grey with an orange rectangle from (8, 4) to (40, 20) and presented again every 50 ms, so
// that the parent reads from the screen what another process drew. The first frame, read back through the device
// before it is presented, is written to <png>; then it prints "presented". Ends with 0 on SIGTERM, by itself after
// 30 s (3), with 2 for bad arguments and with 1 when no device, frame or file is made.
#include "Platform/D3D9/D3D9TestSupport.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
using namespace D3D9;

bool DrawFrame(IDirect3DDevice9* device, UINT width, UINT height, const char* readBackPath = nullptr)
{
    if (device->BeginScene() != D3D_OK)
        return false;
    D3DVIEWPORT9 whole;
    whole.Width = width;
    whole.Height = height;
    device->SetViewport(&whole);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 40, 40, 40), 1.0f, 0);
    D3DVIEWPORT9 rectangle;
    rectangle.X = 8;
    rectangle.Y = 4;
    rectangle.Width = 32;
    rectangle.Height = 16;
    device->SetViewport(&rectangle);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 255, 128, 0), 1.0f, 0);
    device->EndScene();
    if (readBackPath != nullptr &&
        !TestSupport::WritePng(readBackPath, TestSupport::ReadWindowImage(device, width, height)))
        return false;
    return device->Present(nullptr, nullptr, 0, nullptr) == D3D_OK;
}
}

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    if (width < 48 || height < 24 || width > 4096 || height > 4096)
        return 2;
    // Taken by sigtimedwait below instead of ending the process.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigprocmask(SIG_BLOCK, &terminate, nullptr);

    int result = 3;
    {
        TestSupport::DeviceWindow window(0, 0, width, height);
        TestSupport::ComPtr<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
        IDirect3DDevice9* made = nullptr;
        if (d3d == nullptr || window.Get() == 0 ||
            TestSupport::CreateWindowedDevice(d3d.get(), window.Get(), UINT(width), UINT(height), &made) != D3D_OK)
        {
            std::printf("no device\n");
            return 1;
        }
        Win32::ShowWindow(window.Get(), Win32::SW_SHOW);  // made hidden, as every window of the layer
        TestSupport::KeepGlDriverLoaded();
        TestSupport::ComPtr<IDirect3DDevice9> device(made);
        if (!DrawFrame(device.get(), UINT(width), UINT(height), argv[3]))
        {
            std::printf("no frame\n");
            return 1;
        }
        std::printf("presented\n");
        std::fflush(stdout);
        const timespec wait{0, 50 * 1000 * 1000};
        for (int frame = 0; frame < 600; ++frame)
        {
            if (sigtimedwait(&terminate, nullptr, &wait) == SIGTERM)
            {
                result = 0;
                break;
            }
            DrawFrame(device.get(), UINT(width), UINT(height));
        }
    }
    return result;
}
