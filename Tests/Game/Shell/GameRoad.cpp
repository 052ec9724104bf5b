/*
 * Runs the built game as a headless child process fed by an input script, and gathers its output
 * and exit code. StartGame prepares a scratch folder and environment and spawns the game,
 * FinishGame waits for it and reads the output, and RunGame joins the two. The output file lies in
 * the scratch folder held by StartedGame, so that object must live until the output is read.
 */
#include "Game/Shell/GameRoad.h"

#include "Support/ChildProcess.h"
#include "Support/LevelFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>

extern char** environ;

namespace GameRoad
{
namespace fs = std::filesystem;

StartedGame StartGame(const std::string& script, const TestSupport::TempFolder& user,
                      const std::vector<std::string>& extra)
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
    // The game is started with the scratch folder as its working folder, so Data is linked there.
    fs::create_directory_symlink(build / "Data", fs::path(scratch.Path()) / "Data");
    TestSupport::TempFolder::WriteFile(scratch / "input.txt", script);
    started.outputPath = scratch / "output.txt";

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text = *entry;
        // Inherited values of these three are dropped, so the ones added below are not duplicates.
        if (text.rfind("VARNHOLD_USER_DIR=", 0) != 0 && text.rfind("VARNHOLD_INPUT_SCRIPT=", 0) != 0 &&
            text.rfind("VARNHOLD_HEADLESS=", 0) != 0)
            environment.push_back(text);
    }
    environment.push_back("VARNHOLD_USER_DIR=" + user.Path());
    environment.push_back("VARNHOLD_INPUT_SCRIPT=" + (scratch / "input.txt"));
    environment.push_back("VARNHOLD_HEADLESS=1");
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    // These pointers refer into the strings of environment, which must not change until the spawn
    // is done.
    for (std::string& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Actions run in the order added: stdout is opened on the file first, then stderr is made a
    // copy of it, so both share one file.
    posix_spawn_file_actions_addopen(&actions, 1, started.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, scratch.Path().c_str());
    const std::string program = game.string();
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself rather than setting errno.
    if (spawned != 0)
        ADD_FAILURE() << std::strerror(spawned);
    else
        started.pid = pid;
    return started;
}

GameRun FinishGame(const StartedGame& started, int seconds)
{
    GameRun run;
    if (started.pid < 0)
        return run;
    int status = 0;
    if (!TestSupport::WaitForChild(started.pid, seconds, status))
        ADD_FAILURE() << "the game did not end within " << seconds << " seconds";
    run.output = started.Output();
    // A game killed by a signal has no exit code and gives -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

GameRun RunGame(const std::string& script, const TestSupport::TempFolder& user, int seconds)
{
    // The temporary StartedGame lasts until the whole expression ends, so its scratch folder
    // outlives the read.
    return FinishGame(StartGame(script, user), seconds);
}

GameRun RunGame(const std::string& script)
{
    TestSupport::TempFolder user;
    return RunGame(script, user);
}

std::string Tail(const std::string& output)
{
    // Keeps the last 6000 characters: 7500 are cut from position 1500, shorter output is returned
    // whole.
    return output.substr(output.size() > 6000 ? output.size() - 6000 : 0);
}

void ExpectAllLinesDone(const GameRun& run, int lines)
{
    for (int line = 1; line <= lines; ++line)
        EXPECT_NE(run.output.find("input script: line " + std::to_string(line) + " done\n"), std::string::npos)
            << line << "\n" << Tail(run.output);
}
}
