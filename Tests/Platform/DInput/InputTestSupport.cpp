/*
 * Builds SDL input events for the device tests, sends them down one of two paths and supplies the
 * window they are aimed at. The builders start from a zeroed event and set only the fields they
 * name. Feed either calls the device layer directly or fills SDL's queue and runs the window
 * layer's pump once. InputWindow flushes queued input when it is made and when it goes, so a test
 * creates its window first and feeds events afterwards.
 */
#include "Platform/DInput/InputTestSupport.h"

#include "Platform/DInput/DInput.h"
#include "Platform/Win32/InputEvents.h"
#include "Platform/Win32/Windows.h"

#include <cstring>
#include <gtest/gtest.h>

namespace TestSupport
{
namespace
{
constexpr const char* CLASS_NAME = "InputTestWindow";

::Win32::LRESULT Procedure(::Win32::HWND window, ::Win32::UINT message, ::Win32::WPARAM wParam, ::Win32::LPARAM lParam)
{
    return ::Win32::DefWindowProcA(window, message, wParam, lParam);
}
}

SDL_Event KeyEvent(bool down, SDL_Scancode scancode, SDL_Keycode symbol, Uint16 modifiers)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = symbol;
    event.key.keysym.mod = modifiers;
    return event;
}

SDL_Event RepeatEvent(SDL_Scancode scancode, SDL_Keycode symbol)
{
    SDL_Event event = KeyEvent(true, scancode, symbol);
    event.key.repeat = 1;
    return event;
}

SDL_Event TextEvent(const char* text)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // At most size - 1 bytes are copied into a zeroed event, so the last byte stays 0 and a text
    // too long for the field is cut but still terminated.
    std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
    return event;
}

SDL_Event MotionEvent(Uint32 sdlWindowId, int x, int y, int xrel, int yrel)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = sdlWindowId;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = xrel;
    event.motion.yrel = yrel;
    return event;
}

SDL_Event ButtonEvent(bool down, Uint8 button)
{
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    return event;
}

SDL_Event WheelEvent(int notches)
{
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = notches;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return event;
}

std::string FeedPathName(FeedPath path)
{
    return path == FeedPath::Direct ? "Direct" : "SdlQueue";
}

void Feed(FeedPath path, std::span<const SDL_Event> events)
{
    if (path == FeedPath::Direct)
    {
        DInput::FeedInputEvents(events);
        return;
    }
    // Each event is copied because SDL_PushEvent takes a non-const pointer. The pump runs after
    // the loop, so it finds the whole batch queued in order.
    for (SDL_Event event : events)
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    ::Win32::PumpInputEvents();
}

void Feed(FeedPath path, std::initializer_list<SDL_Event> events)
{
    Feed(path, std::span<const SDL_Event>(events.begin(), events.size()));
}

InputWindow::InputWindow()
{
    ::Win32::WNDCLASSEXA windowClass;
    windowClass.lpfnWndProc = &Procedure;
    windowClass.lpszClassName = CLASS_NAME;
    // Several windows may exist at once: the class is registered by the first and stays while windows have it.
    if (::Win32::RegisterClassExA(&windowClass) == 0)
    {
        // A failed registration is accepted only when an earlier window already registered the
        // class.
        EXPECT_EQ(::Win32::GetLastError(), ::Win32::ERROR_CLASS_ALREADY_EXISTS);
    }
    m_window = ::Win32::CreateWindowExA(
        0, CLASS_NAME, "Input", ::Win32::WS_POPUP, X, Y, WIDTH, HEIGHT, 0, nullptr, nullptr, nullptr);
    EXPECT_NE(m_window, 0u);
    EXPECT_TRUE(::Win32::SetForegroundWindow(m_window));
    // SDL_FlushEvents takes a range of type values: key, text and mouse events lie between these
    // two.
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
}

InputWindow::~InputWindow()
{
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
    if (m_window != 0)
        ::Win32::DestroyWindow(m_window);
    ::Win32::UnregisterClassA(CLASS_NAME, nullptr);  // refused while another window has the class
}

Uint32 InputWindow::SdlId() const
{
    SDL_Window* window = ::Win32::GetSdlWindow(m_window);
    // 0 stands for a handle that has no SDL window behind it.
    return window != nullptr ? SDL_GetWindowID(window) : 0;
}
}
