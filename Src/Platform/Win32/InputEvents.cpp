/*
 * Moves SDL's keyboard and mouse events to the program and keeps the cursor and foreground state
 * that the Win32-style queries read. Each PumpInputEvents gathers a batch, updates the cursor
 * position, hands the batch to the sink, serves the clipboard, and then brings the foreground
 * window and cursor visibility in line with SDL. Batch and last applied state belong to the
 * pumping thread, while the sink, foreground, cursor and its count are atomics and the position
 * has a mutex. ShowCursor and SetCursor only record a wish, which takes effect at the next pump.
 */
#include "Platform/Win32/InputEvents.h"

#include "Platform/Win32/Clipboard.h"
#include "Platform/Win32/Threads.h"
#include "Platform/Win32/WindowLayer.h"
#include "Platform/Win32/Windows.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Win32
{
namespace
{
std::atomic<InputEventSink> g_sink{nullptr};
std::atomic<HWND> g_foreground{0};
std::atomic<int> g_cursorCount{0};
std::atomic<HCURSOR> g_cursor{LoadCursorA(nullptr, IDC_ARROW)};

struct CursorState
{
    std::mutex mutex;
    POINT position;
};

CursorState& CursorTracker()
{
    static CursorState* state = new CursorState;  // never destroyed: input may still be pumped during exit
    return *state;
}

// Pumping-thread state: the focus SDL reported at the last pump, the cursor state last given to SDL and the
// buffer the events of a pump are gathered in (kept, so a pump allocates nothing once it has grown).
struct PumpState
{
    Uint32 lastFocusId = 0;
    int appliedCursor = SDL_ENABLE;
    std::vector<SDL_Event> batch;
};

thread_local PumpState t_pump;

// A position SDL gives in its window's current size, in the window's own: the picture drawn at the window's own
// size is stretched over the SDL window once something outside the program has resized it, and the pointer's
// pixels are to be those of the picture.
LONG ToOwnSize(Sint32 position, int sdlSize, LONG ownSize)
{
    // Unknown or equal sizes leave the position as it is, which also avoids a division by zero.
    if (sdlSize <= 0 || ownSize <= 0 || sdlSize == ownSize)
        return position;
    // The product is formed in 64 bits so it cannot overflow. Position 400 in an SDL width of 1600
    // with an own width of 800 gives 200.
    return static_cast<LONG>(static_cast<std::int64_t>(position) * ownSize / sdlSize);
}

void MoveCursor(Uint32 sdlWindowId, Sint32 x, Sint32 y)
{
    // Without a known window, SDL's coordinates are stored unchanged.
    POINT screen{x, y};
    RECT rect;
    const HWND window = FindWindowFromSdlId(sdlWindowId);
    if (window != 0 && GetWindowRect(window, &rect))
    {
        if (SDL_Window* sdl = GetSdlWindow(window))
        {
            int width = 0;
            int height = 0;
            {
                const VideoLock lock;
                SDL_GetWindowSize(sdl, &width, &height);
            }
            screen.x = ToOwnSize(x, width, rect.right - rect.left);
            screen.y = ToOwnSize(y, height, rect.bottom - rect.top);
        }
        // SDL's positions are relative to the window, so its corner is added: a scaled x of 200 in
        // a window at left 100 becomes 300 on the screen.
        screen.x += rect.left;
        screen.y += rect.top;
    }
    CursorState& cursor = CursorTracker();
    std::lock_guard<std::mutex> lock(cursor.mutex);
    cursor.position = screen;
}
}

void SetInputEventSink(InputEventSink sink)
{
    g_sink.store(sink);
}

void PumpInputEvents()
{
    PumpState& pump = t_pump;
    {
        const VideoLock lock;
        SDL_PumpEvents();
    }
    pump.batch.clear();
    SDL_Event chunk[64];
    for (;;)
    {
        // Removes only the event types from SDL_KEYDOWN to SDL_MOUSEWHEEL; others stay in SDL's
        // queue. With 130 such events the passes take 64, 64 and 2, and the next one ends the
        // loop.
        const int taken = SDL_PeepEvents(chunk, 64, SDL_GETEVENT, SDL_KEYDOWN, SDL_MOUSEWHEEL);
        if (taken <= 0)
            break;
        pump.batch.insert(pump.batch.end(), chunk, chunk + taken);
    }
    // Done before the sink runs, so GetCursorPos called from the sink gives the position after the
    // whole batch.
    for (const SDL_Event& event : pump.batch)
    {
        if (event.type == SDL_MOUSEMOTION)
            MoveCursor(event.motion.windowID, event.motion.x, event.motion.y);
        else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP)
            MoveCursor(event.button.windowID, event.button.x, event.button.y);
    }
    // Loaded once, so the pointer tested is the one called even if another thread changes the
    // sink.
    const InputEventSink sink = g_sink.load();
    if (sink != nullptr && !pump.batch.empty())
        sink(pump.batch);
    // Must stay ahead of the video lock below: OpenClipboard takes the video lock while holding
    // the clipboard mutex, and the opposite order here could deadlock.
    ServeClipboardRequest();

    const VideoLock lock;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
    {
        // Only a change of SDL's focus moves the foreground, so SetForegroundWindow holds on drivers that never
        // give a focus.
        SDL_Window* focus = SDL_GetKeyboardFocus();
        const Uint32 focusId = focus != nullptr ? SDL_GetWindowID(focus) : 0;
        if (focusId != pump.lastFocusId)
        {
            pump.lastFocusId = focusId;
            g_foreground.store(FindWindowFromSdlId(focusId));
        }
        const int wanted = g_cursorCount.load() >= 0 && g_cursor.load() != nullptr ? SDL_ENABLE : SDL_DISABLE;
        // The applied state changes only on success, so a failed SDL_ShowCursor is tried again at
        // the next pump.
        if (wanted != pump.appliedCursor && SDL_ShowCursor(wanted) >= 0)
            pump.appliedCursor = wanted;
    }
}

HWND GetForegroundWindow()
{
    const HWND window = g_foreground.load();
    // A window destroyed since it became the foreground reads as none.
    return window != 0 && IsWindow(window) ? window : 0;
}

bool SetForegroundWindow(HWND window)
{
    DWORD thread = 0;
    if (!FindWindowThread(window, &thread))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    g_foreground.store(window);
    // A window of another thread becomes the foreground in this layer's record but is not raised
    // in SDL.
    if (thread == GetCurrentThreadId())
    {
        if (SDL_Window* sdl = GetSdlWindow(window))
        {
            const VideoLock lock;
            SDL_RaiseWindow(sdl);
        }
    }
    return true;
}

bool GetCursorPos(POINT* outPoint)
{
    if (outPoint == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    CursorState& cursor = CursorTracker();
    std::lock_guard<std::mutex> lock(cursor.mutex);
    *outPoint = cursor.position;
    return true;
}

bool ScreenToClient(HWND window, POINT* point)
{
    if (point == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    RECT rect;
    if (!GetWindowRect(window, &rect))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    point->x -= rect.left;
    point->y -= rect.top;
    return true;
}

int ShowCursor(BOOL show)
{
    // The atomic calls return the old count, so the step is applied again for the result. From 0,
    // a hide returns -1 and the next pump hides the cursor; one show brings it back to 0.
    return show != 0 ? g_cursorCount.fetch_add(1) + 1 : g_cursorCount.fetch_sub(1) - 1;
}
}

namespace Win32
{
std::span<const SDL_Event> LastInputBatch()
{
    // The span points into the calling thread's own batch: its next pump invalidates it, and a
    // thread that never pumped gets an empty one.
    return t_pump.batch;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    return g_cursor.exchange(cursor);
}

bool ClipCursor(const RECT* rect)
{
    if (rect != nullptr && (rect->right <= rect->left || rect->bottom <= rect->top))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Only windows of the calling thread are confined; one without an SDL window or a rectangle is
    // skipped.
    for (const HWND window : WindowsOfThread(GetCurrentThreadId()))
    {
        SDL_Window* sdl = GetSdlWindow(window);
        RECT bounds;
        if (sdl == nullptr || !GetWindowRect(window, &bounds))
            continue;
        const VideoLock lock;
        if (rect == nullptr)
        {
            SDL_SetWindowMouseRect(sdl, nullptr);
            continue;
        }
        const LONG left = std::max(rect->left, bounds.left);
        const LONG top = std::max(rect->top, bounds.top);
        const LONG right = std::min(rect->right, bounds.right);
        const LONG bottom = std::min(rect->bottom, bounds.bottom);
        if (right <= left || bottom <= top)
            continue;
        // SDL wants the area relative to the window. A clip from 0 to 500 over a window from 100
        // to 900 leaves 100 to 500, passed as x 0 and width 400.
        const SDL_Rect client{left - bounds.left, top - bounds.top, right - left, bottom - top};
        SDL_SetWindowMouseRect(sdl, &client);
    }
    return true;
}
}
