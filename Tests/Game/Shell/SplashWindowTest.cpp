/*
 * Checks the splash window from Create to Destroy: its size, place, styles and pixels, and that
 * nothing remains of it. The tests create the splash, inspect it through its holder, copy the
 * handles, destroy it and then ask the window layer whether those handles and the class are gone.
 * Variations are a missing bitmap, a headless start and a window class whose name is already
 * taken. The window procedure keeps track of a splash record between creation and the holder's
 * deletion, and the last test drives that by direct calls.
 */
#include "Shell/SplashWindow.h"

#include "Platform/Win32/OffscreenVideo.h"
#include "Support/TempFolder.h"

#include <SDL.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace
{
using TestSupport::Rgb;

constexpr Rgb MAGENTA{255, 0, 255};
constexpr Rgb GOLD{201, 160, 72};
// Width and height differ, so swapping them anywhere would show.
constexpr int WIDTH = 6;
constexpr int HEIGHT = 4;

// The splash reads "Data/SplashScreen.bmp" relative to the working folder: each test runs in a fresh folder of
// its own (the previous working folder comes back afterwards), under SDL's offscreen driver.
class SplashWindowTest : public testing::Test
{
protected:
    SplashWindowTest() : m_previousFolder(std::filesystem::current_path())
    {
        // The working folder belongs to the whole process, so the old one is saved first, in the
        // initialiser.
        std::filesystem::current_path(m_folder.Path());
    }
    // The destructor's body runs before the members go, so the process has left the temporary
    // folder by the time m_folder is destroyed.
    ~SplashWindowTest() override { std::filesystem::current_path(m_previousFolder); }

    // A gold block in a magenta frame.
    std::vector<Rgb> WriteSplash()
    {
        // Row by row from the top, so the pixel at x, y has the index y * WIDTH + x.
        std::vector<Rgb> pixels;
        for (int y = 0; y < HEIGHT; ++y)
        {
            // The outermost ring is magenta, which leaves a gold block of 4 by 2 pixels.
            for (int x = 0; x < WIDTH; ++x)
                pixels.push_back(x == 0 || y == 0 || x == WIDTH - 1 || y == HEIGHT - 1 ? MAGENTA : GOLD);
        }
        std::filesystem::create_directory("Data");
        // A fatal assertion needs a function that returns void, and this one returns the pixels.
        EXPECT_TRUE(TestSupport::WriteBmp("Data/SplashScreen.bmp", WIDTH, HEIGHT, pixels));
        return pixels;
    }

    // What Destroy must leave: no window, no class, no bitmap, and a procedure that no longer knows a record.
    static void ExpectAllGone(Win32::HWND window, Win32::HBITMAP bitmap)
    {
        // Works on copied handles, because the holder and its record no longer exist when this is
        // called.
        EXPECT_FALSE(Win32::IsWindow(window));
        int width = 0;
        int height = 0;
        EXPECT_FALSE(Win32::GetBitmapSize(bitmap, &width, &height));
        EXPECT_FALSE(Win32::UnregisterClassA("Varnhold", nullptr));
        // The error tells a class that is absent from one that could not be unregistered for
        // another reason.
        EXPECT_EQ(Win32::GetLastError(), Win32::ERROR_CLASS_DOES_NOT_EXIST);
        // A late paint must go to the default procedure, not to the freed record (the sanitizer would see it).
        EXPECT_EQ(SplashWindowProc(window, Win32::WM_PAINT, 0, 0), 0);
    }

    TestSupport::TempFolder m_folder;
    std::filesystem::path m_previousFolder;
    TestSupport::OffscreenVideo m_video;
};

TEST_F(SplashWindowTest, ShowsTheBitmapCentredAtItsOwnSizeAndDestroyLeavesNothing)
{
    const std::vector<Rgb> pixels = WriteSplash();
    SplashWindowHolder* holder = SplashWindow::Create();
    ASSERT_NE(holder, nullptr);
    // Refers into the holder's record, so it must not be used after Destroy.
    const SplashWindow& splash = *holder->Get();
    ASSERT_NE(splash.GetWindow(), 0u);
    ASSERT_NE(splash.GetBitmap(), 0u);
    EXPECT_EQ(splash.GetBitmapWidth(), WIDTH);
    EXPECT_EQ(splash.GetBitmapHeight(), HEIGHT);

    Win32::RECT rect;
    ASSERT_TRUE(Win32::GetWindowRect(splash.GetWindow(), &rect));
    // Centred in the area a full-screen window's client part would have: a width of 1280 would
    // give (1280 - 6) / 2 = 637.
    EXPECT_EQ(rect.left, (Win32::GetSystemMetrics(Win32::SM_CXFULLSCREEN) - WIDTH) / 2);
    EXPECT_EQ(rect.top, (Win32::GetSystemMetrics(Win32::SM_CYFULLSCREEN) - HEIGHT) / 2);
    EXPECT_EQ(rect.right - rect.left, WIDTH);
    EXPECT_EQ(rect.bottom - rect.top, HEIGHT);
    // The style comes back as a signed number, and WS_POPUP is its top bit, so it is cast before
    // comparing.
    EXPECT_EQ(static_cast<Win32::DWORD>(Win32::GetWindowLongA(splash.GetWindow(), Win32::GWL_STYLE)),
        Win32::WS_POPUP | Win32::WS_DISABLED);
    EXPECT_EQ(static_cast<Win32::DWORD>(Win32::GetWindowLongA(splash.GetWindow(), Win32::GWL_EXSTYLE)),
        Win32::WS_EX_TOOLWINDOW | Win32::WS_EX_TRANSPARENT | Win32::WS_EX_TOPMOST | Win32::WS_EX_LAYERED);

    SDL_Window* sdl = Win32::GetSdlWindow(splash.GetWindow());
    ASSERT_NE(sdl, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Banner");
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN, 0u);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(sdl, &width, &height);
    EXPECT_EQ(width, WIDTH);
    EXPECT_EQ(height, HEIGHT);
    // Painted at once by Create, magenta included (the offscreen driver cannot key it out).
    SDL_Surface* surface = SDL_GetWindowSurface(sdl);
    ASSERT_NE(surface, nullptr);
    for (int y = 0; y < HEIGHT; ++y)
    {
        for (int x = 0; x < WIDTH; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // For x = 1, y = 1 the index is 1 * 6 + 1 = 7, the first gold pixel.
            EXPECT_EQ(TestSupport::PixelAt(surface, x, y), pixels[static_cast<std::size_t>(y * WIDTH + x)]);
        }
    }

    // Copied while the record still exists, for the checks after Destroy.
    const Win32::HWND window = splash.GetWindow();
    const Win32::HBITMAP bitmap = splash.GetBitmap();
    SplashWindow::Destroy(holder);
    ExpectAllGone(window, bitmap);
}

TEST_F(SplashWindowTest, MissingBitmapGivesAZeroSizeWindowThatShowsNothing)
{
    // WriteSplash was not called, so the fresh folder has no bitmap to load.
    SplashWindowHolder* holder = SplashWindow::Create();
    ASSERT_NE(holder, nullptr);
    const SplashWindow& splash = *holder->Get();
    EXPECT_EQ(splash.GetBitmap(), 0u);
    EXPECT_EQ(splash.GetBitmapWidth(), 0);
    EXPECT_EQ(splash.GetBitmapHeight(), 0);
    ASSERT_NE(splash.GetWindow(), 0u);
    Win32::RECT rect;
    ASSERT_TRUE(Win32::GetWindowRect(splash.GetWindow(), &rect));
    EXPECT_EQ(rect.right - rect.left, 0);
    EXPECT_EQ(rect.bottom - rect.top, 0);
    // The window has a handle in the window layer but no SDL window behind it, so there is nothing
    // to show.
    EXPECT_EQ(Win32::GetSdlWindow(splash.GetWindow()), nullptr);
    // A paint with the record known and no bitmap does nothing and answers as handled.
    EXPECT_EQ(SplashWindowProc(splash.GetWindow(), Win32::WM_PAINT, 0, 0), 0);

    const Win32::HWND window = splash.GetWindow();
    SplashWindow::Destroy(holder);
    ExpectAllGone(window, 0);
}

// Headless the window layer makes windows without SDL (the game window takes its messages), but the splash makes
// none.
TEST_F(SplashWindowTest, HeadlessStartUpLoadsTheBitmapButMakesNoWindow)
{
    WriteSplash();
    // Stays set until the end of the test, so Destroy runs headless too.
    TestSupport::ScopedEnvironment headless("VARNHOLD_HEADLESS", "1");
    SplashWindowHolder* holder = SplashWindow::Create();
    ASSERT_NE(holder, nullptr);
    const SplashWindow& splash = *holder->Get();
    EXPECT_EQ(splash.GetWindow(), 0u);
    EXPECT_NE(splash.GetBitmap(), 0u);
    EXPECT_EQ(splash.GetBitmapWidth(), WIDTH);

    Win32::WNDCLASSEXA gameClass;
    // Answers WM_USER with one more than its parameter, so the 42 for 41 below can come only from
    // this procedure and not from the default one.
    gameClass.lpfnWndProc = [](Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam) {
        return message == Win32::WM_USER ? Win32::LRESULT(wParam + 1) : Win32::DefWindowProcA(window, message, wParam, lParam);
    };
    gameClass.lpszClassName = "SplashTestGameWindow";
    ASSERT_NE(Win32::RegisterClassExA(&gameClass), 0);
    const Win32::HWND game = Win32::CreateWindowExA(0, "SplashTestGameWindow", "Game", Win32::WS_POPUP,
        Win32::CW_USEDEFAULT, Win32::CW_USEDEFAULT, 64, 32, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(game, 0u);
    EXPECT_EQ(Win32::SendMessageA(game, Win32::WM_USER, 41, 0), 42);
    EXPECT_TRUE(Win32::DestroyWindow(game));
    // Unregistered after its window is destroyed, as a class with open windows cannot be removed.
    EXPECT_TRUE(Win32::UnregisterClassA("SplashTestGameWindow", nullptr));

    const Win32::HBITMAP bitmap = splash.GetBitmap();
    SplashWindow::Destroy(holder);
    ExpectAllGone(0, bitmap);
}

TEST_F(SplashWindowTest, AnotherClassOfTheSameNameLeavesNoWindowAndIsUnregisteredByDestroy)
{
    WriteSplash();
    Win32::WNDCLASSEXA other;
    other.lpfnWndProc = &Win32::DefWindowProcA;
    // Class names are compared without regard to case, so this one occupies the splash's
    // "Varnhold" and its own registration fails.
    other.lpszClassName = "VARNHOLD";
    ASSERT_NE(Win32::RegisterClassExA(&other), 0);

    SplashWindowHolder* holder = SplashWindow::Create();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->Get()->GetWindow(), 0u);
    EXPECT_NE(holder->Get()->GetBitmap(), 0u);

    const Win32::HBITMAP bitmap = holder->Get()->GetBitmap();
    SplashWindow::Destroy(holder);
    // The check that the class is absent also covers the one registered here: Destroy removes the
    // class by name, whoever registered it.
    ExpectAllGone(0, bitmap);
}

TEST(SplashWindowHolderTest, DeletingTheHolderMakesTheProcedureForgetTheRecord)
{
    auto* holder = new SplashWindowHolder;
    Win32::CREATESTRUCTA create;
    // The record travels in the creation parameters, as it does when a real window is created. The
    // cast is needed because Get returns a pointer to const.
    create.lpCreateParams = const_cast<SplashWindow*>(holder->Get());
    // Called by hand with no window, so the procedure learns the record without any window being
    // made.
    SplashWindowProc(0, Win32::WM_CREATE, 0, reinterpret_cast<Win32::LPARAM>(&create));
    delete holder;
    EXPECT_EQ(SplashWindowProc(0, Win32::WM_PAINT, 0, 0), 0);  // read after free without the reset
}
}
