#pragma once  // Src/Platform/Win32/VideoStart.h
#include <cstdint>
#include <functional>
#include <string>

namespace Win32
{
// How SDL video is to be started, read from the environment.
//
// An X server without -noreset (Xvfb as a user starts it, or any server that ends its session) regenerates when
// its last client leaves, and drops a connection that arrives while it does. The game is often a server's only
// client and ends all its connections several times in a start (the splash, a message box's helper, the end before
// the restart), so its next connection may land in such a regeneration. SDL then takes the next driver in its list
// without a word, and on a desktop without Wayland that is the offscreen one: the game runs with no window at all.
struct VideoStartPlan
{
    bool retryX11 = false;         // x11 is started alone, again and again within the retry budget
    bool x11Only = false;          // SDL_VIDEODRIVER asks for x11: no other driver is tried
    bool refuseWindowless = false; // a display is named, so a driver that shows no window is a failure
    std::string display;           // DISPLAY, else WAYLAND_DISPLAY, for the log
};

// From DISPLAY, WAYLAND_DISPLAY, SDL_VIDEODRIVER and VARNHOLD_HEADLESS. SDL_VIDEODRIVER naming another driver, or
// a headless run, leaves SDL's own choice alone. Any thread.
VideoStartPlan PlanVideoStart();

// True for SDL's drivers that show nothing on a screen (offscreen, dummy, evdev); false for a null name.
bool IsWindowlessDriver(const char* driver);

// What VideoStarter needs of SDL, replaceable in tests.
struct VideoStartCalls
{
    // Starts SDL video; forceX11 asks for the x11 driver alone. True with the driver's name, or false with SDL's
    // error.
    std::function<bool(bool forceX11, std::string& outDriver, std::string& outError)> start;
    std::function<void()> stop;
    std::function<void(std::uint32_t milliseconds)> sleep;
};

// Starts SDL video by the plan. While x11 refuses, it is started again after 10 ms, then after twice as long each
// time up to 500 ms, until 10 s of waiting have passed; after a start that used up that budget, later starts of
// the same process try x11 once. When the plan allows other drivers, SDL's own choice follows; a windowless one
// where a display is named is stopped again. Not thread-safe: the caller holds the video lock.
class VideoStarter
{
public:
    static constexpr std::uint32_t FIRST_RETRY_MS = 10;
    static constexpr std::uint32_t LONGEST_RETRY_MS = 500;
    static constexpr std::uint32_t RETRY_BUDGET_MS = 10000;

    explicit VideoStarter(VideoStartCalls calls) : m_calls(std::move(calls)) {}

    // True once video runs on a usable driver. False with one line in outFailure naming the display, the driver
    // SDL took (if any) and SDL's error; the same text is kept for LastFailure.
    bool Start(const VideoStartPlan& plan, std::string& outFailure);
    // The failure of the last Start that failed, or empty; cleared by a successful Start.
    const std::string& LastFailure() const { return m_lastFailure; }
    // How many times x11 was asked for in the last Start.
    int LastX11Attempts() const { return m_x11Attempts; }

private:
    bool StartX11(std::string& outError);

    VideoStartCalls m_calls;
    std::string m_lastFailure;
    bool m_displayGaveUp = false;
    int m_x11Attempts = 0;
};

// Why the last start of SDL video in this process failed (the display named, the driver SDL took, SDL's error), or
// empty when the last start succeeded or none failed. The layer writes it to standard error; this is for the
// program's own log. Any thread.
std::string GetVideoStartFailure();
// Starts SDL video through the process's VideoStarter (the window layer's AcquireVideo calls it for the first
// user). Caller holds the video lock.
bool StartSdlVideoUnsafe(const char* caller);
}
