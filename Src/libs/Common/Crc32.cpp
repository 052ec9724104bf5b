#include "Common/Crc32.h"

#include <array>
#include <cstddef>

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

// Slicing by 8: table k steps a byte followed by k zero bytes, so eight bytes fold in with eight lookups that do
// not wait on one another. The value is the bytewise one.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeSlicingTables()
{
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    tables[0] = CRC32_TABLE;
    for (std::size_t k = 1; k < 8; ++k)
    {
        for (std::uint32_t index = 0; index < 256; ++index)
        {
            const std::uint32_t previous = tables[k - 1][index];
            tables[k][index] = (previous >> 8) ^ CRC32_TABLE[previous & 0xFFu];
        }
    }
    return tables;
}

constexpr std::array<std::array<std::uint32_t, 256>, 8> CRC32_SLICES = MakeSlicingTables();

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
    return Crc32Continue(0xFFFFFFFFu, length, bytes);
}

std::uint32_t Crc32Continue(std::uint32_t value, std::uint32_t length, const void* bytes)
{
    if (bytes == nullptr)
        return value;
    const auto* cursor = static_cast<const unsigned char*>(bytes);
    std::uint32_t i = 0;
    // Bytes assembled little-endian by hand, so the result does not depend on the host's byte order.
    for (; i + 8 <= length; i += 8)
    {
        const unsigned char* b = cursor + i;
        const std::uint32_t word = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                   static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
        const std::uint32_t low = value ^ word;
        value = CRC32_SLICES[7][low & 0xFFu] ^ CRC32_SLICES[6][(low >> 8) & 0xFFu] ^
                CRC32_SLICES[5][(low >> 16) & 0xFFu] ^ CRC32_SLICES[4][low >> 24] ^ CRC32_SLICES[3][b[4]] ^
                CRC32_SLICES[2][b[5]] ^ CRC32_SLICES[1][b[6]] ^ CRC32_SLICES[0][b[7]];
    }
    for (; i < length; ++i)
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
