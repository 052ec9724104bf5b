/*
 * Keeps one error code per thread, so threads never overwrite each other's.
 */
#include "Platform/Win32/Win32Types.h"

namespace Win32
{
namespace
{
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD error)
{
    t_lastError = error;
}
}
