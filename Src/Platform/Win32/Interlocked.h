#pragma once  // Src/Platform/Win32/Interlocked.h
#include "Platform/Win32/Win32Types.h"

#include <atomic>

// Atomic operations on 32-bit counters, full barriers, as the interlocked calls are. Any thread.
namespace Win32
{
inline LONG InterlockedIncrement(volatile LONG* target)
{
    return std::atomic_ref<LONG>(*const_cast<LONG*>(target)).fetch_add(1) + 1;
}

inline LONG InterlockedDecrement(volatile LONG* target)
{
    return std::atomic_ref<LONG>(*const_cast<LONG*>(target)).fetch_sub(1) - 1;
}

// Returns the previous value.
inline LONG InterlockedExchange(volatile LONG* target, LONG value)
{
    return std::atomic_ref<LONG>(*const_cast<LONG*>(target)).exchange(value);
}

// Returns the previous value.
inline LONG InterlockedExchangeAdd(volatile LONG* target, LONG value)
{
    return std::atomic_ref<LONG>(*const_cast<LONG*>(target)).fetch_add(value);
}

// Stores value when the target equals comparand; returns the previous value either way.
inline LONG InterlockedCompareExchange(volatile LONG* target, LONG value, LONG comparand)
{
    std::atomic_ref<LONG>(*const_cast<LONG*>(target)).compare_exchange_strong(comparand, value);
    return comparand;
}
}
