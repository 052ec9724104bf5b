#pragma once  // Src/Platform/Win32/Messages.h
#include "Platform/Win32/Win32Types.h"

#include <cstdint>

// Thread message queues and the message calls of the window layer, with the documented message numbers.
namespace Win32
{
// A window of this layer: a small id, 0 for none. Ids count up from 1 and are never reused in a run, so a handle
// kept after its window has gone is refused rather than reaching another window. Handles are stored in 32-bit
// words and printed with "%d", so the type stays 32 bits wide on a 64-bit build.
using HWND = std::uint32_t;
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

struct MSG
{
    HWND hwnd = 0;  // 0 for a message posted to the thread itself
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;  // GetTickCount when it was posted
};

constexpr UINT WM_CREATE = 1;
constexpr UINT WM_DESTROY = 2;
constexpr UINT WM_PAINT = 15;
constexpr UINT WM_CLOSE = 16;
constexpr UINT WM_SETCURSOR = 32;
constexpr UINT WM_QUIT = 18;
constexpr UINT WM_KEYDOWN = 256;
constexpr UINT WM_KEYUP = 257;
constexpr UINT WM_CHAR = 258;
constexpr UINT WM_SYSKEYDOWN = 260;
constexpr UINT WM_SYSKEYUP = 261;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_USER = 0x0400;

// WM_SETCURSOR's hit-test code (low word of lParam) for the client area.
constexpr UINT HTCLIENT = 1;

// Virtual-key codes of WM_KEYDOWN and its kin (letters and digits are their upper-case ASCII codes).
constexpr WPARAM VK_BACK = 8;
constexpr WPARAM VK_TAB = 9;
constexpr WPARAM VK_RETURN = 13;
constexpr WPARAM VK_SHIFT = 16;
constexpr WPARAM VK_CONTROL = 17;
constexpr WPARAM VK_MENU = 18;  // Alt
constexpr WPARAM VK_PAUSE = 19;
constexpr WPARAM VK_CAPITAL = 20;
constexpr WPARAM VK_ESCAPE = 27;
constexpr WPARAM VK_SPACE = 32;
constexpr WPARAM VK_PRIOR = 33;
constexpr WPARAM VK_NEXT = 34;
constexpr WPARAM VK_END = 35;
constexpr WPARAM VK_HOME = 36;
constexpr WPARAM VK_LEFT = 37;
constexpr WPARAM VK_UP = 38;
constexpr WPARAM VK_RIGHT = 39;
constexpr WPARAM VK_DOWN = 40;
constexpr WPARAM VK_SNAPSHOT = 44;
constexpr WPARAM VK_INSERT = 45;
constexpr WPARAM VK_DELETE = 46;
constexpr WPARAM VK_NUMPAD0 = 0x60;  // to VK_NUMPAD9 0x69
constexpr WPARAM VK_MULTIPLY = 0x6A;
constexpr WPARAM VK_ADD = 0x6B;
constexpr WPARAM VK_SUBTRACT = 0x6D;
constexpr WPARAM VK_DECIMAL = 0x6E;
constexpr WPARAM VK_DIVIDE = 0x6F;
constexpr WPARAM VK_F1 = 0x70;  // to VK_F12 0x7B

// Remove flags of PeekMessageA (other bits are accepted and ignored).
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

// Window filter of PeekMessageA and GetMessageA that selects only messages posted to the thread (hwnd 0).
constexpr HWND THREAD_MESSAGES_ONLY = static_cast<HWND>(-1);

// A queue holds at most this many posted messages, as on Windows; further posts fail until it drains.
constexpr unsigned MESSAGE_QUEUE_LIMIT = 10000;

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;

// Every thread has one message queue, made on first use by the thread itself or by a poster. A thread's queue
// and what is left in it go when the thread ends.

// Appends a message (hwnd 0) to the queue of the thread. Any thread. False with ERROR_INVALID_THREAD_ID when no
// thread of this process has that id, ERROR_NOT_ENOUGH_QUOTA when its queue is full (one log line when it fills).
bool PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

// Appends a message for the window to the queue of the thread that made the window; window 0 posts to the
// calling thread's own queue. Any thread. False with ERROR_INVALID_WINDOW_HANDLE for a window that does not
// exist (any longer), or as PostThreadMessageA.
bool PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Appends WM_QUIT (wParam the exit code) to the calling thread's queue, behind what is already there.
void PostQuitMessage(int exitCode);

// Looks for the oldest message of the calling thread's queue that passes both filters and copies it out,
// removing it when removeFlags has PM_REMOVE. Window filter: 0 any message, THREAD_MESSAGES_ONLY only hwnd 0,
// else only that window's. Range: minMessage = maxMessage = 0 passes every number, else minMessage..maxMessage
// inclusive. Never waits. False (message zeroed) when nothing passes; false with ERROR_INVALID_PARAMETER for a
// null message.
bool PeekMessageA(MSG* outMessage, HWND windowFilter, UINT minMessage, UINT maxMessage, UINT removeFlags);

// As PeekMessageA with PM_REMOVE, but waits until a message passes the filters. True for any message but
// WM_QUIT, false for WM_QUIT (the message is still copied out). False with ERROR_INVALID_PARAMETER for a null
// message.
bool GetMessageA(MSG* outMessage, HWND windowFilter, UINT minMessage, UINT maxMessage);

// Character messages are made by the window's own event pump from text input, so there is nothing to add here:
// always false (no message made).
bool TranslateMessage(const MSG* message);

// Calls the window procedure of message->hwnd on the calling thread and returns its result. Thread messages
// (hwnd 0) are not dispatched: 0. 0 with ERROR_INVALID_WINDOW_HANDLE for a window that does not exist.
LRESULT DispatchMessageA(const MSG* message);

// Calls the window's procedure at once on the calling thread (not through the queue) and returns its result.
// 0 with ERROR_INVALID_WINDOW_HANDLE for a window that does not exist.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Sends are direct calls here, so no thread ever waits inside another's sent message: InSendMessage is always
// false, and ReplyMessage has nothing to reply to (false).
bool InSendMessage();
bool ReplyMessage(LRESULT result);
}
