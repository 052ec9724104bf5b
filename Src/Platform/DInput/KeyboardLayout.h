#pragma once  // Src/Platform/DInput/KeyboardLayout.h
#include "Platform/Win32/Win32Types.h"

#include <cstdint>
#include <span>

// DirectInput's key codes (DIK_, the keyboard's scan codes with 0x80 added for extended keys) and how SDL's keys
// and keyboard layout map to them.
//
// The layout is read through SDL at the press: the key symbol of SDL's key event (SDL_GetKeyFromScancode when the
// event has none) is what the layout in use puts on the key unshifted, and a dead key's symbol is its combining
// accent (U+0300 ... U+036F); the text SDL makes of the press, when it sends one, is the layout's character with
// Shift, AltGr and Caps Lock applied. Where the system's input method composes dead keys itself (X11's), SDL sends
// no event for the dead key and the next press's text is already composed. A key's displayed name is
// SDL_GetKeyName of the layout's key symbol.
namespace DInput
{
using ::Win32::DWORD;
using ::Win32::LONG;

constexpr DWORD DIK_ESCAPE = 0x01;
constexpr DWORD DIK_1 = 0x02;
constexpr DWORD DIK_2 = 0x03;
constexpr DWORD DIK_3 = 0x04;
constexpr DWORD DIK_4 = 0x05;
constexpr DWORD DIK_5 = 0x06;
constexpr DWORD DIK_6 = 0x07;
constexpr DWORD DIK_7 = 0x08;
constexpr DWORD DIK_8 = 0x09;
constexpr DWORD DIK_9 = 0x0A;
constexpr DWORD DIK_0 = 0x0B;
constexpr DWORD DIK_MINUS = 0x0C;
constexpr DWORD DIK_EQUALS = 0x0D;
constexpr DWORD DIK_BACK = 0x0E;
constexpr DWORD DIK_TAB = 0x0F;
constexpr DWORD DIK_Q = 0x10;
constexpr DWORD DIK_W = 0x11;
constexpr DWORD DIK_E = 0x12;
constexpr DWORD DIK_R = 0x13;
constexpr DWORD DIK_T = 0x14;
constexpr DWORD DIK_Y = 0x15;
constexpr DWORD DIK_U = 0x16;
constexpr DWORD DIK_I = 0x17;
constexpr DWORD DIK_O = 0x18;
constexpr DWORD DIK_P = 0x19;
constexpr DWORD DIK_LBRACKET = 0x1A;
constexpr DWORD DIK_RBRACKET = 0x1B;
constexpr DWORD DIK_RETURN = 0x1C;
constexpr DWORD DIK_LCONTROL = 0x1D;
constexpr DWORD DIK_A = 0x1E;
constexpr DWORD DIK_S = 0x1F;
constexpr DWORD DIK_D = 0x20;
constexpr DWORD DIK_F = 0x21;
constexpr DWORD DIK_G = 0x22;
constexpr DWORD DIK_H = 0x23;
constexpr DWORD DIK_J = 0x24;
constexpr DWORD DIK_K = 0x25;
constexpr DWORD DIK_L = 0x26;
constexpr DWORD DIK_SEMICOLON = 0x27;
constexpr DWORD DIK_APOSTROPHE = 0x28;
constexpr DWORD DIK_GRAVE = 0x29;
constexpr DWORD DIK_LSHIFT = 0x2A;
constexpr DWORD DIK_BACKSLASH = 0x2B;
constexpr DWORD DIK_Z = 0x2C;
constexpr DWORD DIK_X = 0x2D;
constexpr DWORD DIK_C = 0x2E;
constexpr DWORD DIK_V = 0x2F;
constexpr DWORD DIK_B = 0x30;
constexpr DWORD DIK_N = 0x31;
constexpr DWORD DIK_M = 0x32;
constexpr DWORD DIK_COMMA = 0x33;
constexpr DWORD DIK_PERIOD = 0x34;
constexpr DWORD DIK_SLASH = 0x35;
constexpr DWORD DIK_RSHIFT = 0x36;
constexpr DWORD DIK_MULTIPLY = 0x37;
constexpr DWORD DIK_LMENU = 0x38;
constexpr DWORD DIK_SPACE = 0x39;
constexpr DWORD DIK_CAPITAL = 0x3A;
constexpr DWORD DIK_F1 = 0x3B;
constexpr DWORD DIK_F2 = 0x3C;
constexpr DWORD DIK_F3 = 0x3D;
constexpr DWORD DIK_F4 = 0x3E;
constexpr DWORD DIK_F5 = 0x3F;
constexpr DWORD DIK_F6 = 0x40;
constexpr DWORD DIK_F7 = 0x41;
constexpr DWORD DIK_F8 = 0x42;
constexpr DWORD DIK_F9 = 0x43;
constexpr DWORD DIK_F10 = 0x44;
constexpr DWORD DIK_NUMLOCK = 0x45;
constexpr DWORD DIK_SCROLL = 0x46;
constexpr DWORD DIK_NUMPAD7 = 0x47;
constexpr DWORD DIK_NUMPAD8 = 0x48;
constexpr DWORD DIK_NUMPAD9 = 0x49;
constexpr DWORD DIK_SUBTRACT = 0x4A;
constexpr DWORD DIK_NUMPAD4 = 0x4B;
constexpr DWORD DIK_NUMPAD5 = 0x4C;
constexpr DWORD DIK_NUMPAD6 = 0x4D;
constexpr DWORD DIK_ADD = 0x4E;
constexpr DWORD DIK_NUMPAD1 = 0x4F;
constexpr DWORD DIK_NUMPAD2 = 0x50;
constexpr DWORD DIK_NUMPAD3 = 0x51;
constexpr DWORD DIK_NUMPAD0 = 0x52;
constexpr DWORD DIK_DECIMAL = 0x53;
constexpr DWORD DIK_OEM_102 = 0x56;
constexpr DWORD DIK_F11 = 0x57;
constexpr DWORD DIK_F12 = 0x58;
constexpr DWORD DIK_F13 = 0x64;
constexpr DWORD DIK_F14 = 0x65;
constexpr DWORD DIK_F15 = 0x66;
constexpr DWORD DIK_KANA = 0x70;
constexpr DWORD DIK_ABNT_C1 = 0x73;
constexpr DWORD DIK_CONVERT = 0x79;
constexpr DWORD DIK_NOCONVERT = 0x7B;
constexpr DWORD DIK_YEN = 0x7D;
constexpr DWORD DIK_NUMPADEQUALS = 0x8D;
constexpr DWORD DIK_PREVTRACK = 0x90;
constexpr DWORD DIK_STOP = 0x95;
constexpr DWORD DIK_NEXTTRACK = 0x99;
constexpr DWORD DIK_NUMPADENTER = 0x9C;
constexpr DWORD DIK_RCONTROL = 0x9D;
constexpr DWORD DIK_MUTE = 0xA0;
constexpr DWORD DIK_CALCULATOR = 0xA1;
constexpr DWORD DIK_PLAYPAUSE = 0xA2;
constexpr DWORD DIK_MEDIASTOP = 0xA4;
constexpr DWORD DIK_VOLUMEDOWN = 0xAE;
constexpr DWORD DIK_VOLUMEUP = 0xB0;
constexpr DWORD DIK_WEBHOME = 0xB2;
constexpr DWORD DIK_NUMPADCOMMA = 0xB3;
constexpr DWORD DIK_DIVIDE = 0xB5;
constexpr DWORD DIK_SYSRQ = 0xB7;
constexpr DWORD DIK_RMENU = 0xB8;
constexpr DWORD DIK_PAUSE = 0xC5;
constexpr DWORD DIK_HOME = 0xC7;
constexpr DWORD DIK_UP = 0xC8;
constexpr DWORD DIK_PRIOR = 0xC9;
constexpr DWORD DIK_LEFT = 0xCB;
constexpr DWORD DIK_RIGHT = 0xCD;
constexpr DWORD DIK_END = 0xCF;
constexpr DWORD DIK_DOWN = 0xD0;
constexpr DWORD DIK_NEXT = 0xD1;
constexpr DWORD DIK_INSERT = 0xD2;
constexpr DWORD DIK_DELETE = 0xD3;
constexpr DWORD DIK_LWIN = 0xDB;
constexpr DWORD DIK_RWIN = 0xDC;
constexpr DWORD DIK_APPS = 0xDD;
constexpr DWORD DIK_POWER = 0xDE;
constexpr DWORD DIK_SLEEP = 0xDF;
constexpr DWORD DIK_WEBSEARCH = 0xE5;
constexpr DWORD DIK_WEBFAVORITES = 0xE6;
constexpr DWORD DIK_WEBREFRESH = 0xE7;
constexpr DWORD DIK_WEBSTOP = 0xE8;
constexpr DWORD DIK_WEBFORWARD = 0xE9;
constexpr DWORD DIK_WEBBACK = 0xEA;
constexpr DWORD DIK_MYCOMPUTER = 0xEB;
constexpr DWORD DIK_MAIL = 0xEC;
constexpr DWORD DIK_MEDIASELECT = 0xED;

// The DIK code of an SDL scan code; 0 for a key DirectInput has no code for (and for values out of range).
DWORD DikFromSdlScancode(int sdlScancode);

// The SDL scan code (SDL_Scancode) of a DIK code; 0 (SDL_SCANCODE_UNKNOWN) for codes no SDL key gives. Where two SDL
// keys share a code, the first of the table.
int SdlScancodeFromDik(DWORD dik);

// A dead key's combining accent for an SDL key symbol (U+0300 ... U+036F), else 0.
std::uint32_t DeadAccentOfKey(std::int32_t sdlKeycode);

// The character a press gives when SDL sends no text for it, from the layout's key symbol and the modifiers held
// (SDL_Keymod): Backspace, Tab, Return and Escape their control characters; a printable symbol itself, a letter
// upper-cased with Shift or Caps Lock (ASCII and Latin-1) and turned into its control character with Control
// (without Alt); the numeric pad's operators always and its digits and point with Num Lock. 0 for the rest: other
// keys, dead keys, and symbols under Shift, since only the layout knows their shifted form and SDL tells it through
// text alone.
std::uint32_t FallbackCharacter(std::int32_t sdlKeycode, std::uint16_t sdlModifiers);

// Stands for user32's GetKeyNameText: the layout's name of the key in lParam's bits 16 ... 23 (scan code) and 24
// (extended key: 0x80 is added to the code), as UTF-8, cut at a character boundary to fit the buffer with its
// terminator. Returns the bytes written (0 and an empty buffer for a key without a name, as for an empty buffer).
// Reads SDL's keymap, which SDL rewrites only when the layout changes; the name of a character key comes from
// SDL_GetKeyName's shared buffer, so call it from one thread (the main thread).
int GetKeyNameTextA(LONG lParam, std::span<char> buffer);
}
