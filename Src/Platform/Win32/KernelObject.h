#pragma once  // Src/Platform/Win32/KernelObject.h (internal to the Win32 layer)
#include "Platform/Win32/Win32Types.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/types.h>

namespace Win32
{
// A waitable object. Threads and events share the signalling; a thread is a manual-reset object signalled once
// its routine has returned, and a wait that sees it signalled returns only once the thread has ended.
struct KernelObject
{
    virtual ~KernelObject() = default;

    std::mutex mutex;
    std::condition_variable signalledChanged;
    bool signalled = false;
    bool manualReset = true;

    void Signal();
    void Unsignal();
    // WAIT_OBJECT_0 or WAIT_TIMEOUT.
    virtual DWORD Wait(DWORD milliseconds);
};

struct ThreadObject : KernelObject
{
    pid_t tid = 0;  // kernel thread id, known once the thread runs
};

// What a HANDLE points at. The object is shared with whoever else keeps it alive (a running thread keeps its own
// state), so closing the handle never frees state still in use.
struct HandleEntry
{
    std::shared_ptr<KernelObject> object;
};

HANDLE MakeHandle(std::shared_ptr<KernelObject> object);
}
