#pragma once  // Src/Platform/Win32/Handles.h
#include "Platform/Win32/Win32Types.h"

namespace Win32
{
// Closes a thread or event handle. Closing a thread's handle does not stop or wait for the thread: the thread
// keeps running and its state lives until it ends. False (ERROR_INVALID_HANDLE) for a null handle.
bool CloseHandle(HANDLE handle);

// Waits until the object is signalled (a thread has ended, an event is set) or the time runs out.
// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with ERROR_INVALID_HANDLE for a null handle. A wait of 0 only
// looks. An automatic-reset event is reset by the wait that it releases. Any thread.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
}
