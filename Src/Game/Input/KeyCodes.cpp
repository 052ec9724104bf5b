/*
 * Maps between key codes and DirectInput scan codes and asks the keyboard layout for a key's name.
 * One table in key-code order is the only source; its inverse is built from it at compile time, so
 * the two directions cannot drift apart. The name lookup goes from key code to scan code to the
 * layout call, then trims the UTF-8 result to the caller's buffer.
 */
#include "Input/KeyCodes.h"

#include "Platform/DInput/KeyboardLayout.h"

#include <array>

namespace KeyCodes
{
namespace
{
// Scan code of every key code, in key-code order.
constexpr std::uint8_t SCAN_CODES[KEY_COUNT] = {
    0x0b, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,  // 0 ... 9
    0x10, 0x30, 0x2e, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24,  // A ... J
    0x25, 0x26, 0x27, 0x31, 0x18, 0x19, 0x1e, 0x13, 0x1f, 0x14,  // K ... T
    0x16, 0x2f, 0x2c, 0x2d, 0x15, 0x11,  // U ... Z
    0x3b, 0x3c, 0x3d, 0x3e, 0x3f, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,  // F1 ... F12
    0x64, 0x65, 0x66,  // F13 ... F15
    0x52, 0x4f, 0x50, 0x51, 0x4b, 0x4c, 0x4d, 0x47, 0x48, 0x49,  // numeric pad 0 ... 9
    0x9c, 0x8d, 0xb3,  // 61 ...
    0x01, 0x0f, 0x0d, 0x0e, 0x0c, 0x1a, 0x1b, 0x39, 0x1c, 0x2a,  // 64 ...
    0x36, 0x1d, 0x9d, 0x38, 0xb8, 0xdb, 0xdc, 0x32, 0x28, 0x29,  // 74 ...
    0x2b, 0x33, 0x34, 0x35, 0x91, 0x92, 0x93, 0x4e, 0x4a, 0x37,  // 84 ...
    0xb5, 0x3a, 0x45, 0x46, 0x53, 0xc7, 0xcf, 0xd2, 0xd3, 0xcb,  // 94 ...
    0xcd, 0xc8, 0xd0, 0xdd, 0xde, 0xdf, 0xe3, 0xe5, 0xe6, 0xe7,  // 104 ...
    0xe8, 0xe9, 0xea, 0xb2, 0x56, 0x70, 0x73, 0x79, 0x7b, 0x7d,  // 114 ...
    0x7e, 0x90, 0x94, 0x95, 0x96, 0x97, 0x99, 0xb7, 0xc5, 0xc9,  // 124 ...
    0xd1, 0xeb, 0xec, 0xed, 0xa0, 0xa1, 0xa2, 0xa4, 0xae, 0xb0,  // 134 ... 143
};

constexpr std::array<std::uint8_t, 256> MakeKeyCodes()
{
    std::array<std::uint8_t, 256> codes{};
    // Without this fill, scan codes missing from the table would read as 0, which is KEY_0.
    codes.fill(static_cast<std::uint8_t>(KEY_NONE));
    // A scan code listed twice would keep only its later key code, so entries must stay unique.
    for (std::uint32_t code = 0; code < KEY_COUNT; ++code)
        codes[SCAN_CODES[code]] = static_cast<std::uint8_t>(code);
    return codes;
}

constexpr std::array<std::uint8_t, 256> KEY_CODES = MakeKeyCodes();
}

std::uint32_t KeyCodeFromScanCode(std::uint32_t scanCode)
{
    return scanCode < KEY_CODES.size() ? KEY_CODES[scanCode] : KEY_NONE;
}

std::uint32_t ScanCodeFromKeyCode(std::uint32_t keyCode)
{
    return keyCode < KEY_COUNT ? SCAN_CODES[keyCode] : 0;
}
}

bool GetKeyDisplayName(std::span<char> buffer, std::uint32_t keyCode)
{
    constexpr std::size_t MAX_CHARACTERS = 23;
    if (buffer.empty())
        return false;
    buffer[0] = '\0';
    const std::uint32_t scanCode = KeyCodes::ScanCodeFromKeyCode(keyCode);
    if (scanCode == 0)
        return false;
    // The layout call takes the scan code in bits 16 ... 23 and marks the extended keys (0x80 and up) in bit 24.
    const std::uint32_t extended = scanCode >= 0x80 ? 1u << 24 : 0;
    // Example: KEY_UP (105) has scan code 0xC8, so the low seven bits 0x48 move to 0x480000 and
    // bit 24 makes it 0x1480000.
    const auto lParam = static_cast<std::int32_t>(((scanCode & 0x7F) << 16) | extended);
    char name[MAX_CHARACTERS * 4 + 1];
    if (DInput::GetKeyNameTextA(lParam, name) == 0)
        return false;
    // Copy whole characters only: at most 23 of them, and what fits the buffer.
    std::size_t bytes = 0;
    std::size_t characters = 0;
    while (name[bytes] != '\0' && characters < MAX_CHARACTERS)
    {
        std::size_t next = bytes + 1;
        // UTF-8 continuation bytes have the form 10xxxxxx; the terminator does not, so the scan
        // stops there at the latest.
        while ((static_cast<unsigned char>(name[next]) & 0xC0) == 0x80)
            ++next;
        // The extra byte is for the terminator. With a 6-byte buffer, "Entrée" stops after "Entr",
        // since é would end at byte 6 and leave no room.
        if (next + 1 > buffer.size())
            break;
        bytes = next;
        ++characters;
    }
    for (std::size_t i = 0; i < bytes; ++i)
        buffer[i] = name[i];
    buffer[bytes] = '\0';
    // A one-byte buffer holds just the terminator, so it ends here as false.
    return bytes > 0;
}
