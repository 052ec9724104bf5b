#pragma once  // Src/libs/Common/DebugOutput.h
#include "Common/Mutex.h"

#include <cstddef>

namespace Common
{
// The process's one debug-output buffer and the lock that serialises all debug text of every thread.
struct DebugOutput
{
    static constexpr std::size_t BUFFER_SIZE = 2048;
    char buffer[BUFFER_SIZE] = {};
    CMutex mutex;
};

// The debug-output record, created on first use. Any thread.
DebugOutput& GetDebugOutput();

// Formats printf-style into the shared buffer (at most 2047 characters, longer texts are cut) and sends it to the
// debugger output, all under the debug-output lock. No newline is added. Any thread.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
}

// Sends a text unchanged to the debugger output under the debug-output lock. Any thread.
void OutputDebugLocked(const char* text);
