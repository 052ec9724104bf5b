/*
 * Reads the performance counter as milliseconds, querying its frequency once and falling back to
 * the tick count.
 */
#include "Common/Clock.h"

#include "Platform/Win32/Timing.h"

namespace Common
{
std::int64_t CounterToMs(std::int64_t count, std::int64_t frequency)
{
    // With count 25 and frequency 10: 2 * 1000 + 5 * 1000 / 10 = 2500.
    return (count / frequency) * 1000 + (count % frequency) * 1000 / frequency;
}

std::uint64_t GetTimeMs()
{
    static const std::int64_t s_frequency = [] {
        std::int64_t frequency = 0;
        if (!::Win32::QueryPerformanceFrequency(&frequency) || frequency <= 0)
            frequency = 0;
        return frequency;
    }();
    if (s_frequency == 0)
        return ::Win32::GetTickCount();
    std::int64_t count = 0;
    ::Win32::QueryPerformanceCounter(&count);
    return static_cast<std::uint64_t>(CounterToMs(count, s_frequency));
}
}
