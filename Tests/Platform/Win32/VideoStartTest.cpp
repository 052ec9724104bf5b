/*
 * Tests how SDL video gets started: a plan is derived from environment variables, and a starter
 * carries out a plan through callbacks for start, stop and sleep. The plan tests change the real
 * environment within scopes and compare the resulting fields. The starter tests put a fake in
 * place of SDL that records starts, stops and pauses, so the retries need neither a display nor
 * real waiting. A starter remembers a failed start, which cuts the retries of the next one short.
 */
#include "Platform/Win32/VideoStart.h"

#include "Platform/Win32/OffscreenVideo.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

namespace
{
using TestSupport::ScopedEnvironment;

// One environment and the plan expected from it. A null variable is removed for the test rather
// than left as found, so the desktop the tests run on does not matter.
struct PlanCase
{
    const char* name;
    const char* headless;
    const char* display;
    const char* wayland;
    const char* driver;
    bool retryX11;
    bool x11Only;
    bool refuseWindowless;
    // The name of the X or Wayland display in these rows, and empty for a headless run or when
    // neither is set.
    const char* shownDisplay;
};

// The rows show a precedence: a headless run outranks the displays, and a driver asked for by name
// outranks the refusal of windowless ones. DISPLAY ":5" alone gives a plan that refuses them,
// while ":5" with the driver "offscreen" refuses nothing. "X11" and "x11" count alike.
const PlanCase PLAN_CASES[] = {
    {"AnXDisplayRetriesX11AndRefusesWindowlessDrivers", nullptr, ":5", nullptr, nullptr, true, false, true, ":5"},
    {"AWaylandDisplayAloneLeavesTheChoiceToSdl", nullptr, nullptr, "wayland-0", nullptr, false, false, true,
     "wayland-0"},
    {"NoDisplayLeavesTheChoiceToSdl", nullptr, nullptr, nullptr, nullptr, false, false, false, ""},
    {"AHeadlessRunIsLeftAloneWhateverIsNamed", "1", ":5", "wayland-0", nullptr, false, false, false, ""},
    {"AnOffscreenDriverAskedForByNameIsTheUsersChoice", nullptr, ":5", nullptr, "offscreen", false, false, false,
     ":5"},
    {"X11AskedForByNameIsRetriedAndNothingElseIsTried", nullptr, ":5", nullptr, "X11", true, true, false, ":5"},
    {"X11AskedForWithoutADisplayIsNotRetried", nullptr, nullptr, nullptr, "x11", false, true, false, ""},
};

class VideoStartPlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(VideoStartPlanTest, FollowsTheEnvironment)
{
    const PlanCase& c = GetParam();
    ScopedEnvironment headless("VARNHOLD_HEADLESS", c.headless);
    ScopedEnvironment display("DISPLAY", c.display);
    ScopedEnvironment wayland("WAYLAND_DISPLAY", c.wayland);
    ScopedEnvironment driver("SDL_VIDEODRIVER", c.driver);
    const Win32::VideoStartPlan plan = Win32::PlanVideoStart();
    EXPECT_EQ(plan.retryX11, c.retryX11);
    EXPECT_EQ(plan.x11Only, c.x11Only);
    EXPECT_EQ(plan.refuseWindowless, c.refuseWindowless);
    EXPECT_EQ(plan.display, c.shownDisplay);
}

// The row names become part of the gtest names, so a new row needs a unique one made of letters
// and digits, without spaces.
INSTANTIATE_TEST_SUITE_P(Win32, VideoStartPlanTest, testing::ValuesIn(PLAN_CASES),
    [](const auto& info) { return info.param.name; });

TEST(VideoStart, OnlyTheDriversThatShowNothingAreWindowless)
{
    // The capitalised name shows that case is ignored. An empty or null name does not count as
    // windowless.
    for (const char* driver : {"offscreen", "dummy", "evdev", "OFFSCREEN"})
        EXPECT_TRUE(Win32::IsWindowlessDriver(driver)) << driver;
    for (const char* driver : {"x11", "wayland", "KMSDRM", ""})
        EXPECT_FALSE(Win32::IsWindowlessDriver(driver)) << driver;
    EXPECT_FALSE(Win32::IsWindowlessDriver(nullptr));
}

// SDL as the fake sees it: x11 refuses its first refusals starts (all of them when negative), SDL's own choice
// takes ownChoice.
struct FakeSdl
{
    int refusals = 0;
    std::string ownChoice = "x11";
    std::vector<bool> starts;  // forceX11 of each start
    std::vector<std::uint32_t> sleeps;
    int stops = 0;

    // The callbacks hold a pointer to this fake, so it has to stay alive and in place for as long
    // as the starter may call them.
    Win32::VideoStartCalls Calls()
    {
        return {.start =
                    [this](bool forceX11, std::string& outDriver, std::string& outError) {
                        starts.push_back(forceX11);
                        if (forceX11)
                        {
                            // A negative count refuses every time and is never decremented,
                            // because the first test ends the condition. With 3, the first three
                            // forced starts fail and the fourth succeeds.
                            if (refusals < 0 || refusals-- > 0)
                            {
                                outError = "X11 not available";
                                return false;
                            }
                            outDriver = "x11";
                            return true;
                        }
                        outDriver = ownChoice;
                        return true;
                    },
                .stop = [this] { ++stops; },
                .sleep = [this](std::uint32_t milliseconds) { sleeps.push_back(milliseconds); }};
    }
    std::uint32_t Slept() const { return std::accumulate(sleeps.begin(), sleeps.end(), 0u); }
};

// The kind of plan a named X display gives: try X11 with retries, then let SDL choose, but turn
// down a choice that shows no windows.
const Win32::VideoStartPlan DESKTOP{.retryX11 = true, .refuseWindowless = true, .display = ":77"};

TEST(VideoStart, ADisplayThatRefusesForAMomentIsAskedAgainWithGrowingPauses)
{
    FakeSdl sdl{.refusals = 3};
    Win32::VideoStarter starter(sdl.Calls());
    // Not empty, to prove that a successful start clears the caller's text.
    std::string failure = "stale";
    EXPECT_TRUE(starter.Start(DESKTOP, failure));
    EXPECT_EQ(failure, "");
    EXPECT_EQ(sdl.starts, (std::vector<bool>{true, true, true, true}));
    // Pauses fall only between attempts and double each time: three refusals cost 10 + 20 + 40 =
    // 70 ms, and the fourth attempt succeeds.
    EXPECT_EQ(sdl.sleeps, (std::vector<std::uint32_t>{10, 20, 40}));
    EXPECT_EQ(starter.LastX11Attempts(), 4);
    EXPECT_EQ(starter.LastFailure(), "");
}

// The fault a player met: the display was named and up, x11's start failed, and SDL went on invisibly offscreen.
TEST(VideoStart, AWindowlessFallbackWhereADisplayIsNamedIsStoppedAndNamedAfterTheRetryBudget)
{
    FakeSdl sdl{.refusals = -1, .ownChoice = "offscreen"};
    Win32::VideoStarter starter(sdl.Calls());
    std::string failure;
    EXPECT_FALSE(starter.Start(DESKTOP, failure));
    // The one stop belongs to the offscreen start, which succeeded and was then turned down. The
    // refused X11 starts are not stopped.
    EXPECT_EQ(sdl.stops, 1);
    EXPECT_FALSE(sdl.starts.back()) << "SDL's own choice comes last";
    // The total has to reach the budget but may pass it by less than one longest pause.
    EXPECT_GE(sdl.Slept(), Win32::VideoStarter::RETRY_BUDGET_MS);
    EXPECT_LT(sdl.Slept(), Win32::VideoStarter::RETRY_BUDGET_MS + Win32::VideoStarter::LONGEST_RETRY_MS);
    for (const std::uint32_t pause : sdl.sleeps)
        EXPECT_LE(pause, Win32::VideoStarter::LONGEST_RETRY_MS);
    // The text has to carry the quoted display, the driver SDL fell back to and X11's own error,
    // which the successful fallback would otherwise hide.
    EXPECT_NE(failure.find("\":77\""), std::string::npos) << failure;
    EXPECT_NE(failure.find("offscreen"), std::string::npos) << failure;
    EXPECT_NE(failure.find("X11 not available"), std::string::npos) << failure;
    EXPECT_EQ(starter.LastFailure(), failure);

    // The display stays unreachable: a later start of the same process does not wait the whole budget again.
    sdl.starts.clear();
    sdl.sleeps.clear();
    EXPECT_FALSE(starter.Start(DESKTOP, failure));
    // One X11 attempt without a pause, then straight on to SDL's own choice.
    EXPECT_EQ(sdl.starts, (std::vector<bool>{true, false}));
    EXPECT_TRUE(sdl.sleeps.empty());

    // Once it answers again, the next start after a refusal retries in full.
    sdl.refusals = 0;
    EXPECT_TRUE(starter.Start(DESKTOP, failure));
    EXPECT_EQ(starter.LastFailure(), "");
    sdl.refusals = 2;
    sdl.sleeps.clear();
    EXPECT_TRUE(starter.Start(DESKTOP, failure));
    // Two refusals cost two pauses here, where a start right after a failure would have given up
    // X11 at the first.
    EXPECT_EQ(sdl.sleeps.size(), 2u);
}

TEST(VideoStart, SdlsOwnChoiceThatShowsWindowsIsTakenWhenX11StaysAway)
{
    FakeSdl sdl{.refusals = -1, .ownChoice = "wayland"};
    Win32::VideoStarter starter(sdl.Calls());
    std::string failure;
    // Refusing windowless drivers does not rule out Wayland: a fallback that can show windows
    // counts as success and is left running.
    EXPECT_TRUE(starter.Start(DESKTOP, failure));
    EXPECT_EQ(sdl.stops, 0);
}

TEST(VideoStart, X11AskedForByNameFailsWithoutTryingAnotherDriver)
{
    FakeSdl sdl{.refusals = -1, .ownChoice = "offscreen"};
    Win32::VideoStarter starter(sdl.Calls());
    std::string failure;
    EXPECT_FALSE(starter.Start({.retryX11 = true, .x11Only = true, .display = ":987"}, failure));
    // x11Only forbids the fallback, so each recorded start is a forced one and the fake's
    // offscreen choice is not reached.
    EXPECT_TRUE(std::all_of(sdl.starts.begin(), sdl.starts.end(), [](bool forced) { return forced; }));
    EXPECT_NE(failure.find("\":987\""), std::string::npos) << failure;
    EXPECT_NE(failure.find("X11 not available"), std::string::npos) << failure;
}

TEST(VideoStart, WithNoDisplayNamedSdlsOwnChoiceStandsEvenWhenItIsWindowless)
{
    FakeSdl sdl{.ownChoice = "offscreen"};
    Win32::VideoStarter starter(sdl.Calls());
    std::string failure;
    // An empty plan does not ask for X11, so there is a single unforced start, and nothing in the
    // plan turns its offscreen result down.
    EXPECT_TRUE(starter.Start({}, failure));
    EXPECT_EQ(sdl.starts, (std::vector<bool>{false}));
    EXPECT_TRUE(sdl.sleeps.empty());
}
}
