/*
 * Shows a bitmap in a topmost popup window while the game starts, and takes it down again. Create
 * returns a holder even when the bitmap, the class or the window fails, so the caller hands
 * whatever it got to Destroy. The window procedure finds its record through g_splash, which it
 * fills from the creation parameter and which the holder's destructor clears.
 */
#include "Shell/SplashWindow.h"

namespace
{
constexpr const char* CLASS_NAME = "Varnhold";
constexpr const char* BITMAP_PATH = "Data/SplashScreen.bmp";
constexpr int WINDOW_BYTES = 30;

// The record the procedure paints, taken from WM_CREATE. Cleared whenever its record is freed, so a message
// arriving late never reads freed memory.
SplashWindow* g_splash = nullptr;
}

SplashWindowHolder::SplashWindowHolder() : m_splash(std::make_unique<SplashWindow>())
{
}

SplashWindowHolder::~SplashWindowHolder()
{
    // A holder whose window was never created does not own the pointer and leaves it alone.
    if (g_splash == m_splash.get())
        g_splash = nullptr;
}

SplashWindowHolder* SplashWindow::Create()
{
    auto* holder = new SplashWindowHolder;
    SplashWindow& splash = *holder->m_splash;

    splash.m_bitmap = Win32::LoadBitmapFromFile(BITMAP_PATH);
    if (splash.m_bitmap != 0)
    {
        int width = 0;
        int height = 0;
        if (!Win32::GetBitmapSize(splash.m_bitmap, &width, &height))
        {
            // Destroy deletes a bitmap whose handle is not 0, so the handle is zeroed here to keep
            // it from being deleted twice.
            Win32::DeleteObject(splash.m_bitmap);
            splash.m_bitmap = 0;
            return holder;
        }
        splash.m_bitmapWidth = width;
        splash.m_bitmapHeight = height;
    }

    Win32::WNDCLASSEXA windowClass;
    windowClass.style = Win32::CS_BYTEALIGNWINDOW | Win32::CS_BYTEALIGNCLIENT;
    windowClass.lpfnWndProc = &SplashWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = WINDOW_BYTES;
    windowClass.hInstance = nullptr;  // the program is its only module: there is no other instance to name
    windowClass.hIcon = nullptr;
    windowClass.hCursor = Win32::LoadCursorA(nullptr, Win32::IDC_WAIT);
    windowClass.hbrBackground = Win32::GetStockBrush(Win32::LTGRAY_BRUSH);
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = CLASS_NAME;
    windowClass.hIconSm = nullptr;
    if (Win32::RegisterClassExA(&windowClass) == 0)
        return holder;

    // Headless the window layer would still make a window (without anything to show); the splash needs none.
    if (Win32::IsHeadless())
        return holder;
    // Centres the window: a 1920 pixel wide area and a 640 pixel wide bitmap give x = (1920 - 640)
    // / 2 = 640.
    const int x = (Win32::GetSystemMetrics(Win32::SM_CXFULLSCREEN) - splash.m_bitmapWidth) / 2;
    const int y = (Win32::GetSystemMetrics(Win32::SM_CYFULLSCREEN) - splash.m_bitmapHeight) / 2;
    splash.m_window = Win32::CreateWindowExA(Win32::WS_EX_TOOLWINDOW | Win32::WS_EX_TRANSPARENT | Win32::WS_EX_TOPMOST,
        CLASS_NAME, "Banner", Win32::WS_POPUP | Win32::WS_DISABLED, x, y, splash.m_bitmapWidth, splash.m_bitmapHeight,
        0, nullptr, nullptr, &splash);
    if (splash.m_window == 0)
        return holder;

    // The layered style is added to those already set, and must be there before the colour key:
    // magenta pixels are then not drawn.
    const Win32::LONG exStyle = Win32::GetWindowLongA(splash.m_window, Win32::GWL_EXSTYLE);
    Win32::SetWindowLongA(
        splash.m_window, Win32::GWL_EXSTYLE, exStyle | static_cast<Win32::LONG>(Win32::WS_EX_LAYERED));
    Win32::SetLayeredWindowAttributes(splash.m_window, Win32::RGB(255, 0, 255), 0, Win32::LWA_COLORKEY);

    Win32::ShowWindow(splash.m_window, Win32::SW_SHOW);
    // Paints at once instead of through the queue, since WinMain starts its message loop only
    // after the splash is destroyed.
    Win32::UpdateWindow(splash.m_window);
    return holder;
}

void SplashWindow::Destroy(SplashWindowHolder* holder)
{
    if (holder == nullptr)
        return;
    SplashWindow& splash = *holder->m_splash;
    // The window goes first: its class cannot be unregistered while it exists, and it paints from
    // the bitmap and the record freed below.
    if (splash.m_window != 0)
        Win32::DestroyWindow(splash.m_window);
    Win32::UnregisterClassA(CLASS_NAME, nullptr);
    if (splash.m_bitmap != 0)
        Win32::DeleteObject(splash.m_bitmap);
    delete holder;  // frees the record and makes the procedure forget it
}

void SplashWindow::Paint() const
{
    if (m_bitmap == 0)
        return;
    Win32::PaintBitmap(m_window, m_bitmap, m_bitmapWidth, m_bitmapHeight);
}

Win32::LRESULT SplashWindowProc(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam)
{
    // Arrives inside CreateWindowExA, before m_window is assigned, so only the record's address is
    // kept here.
    if (message == Win32::WM_CREATE)
    {
        const auto* create = reinterpret_cast<const Win32::CREATESTRUCTA*>(lParam);
        if (create != nullptr)
            g_splash = static_cast<SplashWindow*>(create->lpCreateParams);
    }
    else if (message == Win32::WM_PAINT && g_splash != nullptr)
    {
        g_splash->Paint();
        return 0;
    }
    return Win32::DefWindowProcA(window, message, wParam, lParam);
}
