#pragma once  // Src/Platform/Win32/Events.h
#include "Platform/Win32/Win32Types.h"

namespace Win32
{
// An unnamed event. A manual-reset event stays signalled until reset and releases every waiter; an
// automatic-reset one releases a single wait and resets itself. Never fails here (returns a handle).
HANDLE CreateEventA(bool manualReset, bool initialState);
// False with ERROR_INVALID_HANDLE for a null handle or one that is not an event.
bool SetEvent(HANDLE event);
bool ResetEvent(HANDLE event);
}
