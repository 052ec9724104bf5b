#pragma once  // Src/Platform/Win32/Timing.h
#include "Platform/Win32/Win32Types.h"

#include <cstdint>

namespace Win32
{
// The high-resolution counter: the monotonic clock in nanoseconds, so the frequency is 1,000,000,000 per second.
// Both always succeed here. Any thread.
bool QueryPerformanceCounter(std::int64_t* outCount);
bool QueryPerformanceFrequency(std::int64_t* outFrequency);

// Milliseconds of the monotonic clock, wrapping at 2^32 like the system tick count. Any thread.
DWORD GetTickCount();

// The multimedia timer: the same monotonic milliseconds as GetTickCount, wrapping at 2^32. Any thread.
DWORD timeGetTime();
}
