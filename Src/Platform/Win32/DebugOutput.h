#pragma once  // Src/Platform/Win32/DebugOutput.h

namespace Win32
{
// Sends a text to the debugger output. Here that is standard error, written unchanged (no newline added).
// Any thread. A null text is ignored.
void OutputDebugStringA(const char* text);
}
