/*
 * Wraps an operating-system event in a handle whose null value means not created. Create fills it,
 * the other calls test it before use, and Close sets it back to null, so a second Close does
 * nothing.
 */
#include "Common/Event.h"

#include "Platform/Win32/Events.h"
#include "Platform/Win32/Handles.h"

namespace Common::Win32
{
bool CEvent::Create(bool manualReset)
{
    // Without this, a second Create would overwrite the old handle and leak it.
    Close();
    m_handle = ::Win32::CreateEventA(manualReset, false);
    return m_handle != nullptr;
}

bool CEvent::Set()
{
    if (m_handle == nullptr)
        return false;
    ::Win32::SetEvent(m_handle);
    return true;
}

bool CEvent::Reset()
{
    if (m_handle == nullptr)
        return false;
    ::Win32::ResetEvent(m_handle);
    return true;
}

bool CEvent::Wait()
{
    return m_handle != nullptr && ::Win32::WaitForSingleObject(m_handle, ::Win32::INFINITE) == ::Win32::WAIT_OBJECT_0;
}

bool CEvent::WaitFor(std::uint32_t milliseconds)
{
    return m_handle != nullptr && ::Win32::WaitForSingleObject(m_handle, milliseconds) == ::Win32::WAIT_OBJECT_0;
}

void CEvent::Close()
{
    if (m_handle != nullptr)
    {
        ::Win32::CloseHandle(m_handle);
        m_handle = nullptr;
    }
}
}
