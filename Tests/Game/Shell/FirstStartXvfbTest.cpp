// The first start of the optimised game on a display of its own, as a new user meets it: no configuration yet, so
// the graphics auto-detection runs, writes its choice and restarts the game, which must then open its window there.
#include "Platform/Win32/OffscreenVideo.h"
#include "Support/ReleasePrograms.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/ServerProcess.h"
#include "Support/TempFolder.h"
#include "Support/Waits.h"
#include "Support/XWindowQuery.h"
#include "Support/XvfbServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <thread>

#include <sys/wait.h>

namespace
{
using namespace std::chrono_literals;
using TestSupport::Image;
using TestSupport::ScopedEnvironment;
using TestSupport::TempFolder;
using TestSupport::XvfbServer;

constexpr int SCREEN_WIDTH = 1280;
constexpr int SCREEN_HEIGHT = 720;

std::string CommandLine(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// Ended and not yet reaped (the process object reaps it), or gone.
bool HasEnded(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::size_t nameEnd = stat.rfind(')');
    return nameEnd == std::string::npos || nameEnd + 2 >= stat.size() || stat[nameEnd + 2] == 'Z';
}

bool IsUniform(const Image& image)
{
    for (std::size_t i = 4; i < image.rgba.size(); i += 4)
    {
        if (std::memcmp(&image.rgba[i], &image.rgba[0], 3) != 0)
            return false;
    }
    return true;
}

// Another client that comes and goes on the display all the while, as a screenshot tool or xdotool does. The
// server regenerates each time the last client leaves, so whenever the game holds no connection (between its
// splash and its window, across its restart) its next one may arrive in a regeneration and be dropped.
class BriefClients
{
public:
    explicit BriefClients(std::string display)
        : m_thread([this, display = std::move(display)] {
              while (!m_stop.load())
              {
                  TestSupport::ConnectBriefly(display);
                  std::this_thread::sleep_for(2ms);
              }
          })
    {
    }
    ~BriefClients()
    {
        m_stop.store(true);
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class FirstStartXvfb : public testing::Test
{
protected:
    void SetUp() override
    {
        m_game = TestSupport::ReleaseGame();
        if (m_game.empty())
            GTEST_SKIP() << TestSupport::RELEASE_PROGRAM_SKIP;
        if (const auto why = XvfbServer::Unavailable())
            GTEST_SKIP() << *why;
    }

    std::string m_game;
};

// Several first starts in a row, each on a new server that resets as a user's Xvfb does and on an empty user
// folder: the restarted game's window is on the display, at the size the auto-detection wrote, and the screen shows
// a drawn page (not one colour). Before the video start retried x11, SDL took its offscreen driver in about one
// restart in three under load, and the game ran on with no window; its log now names such a fall-back.
TEST_F(FirstStartXvfb, TheRestartedGameOpensItsWindowOnTheSameDisplayEveryTime)
{
    const std::string folder = std::filesystem::path(m_game).parent_path().string();
    for (int start = 1; start <= 3; ++start)
    {
        SCOPED_TRACE("first start " + std::to_string(start));
        XvfbServer server;
        std::string error;
        ASSERT_TRUE(server.Start({.width = SCREEN_WIDTH, .height = SCREEN_HEIGHT, .depth = 24,
                                  .keepFramebuffer = true, .resetWhenLastClientLeaves = true},
                                 error))
            << error;
        TempFolder user;
        TestSupport::ServerProcess game;
        std::optional<BriefClients> others;
        {
            TestSupport::ScopedWorkingFolder working(folder);
            ScopedEnvironment display("DISPLAY", server.Display().c_str());
            ScopedEnvironment driver("SDL_VIDEODRIVER", nullptr);
            ScopedEnvironment headless("VARNHOLD_HEADLESS", nullptr);
            ScopedEnvironment backend("VARNHOLD_D3D9", nullptr);
            ScopedEnvironment userFolder("VARNHOLD_USER_DIR", user.Path().c_str());
            ScopedEnvironment audio("SDL_AUDIODRIVER", "dummy");
            ASSERT_TRUE(game.Start(m_game.c_str(), {}, true));
        }
        // Only once the environment is put back: a connection reads it (XOpenDisplay's getenv) while the scoped
        // settings above would rewrite it.
        others.emplace(server.Display());

        bool restarted = false;
        int failedReads = 0;
        int uniformReads = 0;
        std::optional<TestSupport::WindowArea> window;
        Image screen;
        // A first start with its auto-detection and restart takes seconds, under load a minute.
        TestSupport::HangDeadline limit("the restarted game's window and a drawn page");
        while (!limit.Passed())
        {
            game.Drain();
            restarted = restarted || CommandLine(game.Pid()).find("--restarted") != std::string::npos;
            if (restarted)
            {
                window = TestSupport::FindTopLevelWindow(server.Display(), "Varnhold");
                if (window)
                {
                    if (!server.ReadScreen(screen, error))
                        ++failedReads;
                    else if (!IsUniform(screen))
                        break;
                    else
                        ++uniformReads;
                }
            }
            if (HasEnded(game.Pid()))
                FAIL() << "the game ended before its window showed:\n" << game.Output();
            // SDL says so when it has fallen back to its windowless driver: no window will come.
            if (game.Output().find("video driver offscreen") != std::string::npos)
                break;
            std::this_thread::sleep_for(250ms);
        }
        others.reset();
        ASSERT_TRUE(restarted) << "no restart within the limit:\n" << game.Output();
        ASSERT_TRUE(window) << "the restarted game has no window on " << server.Display() << ":\n" << game.Output();
        EXPECT_EQ(window->width, SCREEN_WIDTH);
        EXPECT_EQ(window->height, SCREEN_HEIGHT);
        ASSERT_FALSE(screen.Empty()) << error << " (" << failedReads << " reads failed, " << uniformReads
                                     << " were uniform)\n" << game.Output();
        EXPECT_FALSE(IsUniform(screen)) << "the frame was not drawn (" << uniformReads << " reads):\n"
                                        << game.Output();
        EXPECT_EQ(game.Output().find("offscreen"), std::string::npos) << game.Output();
        int status = -1;
        EXPECT_TRUE(game.Terminate(status)) << game.Output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << game.Output();
        EXPECT_TRUE(server.Stop());
    }
}
}
