/*
 * Drives the layer's windows from both ends: SDL events and posted messages go in, and what the
 * window procedure was called with comes out. The fixture registers a class whose procedure
 * records each call in g_received, and PumpOnce carries queued events through the layer to that
 * procedure. Tests clear the record just before the pump they look at, since creating a window
 * already leaves messages in it. Further tests cover message boxes that must not appear, and a
 * splash window living on one thread while another presents frames.
 */
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/Win32/Handles.h"
#include "Platform/Win32/InputEvents.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "Platform/Win32/Threads.h"
#include "Platform/Win32/Windows.h"

#include <SDL.h>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace Win32;

constexpr const char* CLASS_NAME = "GameWindowTestClass";

// One call of the window procedure, with the id of the thread that ran it.
struct Received
{
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
};
// Has no lock, so windows of CLASS_NAME must be created and pumped on the test's own thread.
std::vector<Received> g_received;
std::atomic<int> g_sinkEvents{0};

LRESULT RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Recorded before the default handling: that handling destroys the window on WM_CLOSE, and the
    // nested WM_DESTROY must come after it in the list.
    g_received.push_back({window, message, wParam, lParam, GetCurrentThreadId()});
    return DefWindowProcA(window, message, wParam, lParam);
}

void CountingSink(std::span<const SDL_Event> events)
{
    g_sinkEvents += static_cast<int>(events.size());
}

// What the render thread does each pass: input first, then the window's own pump, then its queue.
void PumpOnce()
{
    PumpInputEvents();
    PumpWindowEvents();
    MSG message;
    // Window 0 takes messages for any window of the thread, and looping until the queue is empty
    // also handles those posted during a dispatch.
    while (PeekMessageA(&message, 0, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
}

// Keeps the order of arrival, so a test can compare the whole life of one window while others are
// open.
std::vector<UINT> MessagesOf(HWND window)
{
    std::vector<UINT> numbers;
    for (const Received& received : g_received)
    {
        if (received.window == window)
            numbers.push_back(received.message);
    }
    return numbers;
}

// The game window's calls under SDL's offscreen driver (the window made OpenGL-capable) and again headless.
class GameWindow : public testing::TestWithParam<bool>
{
protected:
    bool Headless() const { return GetParam(); }

    void SetUp() override
    {
        // The record and the counter are globals and would otherwise carry over from the previous
        // test.
        g_received.clear();
        g_sinkEvents = 0;
        // Held in a member, not a local, so the setting lasts through TearDown, where the
        // remaining windows are destroyed.
        if (Headless())
            m_headless.emplace("VARNHOLD_HEADLESS", "1");
        WNDCLASSEXA windowClass;
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = &RecordingProcedure;
        windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        windowClass.hbrBackground = GetStockBrush(BLACK_BRUSH);
        windowClass.lpszClassName = CLASS_NAME;
        ASSERT_NE(RegisterClassExA(&windowClass), 0);
        // Headless, SDL's events still run (as the input devices use them); injected events need them.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        SetInputEventSink(&CountingSink);
    }

    void TearDown() override
    {
        // Taken out before the last pump, so the events of the closing windows are no longer
        // counted.
        SetInputEventSink(nullptr);
        for (HWND window : m_windows)
        {
            // Some tests destroy their windows themselves.
            if (IsWindow(window))
                DestroyWindow(window);
        }
        // Messages and events left by the destroyed windows go now, or the next test would find
        // them in its queues.
        PumpOnce();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        EXPECT_TRUE(UnregisterClassA(CLASS_NAME, nullptr));
    }

    // Makes a 64 x 48 window and notes it for TearDown. The checks inside are EXPECT because an
    // ASSERT cannot be used in a function that returns a value; callers test the handle for 0
    // themselves.
    HWND Make(int x = CW_USEDEFAULT, int y = CW_USEDEFAULT)
    {
        const HWND window = CreateWindowExA(
            0, CLASS_NAME, "Varnhold", WS_CAPTION | WS_SYSMENU, x, y, 64, 48, 0, nullptr, nullptr, nullptr);
        m_windows.push_back(window);
        if (window != 0 && !Headless())
        {
            EXPECT_TRUE(MakeWindowOpenGl(window));
            TestSupport::KeepGlDriverLoaded();
        }
        return window;
    }

    // Gives 0 without an SDL window, an id SDL gives to no window, so headless events name none.
    static Uint32 SdlIdOf(HWND window)
    {
        SDL_Window* sdl = GetSdlWindow(window);
        return sdl != nullptr ? SDL_GetWindowID(sdl) : 0;
    }

    // Declared first, so it is built before the headless setting and destroyed after it.
    TestSupport::OffscreenVideo m_video;
    std::optional<TestSupport::ScopedEnvironment> m_headless;
    std::vector<HWND> m_windows;
};

TEST_P(GameWindow, PostedAndInjectedClosesReachTheProcedureWhichDestroysTheWindow)
{
    const HWND posted = Make();
    const HWND injected = Make();
    ASSERT_NE(posted, 0u);
    ASSERT_NE(injected, 0u);
    EXPECT_EQ(GetSdlWindow(posted) == nullptr, Headless());
    ASSERT_TRUE(PostMessageA(posted, WM_CLOSE, 0, 0));
    PumpOnce();
    EXPECT_FALSE(IsWindow(posted));
    // WM_CREATE was recorded while the window was made, the other two in the pump: posting alone
    // only queues the close.
    EXPECT_EQ(MessagesOf(posted), (std::vector<UINT>{WM_CREATE, WM_CLOSE, WM_DESTROY}));
    EXPECT_TRUE(IsWindow(injected));

    // The close button names its window; without SDL windows the quit request closes the thread's windows.
    SDL_Event event{};
    if (Headless())
    {
        event.type = SDL_QUIT;
    }
    else
    {
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        event.window.windowID = SdlIdOf(injected);
    }
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    PumpOnce();
    EXPECT_FALSE(IsWindow(injected));
    EXPECT_EQ(MessagesOf(injected), (std::vector<UINT>{WM_CREATE, WM_CLOSE, WM_DESTROY}));
    for (const Received& received : g_received)
        EXPECT_EQ(received.thread, GetCurrentThreadId());
}

TEST_P(GameWindow, KeysBecomeKeyMessagesAndSystemKeysWhileAltIsHeld)
{
    const HWND window = Make();
    ASSERT_NE(window, 0u);
    if (Headless())
        SetForegroundWindow(window);  // its keys come to it as the focus
    // Pushes one key event. The modifiers travel in the event itself, so no press of Alt has to
    // come first. A failed ASSERT leaves only this lambda, and the counts checked below then show
    // the missing event.
    auto key = [&](Uint32 type, SDL_Keycode sym, Uint16 mod) {
        SDL_Event event{};
        event.type = type;
        event.key.type = type;
        event.key.windowID = SdlIdOf(window);
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = sym;
        event.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    };
    key(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT);
    key(SDL_KEYUP, SDLK_RETURN, KMOD_LALT);
    key(SDL_KEYDOWN, SDLK_a, KMOD_NONE);
    // Drops what creation and the change of foreground window recorded, so index 0 is the first
    // key.
    g_received.clear();
    PumpOnce();
    ASSERT_EQ(g_received.size(), 3u);
    EXPECT_EQ(g_received[0].message, WM_SYSKEYDOWN);
    EXPECT_EQ(g_received[0].wParam, VK_RETURN);
    EXPECT_EQ(g_received[0].lParam & 0xFFFF, 1);  // a repeat count of 1
    EXPECT_EQ(g_received[1].message, WM_SYSKEYUP);
    // Bit 31 of lParam is the transition state, set when a key is released.
    EXPECT_NE(g_received[1].lParam & (LPARAM(1) << 31), 0);
    EXPECT_EQ(g_received[2].message, WM_KEYDOWN);
    // SDL's code for the key is the lower-case letter, 97, while the virtual key code is the
    // capital, 65.
    EXPECT_EQ(g_received[2].wParam, WPARAM('A'));
    EXPECT_EQ(g_sinkEvents.load(), 3);  // the input devices still get every event
}

TEST_P(GameWindow, AWindowPlacedByTheLayerReportsWhereItIs)
{
    const HWND window = Make();
    ASSERT_NE(window, 0u);
    RECT rect;
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.right - rect.left, 64);
    EXPECT_EQ(rect.bottom - rect.top, 48);
    if (Headless())
    {
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.top, 0);
    }
    else
    {
        int x = -1;
        int y = -1;
        SDL_GetWindowPosition(GetSdlWindow(window), &x, &y);
        EXPECT_EQ(rect.left, x);
        EXPECT_EQ(rect.top, y);
        // SDL's marker for an undefined position must have become a real coordinate by now.
        EXPECT_FALSE(SDL_WINDOWPOS_ISUNDEFINED(rect.left));
    }
    RECT adjusted{0, 0, 640, 480};
    EXPECT_TRUE(AdjustWindowRect(&adjusted, WS_CAPTION | WS_SYSMENU, 0));
    EXPECT_EQ(adjusted.right, 640);  // client sizes: no frame to add
    EXPECT_EQ(adjusted.bottom, 480);

    ASSERT_TRUE(SetWindowPos(window, HWND_TOPMOST, 3, 4, 20, 10, SWP_SHOWWINDOW | SWP_FRAMECHANGED));
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 3);
    EXPECT_EQ(rect.top, 4);
    // The rectangle holds edges, not sizes: 3 + 20 = 23 across and 4 + 10 = 14 down.
    EXPECT_EQ(rect.right, 23);
    EXPECT_EQ(rect.bottom, 14);
    // The topmost state was asked for through SetWindowPos only, yet it shows in the extended
    // style.
    EXPECT_NE(GetWindowLongA(window, GWL_EXSTYLE) & LONG(WS_EX_TOPMOST), 0);
    // (The offscreen driver has no frames, so the restyling of SetWindowLongA shows only on a real display.)
    EXPECT_EQ(SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_POPUP)), static_cast<LONG>(WS_CAPTION | WS_SYSMENU));
    if (!Headless())
    {
        SDL_Window* sdl = GetSdlWindow(window);
        EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN, 0u);
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(sdl, &w, &h);
        EXPECT_EQ(w, 20);
        EXPECT_EQ(h, 10);
    }
    EXPECT_TRUE(ClipCursor(&rect));
    EXPECT_TRUE(ClipCursor(nullptr));
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS);
    // Both are true only while a message sent by another thread is being handled, and none is
    // here.
    EXPECT_FALSE(InSendMessage());
    EXPECT_FALSE(ReplyMessage(1));
}

// Headless windows have no pointer over them and no SDL window to pin: these run under the offscreen driver only.
class GameWindowOffscreen : public GameWindow
{
};

TEST_P(GameWindowOffscreen, MotionOverTheClientAreaSendsSetCursorWithTheClientHitTest)
{
    const HWND window = Make();
    ASSERT_NE(window, 0u);
    // The cursor is the process's: another window's procedure may have set it.
    const HCURSOR before = SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = SdlIdOf(window);
    event.motion.x = 5;
    event.motion.y = 6;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    // Cleared after the push and before the pump: what remains is what the motion alone caused.
    g_received.clear();
    PumpOnce();
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].message, WM_SETCURSOR);
    EXPECT_EQ(g_received[0].wParam, WPARAM(window));
    // The low word of lParam is the hit test.
    EXPECT_EQ(g_received[0].lParam & 0xFFFF, LPARAM(HTCLIENT));
    // SetCursor returns the cursor it replaces, so setting none reads back the current one, and
    // the next call restores the first cursor while checking that none was set. The comparison
    // relies on LoadCursorA giving the same handle for the arrow each time.
    EXPECT_EQ(SetCursor(nullptr), LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(SetCursor(before), nullptr);
}

// Resized from outside, the window shows the picture stretched: the pointer's pixels are the picture's.
TEST_P(GameWindowOffscreen, OverAWindowResizedFromOutsideThePointerIsInThePicturesPixels)
{
    const HWND window = Make(10, 20);
    ASSERT_NE(window, 0u);
    SDL_Window* sdl = GetSdlWindow(window);
    ASSERT_NE(sdl, nullptr);
    // Pushes the event, pumps, and gives the cursor in client coordinates. The event is taken by
    // value because SDL_PushEvent wants a pointer it may write through, and the same motion is
    // used three times. The window stands at 10, 20, so a missing conversion from the screen would
    // show in the result.
    const auto clientCursor = [window](SDL_Event event) {
        EXPECT_EQ(SDL_PushEvent(&event), 1);
        PumpOnce();
        POINT point;
        EXPECT_TRUE(GetCursorPos(&point));
        EXPECT_TRUE(ScreenToClient(window, &point));
        return std::pair{point.x, point.y};
    };
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = SdlIdOf(window);
    motion.motion.x = 16;
    motion.motion.y = 12;
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.windowID = SdlIdOf(window);
    press.button.button = SDL_BUTTON_LEFT;
    press.button.x = 39;
    press.button.y = 23;

    EXPECT_EQ(clientCursor(motion), (std::pair<LONG, LONG>{16, 12}));
    SDL_SetWindowSize(sdl, 40, 24);  // as a window manager or another client of the display does: 64 x 48 stretched
    // The picture is still 64 x 48 in a window of 40 x 24: 16 * 64 / 40 = 25.6, cut to 25, and 12
    // * 48 / 24 = 24.
    EXPECT_EQ(clientCursor(motion), (std::pair<LONG, LONG>{25, 24}));
    // A press carries a position as well: 39 * 64 / 40 = 62.4 gives 62, and 23 * 48 / 24 = 46,
    // within 64 x 48.
    EXPECT_EQ(clientCursor(press), (std::pair<LONG, LONG>{62, 46}));  // the far corner stays inside
    // The program's own change of size is the size of the picture from then on.
    ASSERT_TRUE(SetWindowPos(window, HWND_NOTOPMOST, 10, 20, 40, 24, SWP_SHOWWINDOW));
    // Picture and window are both 40 x 24 now, so nothing is scaled.
    EXPECT_EQ(clientCursor(motion), (std::pair<LONG, LONG>{16, 12}));
}

TEST_P(GameWindowOffscreen, ADestroyedPinnedWindowKeepsItsSdlWindowUntilUnpinned)
{
    const HWND window = Make();
    ASSERT_NE(window, 0u);
    SDL_Window* sdl = PinSdlWindow(window);
    ASSERT_EQ(sdl, GetSdlWindow(window));
    // Taken while the window exists: after the unpin the pointer may dangle, and only the id can
    // still be looked up.
    const Uint32 id = SDL_GetWindowID(sdl);
    EXPECT_FALSE(MakeWindowOpenGl(0));
    // The handle ends at once, but the pin holds the SDL window behind it.
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(SDL_GetWindowFromID(id), sdl);
    UnpinSdlWindow(sdl);
    EXPECT_EQ(SDL_GetWindowFromID(id), nullptr);
}

// The generator names each run, so a test appears with /Offscreen or /Headless at its end instead
// of /0 or /1.
INSTANTIATE_TEST_SUITE_P(Win32, GameWindow, testing::Values(false, true),
    [](const auto& info) { return std::string(info.param ? "Headless" : "Offscreen"); });
INSTANTIATE_TEST_SUITE_P(Win32, GameWindowOffscreen, testing::Values(false),
    [](const auto&) { return std::string("Offscreen"); });

TEST(GameWindowMessageBox, HeadlessShowsNothingAndWritesTheTextToTheDebugOutput)
{
    TestSupport::ScopedEnvironment headless("VARNHOLD_HEADLESS", "1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(0, "File not found: Data/x.qef", "error", MB_OK | MB_TOPMOST | MB_SETFOREGROUND), IDOK);
    // The whole output is compared, so any further line on stderr fails the test too. The caption
    // stands before the colon, the text after it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MessageBox error: File not found: Data/x.qef\n");
}

TEST(GameWindowMessageBox, SdlsOffscreenDriverShowsNothingEither)
{
    TestSupport::ScopedEnvironment headless("VARNHOLD_HEADLESS", nullptr);
    TestSupport::ScopedEnvironment driver("SDL_VIDEODRIVER", "offscreen");
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(0, "File not found: Data/y.qef", "error", MB_OK), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MessageBox error: File not found: Data/y.qef\n");
}

// A scripted run has nobody to press the box's button, whatever the driver: the box is only written.
TEST(GameWindowMessageBox, AnInputScriptedRunShowsNothingOnAScreenEither)
{
    TestSupport::ScopedEnvironment headless("VARNHOLD_HEADLESS", nullptr);
    TestSupport::ScopedEnvironment driver("SDL_VIDEODRIVER", "x11");
    TestSupport::ScopedEnvironment display("DISPLAY", ":986");  // no server: a box tried would say so
    TestSupport::ScopedEnvironment script("VARNHOLD_INPUT_SCRIPT", "input.txt");
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(0, "File not found: Data/z.qef", "error", MB_OK), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MessageBox error: File not found: Data/z.qef\n");
}

// The splash's thread keeps a colour-keyed window while a second thread makes the game window, presents through a
// gl device and pumps for 200 frames; the first window goes meanwhile. Every call is made under the layer's video
// lock, so neither thread sees SDL in a half-changed state (the sanitizers watch).
TEST(GameWindowThreads, ASplashAndAPresentingGameWindowLiveOnTwoThreads)
{
    TestSupport::OffscreenVideo video;
    TestSupport::ScopedEnvironment backend("VARNHOLD_D3D9", nullptr);
    WNDCLASSEXA splashClass;
    // The default procedure serves here, as the recording one writes to a list without a lock.
    splashClass.lpfnWndProc = &DefWindowProcA;
    splashClass.hbrBackground = GetStockBrush(LTGRAY_BRUSH);
    splashClass.lpszClassName = "ThreadsSplash";
    ASSERT_NE(RegisterClassExA(&splashClass), 0);
    const HWND splash = CreateWindowExA(
        WS_EX_LAYERED | WS_EX_TOOLWINDOW, "ThreadsSplash", "Banner", WS_POPUP, 0, 0, 32, 16, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(splash, 0u);
    // With LWA_COLORKEY alone the alpha of 0 is ignored: magenta pixels are left out and the
    // others stay opaque.
    ASSERT_TRUE(SetLayeredWindowAttributes(splash, RGB(255, 0, 255), 0, LWA_COLORKEY));
    ShowWindow(splash, SW_SHOW);
    UpdateWindow(splash);

    // Shared by both threads. The two atomics are read while the other thread runs; failures is a
    // plain int because it is read only after the wait for that thread's end.
    struct Render
    {
        std::atomic<int> frames{0};
        std::atomic<bool> skipped{false};
        int failures = 0;
    } render;
    // The routine captures nothing and gets its state through the pointer. That state lies on this
    // test's stack, so nothing may return from the test between here and the wait while the thread
    // runs.
    HANDLE thread = CreateThread(
        [](void* parameter) -> DWORD {
            auto& r = *static_cast<Render*>(parameter);
            // Made on this thread because a window's messages go to the thread that created it. It
            // is destroyed on return, after the device and d3d have been released.
            TestSupport::DeviceWindow window(CW_USEDEFAULT, CW_USEDEFAULT, 64, 32);
            D3D9::IDirect3D9* d3d = D3D9::Direct3DCreate9(D3D9::D3D_SDK_VERSION);
            D3D9::D3DPRESENT_PARAMETERS parameters = TestSupport::WindowedParameters(window.Get(), 64, 32);
            D3D9::IDirect3DDevice9* device = nullptr;
            if (d3d == nullptr || d3d->CreateDevice(0, D3D9::D3DDEVTYPE_HAL, window.Get(), 0, &parameters, &device)
                    != D3D9::D3D_OK)
            {
                // Also ends the test's wait for frames, which would otherwise never finish.
                r.skipped = true;
                if (d3d != nullptr)
                    d3d->Release();
                return 0;
            }
            TestSupport::KeepGlDriverLoaded();
            for (int frame = 0; frame < 200; ++frame)
            {
                // The frame number is the red value, and at most 199 it fits the byte.
                if (device->Clear(0, nullptr, D3D9::D3DCLEAR_TARGET, D3D9::D3DCOLOR_ARGB(255, frame, 0, 0), 1.0f, 0)
                        != D3D9::D3D_OK
                    || device->Present(nullptr, nullptr, 0, nullptr) != D3D9::D3D_OK)
                    ++r.failures;
                PumpInputEvents();
                PumpWindowEvents();
                MSG message;
                while (PeekMessageA(&message, 0, 0, 0, PM_REMOVE))
                    DispatchMessageA(&message);
                // Counted after the pump, so a count of 50 means 50 complete passes.
                ++r.frames;
            }
            device->Release();
            d3d->Release();
            return 0;
        },
        &render, nullptr);
    ASSERT_NE(thread, nullptr);
    // Waits until rendering is well under way, so the splash normally goes while frames are still
    // being presented.
    while (render.frames.load() < 50 && !render.skipped.load())
        Sleep(1);
    // Destroyed on the thread that made it, as Win32 demands.
    EXPECT_TRUE(DestroyWindow(splash));
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_TRUE(UnregisterClassA("ThreadsSplash", nullptr));
    // Skips only now, when the thread has ended and the splash and its class are gone.
    if (render.skipped)
        GTEST_SKIP() << "no OpenGL 3.3 core context: " << SDL_GetError();
    EXPECT_EQ(render.frames.load(), 200);
    EXPECT_EQ(render.failures, 0);
}
}
