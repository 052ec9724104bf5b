#include "Platform/Win32/DebugOutput.h"

#include <cstdio>

namespace Win32
{
void OutputDebugStringA(const char* text)
{
    if (text == nullptr)
        return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}
}
