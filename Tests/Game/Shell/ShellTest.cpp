/*
 * Checks the shell around the game: the restart argument, the window messages, the main loop, the
 * order in which managers are built and deleted, and the exit after a signal. CGame is a single
 * instance that GetInstance makes and DestroyInstance ends, so the tests that use it take care to
 * leave or find none. Probes and clocks are handed to the game before the step they watch, and the
 * checks then read what the probes recorded. The quit flag and the thread's message queue outlive
 * a game, so the loop fixture clears both. The signal test works on a child process, whose exit
 * status is the result.
 */
#include "Platform/Win32/Messages.h"
#include "Platform/Win32/Threads.h"
#include "Common/Dt.h"
#include "Shell/CGame.h"
#include "Shell/CGameMessageQueue.h"
#include "Shell/ProcessEntry.h"

#include "Battle/BattleContext.h"
#include "Events/EventSubjects.h"
#include "QelGui/Core/GuiSystem.h"
#include "SoundManager/SoundPlayer.h"
#include "Support/ChildProcess.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"
#include "World/WorldContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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
    // The match is on the whole text: another case, an extra digit or a leading space is a
    // different argument. The empty list checks that a missing program name is not skipped past
    // the end.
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

// Plain counters are enough here: in the loop tests frames and toggles come on the test's own
// thread. The test with a second thread has a probe with an atomic count instead.
class CToggleProbe : public CGame::IFrameProbe
{
public:
    void OnFixedStep(const Common::Dt&) override {}
    void OnFrameUpdate(const Common::Dt&) override { ++frames; }
    void OnToggleFullscreen() override { ++toggles; }
    int frames = 0;
    int toggles = 0;
};

// A fresh, initialised game for each test, with a counting probe and a clock that does not depend
// on real time.
class ShellLoopTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A flag left true by an earlier test would spoil the checks that expect it to be still
        // false.
        g_quitRequested.store(false);
        m_game = CGame::GetInstance(false);
        m_game->SetFrameProbe(&m_probe);
        // Each reading moves the clock on by one, so the first gives 5001 and no two are equal,
        // however fast the loop runs.
        m_game->SetClock([this] { return m_now += 1; });
        int width = 640;
        int height = 480;
        Win32::HWND window = 0;
        // A fatal failure here skips the test body, but TearDown still runs and destroys the game.
        ASSERT_TRUE(m_game->Init(width, height, window, nullptr, false, false, false, 0, nullptr, ""));
    }
    void TearDown() override
    {
        // The game goes while the fixture's members still exist: it holds a pointer to m_probe,
        // and its clock captures this.
        CGame::DestroyInstance();
        g_quitRequested.store(false);
        Win32::MSG message{};
        // The queue belongs to the thread, not to the game. A message left in it would be read by
        // the loop of the next test.
        while (Win32::PeekMessageA(&message, Win32::THREAD_MESSAGES_ONLY, 0, 0, Win32::PM_REMOVE))
        {
        }
    }

    std::uint64_t m_now = 5000;
    CToggleProbe m_probe;
    // Borrowed: DestroyInstance deletes it, not the fixture.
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
    // Cleared in between, so that the second check shows WM_QUIT setting the flag on its own and
    // not what WM_DESTROY left.
    g_quitRequested.store(false);
    queue.OnMessage(0, Win32::WM_QUIT, 0, 0);
    EXPECT_TRUE(g_quitRequested.load());
}

TEST_F(ShellLoopTest, AQuitPostedToTheMainThreadEndsTheLoopWithoutRestart)
{
    // The id is taken in the capture, which is evaluated on the main thread. The same call inside
    // the body would give the poster's own id, and the loop would never get the message.
    std::thread poster([id = Win32::GetCurrentThreadId()] {
        // The pause gives the loop time to run frames before the quit arrives, which the check on
        // the frame count needs.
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
    // Asks for the restart from inside the third frame. The loop has to notice it before starting
    // a fourth, so the count stays at 3.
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
    // A restart is told apart from a quit by the return value alone; the quit flag stays
    // untouched.
    EXPECT_FALSE(g_quitRequested.load());
}

TEST_F(ShellLoopTest, OtherThreadMessagesAreDispatchedAndTheLoopGoesOn)
{
    const Win32::DWORD self = Win32::GetCurrentThreadId();
    // Both are posted before the loop starts, so their order is fixed. The first must not end the
    // loop; the second ends it with Quit although it is not WM_QUIT, which shows that messages
    // without a window reach a handler.
    Win32::PostThreadMessageA(self, Win32::WM_USER + 5, 0, 0);
    Win32::PostThreadMessageA(self, Win32::WM_DESTROY, 0, 0);
    EXPECT_EQ(RunMainLoop(*m_game), MainLoopEnd::Quit);
    EXPECT_EQ(m_probe.frames, 0);  // both messages were waiting, so no frame ran in between
}

// The render thread's Alt+Enter reaches only a running game: after shutdown it makes none.
TEST(CGameMessageQueue, AltEnterWithoutARunningGameMakesNoGame)
{
    CGame::DestroyInstance();
    CGameMessageQueue queue;
    queue.OnMessage(0, Win32::WM_SYSKEYDOWN, Win32::VK_RETURN, 0);
    // AccessRunning looks at the instance without making one, so the check cannot itself create
    // the game it expects to be absent.
    EXPECT_EQ(CGame::AccessRunning().Get(), nullptr);
}

// Messages of another thread keep arriving while the main thread makes and destroys the game; each toggle runs on
// a game that lives until the toggle returns (the address sanitizer watches), and none arrives after the end.
TEST(CGameMessageQueue, RenderThreadMessagesAreSafeAgainstTheGamesCreationAndDeletion)
{
    CGame::DestroyInstance();
    std::atomic<int> toggles{0};
    std::atomic<bool> stop{false};
    class CountingProbe : public CGame::IFrameProbe
    {
    public:
        explicit CountingProbe(std::atomic<int>& count) : m_count(count) {}
        void OnFixedStep(const Common::Dt&) override {}
        void OnFrameUpdate(const Common::Dt&) override {}
        void OnToggleFullscreen() override { ++m_count; }

    private:
        std::atomic<int>& m_count;
    } probe(toggles);

    // Sends Alt+Enter without a pause, so that messages fall at arbitrary moments of the game's
    // creation and deletion.
    std::thread renderThread([&stop] {
        CGameMessageQueue queue;
        while (!stop.load())
            queue.OnMessage(0, Win32::WM_SYSKEYDOWN, Win32::VK_RETURN, 0);
    });
    constexpr int CYCLES = 20;
    for (int cycle = 0; cycle < CYCLES; ++cycle)
    {
        CGame::GetInstance(false)->SetFrameProbe(&probe);
        // Read after the probe is set, so each cycle waits for at least one further toggle: from 7
        // it waits until the count is 8. Twenty cycles therefore give a count of at least 20.
        const int before = toggles.load();
        // Bounds the wait: if no toggle came, the loop below would otherwise spin for ever.
        TestSupport::HangDeadline deadline("the render thread's fullscreen toggle of cycle " + std::to_string(cycle));
        while (toggles.load() == before && !deadline.Passed())
            std::this_thread::yield();
        CGame::DestroyInstance();
    }
    // Taken after the last deletion but while the other thread is still sending. If a toggle came
    // between here and the join, the two counts would differ.
    const int seen = toggles.load();
    stop.store(true);
    // The thread uses stop and, through the game, the probe on this stack, so it must have ended
    // before the final checks and before they go.
    renderThread.join();
    EXPECT_GE(seen, CYCLES);
    EXPECT_EQ(toggles.load(), seen);
    EXPECT_EQ(CGame::AccessRunning().Get(), nullptr);
}

// Stops Init after a chosen manager, as that manager's own failure would, and records what the destructor deletes.
class CStartupRecorder : public CGame::IStartupProbe
{
public:
    explicit CStartupRecorder(std::string stopAfter) : m_stopAfter(std::move(stopAfter)) {}
    // The name is recorded before the answer, so the manager at which Init stops counts as built
    // and must be deleted too.
    bool OnBuilt(const char* manager) override
    {
        built.push_back(manager);
        return m_stopAfter != manager;
    }
    void OnDeleting(const char* manager) override { deleted.push_back(manager); }
    std::vector<std::string> built;
    std::vector<std::string> deleted;

private:
    std::string m_stopAfter;
};

// The destructor deletes, in its fixed order, exactly the managers an Init that stopped half-way had built.
TEST(CGameTeardown, TheDestructorAfterAnInitThatStoppedHalfWayDeletesWhatWasBuiltInItsOrder)
{
    // The names are those Init reports, in its order. A new manager needs a place in this list and
    // in the next one.
    const std::vector<std::string> buildOrder = {"renderer", "localized strings", "data sheets", "statistics", "sound",
                                                 "event history", "network manager", "lobby manager", "world",
                                                 "game camera", "controls", "save manager", "GUI", "hardware cursor",
                                                 "script manager", "game actor"};
    // Not the build order reversed: the sound is built fifth but deleted last but one, while the
    // game actor is built last and deleted first.
    const std::vector<std::string> deleteOrder = {"game actor", "game camera", "network manager", "lobby manager",
                                                  "script manager", "controls", "world", "GUI", "renderer",
                                                  "data sheets", "localized strings", "event history", "statistics",
                                                  "hardware cursor", "sound", "save manager"};
    // One pass for each manager to stop at, and one more in which Init must run to its end and
    // return true.
    for (std::size_t stop = 0; stop <= buildOrder.size(); ++stop)
    {
        const std::string stopAfter = stop < buildOrder.size() ? buildOrder[stop] : "";
        SCOPED_TRACE("stopped after \"" + stopAfter + "\"");
        CGame::DestroyInstance();
        // Declared outside the game's life on purpose: the game's destructor still reports its
        // deletions to it.
        CStartupRecorder recorder(stopAfter);
        CGame* game = CGame::GetInstance(false);
        game->SetStartupProbe(&recorder);
        int width = 640;
        int height = 480;
        Win32::HWND window = 0;
        EXPECT_EQ(game->Init(width, height, window, nullptr, false, false, false, 0, nullptr, ""),
                  stop == buildOrder.size());
        // The manager stopped at is included, hence the one more: a stop at index 2 leaves three
        // built. The minimum keeps the last pass, 17 against 16, inside the list.
        const auto builtCount = static_cast<std::ptrdiff_t>(std::min(stop + 1, buildOrder.size()));
        const std::vector<std::string> built(buildOrder.begin(), buildOrder.begin() + builtCount);
        EXPECT_EQ(recorder.built, built);

        CGame::DestroyInstance();
        std::vector<std::string> expected;
        // Keeps the delete order and drops what was not built. With the first three built this
        // leaves renderer, data sheets, localized strings.
        for (const std::string& manager : deleteOrder)
        {
            if (std::find(built.begin(), built.end(), manager) != built.end())
                expected.push_back(manager);
        }
        EXPECT_EQ(recorder.deleted, expected);
        // These contexts stay after the game is gone, so pointers left in them would lead to
        // deleted objects.
        EXPECT_EQ(GetEventContext().sheets, nullptr);
        EXPECT_EQ(GetBattleContext().sheets, nullptr);
        EXPECT_EQ(GetCurrentWorld(), nullptr);
    }
}

// The GUI system comes after the save manager with the texture folder, the screen size and the game's sound
// player; it goes after the world, and the frame writes its frame time.
TEST(CGameTeardown, TheGuiSystemIsMadeAfterTheSaveManagerAndDeletedAfterTheWorld)
{
    // Looks at the GUI system from inside Init, at the moment each manager is reported, since
    // afterwards the order of making could not be seen.
    class CGuiProbe : public CGame::IStartupProbe
    {
    public:
        bool OnBuilt(const char* manager) override
        {
            const QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
            if (std::string(manager) == "save manager")
                guiBeforeItsStep = gui != nullptr;
            if (std::string(manager) == "GUI" && gui != nullptr)
            {
                folder = gui->m_textureFolder;
                width = gui->GetDrawContext().m_width;
                height = gui->GetDrawContext().m_height;
                soundPlayer = gui->m_soundPlayer;
            }
            return true;
        }
        void OnDeleting(const char* manager) override { deleted.push_back(manager); }
        // Starts as true, so the test also fails if the save manager's step is never reported.
        bool guiBeforeItsStep = true;
        std::string folder;
        float width = 0.0f;
        float height = 0.0f;
        const QelGui::SoundPlayer* soundPlayer = nullptr;
        std::vector<std::string> deleted;
    };
    CGame::DestroyInstance();
    CGuiProbe probe;
    CGame* game = CGame::GetInstance(false);
    game->SetStartupProbe(&probe);
    std::uint64_t now = 1000;
    // This clock stands still unless the test moves it, so the frame time checked below is exactly
    // the 23 added before Update.
    game->SetClock([&now]() { return now; });
    int width = 800;
    int height = 600;
    Win32::HWND window = 0;
    ASSERT_TRUE(game->Init(width, height, window, nullptr, false, false, false, 0, nullptr, ""));
    EXPECT_FALSE(probe.guiBeforeItsStep);
    EXPECT_EQ(probe.folder, "Data/Gui/Textures");
    EXPECT_EQ(probe.width, 800.0f);
    EXPECT_EQ(probe.height, 600.0f);
    ASSERT_NE(game->GetGuiSoundPlayer(), nullptr);
    EXPECT_EQ(probe.soundPlayer, game->GetGuiSoundPlayer());
    EXPECT_EQ(game->GetGuiSystem(), QelGui::GuiSystem::Current());
    now += 23;
    game->Update();
    EXPECT_EQ(QelGui::GuiSystem::Current()->GetDrawContext().m_frameTime, 23u);
    EXPECT_EQ(QelGui::GuiSystem::Current()->m_updating, 0);
    CGame::DestroyInstance();
    EXPECT_EQ(QelGui::GuiSystem::Current(), nullptr);
    const auto world = std::find(probe.deleted.begin(), probe.deleted.end(), "world");
    const auto gui = std::find(probe.deleted.begin(), probe.deleted.end(), "GUI");
    const auto sheets = std::find(probe.deleted.begin(), probe.deleted.end(), "data sheets");
    // A name that was not found gives the end of the list, so a missing world or GUI fails this
    // comparison as well.
    EXPECT_TRUE(world < gui && gui < sheets);
}

// A child process (Tests/Helpers/ShellSignalChild.cpp) runs the game's process entry on its own main thread and
// tells its parent when its main loop has run a frame; the signal it then receives must end it with exit code 0.
class ShellSignalTest : public testing::TestWithParam<int>
{
};

TEST_P(ShellSignalTest, ASignalInTheMainLoopEndsTheProcessWithExitCodeZero)
{
    const int signal = GetParam();
    const std::filesystem::path child = TestSupport::FromTestBinary("VarnholdShellSignalChild");
    ASSERT_TRUE(std::filesystem::exists(child)) << child;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string program = child.string();
    // The child inherits the pipe's open ends and is told the number of the one to write to as its
    // argument.
    const std::string descriptor = std::to_string(ready[1]);
    char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(descriptor.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), nullptr, nullptr, arguments, environ);
    // The parent's copy of the write end must go. While it is open, a child that died early would
    // cause no end of file, and the poll would wait its full 30 seconds.
    close(ready[1]);
    ASSERT_EQ(spawned, 0) << std::strerror(spawned);

    pollfd waitReady{ready[0], POLLIN, 0};
    char byte = 0;
    // Poll also returns 1 when the child closes the pipe without writing; the read then gives 0
    // bytes, which does not count as looping.
    const bool looping = poll(&waitReady, 1, 30000) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    // Not fatal, so that the child is still signalled and waited for below.
    EXPECT_TRUE(looping) << "the child's main loop ran no frame within 30 seconds";
    kill(pid, signal);

    int status = 0;
    if (!TestSupport::WaitForChild(pid, 30, status))
        FAIL() << "the child did not end within 30 seconds of the signal";
    // The default action of these signals kills the process, which shows here as ended by a
    // signal. A normal exit means that the program handled it.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The names replace the signal numbers in the test names, where only letters and digits fit well.
INSTANTIATE_TEST_SUITE_P(Shell, ShellSignalTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info)
                         { return info.param == SIGINT ? std::string("Interrupt") : std::string("Terminate"); });
}
