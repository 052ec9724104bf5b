#pragma once  // Src/libs/Common/Event.h
#include "Platform/Win32/Win32Types.h"

#include <cstdint>

namespace Common
{
namespace Win32
{
// An operating-system event: manual reset (stays set, releases every waiter) or automatic reset (releases one
// wait and resets). Create once; then any thread may set, reset and wait.
class CEvent
{
public:
    CEvent() = default;
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Creates an unnamed event, not signalled. True on success. A handle already held is closed first.
    bool Create(bool manualReset);
    // False when there is no handle, else true.
    bool Set();
    bool Reset();
    // Waits with no time limit; true when the event was signalled.
    bool Wait();
    // True only when the event was signalled within the time; false on time-out, failure or no handle.
    bool WaitFor(std::uint32_t milliseconds);
    void Close();
    bool IsCreated() const { return m_handle != nullptr; }

protected:
    ::Win32::HANDLE m_handle = nullptr;
};
}

// The event that closes its handle when destroyed.
class CEvent : public Win32::CEvent
{
public:
    ~CEvent() { Close(); }
};
}
