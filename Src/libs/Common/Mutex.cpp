/*
 * Ties a Win32 critical section to the object's lifetime, so no thread may hold it during
 * destruction.
 */
#include "Common/Mutex.h"

namespace Common::Win32
{
CMutex::CMutex()
{
    ::Win32::InitializeCriticalSectionAndSpinCount(&m_section, SPIN_COUNT);
}

CMutex::~CMutex()
{
    ::Win32::DeleteCriticalSection(&m_section);
}

void CMutex::Lock()
{
    ::Win32::EnterCriticalSection(&m_section);
}

void CMutex::Unlock()
{
    ::Win32::LeaveCriticalSection(&m_section);
}
}
