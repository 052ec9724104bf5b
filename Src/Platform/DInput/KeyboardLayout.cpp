/*
 * Translates between SDL's key numbering and DirectInput's, and works out a character and a
 * display name for a key. One list of key pairs is turned at compile time into two lookup tables,
 * one for each direction, and the scan code functions only index these constant tables. The
 * character functions work from an SDL keycode and modifier bits alone and keep no state. The name
 * lookup goes from a window message's key bits to a DIK code, then to an SDL scan code, and asks
 * SDL for the name under the current layout.
 */
#include "Platform/DInput/KeyboardLayout.h"

#include <SDL.h>
#include <array>
#include <cstring>

namespace DInput
{
namespace
{
// One physical key in both numberings. Two SDL keys may share a DIK code, and then their order in
// the list below matters: the first one is the answer when translating back.
struct KeyPair
{
    SDL_Scancode sdl;
    DWORD dik;
};

// SDL's scan codes are USB usages; DirectInput's are the PC keyboard's. Keys without a DIK code are left out.
constexpr KeyPair KEY_PAIRS[] = {
    {SDL_SCANCODE_ESCAPE, DIK_ESCAPE},
    {SDL_SCANCODE_1, DIK_1},
    {SDL_SCANCODE_2, DIK_2},
    {SDL_SCANCODE_3, DIK_3},
    {SDL_SCANCODE_4, DIK_4},
    {SDL_SCANCODE_5, DIK_5},
    {SDL_SCANCODE_6, DIK_6},
    {SDL_SCANCODE_7, DIK_7},
    {SDL_SCANCODE_8, DIK_8},
    {SDL_SCANCODE_9, DIK_9},
    {SDL_SCANCODE_0, DIK_0},
    {SDL_SCANCODE_MINUS, DIK_MINUS},
    {SDL_SCANCODE_EQUALS, DIK_EQUALS},
    {SDL_SCANCODE_BACKSPACE, DIK_BACK},
    {SDL_SCANCODE_TAB, DIK_TAB},
    {SDL_SCANCODE_Q, DIK_Q},
    {SDL_SCANCODE_W, DIK_W},
    {SDL_SCANCODE_E, DIK_E},
    {SDL_SCANCODE_R, DIK_R},
    {SDL_SCANCODE_T, DIK_T},
    {SDL_SCANCODE_Y, DIK_Y},
    {SDL_SCANCODE_U, DIK_U},
    {SDL_SCANCODE_I, DIK_I},
    {SDL_SCANCODE_O, DIK_O},
    {SDL_SCANCODE_P, DIK_P},
    {SDL_SCANCODE_LEFTBRACKET, DIK_LBRACKET},
    {SDL_SCANCODE_RIGHTBRACKET, DIK_RBRACKET},
    {SDL_SCANCODE_RETURN, DIK_RETURN},
    {SDL_SCANCODE_LCTRL, DIK_LCONTROL},
    {SDL_SCANCODE_A, DIK_A},
    {SDL_SCANCODE_S, DIK_S},
    {SDL_SCANCODE_D, DIK_D},
    {SDL_SCANCODE_F, DIK_F},
    {SDL_SCANCODE_G, DIK_G},
    {SDL_SCANCODE_H, DIK_H},
    {SDL_SCANCODE_J, DIK_J},
    {SDL_SCANCODE_K, DIK_K},
    {SDL_SCANCODE_L, DIK_L},
    {SDL_SCANCODE_SEMICOLON, DIK_SEMICOLON},
    {SDL_SCANCODE_APOSTROPHE, DIK_APOSTROPHE},
    {SDL_SCANCODE_GRAVE, DIK_GRAVE},
    {SDL_SCANCODE_LSHIFT, DIK_LSHIFT},
    {SDL_SCANCODE_BACKSLASH, DIK_BACKSLASH},
    {SDL_SCANCODE_NONUSHASH, DIK_BACKSLASH},  // the ISO key left of Return sends the same scan code
    {SDL_SCANCODE_Z, DIK_Z},
    {SDL_SCANCODE_X, DIK_X},
    {SDL_SCANCODE_C, DIK_C},
    {SDL_SCANCODE_V, DIK_V},
    {SDL_SCANCODE_B, DIK_B},
    {SDL_SCANCODE_N, DIK_N},
    {SDL_SCANCODE_M, DIK_M},
    {SDL_SCANCODE_COMMA, DIK_COMMA},
    {SDL_SCANCODE_PERIOD, DIK_PERIOD},
    {SDL_SCANCODE_SLASH, DIK_SLASH},
    {SDL_SCANCODE_RSHIFT, DIK_RSHIFT},
    {SDL_SCANCODE_KP_MULTIPLY, DIK_MULTIPLY},
    {SDL_SCANCODE_LALT, DIK_LMENU},
    {SDL_SCANCODE_SPACE, DIK_SPACE},
    {SDL_SCANCODE_CAPSLOCK, DIK_CAPITAL},
    {SDL_SCANCODE_F1, DIK_F1},
    {SDL_SCANCODE_F2, DIK_F2},
    {SDL_SCANCODE_F3, DIK_F3},
    {SDL_SCANCODE_F4, DIK_F4},
    {SDL_SCANCODE_F5, DIK_F5},
    {SDL_SCANCODE_F6, DIK_F6},
    {SDL_SCANCODE_F7, DIK_F7},
    {SDL_SCANCODE_F8, DIK_F8},
    {SDL_SCANCODE_F9, DIK_F9},
    {SDL_SCANCODE_F10, DIK_F10},
    {SDL_SCANCODE_NUMLOCKCLEAR, DIK_NUMLOCK},
    {SDL_SCANCODE_SCROLLLOCK, DIK_SCROLL},
    {SDL_SCANCODE_KP_7, DIK_NUMPAD7},
    {SDL_SCANCODE_KP_8, DIK_NUMPAD8},
    {SDL_SCANCODE_KP_9, DIK_NUMPAD9},
    {SDL_SCANCODE_KP_MINUS, DIK_SUBTRACT},
    {SDL_SCANCODE_KP_4, DIK_NUMPAD4},
    {SDL_SCANCODE_KP_5, DIK_NUMPAD5},
    {SDL_SCANCODE_KP_6, DIK_NUMPAD6},
    {SDL_SCANCODE_KP_PLUS, DIK_ADD},
    {SDL_SCANCODE_KP_1, DIK_NUMPAD1},
    {SDL_SCANCODE_KP_2, DIK_NUMPAD2},
    {SDL_SCANCODE_KP_3, DIK_NUMPAD3},
    {SDL_SCANCODE_KP_0, DIK_NUMPAD0},
    {SDL_SCANCODE_KP_PERIOD, DIK_DECIMAL},
    {SDL_SCANCODE_NONUSBACKSLASH, DIK_OEM_102},
    {SDL_SCANCODE_F11, DIK_F11},
    {SDL_SCANCODE_F12, DIK_F12},
    {SDL_SCANCODE_F13, DIK_F13},
    {SDL_SCANCODE_F14, DIK_F14},
    {SDL_SCANCODE_F15, DIK_F15},
    {SDL_SCANCODE_INTERNATIONAL2, DIK_KANA},
    {SDL_SCANCODE_INTERNATIONAL1, DIK_ABNT_C1},  // the Japanese Ro key shares it
    {SDL_SCANCODE_INTERNATIONAL4, DIK_CONVERT},
    {SDL_SCANCODE_INTERNATIONAL5, DIK_NOCONVERT},
    {SDL_SCANCODE_INTERNATIONAL3, DIK_YEN},
    {SDL_SCANCODE_KP_EQUALS, DIK_NUMPADEQUALS},
    {SDL_SCANCODE_AUDIOPREV, DIK_PREVTRACK},
    {SDL_SCANCODE_STOP, DIK_STOP},
    {SDL_SCANCODE_AUDIONEXT, DIK_NEXTTRACK},
    {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER},
    {SDL_SCANCODE_RCTRL, DIK_RCONTROL},
    {SDL_SCANCODE_AUDIOMUTE, DIK_MUTE},
    {SDL_SCANCODE_MUTE, DIK_MUTE},
    {SDL_SCANCODE_CALCULATOR, DIK_CALCULATOR},
    {SDL_SCANCODE_AUDIOPLAY, DIK_PLAYPAUSE},
    {SDL_SCANCODE_AUDIOSTOP, DIK_MEDIASTOP},
    {SDL_SCANCODE_VOLUMEDOWN, DIK_VOLUMEDOWN},
    {SDL_SCANCODE_VOLUMEUP, DIK_VOLUMEUP},
    {SDL_SCANCODE_AC_HOME, DIK_WEBHOME},
    {SDL_SCANCODE_KP_COMMA, DIK_NUMPADCOMMA},
    {SDL_SCANCODE_KP_DIVIDE, DIK_DIVIDE},
    {SDL_SCANCODE_PRINTSCREEN, DIK_SYSRQ},
    {SDL_SCANCODE_RALT, DIK_RMENU},
    {SDL_SCANCODE_MODE, DIK_RMENU},  // AltGr, where the driver names it so
    {SDL_SCANCODE_PAUSE, DIK_PAUSE},
    {SDL_SCANCODE_HOME, DIK_HOME},
    {SDL_SCANCODE_UP, DIK_UP},
    {SDL_SCANCODE_PAGEUP, DIK_PRIOR},
    {SDL_SCANCODE_LEFT, DIK_LEFT},
    {SDL_SCANCODE_RIGHT, DIK_RIGHT},
    {SDL_SCANCODE_END, DIK_END},
    {SDL_SCANCODE_DOWN, DIK_DOWN},
    {SDL_SCANCODE_PAGEDOWN, DIK_NEXT},
    {SDL_SCANCODE_INSERT, DIK_INSERT},
    {SDL_SCANCODE_DELETE, DIK_DELETE},
    {SDL_SCANCODE_LGUI, DIK_LWIN},
    {SDL_SCANCODE_RGUI, DIK_RWIN},
    {SDL_SCANCODE_APPLICATION, DIK_APPS},
    {SDL_SCANCODE_POWER, DIK_POWER},
    {SDL_SCANCODE_SLEEP, DIK_SLEEP},
    {SDL_SCANCODE_AC_SEARCH, DIK_WEBSEARCH},
    {SDL_SCANCODE_AC_BOOKMARKS, DIK_WEBFAVORITES},
    {SDL_SCANCODE_AC_REFRESH, DIK_WEBREFRESH},
    {SDL_SCANCODE_AC_STOP, DIK_WEBSTOP},
    {SDL_SCANCODE_AC_FORWARD, DIK_WEBFORWARD},
    {SDL_SCANCODE_AC_BACK, DIK_WEBBACK},
    {SDL_SCANCODE_COMPUTER, DIK_MYCOMPUTER},
    {SDL_SCANCODE_MAIL, DIK_MAIL},
    {SDL_SCANCODE_MEDIASELECT, DIK_MEDIASELECT},
};

// Direct lookup in both directions. Entries start at 0, which means "no counterpart" in either
// table, as SDL_SCANCODE_UNKNOWN is 0 too.
struct KeyTables
{
    std::array<std::uint8_t, SDL_NUM_SCANCODES> dikOfSdl{};
    // Needs 16 bits because SDL scan codes run past 255, as the media keys do; DIK codes fit in a
    // byte.
    std::array<std::uint16_t, 256> sdlOfDik{};
};

// Runs in a constant expression, so a pair whose code lies outside either table stops the build
// instead of writing out of bounds.
constexpr KeyTables MakeKeyTables()
{
    KeyTables tables;
    for (const KeyPair& pair : KEY_PAIRS)
    {
        tables.dikOfSdl[pair.sdl] = static_cast<std::uint8_t>(pair.dik);
        // Keeps the first SDL key listed for a DIK code. DIK_RMENU therefore leads back to
        // SDL_SCANCODE_RALT, although SDL_SCANCODE_MODE also maps to it; put the preferred key
        // first when adding a pair.
        if (tables.sdlOfDik[pair.dik] == 0)
            tables.sdlOfDik[pair.dik] = static_cast<std::uint16_t>(pair.sdl);
    }
    return tables;
}

constexpr KeyTables KEY_TABLES = MakeKeyTables();

bool IsAsciiLetter(std::uint32_t character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

// Lower-case ASCII and Latin-1 letters (à ... þ, not ÷) to upper case; the rest unchanged.
std::uint32_t UpperCase(std::uint32_t character)
{
    // In both ranges the capital lies 0x20 lower: 0xE9 (é) becomes 0xC9 (É). 0xFF (ÿ) stays as it
    // is because its capital is outside Latin-1.
    if ((character >= 'a' && character <= 'z') || (character >= 0xE0 && character <= 0xFE && character != 0xF7))
        return character - 0x20;
    return character;
}

// Length of the UTF-8 sequence that starts with this byte; 1 for a stray continuation byte.
std::size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    // Must not be 0, or the copying loop in GetKeyNameTextA would stop advancing.
    return 1;
}
}

// Gives 0 both for a number outside SDL's range and for a key that has no DIK code.
DWORD DikFromSdlScancode(int sdlScancode)
{
    if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES)
        return 0;
    return KEY_TABLES.dikOfSdl[static_cast<std::size_t>(sdlScancode)];
}

// Gives 0, SDL_SCANCODE_UNKNOWN, for a code of 256 or more or one that is not in the list.
int SdlScancodeFromDik(DWORD dik)
{
    return dik < 256 ? KEY_TABLES.sdlOfDik[dik] : 0;
}

// Recognises a dead key by its keycode being a combining accent, U+0300 to U+036F; other keys give
// 0.
std::uint32_t DeadAccentOfKey(std::int32_t sdlKeycode)
{
    return sdlKeycode >= 0x300 && sdlKeycode <= 0x36F ? static_cast<std::uint32_t>(sdlKeycode) : 0;
}

// Derives a character from the keycode and modifiers without any text from SDL. The order of the
// tests matters: keypad keycodes carry SDLK_SCANCODE_MASK, so they must be answered before the
// mask test rejects them. 0 means no character can be told.
std::uint32_t FallbackCharacter(std::int32_t sdlKeycode, std::uint16_t sdlModifiers)
{
    switch (sdlKeycode)
    {
    case SDLK_BACKSPACE:
    case SDLK_TAB:
    case SDLK_RETURN:
    case SDLK_ESCAPE:
        return static_cast<std::uint32_t>(sdlKeycode);
    case SDLK_KP_ENTER:
        return '\r';
    case SDLK_KP_DIVIDE:
        return '/';
    case SDLK_KP_MULTIPLY:
        return '*';
    case SDLK_KP_MINUS:
        return '-';
    case SDLK_KP_PLUS:
        return '+';
    default:
        break;
    }
    const bool numLock = (sdlModifiers & KMOD_NUM) != 0;
    // SDL numbers keypad 1 to 9 consecutively, with 0 after 9, so 0 needs its own test. Keypad 5
    // gives '1' + 4 = '5'; with Num Lock off these keys give nothing.
    if (sdlKeycode >= SDLK_KP_1 && sdlKeycode <= SDLK_KP_9)
        return numLock ? static_cast<std::uint32_t>('1' + (sdlKeycode - SDLK_KP_1)) : 0;
    if (sdlKeycode == SDLK_KP_0)
        return numLock ? '0' : 0;
    if (sdlKeycode == SDLK_KP_PERIOD)
        return numLock ? '.' : 0;
    // Symbols of keys without a character carry SDLK_SCANCODE_MASK; 0x7F is Delete.
    if (sdlKeycode < 0x20 || sdlKeycode == 0x7F || (sdlKeycode & SDLK_SCANCODE_MASK) != 0
        || DeadAccentOfKey(sdlKeycode) != 0)
        return 0;
    const std::uint32_t character = static_cast<std::uint32_t>(sdlKeycode);
    // Ctrl together with Alt does not count as control, since Windows reports AltGr that way; such
    // a press goes on to the ordinary character rules.
    const bool control = (sdlModifiers & KMOD_CTRL) != 0 && (sdlModifiers & KMOD_ALT) == 0;
    // The low five bits of a letter are its control code, in either case: 'c' (0x63) and 'C'
    // (0x43) both give 3.
    if (control)
        return IsAsciiLetter(character) ? (character & 0x1F) : 0;
    const bool shift = (sdlModifiers & KMOD_SHIFT) != 0;
    const bool capsLock = (sdlModifiers & KMOD_CAPS) != 0;
    const std::uint32_t upper = UpperCase(character);
    // A difference shows that the key is a lower-case letter. Shift and Caps Lock cancel each
    // other, so 'a' gives 'A' with one of them and 'a' with both or neither.
    if (upper != character)
        return shift != capsLock ? upper : character;
    // The keycode tells only the unshifted symbol, and what Shift makes of '1' depends on the
    // layout, so 0 is returned rather than a wrong character. Caps Lock has no influence here.
    return shift ? 0 : character;
}

// Writes the key's name as terminated UTF-8 and returns its length in bytes without the
// terminator. An unknown key leaves an empty string and returns 0; an empty buffer is not touched.
int GetKeyNameTextA(LONG lParam, std::span<char> buffer)
{
    if (buffer.empty())
        return 0;
    buffer[0] = '\0';
    // Bits 16 to 22 hold the scan code and bit 24 marks an extended key, which DIK codes express
    // as 0x80. For 0x014D0000 that is 0x4D | 0x80 = 0xCD, DIK_RIGHT.
    const DWORD dik = ((static_cast<DWORD>(lParam) >> 16) & 0x7F) | ((static_cast<DWORD>(lParam) >> 24) & 1 ? 0x80 : 0);
    const int scancode = SdlScancodeFromDik(dik);
    if (scancode == SDL_SCANCODE_UNKNOWN)
        return 0;
    const SDL_Keycode key = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
    // Without a keymap (no video yet) SDL knows no symbol: the key's own name stands in.
    const char* name =
        key != SDLK_UNKNOWN ? SDL_GetKeyName(key) : SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    // A keycode can be known and still have no name, so the scan code's name is tried as well.
    if (name == nullptr || name[0] == '\0')
        name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    std::size_t written = 0;
    const std::size_t length = std::strlen(name);
    while (written < length)
    {
        const std::size_t next = SequenceLength(static_cast<unsigned char>(name[written]));
        // Copies whole UTF-8 sequences only, and the + 1 keeps room for the terminator. A two-byte
        // "Ä" needs a buffer of 3; with 2 the loop stops at once and the result is empty.
        if (written + next > length || written + next + 1 > buffer.size())
            break;
        written += next;
    }
    std::memcpy(buffer.data(), name, written);
    buffer[written] = '\0';
    return static_cast<int>(written);
}
}
