/*
 * Creates events as kernel objects behind handles and sets or resets their signalled flag. Waiting
 * is done by KernelObject, whose mutex and condition variable are used here.
 */
#include "Platform/Win32/Events.h"

#include "Platform/Win32/KernelObject.h"

namespace Win32
{
namespace
{
// Adds nothing to its base; its distinct type lets AsEvent reject handles to other objects.
struct EventObject : KernelObject
{
};

EventObject* AsEvent(HANDLE handle)
{
    return handle != nullptr ? dynamic_cast<EventObject*>(handle->object.get()) : nullptr;
}
}

HANDLE CreateEventA(bool manualReset, bool initialState)
{
    auto event = std::make_shared<EventObject>();
    event->manualReset = manualReset;
    event->signalled = initialState;
    return MakeHandle(std::move(event));
}

bool SetEvent(HANDLE handle)
{
    EventObject* event = AsEvent(handle);
    if (event == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    {
        // The flag changes under the mutex, so a waiter cannot miss it between testing the flag
        // and going to sleep.
        std::lock_guard<std::mutex> lock(event->mutex);
        event->signalled = true;
    }
    // One waiter is enough for an automatic event; the others would find it reset again.
    if (event->manualReset)
        event->signalledChanged.notify_all();
    else
        event->signalledChanged.notify_one();
    return true;
}

bool ResetEvent(HANDLE handle)
{
    EventObject* event = AsEvent(handle);
    if (event == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    event->Unsignal();
    return true;
}
}
