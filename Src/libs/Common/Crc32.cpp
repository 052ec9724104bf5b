#include "Common/Crc32.h"

#include <array>

namespace
{
constexpr std::uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;

constexpr std::array<std::uint32_t, 256> MakeCrc32Table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t index = 0; index < 256; ++index)
    {
        std::uint32_t value = index;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1u) != 0 ? (value >> 1) ^ CRC32_POLYNOMIAL : value >> 1;
        table[index] = value;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> CRC32_TABLE = MakeCrc32Table();

inline std::uint32_t Crc32Step(std::uint32_t value, unsigned char byte)
{
    return (value >> 8) ^ CRC32_TABLE[(value ^ byte) & 0xFFu];
}

// The char is read through unsigned char: a signed char of 0x80+ would otherwise sign-extend into the XOR.
std::uint32_t Crc32Text(std::uint32_t value, const char* text)
{
    for (; *text != '\0'; ++text)
        value = Crc32Step(value, static_cast<unsigned char>(*text));
    return value;
}
}

std::uint32_t Crc32Strings(const char* first, const char* second, std::uint32_t seed)
{
    if (first == nullptr)
        return 0;
    std::uint32_t value = Crc32Text(~seed, first);
    if (second != nullptr)
        value = Crc32Text(value, second);
    return ~value;
}

std::uint32_t Crc32Buffer(std::uint32_t length, const void* bytes)
{
    std::uint32_t value = 0xFFFFFFFFu;
    if (bytes == nullptr)
        return value;
    const auto* cursor = static_cast<const unsigned char*>(bytes);
    for (std::uint32_t i = 0; i < length; ++i)
        value = Crc32Step(value, cursor[i]);
    return value;
}

namespace Common
{
std::uint32_t HashString(const char* text)
{
    if (text == nullptr)
        return 0;
    return Crc32Text(0, text);
}
}
