// The X server fixture: a server of the test's own, a client process drawing on its screen with the gl backend,
// and the screen read back from the framebuffer file.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <sys/wait.h>

#include "Support/ImageCompare.h"
#include "Support/TempFolder.h"
#include "Support/Waits.h"
#include "Support/XvfbServer.h"

namespace
{
using TestSupport::Image;
using TestSupport::XvfbServer;

class XvfbServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto why = XvfbServer::Unavailable())
            GTEST_SKIP() << *why;
    }
};

bool ProcessExists(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}
}

// The child clears its 64 x 48 window at the top-left corner to grey with an orange rectangle and presents it: the
// screen holds exactly that frame, the one its device read back. Both processes end by their ids, and no server is
// left behind.
TEST_F(XvfbServerTest, AFrameAnotherProcessPresentsIsReadFromTheScreen)
{
    XvfbServer server;
    std::string error;
    ASSERT_TRUE(server.Start({.width = 160, .height = 120, .depth = 24, .keepFramebuffer = true}, error)) << error;
    const pid_t serverPid = server.Pid();
    ASSERT_GT(serverPid, 0);

    TestSupport::TempFolder folder;
    const std::string readBack = folder / "readback.png";
    TestSupport::ServerProcess client;
    ASSERT_TRUE(server.StartClient(client, "VarnholdGlWindowChild", {"64", "48", readBack}));
    // A sanitizer build's first OpenGL context on the software renderer is slow on a busy machine.
    std::string line;
    ASSERT_TRUE(client.ReadFirstLine(line, TestSupport::HANG_LIMIT)) << client.Output();
    ASSERT_EQ(line, "presented") << client.Output();

    // The client presents every 50 ms; the server shows a swap shortly after it.
    Image window;
    bool shown = false;
    TestSupport::HangDeadline deadline("the client's orange swap on the server's screen");
    while (!shown && !deadline.Passed())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Image screen;
        ASSERT_TRUE(server.ReadScreen(screen, error)) << error;
        ASSERT_EQ(screen.width, 160);
        ASSERT_EQ(screen.height, 120);
        window = TestSupport::Crop(screen, 0, 0, 64, 48);
        const std::uint8_t* inside = window.At(20, 10);
        shown = inside[0] == 255 && inside[1] == 128 && inside[2] == 0;
    }
    ASSERT_TRUE(shown) << "the client's rectangle never reached the screen";
    // Rows count from the top: the rectangle's corners (8, 4) and (39, 19) are orange, their neighbours outside not.
    const auto orange = [&](int x, int y) { return window.At(x, y)[0] == 255 && window.At(x, y)[1] == 128; };
    EXPECT_TRUE(orange(8, 4));
    EXPECT_TRUE(orange(39, 19));
    EXPECT_FALSE(orange(7, 4));
    EXPECT_FALSE(orange(8, 3));
    EXPECT_FALSE(orange(40, 19));
    EXPECT_FALSE(orange(39, 20));
    EXPECT_TRUE(TestSupport::MatchesGolden(window, "XvfbServer", "ClearedWindow",
                                           {.channelThreshold = 0, .differingShare = 0.0}));
    Image drawn;
    ASSERT_TRUE(TestSupport::LoadImage(readBack, drawn, error)) << error;
    EXPECT_TRUE(TestSupport::ImagesMatch(window, drawn, {.channelThreshold = 0, .differingShare = 0.0},
                                         TestSupport::FailureStem("XvfbServer", "ScreenAgainstReadBack")));

    int status = -1;
    ASSERT_TRUE(client.Terminate(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << client.Output();
    EXPECT_TRUE(server.Stop());
    EXPECT_FALSE(ProcessExists(serverPid));
    EXPECT_TRUE(server.Display().empty());
}

// Each server picks a display no other server holds, so parallel tests never meet; without the framebuffer option
// the screen cannot be read.
TEST_F(XvfbServerTest, TwoServersTakeTwoDisplaysAndKeepNoFramebufferUnlessAsked)
{
    XvfbServer first;
    XvfbServer second;
    std::string error;
    ASSERT_TRUE(first.Start({}, error)) << error;
    ASSERT_TRUE(second.Start({}, error)) << error;
    EXPECT_NE(first.Display(), second.Display());
    Image screen;
    EXPECT_FALSE(first.ReadScreen(screen, error));
    EXPECT_TRUE(screen.Empty());
    const pid_t pids[2] = {first.Pid(), second.Pid()};
    EXPECT_TRUE(first.Stop());
    EXPECT_TRUE(second.Stop());
    EXPECT_FALSE(ProcessExists(pids[0]));
    EXPECT_FALSE(ProcessExists(pids[1]));
}
