/*
 * Serves the counter and both tick calls from the same CLOCK_MONOTONIC helper, so their values
 * share a time base that changes of the wall clock don't move.
 */
#include "Platform/Win32/Timing.h"

#include <time.h>

namespace Win32
{
namespace
{
constexpr std::int64_t NANOSECONDS_PER_SECOND = 1000000000;

std::int64_t MonotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * NANOSECONDS_PER_SECOND + now.tv_nsec;
}
}

bool QueryPerformanceCounter(std::int64_t* outCount)
{
    *outCount = MonotonicNanoseconds();
    return true;
}

bool QueryPerformanceFrequency(std::int64_t* outFrequency)
{
    *outFrequency = NANOSECONDS_PER_SECOND;
    return true;
}

DWORD GetTickCount()
{
    // The narrowing cast does the wrap: 4294967297 ms comes back as 1.
    return static_cast<DWORD>(MonotonicNanoseconds() / 1000000);
}

DWORD timeGetTime()
{
    return GetTickCount();
}
}
