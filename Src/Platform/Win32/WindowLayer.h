#pragma once  // Src/Platform/Win32/WindowLayer.h (internal to the Win32 layer)
#include "Platform/Win32/Messages.h"

#include <span>
#include <vector>

union SDL_Event;

namespace Win32
{
// What the message calls need to know of the window table. Any thread.

// The id of the thread that made the window; false when the window does not exist.
bool FindWindowThread(HWND window, DWORD* outThreadId);

// Calls the window's procedure on the calling thread, without holding any lock of the layer (a procedure may
// call back into it). False, with *outResult 0, when the window does not exist.
bool CallWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* outResult);

// The window whose SDL window has this SDL id; 0 for none (and for id 0). Call on the thread that pumps SDL.
HWND FindWindowFromSdlId(std::uint32_t sdlWindowId);

// The windows the thread made, in handle order.
std::vector<HWND> WindowsOfThread(DWORD threadId);

// Notes where SDL says a window now is (its pump saw it move).
void NoteWindowMoved(HWND window, int x, int y);

// Starts SDL video (false, logged, when it cannot) and stops it again; SDL counts the users.
bool AcquireVideo(const char* caller);
void ReleaseVideo();

// The keyboard and mouse events the calling thread's last PumpInputEvents took, in SDL's order.
std::span<const SDL_Event> LastInputBatch();
}
