/*
 * Sends debug text from all threads through one lock. DebugPrint formats into the shared buffer
 * first, while OutputDebugLocked passes the caller's text straight on.
 */
#include "Common/DebugOutput.h"

#include "Platform/Win32/DebugOutput.h"

#include <cstdarg>
#include <cstdio>

namespace Common
{
DebugOutput& GetDebugOutput()
{
    static DebugOutput s_output;  // thread-safe construction; lives until process exit
    return s_output;
}

void DebugPrint(const char* format, ...)
{
    DebugOutput& output = GetDebugOutput();
    // Held until the text has been sent, because the next caller formats into the same buffer.
    MT::CScopeLock<CMutex> lock(output.mutex);
    va_list args;
    va_start(args, format);
    std::vsnprintf(output.buffer, DebugOutput::BUFFER_SIZE, format, args);
    va_end(args);
    ::Win32::OutputDebugStringA(output.buffer);
}
}

void OutputDebugLocked(const char* text)
{
    Common::DebugOutput& output = Common::GetDebugOutput();
    Common::MT::CScopeLock<Common::CMutex> lock(output.mutex);
    ::Win32::OutputDebugStringA(text);
}
