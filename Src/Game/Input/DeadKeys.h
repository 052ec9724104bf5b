#pragma once  // Src/Game/Input/DeadKeys.h
#include <cstdint>

// Composition of a dead key's accent with the next character typed, for the five accents the game's keyboard
// keeps: grave U+0300, acute U+0301, circumflex U+0302, diaeresis U+0308 and cedilla U+0327.
namespace DeadKeys
{
constexpr std::uint16_t GRAVE = 0x0300;
constexpr std::uint16_t ACUTE = 0x0301;
constexpr std::uint16_t CIRCUMFLEX = 0x0302;
constexpr std::uint16_t DIAERESIS = 0x0308;
constexpr std::uint16_t CEDILLA = 0x0327;

// True for the five accents above.
bool IsKeptAccent(std::uint32_t accent);

// The precomposed form of the character with the accent (e and acute: é); for a space the accent's spacing form
// (´ ` ^ ¨ ¸); the character unchanged when it has no precomposed form with that accent (the accent is dropped).
std::uint32_t Compose(std::uint16_t accent, std::uint32_t character);
}
