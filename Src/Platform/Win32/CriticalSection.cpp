/*
 * Provides a lock over a std::recursive_mutex, with a bounded number of tries before the blocking
 * wait.
 */
#include "Platform/Win32/CriticalSection.h"

#include <thread>

namespace Win32
{
bool InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, std::uint32_t spinCount)
{
    section->spinCount.store(spinCount, std::memory_order_relaxed);
    return true;
}

void EnterCriticalSection(CRITICAL_SECTION* section)
{
    const std::uint32_t spins = section->spinCount.load(std::memory_order_relaxed);
    // A spin count of 3 allows three tries before the blocking lock; 0 goes straight to it.
    for (std::uint32_t i = 0; i < spins; ++i)
    {
        if (section->mutex.try_lock())
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    section->mutex.lock();
}

bool TryEnterCriticalSection(CRITICAL_SECTION* section)
{
    return section->mutex.try_lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* section)
{
    section->mutex.unlock();
}

void DeleteCriticalSection(CRITICAL_SECTION*)
{
}
}
