// Tests/libs/QelRenderer/Device/RendererWindowTest.cpp
#include <gtest/gtest.h>

#include <SDL.h>
#include <optional>
#include <string>
#include <vector>

#include "Common/MessageQueue.h"
#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/Win32/InputEvents.h"
#include "Platform/Win32/Threads.h"
#include "Shell/CGameMessageQueue.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"

namespace
{
using namespace QelRenderer;

// Tests the renderer's window and the message queue registered with it, once with gl offscreen and
// once headless on the null backend. Messages are posted, sent directly or pushed as SDL events;
// PumpOnce carries the waiting ones to the window, and RecordingQueue notes what arrives and on
// which thread before the game's queue answers. SetUp picks the backend before the renderer exists
// and registers the queue once Init has worked. The quit flag is shared by the whole process, so
// it is reset before and after a test.
struct Received
{
    Win32::UINT message;
    Win32::WPARAM wParam;
    Win32::DWORD thread;
};

// Records what reaches it, then hands it to the game's own queue.
class RecordingQueue : public Common::IMessageQueue
{
public:
    bool OnMessage(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam) override
    {
        received.push_back({message, wParam, Win32::GetCurrentThreadId()});
        // The game queue's answer is returned unchanged, so recording does not alter how the
        // window treats a message.
        return game.OnMessage(window, message, wParam, lParam);
    }
    bool Saw(Win32::UINT message) const
    {
        for (const Received& r : received)
            if (r.message == message)
                return true;
        return false;
    }
    std::vector<Received> received;
    CGameMessageQueue game;
};

// Input and window events are turned into messages first, then the loop runs until none is left,
// so messages posted by a handler during the loop are dispatched too. PeekMessageA returns at once
// when nothing waits, so this cannot block.
void PumpOnce()
{
    Win32::PumpInputEvents();
    Win32::PumpWindowEvents();
    Win32::MSG message;
    while (Win32::PeekMessageA(&message, 0, 0, 0, Win32::PM_REMOVE))
        Win32::DispatchMessageA(&message);
}

// The game window with gl under SDL's offscreen driver (false) and headless with the null backend (true).
class RendererWindow : public testing::TestWithParam<bool>
{
protected:
    bool Headless() const { return GetParam(); }

    void SetUp() override
    {
        D3D9::ClearNullScript();
        // A skip returns from SetUp, yet TearDown still runs; that is why it checks m_renderer and
        // m_events before undoing anything.
        if (const auto why = m_environment.Choose(GetParam()))
            GTEST_SKIP() << *why;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        // Set only after SDL's events have started, so that TearDown stops just what was begun.
        m_events = true;
        g_quitRequested.store(false);
        m_renderer.emplace();
        RendererSettings settings = TestSupport::WindowedSettings(320, 240);
        const char16_t title[] = u"Battle of the Fords";
        // The end of the array includes the terminator: 19 letters and spaces plus the zero make
        // 20 characters, well within the field.
        std::copy(std::begin(title), std::end(title), settings.title);
        ASSERT_TRUE(m_renderer->Init(&settings));
        // Confirms that the backend asked for is the one running: the call log must exist in the
        // headless run and be absent with gl.
        ASSERT_EQ(D3D9::GetNullCallLog(m_renderer->GetDevice()) != nullptr, Headless());
        ASSERT_TRUE(Renderer::RegisterMessageQueue(&m_queue));
    }

    void TearDown() override
    {
        if (m_renderer)
        {
            m_renderer->Release();
            m_renderer.reset();
        }
        if (m_events)
        {
            // Releasing the renderer destroys its window, which can leave messages behind. They
            // are handled while SDL's events still run, and the flush drops the remaining ones
            // before the next test.
            PumpOnce();
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            SDL_QuitSubSystem(SDL_INIT_EVENTS);
        }
        g_quitRequested.store(false);
        D3D9::ClearNullScript();
    }

    // Declared before the renderer so that it is destroyed after it; the environment has to
    // outlast the device.
    TestSupport::BackendEnvironment m_environment;
    std::optional<Renderer> m_renderer;
    RecordingQueue m_queue;
    bool m_events = false;
};

TEST_P(RendererWindow, TheWindowIsOfTheRendererClassOnTheCallingThread)
{
    const Win32::HWND window = m_renderer->GetWindow();
    ASSERT_TRUE(Win32::IsWindow(window));
    Win32::WNDCLASSEXA windowClass;
    windowClass.lpfnWndProc = &Win32::DefWindowProcA;
    windowClass.lpszClassName = "OS_APPRENDERER_WINDOW_CLASS";
    // Registering the same class name must fail, which shows that the renderer has already
    // registered it. The error is read straight afterwards, before another call can replace it.
    EXPECT_EQ(Win32::RegisterClassExA(&windowClass), 0);
    EXPECT_EQ(Win32::GetLastError(), Win32::ERROR_CLASS_ALREADY_EXISTS);
    // A window's calls fail on any other thread: showing it works here, so it is this thread's.
    EXPECT_TRUE(Win32::ShowWindow(window, Win32::SW_SHOW));
    if (!Headless())
    {
        SDL_Window* sdl = Win32::GetSdlWindow(window);
        ASSERT_NE(sdl, nullptr);
        EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Battle of the Fords");
    }
}

TEST_P(RendererWindow, ACloseReachesTheQueueAndTheDestroySetsTheQuitFlag)
{
    const Win32::HWND window = m_renderer->GetWindow();
    // Posting only queues the message; the close, the destroy and the quit flag all follow inside
    // PumpOnce.
    ASSERT_TRUE(Win32::PostMessageA(window, Win32::WM_CLOSE, 0, 0));
    PumpOnce();
    EXPECT_TRUE(m_queue.Saw(Win32::WM_CLOSE));
    EXPECT_TRUE(m_queue.Saw(Win32::WM_DESTROY));
    EXPECT_TRUE(g_quitRequested.load());
    EXPECT_FALSE(Win32::IsWindow(window));
    for (const Received& received : m_queue.received)
        EXPECT_EQ(received.thread, Win32::GetCurrentThreadId());
}

TEST_P(RendererWindow, AltReturnReachesTheQueueAsASystemKey)
{
    const Win32::HWND window = m_renderer->GetWindow();
    Win32::SetForegroundWindow(window);
    SDL_Window* sdl = Win32::GetSdlWindow(window);
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.type = SDL_KEYDOWN;
    // The headless run may have no SDL window, in which case the event carries ID 0 and names no
    // window. The game window was put in the foreground beforehand.
    event.key.windowID = sdl != nullptr ? SDL_GetWindowID(sdl) : 0;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = SDLK_RETURN;
    event.key.keysym.mod = KMOD_LALT;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    // Emptied after the push but before the pump, so messages caused by the foreground change do
    // not count.
    m_queue.received.clear();
    PumpOnce();
    bool found = false;
    for (const Received& received : m_queue.received)
        found = found || (received.message == Win32::WM_SYSKEYDOWN && received.wParam == 13);
    EXPECT_TRUE(found);
    EXPECT_FALSE(g_quitRequested.load());
}

TEST_P(RendererWindow, TheClientAreaCursorMessageIsAnsweredWithoutTheQueue)
{
    const Win32::HWND window = m_renderer->GetWindow();
    m_queue.received.clear();
    // Gives the process a known cursor, so that its removal can be seen later, and keeps the
    // previous one to put back.
    const Win32::HCURSOR before = Win32::SetCursor(Win32::LoadCursorA(nullptr, Win32::IDC_ARROW));
    // The low word of lParam is the hit code and the high word the mouse message. An answer of 1
    // means handled, so the queue must see nothing.
    EXPECT_EQ(Win32::SendMessageA(window, Win32::WM_SETCURSOR, window, Win32::HTCLIENT | (Win32::WM_MOUSEMOVE << 16)),
              1);
    EXPECT_TRUE(m_queue.received.empty());
    Win32::SendMessageA(window, Win32::WM_SETCURSOR, window, 2);  // outside the client area
    EXPECT_TRUE(m_queue.Saw(Win32::WM_SETCURSOR));
    // The answer took the system cursor away and showed the pointer once more; both are the process's, put back.
    EXPECT_EQ(Win32::SetCursor(before), nullptr);
    Win32::ShowCursor(0);
}

TEST_P(RendererWindow, TheFirstQueueStaysUntilRelease)
{
    RecordingQueue other;
    // A different queue is refused while one is registered, but registering the same one again
    // succeeds.
    EXPECT_FALSE(Renderer::RegisterMessageQueue(&other));
    EXPECT_TRUE(Renderer::RegisterMessageQueue(&m_queue));
    EXPECT_EQ(Renderer::GetMessageQueue(), &m_queue);
    const Win32::HWND window = m_renderer->GetWindow();
    m_renderer->Release();
    EXPECT_FALSE(Win32::IsWindow(window));
    EXPECT_EQ(Renderer::GetMessageQueue(), nullptr);
    EXPECT_EQ(m_renderer->GetWindow(), 0u);
    // Release dropped the first queue, so another can now be registered even though there is no
    // window.
    EXPECT_TRUE(Renderer::RegisterMessageQueue(&other));
    // Release also works with the window already gone. It has to drop this queue before the local
    // object goes out of scope; TearDown then releases once more.
    m_renderer->Release();
    EXPECT_EQ(Renderer::GetMessageQueue(), nullptr);
}

TEST_P(RendererWindow, AnEmptyTitleIsTheDefaultAndAFullOneIsUsedWhole)
{
    struct Case
    {
        std::u16string title;
        std::string shown;
    };
    std::u16string full;
    std::string fullShown;
    // Fills the title to its last character with A to Z over and over; the 64th, at i = 63, is 'A'
    // + 63 % 26, an L. Plain ASCII keeps the UTF-16 and the expected SDL text equally long.
    for (int i = 0; i < int(RendererSettings::TITLE_SIZE); ++i)
    {
        full.push_back(char16_t('A' + i % 26));
        fullShown.push_back(char('A' + i % 26));
    }
    for (const Case& c : {Case{u"", "Varnhold"}, Case{full, fullShown}})
    {
        // The renderer from SetUp, and then the one from the previous pass, must be released
        // before Init runs again on the same object.
        m_renderer->Release();
        RendererSettings settings = TestSupport::WindowedSettings(320, 240);
        // No terminator when all 64 characters are used; the field is never read past.
        std::copy(c.title.begin(), c.title.end(), settings.title);
        ASSERT_TRUE(m_renderer->Init(&settings));
        if (!Headless())
        {
            SDL_Window* sdl = Win32::GetSdlWindow(m_renderer->GetWindow());
            ASSERT_NE(sdl, nullptr);
            EXPECT_EQ(std::string(SDL_GetWindowTitle(sdl)), c.shown);
        }
    }
}

// The flag is what Headless returns. gtest allows only letters, digits and underscores in these
// names, which become part of the test names.
INSTANTIATE_TEST_SUITE_P(Renderer, RendererWindow, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "HeadlessNull" : "OffscreenGl"; });
}
