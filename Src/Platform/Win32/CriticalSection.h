#pragma once  // Src/Platform/Win32/CriticalSection.h
#include <atomic>
#include <cstdint>
#include <mutex>

namespace Win32
{
// A recursive lock that spins a number of times on a held lock before it blocks, as a critical section does.
// The owning thread may enter again; each enter needs its leave. Not copyable, not movable.
struct CRITICAL_SECTION
{
    std::recursive_mutex mutex;
    std::atomic<std::uint32_t> spinCount{0};
};

// Sets the spin count. The mutex itself is ready from construction; always succeeds.
bool InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, std::uint32_t spinCount);
void EnterCriticalSection(CRITICAL_SECTION* section);
// True when the lock was taken without waiting.
bool TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
// Nothing to release here: the mutex goes with the structure. Kept so owners read like their Win32 originals.
void DeleteCriticalSection(CRITICAL_SECTION* section);
}
