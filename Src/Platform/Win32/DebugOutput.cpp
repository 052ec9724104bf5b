/*
 * Writes diagnostic text to standard error through the C library, and raw bytes to a descriptor
 * through write alone.
 */
#include "Platform/Win32/DebugOutput.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace Win32
{
void OutputDebugStringA(const char* text)
{
    if (text == nullptr)
        return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}

void OutputDebugFormat(const char* format, ...)
{
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    OutputDebugStringA(line);
}

void WriteAllSignalSafe(int descriptor, const char* text, std::size_t length)
{
    while (length > 0)
    {
        const ssize_t written = ::write(descriptor, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        // A write may take only part: if 60 of 100 bytes went out, the next pass sends the
        // remaining 40.
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}
}
