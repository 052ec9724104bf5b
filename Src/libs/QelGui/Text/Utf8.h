#pragma once  // Src/libs/QelGui/Text/Utf8.h
#include <cstdint>

namespace QelGui
{
// Decodes the character at text into a 16-bit code point and returns the bytes it takes (1 at least, 0 only at
// the terminating zero). Code points above U+FFFF, stray continuation bytes, lead bytes of four bytes and the
// byte 0x7F read as '?'; a two- or three-byte sequence cut by the terminator reads as '?' of one byte.
std::uint32_t DecodeUtf8(const char* text, std::uint16_t& codePoint);
// Writes the code point into out and returns the bytes written (0 above U+1FFFFF). 127 is written as the two
// bytes C1 BF, which DecodeUtf8 reads back as 127.
std::uint32_t EncodeUtf8(std::uint32_t codePoint, char (&out)[4]);
}
