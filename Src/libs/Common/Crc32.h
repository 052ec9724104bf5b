#pragma once  // Src/libs/Common/Crc32.h
#include <cstdint>

// Three 32-bit checksums over one table, the reflected CRC-32 of IEEE 802.3 (polynomial 0xEDB88320). Each byte
// steps value = (value >> 8) ^ table[(value ^ byte) & 0xFF], with the byte taken as unsigned (0x80 and above
// hash like any other byte). All are pure, allocate nothing and may run on any thread.

// Names made of one or two texts. 0 when first is null (even if second is given). Otherwise the value starts at
// ~seed, steps over first, then over second when it is not null, and is inverted at the end; with seed 0 this is
// the standard CRC-32 of the two texts joined ("abc" gives 0x352441C2). An empty first text gives the CRC of
// the second.
std::uint32_t Crc32Strings(const char* first, const char* second, std::uint32_t seed);

// Checksum of a byte buffer (databases, saved games): starts at 0xFFFFFFFF and is not inverted at the end, so it
// is the complement of the standard CRC-32 ("abc" gives 0xCADBBE3D). length 0 gives 0xFFFFFFFF; bytes may be null
// only when length is 0 (a null buffer is hashed as empty).
std::uint32_t Crc32Buffer(std::uint32_t length, const void* bytes);

// The table walk of Crc32Buffer continued from value, with neither a start nor an end inversion of its own.
std::uint32_t Crc32Continue(std::uint32_t value, std::uint32_t length, const void* bytes);

namespace Common
{
// Name key of caches and maps: 0 for a null or empty text; otherwise the value starts at 0 and is not inverted
// ("abc" gives 0xCA6598D0).
std::uint32_t HashString(const char* text);
}
