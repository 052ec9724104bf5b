#pragma once  // Src/Platform/Win32/Unicode.h
#include <string>
#include <string_view>

namespace Win32
{
// UTF-8 to UTF-16 and back. Malformed sequences (truncated, overlong, surrogates in UTF-8, lone surrogates in
// UTF-16) become U+FFFD, so a bad name from a file never stops a conversion. Any thread.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
}
