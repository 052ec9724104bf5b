// Screens of the built game drawn on the OpenGL backend on an X server of the test's own, against their goldens:
// the animation viewer with a unit selected.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include <sys/wait.h>

#include "Platform/Win32/OffscreenVideo.h"
#include "Support/ImageCompare.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/ServerProcess.h"
#include "Support/TempFolder.h"
#include "Support/TestPaths.h"
#include "Support/XvfbServer.h"

namespace ScreenGoldens
{
using namespace std::chrono_literals;
using TestSupport::Image;
using TestSupport::XvfbServer;

std::string BuildFolder()
{
    return std::filesystem::path(TestSupport::FromTestBinary("..")).lexically_normal().string();
}

class ScreenGoldensXvfb : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(BuildFolder() + "/Varnhold"))
            GTEST_FAIL() << "game not built";
        std::filesystem::create_directory_symlink(BuildFolder() + "/Data", m_scratch / "Data");
        // The shipped configuration in a window of the server's size.
        std::string config = TestSupport::TempFolder::ReadFile(BuildFolder() + "/Data/Config.xml");
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"<Width>1280</Width>", "<Width>640</Width>"},
                                       {"<Height>720</Height>", "<Height>480</Height>"},
                                       {"<Fullscreen>true</Fullscreen>", "<Fullscreen>false</Fullscreen>"}})
        {
            if (const std::size_t at = config.find(from); at != std::string::npos)
                config.replace(at, from.size(), to);
        }
        TestSupport::TempFolder::WriteFile(m_user / "Config.xml", config);
    }

    // The game from the scratch folder on the user folder with the input script, on the server's display. The exit
    // status, -1 when it did not end in time.
    int Run(const std::string& script, const XvfbServer& server)
    {
        TestSupport::TempFolder::WriteFile(m_scratch / "input.txt", script);
        TestSupport::ServerProcess game;
        {
            TestSupport::ScopedWorkingFolder folder(m_scratch.Path());
            TestSupport::ScopedEnvironment user("VARNHOLD_USER_DIR", m_user.Path().c_str());
            TestSupport::ScopedEnvironment input("VARNHOLD_INPUT_SCRIPT", (m_scratch / "input.txt").c_str());
            // See GameWindowXvfbTest: what Mesa's driver keeps cannot be named by the leak checker.
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
            TestSupport::ScopedEnvironment leaks("ASAN_OPTIONS", options.c_str());
            TestSupport::ScopedEnvironment headless("VARNHOLD_HEADLESS", nullptr);
            if (!server.StartClient(game, "../Varnhold", {}))
                return -1;
        }
        int status = -1;
        if (!game.WaitForExit(status, 200s))
            return -1;
        m_output = game.Output();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Log() const { return TestSupport::TempFolder::ReadFile(m_user / "Varnhold.log") + m_output; }
    void ExpectScreenshot(const char* name)
    {
        Image shot;
        std::string error;
        ASSERT_TRUE(TestSupport::LoadImage(m_scratch / "screen000.jpg", shot, error)) << error << "\n" << Log();
        // The software renderer's JPEG; the idle animations' phase moves the units' outlines a little.
        EXPECT_TRUE(TestSupport::MatchesGolden(shot, "Screens", name, {.channelThreshold = 32, .differingShare = 0.03}));
    }

    TestSupport::TempFolder m_scratch;
    TestSupport::TempFolder m_user;
    std::string m_output;
};

TEST_F(ScreenGoldensXvfb, TheAnimationViewerWithASelectedUnit)
{
    if (const auto why = XvfbServer::Unavailable())
        GTEST_SKIP() << *why;
    XvfbServer server;
    std::string error;
    ASSERT_TRUE(server.Start({.width = 640, .height = 480, .depth = 24}, error)) << error;
    // Every frame one fixed step: the unit's idle animation has moved by the same steps at the shot however slow
    // the frames are.
    const int status = Run("limit 120\nclock steps\nwait state CStateGuiMainMenu\n"
                           "click left DrawnObjRoot/ProfilePage/NewProfile\n"
                           "wait gui DrawnObjRoot/HomePage/AnimViewer\n"
                           "click left DrawnObjRoot/HomePage/AnimViewer\n"
                           "wait gui DrawnObjRoot/GuiAnimViewer/UnitSelection/ItemsContainer__auto__/Item__auto__1\n"
                           "click left DrawnObjRoot/GuiAnimViewer/UnitSelection/ItemsContainer__auto__/Item__auto__1\n"
                           "wait steps 40\nshot\nwait steps 10\nquit\n",
                           server);
    EXPECT_EQ(status, 0) << Log();
    ExpectScreenshot("AnimViewerSelectedUnit");
    EXPECT_TRUE(server.Stop());
}
}
