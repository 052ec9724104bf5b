#pragma once  // Src/Game/Shell/SplashWindow.h
#include "Platform/Win32/Windows.h"

#include <cstdint>
#include <memory>

class SplashWindowHolder;

// The picture shown while the game starts: "Data/SplashScreen.bmp" in a borderless pop-up at the bitmap's size,
// centred on the primary display, magenta (255, 0, 255) see-through. Four 32-bit words, 0 meaning none.
// Everything here runs on the thread that starts the game (the splash window belongs to it).
class SplashWindow
{
public:
    // Makes the record and shows the splash; the caller owns the holder (never null) until Destroy. Nothing the
    // caller must handle can fail: a missing bitmap gives a zero-size window that shows nothing, a failed class
    // registration or window creation gives no window, headless runs make none, and start-up carries on either
    // way; the window layer logs the cause.
    static SplashWindowHolder* Create();
    // Destroys the window, unregisters the class, deletes the bitmap and frees the record and the holder.
    // A null holder does nothing.
    static void Destroy(SplashWindowHolder* holder);

    // Copies the bitmap to the window; nothing without a bitmap.
    void Paint() const;

    Win32::HWND GetWindow() const { return m_window; }
    std::int32_t GetBitmapWidth() const { return m_bitmapWidth; }
    std::int32_t GetBitmapHeight() const { return m_bitmapHeight; }
    Win32::HBITMAP GetBitmap() const { return m_bitmap; }

private:
    Win32::HWND m_window = 0;
    std::int32_t m_bitmapWidth = 0;
    std::int32_t m_bitmapHeight = 0;
    Win32::HBITMAP m_bitmap = 0;
};

static_assert(sizeof(SplashWindow) == 4 * sizeof(std::uint32_t), "the splash record is four 32-bit words");

// What the entry keeps between SplashWindow::Create and SplashWindow::Destroy: it owns the record, and deleting
// it makes the splash procedure forget the record.
class SplashWindowHolder
{
public:
    SplashWindowHolder();
    ~SplashWindowHolder();
    SplashWindowHolder(const SplashWindowHolder&) = delete;
    SplashWindowHolder& operator=(const SplashWindowHolder&) = delete;

    const SplashWindow* Get() const { return m_splash.get(); }

private:
    friend class SplashWindow;
    std::unique_ptr<SplashWindow> m_splash;
};

// The splash window's procedure. WM_CREATE takes the record from the creation parameters; WM_PAINT paints it
// once a record is known; everything else goes to DefWindowProcA.
Win32::LRESULT SplashWindowProc(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam);
