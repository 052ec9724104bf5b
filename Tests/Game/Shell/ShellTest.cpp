#include "Platform/Win32/Messages.h"
#include "Platform/Win32/Threads.h"
#include "Common/Dt.h"
#include "Shell/CGame.h"
#include "Shell/CGameMessageQueue.h"
#include "Shell/ProcessEntry.h"

#include <gtest/gtest.h>
#include <thread>
#include <string>
#include <vector>

namespace
{
TEST(HasRestartedMarker, MatchesOnlyTheExactArgumentAfterTheProgramName)
{
    struct Case
    {
        std::vector<std::string> arguments;
        bool restarted;
    };
    const Case cases[] = {
        {{"./Varnhold", "--restarted"}, true},
        {{"./Varnhold", "-x", "--restarted"}, true},
        {{"--restarted"}, false},  // the program name itself does not count
        {{"./Varnhold", "--Restarted"}, false},
        {{"./Varnhold", "--restarted2"}, false},
        {{"./Varnhold", " --restarted"}, false},
        {{}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(HasRestartedMarker(c.arguments), c.restarted);
    }
}

class CToggleProbe : public CGame::IFrameProbe
{
public:
    void OnFixedStep(const Common::Dt&) override {}
    void OnFrameUpdate(const Common::Dt&) override { ++frames; }
    void OnToggleFullscreen() override { ++toggles; }
    int frames = 0;
    int toggles = 0;
};

class ShellLoopTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_quitRequested.store(false);
        m_game = CGame::GetInstance(false);
        m_game->SetFrameProbe(&m_probe);
        m_game->SetClock([this] { return m_now += 1; });
        int width = 640;
        int height = 480;
        Win32::HWND window = 0;
        ASSERT_TRUE(m_game->Init(width, height, window, nullptr, false, false, false, 0, nullptr, ""));
    }
    void TearDown() override
    {
        CGame::DestroyInstance();
        g_quitRequested.store(false);
        Win32::MSG message{};
        while (Win32::PeekMessageA(&message, Win32::THREAD_MESSAGES_ONLY, 0, 0, Win32::PM_REMOVE))
        {
        }
    }

    std::uint64_t m_now = 5000;
    CToggleProbe m_probe;
    CGame* m_game = nullptr;
};

TEST_F(ShellLoopTest, MessageQueueQuitsOnQuitAndDestroyAndTogglesOnlyForAltEnter)
{
    CGameMessageQueue queue;
    queue.OnMessage(0, Win32::WM_KEYDOWN, Win32::VK_RETURN, 0);     // Enter without Alt
    queue.OnMessage(0, Win32::WM_SYSKEYDOWN, 'A', 0);                // Alt with another key
    EXPECT_EQ(m_probe.toggles, 0);
    queue.OnMessage(0, Win32::WM_SYSKEYDOWN, Win32::VK_RETURN, 0);  // Alt+Enter
    EXPECT_EQ(m_probe.toggles, 1);
    EXPECT_FALSE(g_quitRequested.load());

    queue.OnMessage(0, Win32::WM_DESTROY, 0, 0);
    EXPECT_TRUE(g_quitRequested.load());
    g_quitRequested.store(false);
    queue.OnMessage(0, Win32::WM_QUIT, 0, 0);
    EXPECT_TRUE(g_quitRequested.load());
}

TEST_F(ShellLoopTest, AQuitPostedToTheMainThreadEndsTheLoopWithoutRestart)
{
    std::thread poster([id = Win32::GetCurrentThreadId()] {
        Win32::Sleep(20);
        Win32::PostThreadMessageA(id, Win32::WM_QUIT, 0, 0);
    });
    EXPECT_EQ(RunMainLoop(*m_game), MainLoopEnd::Quit);
    poster.join();
    EXPECT_TRUE(g_quitRequested.load());
    EXPECT_GT(m_probe.frames, 0);
}

TEST_F(ShellLoopTest, ARestartRequestEndsTheLoopBeforeTheNextUpdate)
{
    class CRestartingProbe : public CToggleProbe
    {
    public:
        void OnFrameUpdate(const Common::Dt&) override
        {
            if (++frames == 3)
                GetGame()->m_restartRequested = true;
        }
    } probe;
    m_game->SetFrameProbe(&probe);
    EXPECT_EQ(RunMainLoop(*m_game), MainLoopEnd::Restart);
    EXPECT_EQ(probe.frames, 3);
    EXPECT_FALSE(g_quitRequested.load());
}

TEST_F(ShellLoopTest, OtherThreadMessagesAreDispatchedAndTheLoopGoesOn)
{
    const Win32::DWORD self = Win32::GetCurrentThreadId();
    Win32::PostThreadMessageA(self, Win32::WM_USER + 5, 0, 0);
    Win32::PostThreadMessageA(self, Win32::WM_DESTROY, 0, 0);
    EXPECT_EQ(RunMainLoop(*m_game), MainLoopEnd::Quit);
    EXPECT_EQ(m_probe.frames, 0);  // both messages were waiting, so no frame ran in between
}
}
