#pragma once  // Src/libs/QelRenderer/Core/NameHash.h
#include <cstdint>

namespace QelRenderer
{
// Key of type ids, shader parameters, render steps and texture names: the CRC-32 table walk over the text
// started at 0 (not at all ones, as the standard checksum is) and inverted at the end; 0 for a null text and
// 0xFFFFFFFF for an empty one ("abc" gives 0x359A672F). Any thread.
std::uint32_t NameHash(const char* text);
}
