#pragma once  // Src/libs/Common/NumberText.h
#include <cstdint>
#include <optional>
#include <string_view>

namespace Common
{
// An unsigned 32-bit number as the game's text files write it, with base detection ("0x" hexadecimal, a leading
// "0" octal, else decimal). Surrounding blanks are ignored; a sign, any other character or a value beyond 32 bits
// make it no value (so "-1" never wraps to the largest number). Any thread.
std::optional<std::uint32_t> ParseUnsignedAutoBase(std::string_view text);
}
