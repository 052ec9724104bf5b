/*
 * Starts SDL's video subsystem as the environment asks. PlanVideoStart turns the variables into a
 * plan, and VideoStarter::Start carries it out: x11 alone with retries first, then, where the plan
 * allows, SDL's own choice, which is stopped again if it shows no window although a display is
 * named. One VideoStarter serves the whole process and remembers whether x11 has used up its
 * waiting time and why the last start failed. It has no lock of its own, so StartSdlVideoUnsafe
 * counts on the caller's video lock, while GetVideoStartFailure takes it.
 */
#include "Platform/Win32/VideoStart.h"

#include "Platform/Win32/DebugOutput.h"
#include "Platform/Win32/Windows.h"

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <thread>

namespace Win32
{
namespace
{
// Treats a variable set to nothing as unset, so an empty DISPLAY names no display.
const char* Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

bool StartSdl(bool forceX11, std::string& outDriver, std::string& outError)
{
    outDriver.clear();
    outError.clear();
    // The hint stands in for SDL_VIDEODRIVER only while this start runs; the variable, when set, wins over it.
    if (forceX11)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (forceX11)
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (!started)
    {
        outError = SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    outDriver = driver != nullptr ? driver : "";
    return true;
}

VideoStarter& ProcessStarter()
{
    // Allocated once and never destroyed, so it stays valid for code that runs during exit.
    static VideoStarter* starter = new VideoStarter(VideoStartCalls{
        .start = &StartSdl,
        .stop = [] { SDL_QuitSubSystem(SDL_INIT_VIDEO); },
        .sleep = [](std::uint32_t milliseconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }});
    return *starter;
}
}

VideoStartPlan PlanVideoStart()
{
    VideoStartPlan plan;
    // The plan keeps its defaults in a headless run: no retries, no refusal, SDL's own choice of
    // driver.
    const char* headless = std::getenv("VARNHOLD_HEADLESS");
    if (headless != nullptr && std::strcmp(headless, "1") == 0)
        return plan;
    const char* display = Variable("DISPLAY");
    const char* wayland = Variable("WAYLAND_DISPLAY");
    plan.display = display != nullptr ? display : (wayland != nullptr ? wayland : "");
    if (const char* asked = Variable("SDL_VIDEODRIVER"))
    {
        // A driver asked for by name is the user's choice, windowless or not; only x11 is helped along.
        plan.x11Only = ::strcasecmp(asked, "x11") == 0;
        plan.retryX11 = plan.x11Only && display != nullptr;
        return plan;
    }
    // With only WAYLAND_DISPLAY set there is no x11 retry, yet a windowless driver is still
    // refused.
    plan.retryX11 = display != nullptr;
    plan.refuseWindowless = !plan.display.empty();
    return plan;
}

bool IsWindowlessDriver(const char* driver)
{
    if (driver == nullptr)
        return false;
    for (const char* windowless : {"offscreen", "dummy", "evdev"})
    {
        if (::strcasecmp(driver, windowless) == 0)
            return true;
    }
    return false;
}

bool VideoStarter::StartX11(std::string& outError)
{
    // Read once at entry: after an earlier start gave up, this one makes a single try.
    const bool oneTry = m_displayGaveUp;
    std::uint32_t waited = 0;
    std::uint32_t delay = FIRST_RETRY_MS;
    std::string firstError;
    for (;;)
    {
        ++m_x11Attempts;
        std::string driver;
        if (m_calls.start(true, driver, outError))
        {
            if (m_x11Attempts > 1)
                OutputDebugFormat("SDL video: x11 started at attempt %d, after %u ms (first refusal: %s)\n",
                    m_x11Attempts, waited, firstError.c_str());
            m_displayGaveUp = false;
            outError.clear();
            return true;
        }
        if (firstError.empty())
            firstError = outError;
        if (oneTry || waited >= RETRY_BUDGET_MS)
        {
            m_displayGaveUp = true;
            return false;
        }
        // The waits run 10, 20, 40, 80, 160, 320, then 500 ms each. The first six make 630 ms, 19
        // more bring the sum to 10130, and attempt 26 is the last.
        m_calls.sleep(delay);
        waited += delay;
        delay = std::min(delay * 2, LONGEST_RETRY_MS);
    }
}

bool VideoStarter::Start(const VideoStartPlan& plan, std::string& outFailure)
{
    outFailure.clear();
    m_x11Attempts = 0;
    std::string x11Error;
    if (plan.retryX11 && StartX11(x11Error))
    {
        m_lastFailure.clear();
        return true;
    }
    // When x11 was asked for without a DISPLAY, no try was made and the message says 0 attempts.
    if (plan.x11Only)
    {
        outFailure = "SDL video: the x11 driver cannot reach the display \"" + plan.display + "\" after " +
                     std::to_string(m_x11Attempts) + " attempts: " + x11Error;
    }
    else
    {
        std::string driver;
        std::string error;
        if (!m_calls.start(false, driver, error))
        {
            outFailure = "SDL video cannot start (display \"" + plan.display + "\"): " + error;
        }
        else if (plan.refuseWindowless && IsWindowlessDriver(driver.c_str()))
        {
            // The driver did start, so it has to be stopped before this counts as a failure.
            m_calls.stop();
            outFailure = "SDL video: the display \"" + plan.display + "\" cannot be reached (" +
                         (plan.retryX11 ? "x11: " + x11Error : std::string("no display driver started")) +
                         "); SDL fell back to its " + driver + " driver, which shows no window";
        }
        else
        {
            m_lastFailure.clear();
            return true;
        }
    }
    m_lastFailure = outFailure;
    return false;
}

std::string GetVideoStartFailure()
{
    const VideoLock lock;
    return ProcessStarter().LastFailure();
}

bool StartSdlVideoUnsafe(const char* caller)
{
    std::string failure;
    if (ProcessStarter().Start(PlanVideoStart(), failure))
        return true;
    OutputDebugFormat("%s: %s\n", caller, failure.c_str());
    return false;
}
}
