#pragma once  // Src/Platform/Win32/Displays.h
#include "Platform/Win32/Win32Types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The displays and their modes, as EnumDisplaySettingsA and the screen metrics report them: SDL's displays,
// named "\\.\DISPLAY1", "\\.\DISPLAY2", ... in SDL's order. Headless runs have one virtual display "\\.\DISPLAY1"
// of 1280 x 720 at 60 Hz. Any thread (SDL is asked under the layer's video lock).
namespace Win32
{
using WORD = std::uint16_t;

// EnumDisplaySettingsA's mode number for the mode the display is in now.
constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu;

struct DEVMODEA
{
    WORD dmSize = sizeof(DEVMODEA);
    DWORD dmBitsPerPel = 32;
    DWORD dmPelsWidth = 0;
    DWORD dmPelsHeight = 0;
    DWORD dmDisplayFrequency = 0;
};

struct DisplayDescription
{
    std::string deviceName;
    DEVMODEA current;
    std::vector<DEVMODEA> modes;  // in the order EnumDisplaySettingsA numbers them
};

// Mode modeNumber (from 0, or ENUM_CURRENT_SETTINGS) of the named display (null: the first). False when the
// display does not exist or has no such mode (the mode is left as it was) or for a null output.
bool EnumDisplaySettingsA(const char* deviceName, DWORD modeNumber, DEVMODEA* outMode);

// The displays as the layer sees them now.
std::vector<DisplayDescription> GetDisplayList();

// Tests set the display list here (nullopt: back to the real one). Any thread.
void SetDisplayListForTesting(std::optional<std::vector<DisplayDescription>> displays);
}
