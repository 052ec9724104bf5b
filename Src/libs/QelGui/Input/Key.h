#pragma once  // Src/libs/QelGui/Input/Key.h
#include <cstdint>

namespace QelGui
{
// The one code of keys and buttons in pointer events: the click button is KeyClick, the keyboard keys widgets
// understand are 2 ... 11, every other key KeyCharacter with its character.
enum Key : std::int32_t
{
    KeyImmediateClick = 0,
    KeyClick = 1,
    KeyDelete = 2,
    KeyAccept = 3,
    KeyArrowLeft = 4,
    KeyArrowUp = 5,
    KeyArrowRight = 6,
    KeyArrowDown = 7,
    KeyCharacter = 8,
    KeyHome = 9,
    KeyEnd = 10,
    KeyBackspace = 11,
};
}
