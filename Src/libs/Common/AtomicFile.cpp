/*
 * Passes both overloads, bytes and text, straight to the Win32 layer and returns its result
 * unchanged.
 */
#include "Common/AtomicFile.h"

#include "Platform/Win32/AtomicFile.h"

namespace Common
{
bool WriteFileAtomically(std::string_view path, std::span<const std::uint8_t> bytes)
{
    return ::Win32::WriteFileAtomically(path, bytes);
}

bool WriteFileAtomically(std::string_view path, std::string_view text)
{
    return ::Win32::WriteFileAtomically(path, text);
}
}
