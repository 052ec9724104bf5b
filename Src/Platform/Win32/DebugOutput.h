#pragma once  // Src/Platform/Win32/DebugOutput.h
#include <cstddef>

namespace Win32
{
// Sends a text to the debugger output. Here that is standard error, written unchanged (no newline added).
// Any thread. A null text is ignored.
void OutputDebugStringA(const char* text);

// printf-style into a 2048-byte line of the caller's stack (cut beyond, as the base library's shared debug output
// cuts), then OutputDebugStringA. For the platform layers, which sit below that shared output and its lock: each
// line is one write to standard error, which the C library keeps whole against other threads' writes. Any thread;
// not for signal handlers.
void OutputDebugFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes all the bytes to the descriptor, retrying after interruptions; gives up silently on an error.
// Async-signal-safe.
void WriteAllSignalSafe(int descriptor, const char* text, std::size_t length);
}
