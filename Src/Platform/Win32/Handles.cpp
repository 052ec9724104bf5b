/*
 * Implements waiting and signalling shared by all kernel objects, and the handles that refer to
 * them. A handle is a heap entry with shared ownership of its object, so closing it leaves the
 * object alive while another owner remains.
 */
#include "Platform/Win32/Handles.h"

#include "Platform/Win32/KernelObject.h"

#include <chrono>

namespace Win32
{
void KernelObject::Signal()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        signalled = true;
    }
    signalledChanged.notify_all();
}

void KernelObject::Unsignal()
{
    std::lock_guard<std::mutex> lock(mutex);
    signalled = false;
}

DWORD KernelObject::Wait(DWORD milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex);
    const auto isSignalled = [this] { return signalled; };
    if (milliseconds == INFINITE)
        signalledChanged.wait(lock, isSignalled);
    else if (!signalledChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), isSignalled))
        return WAIT_TIMEOUT;
    // Still under the mutex, so one signal of an automatic-reset object lets only one waiter
    // through.
    if (!manualReset)
        signalled = false;
    return WAIT_OBJECT_0;
}

HANDLE MakeHandle(std::shared_ptr<KernelObject> object)
{
    return new HandleEntry{std::move(object)};
}

bool CloseHandle(HANDLE handle)
{
    if (handle == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    delete handle;
    return true;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    if (handle == nullptr || !handle->object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return handle->object->Wait(milliseconds);
}
}
