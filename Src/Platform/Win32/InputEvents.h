#pragma once  // Src/Platform/Win32/InputEvents.h
#include "Platform/Win32/Messages.h"
#include "Platform/Win32/Win32Types.h"
#include "Platform/Win32/Windows.h"

#include <span>

union SDL_Event;

// The window layer's side of keyboard and mouse input: SDL's input events leave SDL's queue here, on the thread
// that pumps SDL (the render thread), and go to one receiver, the input-device layer, which registers itself.
// This layer also keeps what Windows knows of input without a device: the foreground window, the system cursor's
// position and its display count.
namespace Win32
{
struct POINT
{
    LONG x = 0;
    LONG y = 0;
};

// Receives every keyboard, text and mouse event of one pump at once, in SDL's order, on the pumping thread.
// A key press and the text SDL makes of it come out of SDL together, so they always reach the receiver in the
// same call.
using InputEventSink = void (*)(std::span<const SDL_Event> events);

// Makes sink the one receiver (null: none, the events are then dropped). Any thread.
void SetInputEventSink(InputEventSink sink);

// Pumps SDL, takes the keyboard, text and mouse events out of SDL's queue (window and other events stay for the
// window's own pump), moves the system cursor to the last mouse position they report, hands them to the sink in
// one call, then notes where SDL has moved the keyboard focus: the window that got it becomes the foreground
// window. Keys SDL releases when a window loses the focus thus reach the receiver while that window is still the
// foreground one. Also applies ShowCursor's display count to SDL's cursor. Call on the thread that pumps SDL,
// before its own window pump, every pass. Works with SDL's event subsystem alone (no video).
void PumpInputEvents();

// The window that has the keyboard: the one SDL last gave the focus to, or the last one SetForegroundWindow named
// since. 0 for none or when that window has gone. Any thread.
HWND GetForegroundWindow();

// Makes the window the foreground window and, on its own thread, asks SDL to raise it (video drivers without
// window management, such as offscreen, have no focus of their own: this is how input reaches their windows).
// False with ERROR_INVALID_WINDOW_HANDLE for a window that does not exist. Any thread.
bool SetForegroundWindow(HWND window);

// The system cursor's position in screen pixels: where the last mouse event pumped put it, as the position
// within its window plus that window's screen origin; (0, 0) before any. Over a window that something outside the
// program has resized, positions are scaled to the size the program gave it: the picture, drawn at that size, is
// stretched over the window. False with ERROR_INVALID_PARAMETER for a null point. Any thread.
bool GetCursorPos(POINT* outPoint);

// Turns a screen position into one within the window (its origin subtracted). False with
// ERROR_INVALID_WINDOW_HANDLE (point unchanged) or ERROR_INVALID_PARAMETER (null point). Any thread.
bool ScreenToClient(HWND window, POINT* point);

// Raises (show true) or lowers the cursor's display count, which starts at 0, and returns the new count; the
// cursor is shown while the count is 0 or more and a cursor is set. The next PumpInputEvents applies it to SDL.
// Any thread.
int ShowCursor(BOOL show);

// Sets the cursor shown over the program's windows and returns the previous one (the arrow at start). Null blanks
// it; SDL draws only its system cursor, so any other cursor shows as that. Applied by the next PumpInputEvents.
// Any thread.
HCURSOR SetCursor(HCURSOR cursor);

// Confines the pointer to a screen rectangle, within the calling thread's windows it overlaps; null frees it.
// False with ERROR_INVALID_PARAMETER for an empty rectangle. The calling thread must own its windows.
bool ClipCursor(const RECT* rect);
}
