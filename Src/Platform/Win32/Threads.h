#pragma once  // Src/Platform/Win32/Threads.h
#include "Platform/Win32/Win32Types.h"

#include <cstdint>

namespace Win32
{
using ThreadStartRoutine = DWORD (*)(void* parameter);

// Starts a thread running routine(parameter) with the default stack size. Returns its handle (signalled once the
// routine has returned) and writes its id; null with ERROR_NOT_ENOUGH_MEMORY when no thread could be made.
// The thread runs on after its handle is closed.
HANDLE CreateThread(ThreadStartRoutine routine, void* parameter, DWORD* outThreadId);

// Id of the calling thread (the kernel's thread id; never 0).
DWORD GetCurrentThreadId();

// Sets one of the THREAD_PRIORITY_ levels. Other values fail with ERROR_INVALID_PARAMETER. Priorities map to the
// kernel's per-thread nice values; when the kernel refuses one (no right to raise it), the refusal is logged and
// the call still succeeds, since priorities only tune scheduling.
bool SetThreadPriority(HANDLE thread, int priority);
// The level last set (THREAD_PRIORITY_NORMAL at start), THREAD_PRIORITY_ERROR_RETURN for a bad handle.
int GetThreadPriority(HANDLE thread);

// Restricts the thread to the processors of the mask (bit i for processor i). Returns the previous mask, or 0
// with ERROR_INVALID_PARAMETER when the mask names no processor of this machine. A refusal by the kernel beyond
// that (a cpuset of a container) is logged and the previous mask returned: affinity is a hint here.
std::uintptr_t SetThreadAffinityMask(HANDLE thread, std::uintptr_t mask);

// Gives up the processor for at least the given milliseconds; 0 yields.
void Sleep(DWORD milliseconds);
}
