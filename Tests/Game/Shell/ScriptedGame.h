#pragma once  // Tests/Game/Shell/ScriptedGame.h
// The game executable started headless on an input script, for the roads through its screens.
#include "Support/ChildProcess.h"
#include "Support/LevelFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace ScriptedGame
{
namespace fs = std::filesystem;

// The game itself, headless, in a scratch folder whose Data links the build's, on a fresh user folder.
struct GameRun
{
    int exitCode = -1;
    std::string output;
};

// A game started on its script and user folder; extra: more environment entries ("NAME=value").
struct StartedGame
{
    pid_t pid = -1;
    std::unique_ptr<TestSupport::TempFolder> scratch = std::make_unique<TestSupport::TempFolder>();
    std::string outputPath;

    std::string Output() const { return TestSupport::TempFolder::ReadFile(outputPath); }
};

inline StartedGame StartGame(const std::string& script, const TestSupport::TempFolder& user,
                      const std::vector<std::string>& extra = {})
{
    StartedGame started;
    const TestSupport::TempFolder& scratch = *started.scratch;
    const fs::path build = fs::path(TestSupport::BuiltDataRoot());
    const fs::path game = build / "Varnhold";
    if (!fs::exists(game))
    {
        ADD_FAILURE() << game;
        return started;
    }
    fs::create_directory_symlink(build / "Data", fs::path(scratch.Path()) / "Data");
    TestSupport::TempFolder::WriteFile(scratch / "input.txt", script);
    started.outputPath = scratch / "output.txt";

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
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, started.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, scratch.Path().c_str());
    const std::string program = game.string();
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        ADD_FAILURE() << std::strerror(spawned);
    else
        started.pid = pid;
    return started;
}

// Waits for the game's end (killed after the limit) and takes its output and exit code.
inline GameRun FinishGame(const StartedGame& started, int seconds = 120)
{
    GameRun run;
    if (started.pid < 0)
        return run;
    int status = 0;
    if (!TestSupport::WaitForChild(started.pid, seconds, status))
        ADD_FAILURE() << "the game did not end within " << seconds << " seconds";
    run.output = started.Output();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// seconds: how long the game may run before the test gives up on it (a sanitized game on a busy machine is slow).
inline GameRun RunGame(const std::string& script, const TestSupport::TempFolder& user, int seconds = 120)
{
    return FinishGame(StartGame(script, user), seconds);
}

inline GameRun RunGame(const std::string& script)
{
    TestSupport::TempFolder user;
    return RunGame(script, user);
}

inline std::string Tail(const std::string& output)
{
    return output.substr(output.size() > 6000 ? output.size() - 6000 : 0);
}

inline void ExpectAllLinesDone(const GameRun& run, int lines)
{
    for (int line = 1; line <= lines; ++line)
        EXPECT_NE(run.output.find("input script: line " + std::to_string(line) + " done\n"), std::string::npos)
            << line << "\n" << Tail(run.output);
}

// Every frame of the game one fixed step from this line on. A typed key is held in the GUI from the frame that
// read its press to the one that read its release, and the GUI repeats a press held 300 ms of its time: counted in
// wall time, a starved game's two frames would take the key twice.
inline constexpr const char* CLOCK_STEPS = "clock steps\n";
// Every frame of the game four fixed steps from this line on, about what a sanitized game's frame takes: a fight
// played by clicks then goes the same way however slow the frames are, and the clicks never land late.
inline constexpr const char* FIGHT_CLOCK = "clock steps 4\n";

// A new profile, then the home page's button of a side screen.
inline std::string FromHomePageTo(const char* button)
{
    return std::string("limit 120\n"
                       "wait state CStateGuiMainMenu\n"
                       "click left DrawnObjRoot/ProfilePage/NewProfile\n"
                       "wait gui DrawnObjRoot/HomePage/") +
           button + "\nclick left DrawnObjRoot/HomePage/" + button + "\n";
}

// Every line done, exit code 0, nothing in the script log.
inline void ExpectBackHomeCleanly(const GameRun& run, const TestSupport::TempFolder& user, int lines)
{
    ExpectAllLinesDone(run, lines);
    EXPECT_EQ(run.exitCode, 0) << Tail(run.output);
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(user / "Lua.log"), "");
}

// A drag across the army painter's colour chart (256 x 128 pixels at 0.72, 0.46 of the shipped 1280 x 720), along
// its middle row from near its red edge.
inline std::string ChartDrag()
{
    const int left = 1280 * 72 / 100;
    const int middle = 720 * 46 / 100 + 64;
    return "drag left " + std::to_string(left + 4) + " " + std::to_string(middle) + " " + std::to_string(left + 120) +
           " " + std::to_string(middle) + "\n";
}
}
