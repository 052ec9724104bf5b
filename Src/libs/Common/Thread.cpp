/*
 * Runs a derived object's Run on a Windows thread. Start passes the object to CreateThread, and
 * StartRoutine casts the pointer back and calls Run. The handle then serves the wait, priority and
 * affinity calls, with null standing for no thread held.
 */
#include "Common/Thread.h"

#include "Common/DebugOutput.h"
#include "Platform/Win32/Handles.h"
#include "Platform/Win32/Threads.h"

namespace Common
{
namespace Win32
{
bool CThread::IsCurrentThread() const
{
    return m_threadId == ::Win32::GetCurrentThreadId();
}
}

CThread::CThread() : m_platform(new Win32::CThread())
{
}

CThread::~CThread()
{
    // Must come before the delete, since it reads the handle there. In a destructor this call does
    // not reach a derived override.
    Close();
    delete m_platform;
}

::Win32::DWORD CThread::StartRoutine(void* self)
{
    return static_cast<CThread*>(self)->Run();
}

bool CThread::Start()
{
    if (m_platform->m_handle != nullptr)
    {
        ::Win32::WaitForSingleObject(m_platform->m_handle, 0);
        Close();
    }
    // Run may begin before this call returns, so whatever it uses must be ready before Start.
    m_platform->m_handle = ::Win32::CreateThread(&CThread::StartRoutine, this, &m_platform->m_threadId);
    if (m_platform->m_handle == nullptr)
    {
        DebugPrint("CThread::Start: thread creation failed (error %u)\n", ::Win32::GetLastError());
        return false;
    }
    return true;
}

void CThread::Close()
{
    if (m_platform->m_handle != nullptr)
    {
        ::Win32::CloseHandle(m_platform->m_handle);
        m_platform->m_handle = nullptr;
    }
}

bool CThread::IsRunning() const
{
    // A zero time-out only polls: timing out means the thread has not ended.
    return m_platform->m_handle != nullptr &&
           ::Win32::WaitForSingleObject(m_platform->m_handle, 0) == ::Win32::WAIT_TIMEOUT;
}

bool CThread::Wait(std::uint32_t milliseconds) const
{
    if (m_platform->m_handle == nullptr)
        return true;
    return ::Win32::WaitForSingleObject(m_platform->m_handle, milliseconds) == ::Win32::WAIT_OBJECT_0;
}

bool CThread::SetPriority(int level)
{
    // Indexed by the Priority values, so the order must match: level 3 gives normal.
    static constexpr int LEVELS[] = {
        ::Win32::THREAD_PRIORITY_TIME_CRITICAL, ::Win32::THREAD_PRIORITY_HIGHEST,
        ::Win32::THREAD_PRIORITY_ABOVE_NORMAL,  ::Win32::THREAD_PRIORITY_NORMAL,
        ::Win32::THREAD_PRIORITY_BELOW_NORMAL,  ::Win32::THREAD_PRIORITY_LOWEST,
        ::Win32::THREAD_PRIORITY_IDLE,
    };
    if (level < 0 || level > PRIORITY_IDLE)
        return false;
    return ::Win32::SetThreadPriority(m_platform->m_handle, LEVELS[level]);
}

bool CThread::SetAffinity(std::uint32_t processorMask)
{
    // The call returns the previous mask, or 0 on failure.
    return ::Win32::SetThreadAffinityMask(m_platform->m_handle, processorMask) != 0;
}
}
