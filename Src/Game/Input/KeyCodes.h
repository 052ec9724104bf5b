#pragma once  // Src/Game/Input/KeyCodes.h
#include <cstdint>
#include <span>

// The game's key codes: 0 ... 143, each tied to one DirectInput scan code (DIK_), and KEY_NONE. A key's code
// follows its position on the keyboard, not the layout in use: the letters are named as printed on a French
// (AZERTY) keyboard, so KEY_A is the key with scan code 0x10 (Q on a US keyboard). Key bindings are stored as these
// codes, so the table must never change.
namespace KeyCodes
{
constexpr std::uint32_t KEY_COUNT = 144;
constexpr std::uint32_t KEY_NONE = 144;

constexpr std::uint32_t KEY_0 = 0;  // KEY_0 ... KEY_9 are 0 ... 9
constexpr std::uint32_t KEY_A = 10;  // KEY_A ... KEY_Z are 10 ... 35, by AZERTY position
constexpr std::uint32_t KEY_M = 22;
constexpr std::uint32_t KEY_Q = 26;
constexpr std::uint32_t KEY_W = 32;
constexpr std::uint32_t KEY_Z = 35;
constexpr std::uint32_t KEY_F1 = 36;  // KEY_F1 ... KEY_F12 are 36 ... 47
constexpr std::uint32_t KEY_NUMPAD0 = 51;  // numeric pad 0 ... 9 are 51 ... 60
constexpr std::uint32_t KEY_ESCAPE = 64;
constexpr std::uint32_t KEY_SPACE = 71;
constexpr std::uint32_t KEY_RETURN = 72;
constexpr std::uint32_t KEY_LSHIFT = 73;
constexpr std::uint32_t KEY_RSHIFT = 74;
constexpr std::uint32_t KEY_LCONTROL = 75;
constexpr std::uint32_t KEY_RCONTROL = 76;
constexpr std::uint32_t KEY_LALT = 77;
constexpr std::uint32_t KEY_RALT = 78;
constexpr std::uint32_t KEY_GRAVE = 83;
constexpr std::uint32_t KEY_INSERT = 101;
constexpr std::uint32_t KEY_DELETE = 102;
constexpr std::uint32_t KEY_LEFT = 103;
constexpr std::uint32_t KEY_RIGHT = 104;
constexpr std::uint32_t KEY_UP = 105;
constexpr std::uint32_t KEY_DOWN = 106;
constexpr std::uint32_t KEY_SYSRQ = 131;  // Print Screen

// The key code of a scan code; KEY_NONE for a scan code outside the table (any value).
std::uint32_t KeyCodeFromScanCode(std::uint32_t scanCode);

// The scan code of a key code; 0 for KEY_NONE and anything above it.
std::uint32_t ScanCodeFromKeyCode(std::uint32_t keyCode);
}

// The keyboard layout's name of a key, UTF-8, at most 23 characters and cut to fit the buffer with its terminator.
// False, buffer empty, for KEY_NONE or a code above it, a key the layout has no name for, or an empty buffer.
// Main thread.
bool GetKeyDisplayName(std::span<char> buffer, std::uint32_t keyCode);
