#include "Platform/Win32/Threads.h"

#include "Platform/Win32/DebugOutput.h"
#include "Platform/Win32/KernelObject.h"

#include <SDL.h>

#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace Win32
{
namespace
{
// After its routine returns, a thread still runs its thread-local destructors and the C library's and the
// sanitizers' own teardown, which take locks and free memory. A wait that sees the routine's end joins the thread,
// so whoever waited knows that none of this still runs beside it (a fork at that moment would copy a held lock).
struct Win32Thread : ThreadObject
{
    ~Win32Thread() override
    {
        // The last reference is the thread's own, or a handle closed without a wait: the thread ends by itself.
        if (thread.joinable())
            thread.detach();
    }

    DWORD Wait(DWORD milliseconds) override
    {
        const DWORD result = ThreadObject::Wait(milliseconds);
        if (result == WAIT_OBJECT_0)
        {
            std::lock_guard<std::mutex> lock(joinMutex);
            if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
                thread.join();
        }
        return result;
    }

    std::mutex startMutex;
    std::condition_variable started;
    int priority = THREAD_PRIORITY_NORMAL;
    std::uintptr_t affinity = 0;
    bool released = false;  // the creator has the id: the routine may run
    std::mutex joinMutex;
    std::thread thread;  // set before the routine may run; joined by the first wait that sees it signalled
};

Win32Thread* AsThread(HANDLE handle)
{
    return handle != nullptr ? dynamic_cast<Win32Thread*>(handle->object.get()) : nullptr;
}

pid_t CurrentTid()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

int NiceForPriority(int priority)
{
    switch (priority)
    {
    case THREAD_PRIORITY_TIME_CRITICAL: return -15;
    case THREAD_PRIORITY_HIGHEST: return -10;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_NORMAL: return 0;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_IDLE: return 19;
    default: return 0;
    }
}

bool IsPriorityLevel(int priority)
{
    switch (priority)
    {
    case THREAD_PRIORITY_TIME_CRITICAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_IDLE:
        return true;
    default:
        return false;
    }
}

std::uintptr_t MachineMask()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    std::uintptr_t mask = 0;
    for (unsigned cpu = 0; cpu < sizeof(std::uintptr_t) * 8 && cpu < CPU_SETSIZE; ++cpu)
    {
        if (CPU_ISSET(cpu, &set))
            mask |= std::uintptr_t(1) << cpu;
    }
    return mask;
}
}

HANDLE CreateThread(ThreadStartRoutine routine, void* parameter, DWORD* outThreadId)
{
    if (outThreadId != nullptr)
        *outThreadId = 0;
    auto state = std::make_shared<Win32Thread>();
    state->affinity = MachineMask();
    // The new thread publishes its kernel id and then waits until the id has been written out, so the routine
    // never runs before its creator knows which thread it is (and priority or affinity calls reach it).
    try
    {
        std::thread thread([state, routine, parameter] {
            {
                std::unique_lock<std::mutex> lock(state->startMutex);
                state->tid = CurrentTid();
                state->started.notify_all();
                state->started.wait(lock, [&state] { return state->released; });
            }
            routine(parameter);
            SDL_TLSCleanup();  // SDL keeps per-thread state (its error text) only threads of its own free
            state->Signal();
        });
        state->thread = std::move(thread);
    }
    catch (const std::system_error& error)
    {
        OutputDebugFormat("CreateThread: no thread could be started: %s\n", error.what());
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        std::unique_lock<std::mutex> lock(state->startMutex);
        state->started.wait(lock, [&state] { return state->tid != 0; });
        if (outThreadId != nullptr)
            *outThreadId = static_cast<DWORD>(state->tid);
        state->released = true;
    }
    state->started.notify_all();
    return MakeHandle(std::move(state));
}

DWORD GetCurrentThreadId()
{
    thread_local const DWORD t_id = static_cast<DWORD>(CurrentTid());
    return t_id;
}

bool SetThreadPriority(HANDLE handle, int priority)
{
    Win32Thread* thread = AsThread(handle);
    if (thread == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!IsPriorityLevel(priority))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    thread->priority = priority;
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(thread->tid), NiceForPriority(priority)) != 0)
        OutputDebugFormat("SetThreadPriority: the kernel kept thread %d's priority (level %d): %s\n", thread->tid,
            priority, std::strerror(errno));
    return true;
}

int GetThreadPriority(HANDLE handle)
{
    Win32Thread* thread = AsThread(handle);
    if (thread == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    return thread->priority;
}

std::uintptr_t SetThreadAffinityMask(HANDLE handle, std::uintptr_t mask)
{
    Win32Thread* thread = AsThread(handle);
    if (thread == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const std::uintptr_t usable = mask & MachineMask();
    if (usable == 0 || usable != mask)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    for (unsigned cpu = 0; cpu < sizeof(std::uintptr_t) * 8; ++cpu)
    {
        if ((mask >> cpu) & 1)
            CPU_SET(cpu, &set);
    }
    const std::uintptr_t previous = thread->affinity;
    if (::sched_setaffinity(thread->tid, sizeof(set), &set) != 0)
    {
        OutputDebugFormat("SetThreadAffinityMask: the kernel kept thread %d's processors (mask %#lx): %s\n",
            thread->tid, static_cast<unsigned long>(mask), std::strerror(errno));
        return previous;
    }
    thread->affinity = mask;
    return previous;
}

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
}
