/*
 * Keeps a per-thread record of whether the kit may run there, and under which pool name, plus a
 * process-wide count of such threads. CheckThreadMemory is the gate that kit operations call
 * first.
 */
#include "Platform/Havok/ThreadMemory.h"

#include "Platform/Win32/DebugOutput.h"

#include <atomic>
#include <cstring>

namespace Havok
{
namespace
{
constexpr std::size_t POOL_NAME_SIZE = 64;

struct ThreadMemory
{
    bool active = false;
    char poolName[POOL_NAME_SIZE] = {};
};

thread_local ThreadMemory t_memory;
std::atomic<int> g_threadsWithMemory{0};
}

bool InitThreadMemory(const char* poolName)
{
    if (poolName == nullptr || t_memory.active)
        return false;
    // Copies at most 63 characters; strncpy adds no terminator to a longer name, so the next line
    // sets it.
    std::strncpy(t_memory.poolName, poolName, POOL_NAME_SIZE - 1);
    t_memory.poolName[POOL_NAME_SIZE - 1] = '\0';
    t_memory.active = true;
    g_threadsWithMemory.fetch_add(1);
    return true;
}

void QuitThreadMemory()
{
    if (!t_memory.active)
        return;
    // Clears flag and name together, so the thread can be set up again.
    t_memory = ThreadMemory{};
    g_threadsWithMemory.fetch_sub(1);
}

const char* GetThreadMemoryName()
{
    return t_memory.active ? t_memory.poolName : nullptr;
}

int ThreadsWithMemory()
{
    return g_threadsWithMemory.load();
}

bool CheckThreadMemory(const char* operation)
{
    if (t_memory.active)
        return true;
    Win32::OutputDebugFormat("Havok: %s on a thread without kit memory; refused\n", operation);
    return false;
}
}
