#pragma once  // Src/libs/Common/Thread.h
#include "Platform/Win32/Win32Types.h"

#include <cstdint>

namespace Common
{
namespace Win32
{
// The operating-system side of a thread: its handle (null when none) and id.
class CThread
{
public:
    virtual ~CThread() = default;

    // True when called on the thread this object started.
    bool IsCurrentThread() const;

    ::Win32::HANDLE m_handle = nullptr;
    ::Win32::DWORD m_threadId = 0;
};
}

class CThreadBase
{
};

// Base of every thread of the game: derive, put the thread's body in Run and call Start. Created, started and
// closed by its owner's thread.
//
// Lifetime: neither Close nor the destructor waits for the thread. An owner stops its thread (typically an atomic
// flag that Run polls) and waits for it with Wait before deleting the object or anything Run uses.
class CThread : public CThreadBase
{
public:
    enum Priority
    {
        PRIORITY_TIME_CRITICAL = 0,
        PRIORITY_HIGHEST = 1,
        PRIORITY_ABOVE_NORMAL = 2,
        PRIORITY_NORMAL = 3,
        PRIORITY_BELOW_NORMAL = 4,
        PRIORITY_LOWEST = 5,
        PRIORITY_IDLE = 6,
    };

    CThread();
    // The thread's body; its result is the thread's exit code. Runs on the new thread.
    virtual std::uint32_t Run() = 0;
    // Closes the handle without waiting for the thread.
    virtual ~CThread();
    // Starts the thread with the default stack size. A handle still held is closed first without waiting.
    // False (one log line) when no thread could be made.
    virtual bool Start();
    // Forgets the thread without waiting for it (the thread runs on).
    virtual void Close();

    // True while a thread was started and its Run has not returned.
    bool IsRunning() const;
    // Waits up to the given milliseconds (::Win32::INFINITE for no limit) for Run to return. True when it has
    // returned or no thread is held; false on time-out.
    bool Wait(std::uint32_t milliseconds) const;
    // Priority level 0 (time-critical) to 6 (idle); any other level or no thread gives false and changes nothing.
    bool SetPriority(int level);
    // Restricts the thread to the processors of the mask; false when there is no thread or the mask names no
    // processor of this machine.
    bool SetAffinity(std::uint32_t processorMask);

    const Win32::CThread& GetPlatformThread() const { return *m_platform; }

private:
    static ::Win32::DWORD StartRoutine(void* self);

    Win32::CThread* m_platform;
};
}
