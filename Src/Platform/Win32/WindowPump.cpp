#include "Platform/Win32/DebugOutput.h"
#include "Platform/Win32/InputEvents.h"
#include "Platform/Win32/Threads.h"
#include "Platform/Win32/WindowLayer.h"
#include "Platform/Win32/Windows.h"

#include <SDL.h>
#include <algorithm>

namespace Win32
{
namespace
{
WPARAM VirtualKeyOf(const SDL_Keysym& key)
{
    const SDL_Keycode code = key.sym;
    if (code >= SDLK_a && code <= SDLK_z)
        return static_cast<WPARAM>('A' + (code - SDLK_a));
    if (code >= SDLK_0 && code <= SDLK_9)
        return static_cast<WPARAM>('0' + (code - SDLK_0));
    if (code >= SDLK_F1 && code <= SDLK_F12)
        return VK_F1 + static_cast<WPARAM>(code - SDLK_F1);
    if (code >= SDLK_KP_1 && code <= SDLK_KP_9)
        return VK_NUMPAD0 + 1 + static_cast<WPARAM>(code - SDLK_KP_1);
    switch (code)
    {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    default: return 0;
    }
}

// The window of this thread an event belongs to, or 0.
HWND OwnWindowOf(Uint32 sdlWindowId, DWORD thread)
{
    const HWND window = FindWindowFromSdlId(sdlWindowId);
    DWORD owner = 0;
    return window != 0 && FindWindowThread(window, &owner) && owner == thread ? window : 0;
}

// Keys go to the window they name, or, when they name none of ours (a window without an SDL window, as headless),
// to the foreground window when it is one of this thread's, as Windows sends keys to the focus.
HWND KeyWindowOf(Uint32 sdlWindowId, DWORD thread)
{
    if (const HWND window = OwnWindowOf(sdlWindowId, thread))
        return window;
    if (FindWindowFromSdlId(sdlWindowId) != 0)
        return 0;  // another thread's window
    const HWND foreground = GetForegroundWindow();
    DWORD owner = 0;
    return foreground != 0 && FindWindowThread(foreground, &owner) && owner == thread ? foreground : 0;
}

void PostKey(HWND window, const SDL_KeyboardEvent& key)
{
    const WPARAM virtualKey = VirtualKeyOf(key.keysym);
    if (virtualKey == 0)
        return;
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    const bool down = key.type == SDL_KEYDOWN;
    // Repeat count 1, the scan code, the context bit while Alt is held, the previous state and the transition.
    LPARAM lParam = 1 | (static_cast<LPARAM>(key.keysym.scancode & 0xFF) << 16);
    if (alt)
        lParam |= LPARAM(1) << 29;
    if (!down || key.repeat != 0)
        lParam |= LPARAM(1) << 30;
    if (!down)
        lParam |= LPARAM(1) << 31;
    const UINT message = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    PostMessageA(window, message, virtualKey, lParam);
}
}

void PumpWindowEvents()
{
    const DWORD thread = GetCurrentThreadId();
    for (const SDL_Event& event : LastInputBatch())
    {
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
        {
            if (const HWND window = KeyWindowOf(event.key.windowID, thread))
                PostKey(window, event.key);
        }
        else if (event.type == SDL_MOUSEMOTION)
        {
            if (const HWND window = OwnWindowOf(event.motion.windowID, thread))
                SendMessageA(window, WM_SETCURSOR, window, static_cast<LPARAM>(HTCLIENT | (WM_MOUSEMOVE << 16)));
        }
    }

    // What the input pump left of SDL's queue up to window events: the quit request and window events. No new
    // pump here, so no key event can arrive and be lost behind the input pump's back. Handled outside the lock.
    SDL_Event chunk[32];
    for (;;)
    {
        int taken = 0;
        {
            const VideoLock lock;
            if (SDL_WasInit(SDL_INIT_EVENTS) == 0)
                return;
            taken = SDL_PeepEvents(chunk, 32, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_SYSWMEVENT);
        }
        if (taken <= 0)
            return;
        for (int i = 0; i < taken; ++i)
        {
            const SDL_Event& event = chunk[i];
            if (event.type == SDL_QUIT)
            {
                for (const HWND window : WindowsOfThread(thread))
                    PostMessageA(window, WM_CLOSE, 0, 0);
                continue;
            }
            if (event.type != SDL_WINDOWEVENT)
                continue;
            const HWND window = OwnWindowOf(event.window.windowID, thread);
            if (window == 0)
                continue;
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                PostMessageA(window, WM_CLOSE, 0, 0);
            else if (event.window.event == SDL_WINDOWEVENT_MOVED)
                NoteWindowMoved(window, event.window.data1, event.window.data2);
        }
    }
}
}
