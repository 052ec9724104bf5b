#pragma once  // Src/libs/QelRenderer/Device/RendererSettings.h
#include <cstdint>

#include "Platform/Win32/Windows.h"

namespace QelRenderer
{
// What the game asks of the device and the game window; the device layer copies it in whole and, once the
// device exists, back to the caller with the width and height it used.
struct RendererSettings
{
    static constexpr std::uint32_t TITLE_SIZE = 64;

    std::uint8_t fullscreen = 0;         // 1: exclusive full screen
    std::uint8_t vsync = 0;              // 1: present on the vertical blank
    std::uint8_t multithreaded = 0;      // 1: a device safe for several threads
    std::uint8_t largestBackBuffer = 0;  // windowed: the largest mode of any display (the editor sets it)
    Win32::HWND externalWindow = 0;      // render into this window and make none
    std::uint32_t windowStyle = 0;       // 0 without an external window: WS_POPUP
    Win32::HINSTANCE instance = nullptr;
    std::uint32_t width = 0;   // 0 (either): the desktop's size
    std::uint32_t height = 0;
    std::uint32_t multisampleType = 0;   // 2, 4, 8 or 16 samples; anything else is none
    std::uint8_t multisampleEnabled = 0;
    std::uint8_t gameFlag = 0;           // set by the game, not read here
    std::uint8_t perfHud = 0;            // look for a "PerfHUD" adapter
    // Affinity masks of the renderer's three threads (read by the render thread's start-up).
    std::uint32_t renderThreadAffinity = 0;
    std::uint32_t processThreadAffinity = 0;
    std::uint32_t loadingThreadAffinity = 0;
    char16_t title[TITLE_SIZE] = {};     // need not end with 0 when all 64 are used; empty: the default title
};

// A display mode the device can show.
struct DisplayMode
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refreshRate = 0;  // Hz
};
}
