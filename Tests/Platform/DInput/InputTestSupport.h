#pragma once  // Tests/Platform/DInput/InputTestSupport.h
#include "Platform/Win32/Messages.h"
#include "Platform/Win32/OffscreenVideo.h"

#include <SDL.h>
#include <span>
#include <string>
#include <vector>

namespace TestSupport
{
SDL_Event KeyEvent(bool down, SDL_Scancode scancode, SDL_Keycode symbol, Uint16 modifiers = KMOD_NONE);
SDL_Event RepeatEvent(SDL_Scancode scancode, SDL_Keycode symbol);
SDL_Event TextEvent(const char* text);
SDL_Event MotionEvent(Uint32 sdlWindowId, int x, int y, int xrel, int yrel);
SDL_Event ButtonEvent(bool down, Uint8 button);
SDL_Event WheelEvent(int notches);

// How events reach the devices: handed straight to the device layer, or pushed into SDL's queue and taken out by
// the window layer's pump (which then hands them on).
enum class FeedPath
{
    Direct,
    SdlQueue,
};
std::string FeedPathName(FeedPath path);
void Feed(FeedPath path, std::span<const SDL_Event> events);
void Feed(FeedPath path, std::initializer_list<SDL_Event> events);

// An offscreen window on the calling thread, made the foreground window, with SDL's input events flushed before
// and after. Window origin (10, 20), size 640 x 480.
class InputWindow
{
public:
    static constexpr int X = 10;
    static constexpr int Y = 20;
    static constexpr int WIDTH = 640;
    static constexpr int HEIGHT = 480;

    InputWindow();
    ~InputWindow();
    InputWindow(const InputWindow&) = delete;
    InputWindow& operator=(const InputWindow&) = delete;

    ::Win32::HWND Handle() const { return m_window; }
    Uint32 SdlId() const;

private:
    OffscreenVideo m_video;
    ::Win32::HWND m_window = 0;
};
}
