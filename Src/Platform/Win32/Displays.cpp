/*
 * Builds a list of displays with their modes and answers mode queries from it. GetDisplayList
 * takes the first source that applies: the list set for tests, the virtual display of a headless
 * run, or SDL. EnumDisplaySettingsA gets a fresh list on each call and keeps nothing between
 * calls, so a mode number refers to the display state at that moment.
 */
#include "Platform/Win32/Displays.h"

#include "Platform/Win32/DebugOutput.h"
#include "Platform/Win32/WindowLayer.h"
#include "Platform/Win32/Windows.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace Win32
{
namespace
{
struct DisplaySeam
{
    std::mutex mutex;
    std::optional<std::vector<DisplayDescription>> displays;
};

DisplaySeam& Seam()
{
    // Never deleted, so a call made while the program's statics are being destroyed still finds a
    // live mutex.
    static DisplaySeam* seam = new DisplaySeam;
    return *seam;
}

DEVMODEA ModeOf(const SDL_DisplayMode& mode)
{
    DEVMODEA result;
    result.dmBitsPerPel = static_cast<DWORD>(SDL_BITSPERPIXEL(mode.format) > 24 ? 32 : SDL_BITSPERPIXEL(mode.format));
    result.dmPelsWidth = static_cast<DWORD>(mode.w);
    result.dmPelsHeight = static_cast<DWORD>(mode.h);
    result.dmDisplayFrequency = static_cast<DWORD>(mode.refresh_rate);
    return result;
}

std::vector<DisplayDescription> AskSdl()
{
    std::vector<DisplayDescription> displays;
    // Without video the list stays empty, and EnumDisplaySettingsA then reports failure for every
    // display.
    if (!AcquireVideo("EnumDisplaySettingsA"))
        return displays;
    {
        // The inner scope ends this lock before ReleaseVideo runs.
        const VideoLock lock;
        const int count = SDL_GetNumVideoDisplays();
        for (int index = 0; index < count; ++index)
        {
            DisplayDescription display;
            char name[32];
            std::snprintf(name, sizeof(name), "\\\\.\\DISPLAY%d", index + 1);
            display.deviceName = name;
            SDL_DisplayMode mode{};
            if (SDL_GetCurrentDisplayMode(index, &mode) == 0)
                display.current = ModeOf(mode);
            else
                OutputDebugFormat("EnumDisplaySettingsA: no current mode of display %d: %s\n", index, SDL_GetError());
            const int modes = SDL_GetNumDisplayModes(index);
            for (int m = 0; m < modes; ++m)
            {
                // A mode SDL cannot describe is skipped and later ones move up, so the position in
                // this list can be lower than SDL's index.
                if (SDL_GetDisplayMode(index, m, &mode) == 0)
                    display.modes.push_back(ModeOf(mode));
            }
            // Mode 0 therefore exists for each display, even when SDL lists none.
            if (display.modes.empty())
                display.modes.push_back(display.current);
            displays.push_back(std::move(display));
        }
    }
    ReleaseVideo();
    return displays;
}
}

std::vector<DisplayDescription> GetDisplayList()
{
    {
        DisplaySeam& seam = Seam();
        std::lock_guard<std::mutex> lock(seam.mutex);
        if (seam.displays)
            return *seam.displays;
    }
    if (IsHeadless())
    {
        DisplayDescription virtualDisplay;
        virtualDisplay.deviceName = "\\\\.\\DISPLAY1";
        virtualDisplay.current.dmPelsWidth = 1280;
        virtualDisplay.current.dmPelsHeight = 720;
        virtualDisplay.current.dmDisplayFrequency = 60;
        virtualDisplay.modes.push_back(virtualDisplay.current);
        return {virtualDisplay};
    }
    return AskSdl();
}

void SetDisplayListForTesting(std::optional<std::vector<DisplayDescription>> displays)
{
    DisplaySeam& seam = Seam();
    std::lock_guard<std::mutex> lock(seam.mutex);
    seam.displays = std::move(displays);
}

bool EnumDisplaySettingsA(const char* deviceName, DWORD modeNumber, DEVMODEA* outMode)
{
    if (outMode == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::vector<DisplayDescription> displays = GetDisplayList();
    for (const DisplayDescription& display : displays)
    {
        if (deviceName != nullptr && display.deviceName != deviceName)
            continue;
        // Tested before the range check, which would reject this value as too large a mode number.
        if (modeNumber == ENUM_CURRENT_SETTINGS)
        {
            *outMode = display.current;
            return true;
        }
        // With three modes, 0 to 2 succeed and 3 fails, which ends a caller's loop that counts
        // upward.
        if (modeNumber >= display.modes.size())
            return false;
        *outMode = display.modes[modeNumber];
        return true;
    }
    return false;
}
}
