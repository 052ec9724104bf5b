/*
 * Tests the Win32 window layer on top of SDL: window classes, creation and destruction, message
 * queues, painting, display settings and bitmaps. The window tests share a fixture that selects
 * the offscreen driver and registers a class whose procedure records each message in a global log.
 * They call the API, then compare the log, the last error or the pixels of the real SDL surface.
 * The log has no lock, so the procedure must run on the test's own thread only. Bitmap loading and
 * the headless decision are tested without the fixture.
 */
#include "Platform/Win32/Windows.h"

#include "Platform/Win32/Displays.h"

#include "Platform/Win32/Handles.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "Platform/Win32/Threads.h"
#include "Support/TempFolder.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace Win32;
using TestSupport::Rgb;

constexpr const char* CLASS_NAME = "WindowsTestClass";
constexpr UINT WM_TEST_DOUBLE = WM_USER + 3;  // the test procedure answers wParam * 2

struct Received
{
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What the test procedure has seen; CREATESTRUCTA is only valid during WM_CREATE, so its fields are copied.
struct ProcedureLog
{
    std::vector<Received> messages;
    void* createParam = nullptr;
    // The text pointers in this copy may dangle once WM_CREATE is over, so later checks read the
    // numbers here and take the texts from the two strings below.
    CREATESTRUCTA create;
    std::string createClass;
    std::string createTitle;
    // Makes the procedure answer WM_CREATE with -1, which cancels the window.
    bool refuseCreate = false;
    // Lets WM_PAINT through to DefWindowProcA, which fills the window with the class brush. While
    // it is false the procedure swallows the message and nothing is drawn.
    bool defaultPaint = false;
};
// Global because the window procedure is a plain function with no object to keep state in.
ProcedureLog g_log;

LRESULT TestProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Recorded before the message is answered, so a refused WM_CREATE or a swallowed WM_PAINT
    // shows in the log as well.
    g_log.messages.push_back({window, message, wParam, lParam});
    if (message == WM_CREATE)
    {
        g_log.create = *reinterpret_cast<const CREATESTRUCTA*>(lParam);
        g_log.createParam = g_log.create.lpCreateParams;
        g_log.createClass = g_log.create.lpszClass;
        g_log.createTitle = g_log.create.lpszName;
        return g_log.refuseCreate ? -1 : 0;
    }
    // The doubled value proves that the sender gets the procedure's own result back: 21 sent gives
    // 42.
    if (message == WM_TEST_DOUBLE)
        return static_cast<LRESULT>(wParam * 2);
    if (message == WM_PAINT && !g_log.defaultPaint)
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

// Message numbers of one window in the order they arrived. The filter is needed because the log
// collects the messages of all windows of the class.
std::vector<UINT> MessagesOf(HWND window)
{
    std::vector<UINT> numbers;
    for (const Received& received : g_log.messages)
    {
        if (received.window == window)
            numbers.push_back(received.message);
    }
    return numbers;
}

// An offscreen video driver, a registered class with the recording procedure and an empty queue.
class Win32Windows : public testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first, so that flags set by an earlier test, such as refuseCreate, cannot act on
        // this one.
        g_log = ProcedureLog{};
        WNDCLASSEXA windowClass;
        windowClass.lpfnWndProc = &TestProcedure;
        // The extra-byte checks in the class test depend on this size.
        windowClass.cbWndExtra = 30;
        windowClass.hbrBackground = GetStockBrush(LTGRAY_BRUSH);
        windowClass.lpszClassName = CLASS_NAME;
        ASSERT_NE(RegisterClassExA(&windowClass), 0);
        // Messages an earlier test left in this thread's queue would upset the checks on order and
        // content.
        Drain();
    }

    void TearDown() override
    {
        // Windows go before the class, since a class that still has windows cannot be
        // unregistered. IsWindow skips those the test has destroyed itself.
        for (HWND window : m_windows)
        {
            if (IsWindow(window))
                DestroyWindow(window);
        }
        EXPECT_TRUE(UnregisterClassA(CLASS_NAME, nullptr));
        Drain();
    }

    // The position 5, 7 is fixed and the checks on rectangles count on it. The handle is
    // remembered even when creation failed, so a test need not clean up after itself.
    HWND Make(int width, int height, DWORD exStyle = 0, void* createParam = nullptr)
    {
        const HWND window = CreateWindowExA(
            exStyle, CLASS_NAME, "Test", WS_POPUP, 5, 7, width, height, 0, nullptr, nullptr, createParam);
        m_windows.push_back(window);
        return window;
    }

    // Takes messages out without dispatching them, so the procedure does not run and the log stays
    // as it is.
    static void Drain()
    {
        MSG message;
        while (PeekMessageA(&message, 0, 0, 0, PM_REMOVE))
        {
        }
    }

    // As a member it sets the variables before SetUp and puts them back only after TearDown, so
    // the windows are made and destroyed under the same driver.
    TestSupport::OffscreenVideo m_video;
    std::vector<HWND> m_windows;
};

TEST_F(Win32Windows, CreateSendsCreateWithItsParameterUpdatePaintsAndDestroySendsDestroy)
{
    int marker = 0;
    const HWND window = Make(40, 30, WS_EX_TOOLWINDOW, &marker);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(IsWindow(window));
    // Creation by itself paints nothing; WM_PAINT joins the log only after ShowWindow and
    // UpdateWindow below.
    EXPECT_EQ(MessagesOf(window), (std::vector<UINT>{WM_CREATE}));
    // The address is compared, so the caller's pointer has to arrive unchanged in the create data.
    EXPECT_EQ(g_log.createParam, &marker);
    EXPECT_EQ(g_log.create.x, 5);
    EXPECT_EQ(g_log.create.y, 7);
    EXPECT_EQ(g_log.create.cx, 40);
    EXPECT_EQ(g_log.create.cy, 30);
    EXPECT_EQ(g_log.create.dwExStyle, WS_EX_TOOLWINDOW);
    EXPECT_EQ(static_cast<DWORD>(g_log.create.style), WS_POPUP);
    EXPECT_EQ(g_log.createClass, CLASS_NAME);
    EXPECT_EQ(g_log.createTitle, "Test");

    SDL_Window* sdl = GetSdlWindow(window);
    ASSERT_NE(sdl, nullptr);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(sdl, &width, &height);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 30);
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS, 0u);
    RECT rect;
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 5);
    EXPECT_EQ(rect.top, 7);
    // Right and bottom are position plus size: 5 + 40 = 45 and 7 + 30 = 37.
    EXPECT_EQ(rect.right, 45);
    EXPECT_EQ(rect.bottom, 37);

    // The result tells whether the window was visible before, not whether the call worked.
    EXPECT_FALSE(ShowWindow(window, SW_SHOW));  // was hidden
    EXPECT_TRUE(ShowWindow(window, SW_SHOW));
    // UpdateWindow reaches the procedure without the queue: this test pumps no messages, yet
    // WM_PAINT is in the log afterwards.
    EXPECT_TRUE(UpdateWindow(window));
    EXPECT_EQ(MessagesOf(window), (std::vector<UINT>{WM_CREATE, WM_PAINT}));

    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_EQ(MessagesOf(window), (std::vector<UINT>{WM_CREATE, WM_PAINT, WM_DESTROY}));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetSdlWindow(window), nullptr);
    // Cleared so that the error read next can only come from the second DestroyWindow. The same
    // step comes before other error checks in these tests.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    const HWND next = Make(4, 4);
    EXPECT_NE(next, window);  // a handle is not given out again
}

TEST_F(Win32Windows, ProcedureRefusingCreateCancelsTheWindow)
{
    g_log.refuseCreate = true;
    // The window exists while its procedure runs, so a refused creation still ends with
    // WM_DESTROY. Make returns 0, which leaves the log as the only source of the handle checked at
    // the end.
    EXPECT_EQ(Make(8, 8), 0u);
    ASSERT_EQ(g_log.messages.size(), 2u);
    EXPECT_EQ(g_log.messages[0].message, WM_CREATE);
    EXPECT_EQ(g_log.messages[1].message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(g_log.messages[0].window));
}

TEST_F(Win32Windows, WindowMessagesAreDispatchedToTheirProcedureAndThreadMessagesAreNot)
{
    const HWND window = Make(8, 8);
    ASSERT_NE(window, 0u);
    // Drops the WM_CREATE of the new window, so the counts below cover only dispatched messages.
    g_log.messages.clear();
    ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 11, 12));
    // Placed between two window messages, so that the loop below can show that a peek without a
    // filter takes all three in the order they were posted.
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 2, 21, 22));
    ASSERT_TRUE(PostMessageA(window, WM_KEYDOWN, VK_RETURN, 0));

    MSG message;
    // A filtered peek passes over earlier messages that do not match: this one finds the second
    // message posted. PM_NOREMOVE keeps the queue whole for the loop below.
    ASSERT_TRUE(PeekMessageA(&message, THREAD_MESSAGES_ONLY, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_USER + 2);
    EXPECT_EQ(message.hwnd, 0u);
    ASSERT_TRUE(PeekMessageA(&message, window, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_USER + 1);
    EXPECT_FALSE(PeekMessageA(&message, window + 1000, 0, 0, PM_NOREMOVE));

    std::vector<UINT> order;
    while (PeekMessageA(&message, 0, 0, 0, PM_REMOVE))
    {
        order.push_back(message.message);
        // The thread message carries window 0 and so has no procedure to go to, which is why it
        // appears in order but not in the log.
        DispatchMessageA(&message);
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_KEYDOWN}));
    ASSERT_EQ(g_log.messages.size(), 2u);  // the thread message was not dispatched
    EXPECT_EQ(g_log.messages[0].message, WM_USER + 1);
    EXPECT_EQ(g_log.messages[0].wParam, 11u);
    EXPECT_EQ(g_log.messages[0].lParam, 12);
    EXPECT_EQ(g_log.messages[1].message, WM_KEYDOWN);
    EXPECT_EQ(g_log.messages[1].wParam, VK_RETURN);

    EXPECT_EQ(SendMessageA(window, WM_TEST_DOUBLE, 21, 0), 42);
    SetLastError(ERROR_SUCCESS);
    // A procedure may answer 0 as well, so only the last error tells an unknown handle from a real
    // result.
    EXPECT_EQ(SendMessageA(window + 1000, WM_TEST_DOUBLE, 21, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(Win32Windows, OtherThreadsPostToTheWindowsThreadButCannotDestroyIt)
{
    const HWND window = Make(8, 8);
    ASSERT_NE(window, 0u);
    // Starts with the opposite of each expected result, so a thread that never made its calls
    // would fail the checks.
    struct Context
    {
        HWND window;
        bool posted;
        bool destroyed;
        DWORD destroyError;
    } context{window, false, true, 0};
    HANDLE thread = CreateThread(
        [](void* parameter) -> DWORD {
            auto* c = static_cast<Context*>(parameter);
            c->posted = PostMessageA(c->window, WM_USER + 5, 55, 0);
            c->destroyed = DestroyWindow(c->window);
            // Read inside the thread, because Win32 keeps the last error per thread and the test's
            // own thread would not see this one.
            c->destroyError = GetLastError();
            return 0;
        },
        &context, nullptr);
    ASSERT_NE(thread, nullptr);
    // The fields of context are plain ones, so they may be read only after the thread has ended.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);

    EXPECT_TRUE(context.posted);
    EXPECT_FALSE(context.destroyed);
    EXPECT_EQ(context.destroyError, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(window));
    MSG message;
    // The message lands in the queue of the thread that made the window, not in that of the thread
    // that posted it.
    ASSERT_TRUE(PeekMessageA(&message, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_USER + 5);
    EXPECT_EQ(message.wParam, 55u);
}

TEST_F(Win32Windows, ClassesAreUniqueIgnoringCaseAndBoundTheirWindows)
{
    WNDCLASSEXA duplicate;
    duplicate.lpfnWndProc = &TestProcedure;
    // Differs from the registered name in case only.
    duplicate.lpszClassName = "windowstestCLASS";
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(RegisterClassExA(&duplicate), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    WNDCLASSEXA tooManyBytes;
    tooManyBytes.lpfnWndProc = &TestProcedure;
    // Win32 caps the extra bytes at 40, so 41 is the smallest size that is refused.
    tooManyBytes.cbWndExtra = 41;
    tooManyBytes.lpszClassName = "TooManyBytes";
    EXPECT_EQ(RegisterClassExA(&tooManyBytes), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 8, 8, 0, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

    const HWND window = Make(8, 8);
    ASSERT_NE(window, 0u);
    // Refused because the window above still uses the class. TearDown destroys that window first,
    // and there the same call has to succeed.
    EXPECT_FALSE(UnregisterClassA(CLASS_NAME, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    EXPECT_FALSE(UnregisterClassA("NoSuchClass", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);

    // 30 extra bytes: the last whole 32-bit value starts at 26.
    EXPECT_EQ(GetWindowLongA(window, 26), 0);
    // The previous value is returned, so 0 is no failure here: the extra bytes of a new window
    // read as zero.
    EXPECT_EQ(SetWindowLongA(window, 26, 0x12345678), 0);
    EXPECT_EQ(GetWindowLongA(window, 26), 0x12345678);
    SetLastError(ERROR_SUCCESS);
    // 27 + 4 = 31 runs past the 30 bytes. The result is 0, just as for the successful call above,
    // so the last error has to decide.
    EXPECT_EQ(SetWindowLongA(window, 27, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE), static_cast<LONG>(WS_POPUP));
    EXPECT_EQ(SetWindowLongA(window, GWL_EXSTYLE, static_cast<LONG>(WS_EX_LAYERED)), 0);
    EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE), static_cast<LONG>(WS_EX_LAYERED));
}

// Headless windows exist for their messages as zero-size ones do, on one virtual display of 1280 x 720 at 60 Hz.
TEST_F(Win32Windows, HeadlessRunsMakeWindowsWithoutSdlOnAVirtualDisplay)
{
    // The fixture has removed this variable. It has to be set again before Make, which would
    // otherwise start SDL video and open a real window.
    TestSupport::ScopedEnvironment headless("VARNHOLD_HEADLESS", "1");
    const HWND window = Make(8, 8);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(GetSdlWindow(window), nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(MessagesOf(window), (std::vector<UINT>{WM_CREATE}));
    EXPECT_EQ(SendMessageA(window, WM_TEST_DOUBLE, 5, 0), 10);
    RECT rect;
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.right - rect.left, 8);
    // The full-screen size is 0 in a headless run, while the screen size still reports the virtual
    // display.
    EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 720);
    DEVMODEA mode;
    ASSERT_TRUE(EnumDisplaySettingsA("\\\\.\\DISPLAY1", 0, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 1280u);
    EXPECT_EQ(mode.dmPelsHeight, 720u);
    EXPECT_EQ(mode.dmDisplayFrequency, 60u);
    // The virtual display has a single mode, so index 1 fails, and so does a second display.
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 1, &mode));
    EXPECT_FALSE(EnumDisplaySettingsA("\\\\.\\DISPLAY2", 0, &mode));
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_EQ(MessagesOf(window), (std::vector<UINT>{WM_CREATE, WM_TEST_DOUBLE, WM_DESTROY}));
}

TEST_F(Win32Windows, DisplaySettingsComeFromTheDisplayList)
{
    DisplayDescription first;
    first.deviceName = "\\\\.\\DISPLAY1";
    first.current.dmPelsWidth = 1920;
    first.current.dmPelsHeight = 1080;
    first.current.dmDisplayFrequency = 144;
    DEVMODEA small;
    small.dmPelsWidth = 800;
    small.dmPelsHeight = 600;
    small.dmDisplayFrequency = 60;
    // The position in this list is the mode index: 0 is 800 x 600 at 60 Hz, 1 is the current 1920
    // x 1080 at 144 Hz.
    first.modes = {small, first.current};
    DisplayDescription second = first;
    second.deviceName = "\\\\.\\DISPLAY2";
    // Only one mode is left, so index 1, which works on the first display, has to fail on this
    // one.
    second.modes = {small};
    SetDisplayListForTesting(std::vector<DisplayDescription>{first, second});
    DEVMODEA mode;
    EXPECT_TRUE(EnumDisplaySettingsA("\\\\.\\DISPLAY1", 1, &mode));
    EXPECT_EQ(mode.dmDisplayFrequency, 144u);
    EXPECT_TRUE(EnumDisplaySettingsA("\\\\.\\DISPLAY2", 0, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 800u);
    EXPECT_FALSE(EnumDisplaySettingsA("\\\\.\\DISPLAY2", 1, &mode));
    // ENUM_CURRENT_SETTINGS is answered from the current mode, not by an index into the list.
    EXPECT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 1920u);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    // Without this, later tests in the same process would still see the two made-up displays. The
    // checks above are all EXPECTs, so a failing one does not skip this line.
    SetDisplayListForTesting(std::nullopt);
}

TEST_F(Win32Windows, FullScreenMetricsAreTheDisplaysUsableSize)
{
    SDL_Init(SDL_INIT_VIDEO);
    SDL_Rect bounds{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &bounds), 0) << SDL_GetError();
    // Balances the SDL_Init above, as SDL counts the inits of a subsystem. The metrics then have
    // to come out right without the video the test itself had started.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EXPECT_GT(bounds.w, 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), bounds.w);
    EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), bounds.h);
    EXPECT_EQ(GetSystemMetrics(2), 0);
}

TEST_F(Win32Windows, ZeroSizeWindowTakesMessagesButHasNothingToShow)
{
    const HWND window = Make(0, 0);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(GetSdlWindow(window), nullptr);
    ShowWindow(window, SW_SHOW);
    // WM_PAINT is delivered even with no SDL window behind the handle, so the flow of messages
    // does not depend on the size.
    EXPECT_TRUE(UpdateWindow(window));
    EXPECT_EQ(MessagesOf(window), (std::vector<UINT>{WM_CREATE, WM_PAINT}));
    EXPECT_EQ(SendMessageA(window, WM_TEST_DOUBLE, 4, 0), 8);
}

// Pixels read back from the window's surface: the class brush first, then a bitmap copied over it.
TEST_F(Win32Windows, PaintingFillsWithTheClassBrushAndCopiesTheBitmapClipped)
{
    TestSupport::TempFolder folder;
    // Twelve different colours in rows of four, so that swapped channels, a shifted row or a
    // picture turned upside down gives wrong pixels.
    const std::vector<Rgb> pixels = {
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30},
        {255, 0, 255}, {1, 2, 3}, {200, 100, 50}, {0, 0, 0},
        {255, 255, 255}, {9, 8, 7}, {60, 70, 80}, {128, 128, 128},
    };
    ASSERT_TRUE(TestSupport::WriteBmp(folder / "Tile.bmp", 4, 3, pixels));
    // The file was written as Tile.bmp; capitals and a backslash in the path must still lead to
    // it.
    const HBITMAP bitmap = LoadBitmapFromFile((folder.Path() + "\\TILE.BMP").c_str());  // through ResolvePath
    ASSERT_NE(bitmap, 0u);

    const HWND window = Make(6, 4);
    ASSERT_NE(window, 0u);
    // Has to be set before UpdateWindow, or the procedure swallows WM_PAINT and the brush never
    // fills the window.
    g_log.defaultPaint = true;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SDL_Surface* surface = SDL_GetWindowSurface(GetSdlWindow(window));
    ASSERT_NE(surface, nullptr);
    // The last pixel of the 6 x 4 window, so the fill has reached the far corner. The three 192s
    // are the light gray of the class brush.
    EXPECT_EQ(TestSupport::PixelAt(surface, 5, 3), (Rgb{192, 192, 192}));

    EXPECT_TRUE(PaintBitmap(window, bitmap, 10, 10));  // more than either holds: clipped to both
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 6; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // Inside 4 x 3 the bitmap shows, outside it the brush remains. At x 2, y 1 the index
            // is 1 * 4 + 2 = 6, the colour 200, 100, 50; at x 4, y 1 the pixel stays gray.
            const Rgb expected = x < 4 && y < 3 ? pixels[static_cast<std::size_t>(y * 4 + x)] : Rgb{192, 192, 192};
            EXPECT_EQ(TestSupport::PixelAt(surface, x, y), expected);
        }
    }
    // Too large a size is clipped, but a negative one is refused as an invalid parameter.
    EXPECT_FALSE(PaintBitmap(window, bitmap, -1, 3));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(PaintBitmap(window, bitmap, 4, 3));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Win32Windows, ColourKeyNeedsALayeredWindowAndFallsBackToAPlainOne)
{
    const HWND plain = Make(8, 8);
    ASSERT_NE(plain, 0u);
    SetLastError(ERROR_SUCCESS);
    // Success needs both the layered style and the LWA_COLORKEY flag; the two refusals in this
    // test each leave one of them out.
    EXPECT_FALSE(SetLayeredWindowAttributes(plain, RGB(255, 0, 255), 0, LWA_COLORKEY));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    const HWND layered = Make(8, 8, WS_EX_LAYERED);
    ASSERT_NE(layered, 0u);
    EXPECT_FALSE(SetLayeredWindowAttributes(layered, RGB(255, 0, 255), 0, 0x2));  // only colour keys here
    // The offscreen driver has no shaped windows: the window stays as it is and still paints.
    EXPECT_TRUE(SetLayeredWindowAttributes(layered, RGB(255, 0, 255), 0, LWA_COLORKEY));
    ASSERT_NE(GetSdlWindow(layered), nullptr);
    g_log.defaultPaint = true;
    ShowWindow(layered, SW_SHOW);
    UpdateWindow(layered);
    EXPECT_EQ(TestSupport::PixelAt(SDL_GetWindowSurface(GetSdlWindow(layered)), 0, 0), (Rgb{192, 192, 192}));
}

TEST(Win32Bitmaps, LoadReportsMissingAndUnreadableFiles)
{
    TestSupport::TempFolder folder;
    // Begins with the letters BM that mark a bitmap file, so a look at the signature alone would
    // not be enough to reject it.
    TestSupport::TempFolder::WriteFile(folder / "Garbage.bmp", "BM this is not a bitmap");
    // Width and height differ, so the size check below would notice if they were swapped.
    ASSERT_TRUE(TestSupport::WriteBmp(folder / "Dot.bmp", 1, 2, {{1, 2, 3}, {4, 5, 6}}));

    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadBitmapFromFile((folder / "Missing.bmp").c_str()), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(LoadBitmapFromFile((folder / "Garbage.bmp").c_str()), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(LoadBitmapFromFile(folder.Path().c_str()), 0u);  // a folder is not a file
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    const HBITMAP bitmap = LoadBitmapFromFile((folder / "Dot.bmp").c_str());  // no SDL video needed
    ASSERT_NE(bitmap, 0u);
    int width = -1;
    int height = -1;
    EXPECT_TRUE(GetBitmapSize(bitmap, &width, &height));
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 2);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(GetBitmapSize(bitmap, &width, &height));
    // The failed call overwrites the earlier 1 and 2 with 0, so a caller that ignores the result
    // does not go on with an old size.
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// One environment and the answer expected from it. Null removes a variable, while an empty text
// sets it to nothing, which is a case of its own.
struct HeadlessCase
{
    const char* name;
    const char* headless;
    const char* display;
    const char* wayland;
    const char* driver;
    bool expected;
};
// The value "1" asks for a headless run and wins over a display and a driver. Otherwise one named
// display or driver is enough to rule it out: "0" with the display ":0" gives false. An empty
// DISPLAY counts as none.
const HeadlessCase HEADLESS_CASES[] = {
    {"NothingSet", nullptr, nullptr, nullptr, nullptr, true},
    {"X11Display", nullptr, ":0", nullptr, nullptr, false},
    {"WaylandDisplay", nullptr, nullptr, "wayland-0", nullptr, false},
    {"EmptyDisplay", nullptr, "", nullptr, nullptr, true},
    {"ExplicitDriver", nullptr, nullptr, nullptr, "offscreen", false},
    {"AskedForWithDisplay", "1", ":0", nullptr, nullptr, true},
    {"AskedForWithDriver", "1", nullptr, nullptr, "offscreen", true},
    {"OtherValueIsNotAsking", "0", ":0", nullptr, nullptr, false},
};
class IsHeadlessTest : public testing::TestWithParam<HeadlessCase>
{
};
TEST_P(IsHeadlessTest, FollowsTheEnvironment)
{
    const HeadlessCase& c = GetParam();
    // All four variables are pinned in each case, so the answer does not depend on the machine
    // that runs the tests.
    TestSupport::ScopedEnvironment headless("VARNHOLD_HEADLESS", c.headless);
    TestSupport::ScopedEnvironment display("DISPLAY", c.display);
    TestSupport::ScopedEnvironment wayland("WAYLAND_DISPLAY", c.wayland);
    TestSupport::ScopedEnvironment driver("SDL_VIDEODRIVER", c.driver);
    EXPECT_EQ(IsHeadless(), c.expected);
}
INSTANTIATE_TEST_SUITE_P(Win32Windows, IsHeadlessTest, testing::ValuesIn(HEADLESS_CASES),
    [](const auto& info) { return std::string(info.param.name); });
}
