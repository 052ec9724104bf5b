// The input script's runner over a fake game, and the game executable run headless with an input script.
#include "Shell/InputScript.h"

#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"

#include "Support/ChildProcess.h"
#include "Support/LevelFixtures.h"
#include "Support/TempFolder.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace
{
namespace fs = std::filesystem;

class InputScriptTest : public testing::Test
{
protected:
    InputScriptTest() : m_script(MakeHost()) {}
    CInputScript::Host MakeHost()
    {
        CInputScript::Host host;
        host.gameState = [this]() { return m_game.c_str(); };
        host.guiState = [this]() { return m_gui.c_str(); };
        host.clock = [this]() { return m_now; };
        host.end = [this](int code) { m_ends.push_back(code); };
        host.log = [this](const char* line) { m_log += line; };
        return host;
    }
    void Frames(int count, std::uint32_t steps = 1, std::uint64_t ms = 16)
    {
        for (int i = 0; i < count; ++i)
        {
            m_now += ms;
            m_script.Frame(steps);
        }
    }

    std::string m_game = "CStateGameMainMenu";
    std::string m_gui = "CStateGuiMainMenu";
    std::uint64_t m_now = 1000;
    std::vector<int> m_ends;
    std::string m_log;
    CInputScript m_script;
};

TEST_F(InputScriptTest, WaitsHoldOneLineAFrameAndReportEachLineDone)
{
    m_script.SetText("# a comment\n\nwait state CStateGameMainMenu\nwait state CStateGuiMainMenu\nwait steps 3\nquit\n");
    Frames(1);
    EXPECT_EQ(m_log, "input script: line 3 done\n");
    Frames(1);
    EXPECT_EQ(m_log, "input script: line 3 done\ninput script: line 4 done\n");
    Frames(3);  // the first frame of a line counts no step
    EXPECT_EQ(m_log.find("line 5"), std::string::npos);
    Frames(1);
    EXPECT_NE(m_log.find("input script: line 5 done\n"), std::string::npos);
    Frames(1);
    EXPECT_NE(m_log.find("input script: line 6 done\n"), std::string::npos);
    EXPECT_EQ(m_ends, std::vector<int>{0});
    EXPECT_TRUE(m_script.IsFinished());
}

TEST_F(InputScriptTest, AWaitOnAHiddenGuiObjectTimesOutAfterItsLimitWithExitCode3)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
    QelGui::Node* page = gui->NewNode(gui->FindObject("DrawnObjRoot"), gui->GetRegistry(), "Page");
    ASSERT_NE(page, nullptr);
    QelGui::Node* button = gui->NewNode(page, gui->GetRegistry(), "Button");
    ASSERT_NE(button, nullptr);
    page->m_visible = false;
    m_script.SetText("limit 1\nwait gui DrawnObjRoot/Page/Button\n");
    Frames(1);
    Frames(50, 1, 16);  // 800 ms: still waiting
    EXPECT_TRUE(m_ends.empty());
    page->m_visible = true;
    Frames(1);
    EXPECT_NE(m_log.find("input script: line 2 done\n"), std::string::npos);

    page->m_visible = false;
    m_log.clear();
    m_script.SetText("limit 1\nwait gui DrawnObjRoot/Page/Button\n");
    Frames(1);
    Frames(70, 1, 16);  // 1120 ms
    QelGui::GuiSystem::DestroyInstance();
    EXPECT_EQ(m_log, "input script: line 1 done\n"
                     "input script: line 2 timed out: DrawnObjRoot/Page/Button is not shown\n");
    EXPECT_EQ(m_ends, std::vector<int>{CInputScript::FAILURE_EXIT_CODE});
    const std::size_t length = m_log.size();
    Frames(5);
    EXPECT_EQ(m_log.size(), length) << "nothing runs after the end";
}

TEST_F(InputScriptTest, ALineTheRunnerDoesNotKnowEndsTheGameWithExitCode3)
{
    for (const char* line : {"key Escape", "wait nothing", "limit soon", "wait steps"})
    {
        SCOPED_TRACE(line);
        m_ends.clear();
        m_log.clear();
        m_script.SetText(line);
        Frames(1);
        EXPECT_EQ(m_ends, std::vector<int>{CInputScript::FAILURE_EXIT_CODE});
        EXPECT_EQ(m_log.rfind("input script: line 1 timed out: ", 0), 0u) << m_log;
    }
}

// The game itself, headless, in a scratch folder whose Data links the build's, on a fresh user folder.
struct GameRun
{
    int exitCode = -1;
    std::string output;
};

GameRun RunGame(const std::string& script)
{
    GameRun run;
    TestSupport::TempFolder scratch;
    TestSupport::TempFolder user;
    const fs::path build = fs::path(TestSupport::BuiltDataRoot());
    const fs::path game = build / "Varnhold";
    if (!fs::exists(game))
    {
        ADD_FAILURE() << game;
        return run;
    }
    fs::create_directory_symlink(build / "Data", fs::path(scratch.Path()) / "Data");
    TestSupport::TempFolder::WriteFile(scratch / "input.txt", script);
    const std::string outputPath = scratch / "output.txt";

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text = *entry;
        if (text.rfind("VARNHOLD_USER_DIR=", 0) != 0 && text.rfind("VARNHOLD_INPUT_SCRIPT=", 0) != 0 &&
            text.rfind("VARNHOLD_HEADLESS=", 0) != 0)
            environment.push_back(text);
    }
    environment.push_back("VARNHOLD_USER_DIR=" + user.Path());
    environment.push_back("VARNHOLD_INPUT_SCRIPT=" + (scratch / "input.txt"));
    environment.push_back("VARNHOLD_HEADLESS=1");
    std::vector<char*> envp;
    for (std::string& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, scratch.Path().c_str());
    const std::string program = game.string();
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        ADD_FAILURE() << std::strerror(spawned);
        return run;
    }
    int status = 0;
    if (!TestSupport::WaitForChild(pid, 60, status))
        ADD_FAILURE() << "the game did not end within 60 seconds";
    run.output = TestSupport::TempFolder::ReadFile(outputPath);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(InputScriptGame, TheGameStartsInTheMainMenuWithTheProfilePageAndQuitEndsItWithExitCode0)
{
    const GameRun run = RunGame("wait state CStateGameMainMenu\nwait state CStateGuiMainMenu\n"
                            "wait gui DrawnObjRoot/ProfilePage/NewProfile\nquit\n");
    for (int line = 1; line <= 4; ++line)
        EXPECT_NE(run.output.find("input script: line " + std::to_string(line) + " done\n"), std::string::npos)
            << line << "\n" << run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0);
    EXPECT_EQ(run.exitCode, 0);
}

TEST(InputScriptGame, AWaitOnAHiddenObjectTimesOutWithItsLineAndExitCode3)
{
    const GameRun run = RunGame("wait state CStateGameMainMenu\nlimit 1\nwait gui DrawnObjRoot/consoleOut\n");
    EXPECT_NE(run.output.find("input script: line 2 done\n"), std::string::npos) << run.output.size();
    EXPECT_NE(run.output.find("input script: line 3 timed out: DrawnObjRoot/consoleOut is not shown\n"),
              std::string::npos);
    EXPECT_EQ(run.exitCode, CInputScript::FAILURE_EXIT_CODE);
}
}
