#pragma once  // Tests/Game/Shell/GameRoad.h
#include "Support/TempFolder.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

// The game executable of the build run headless on an input script, in a scratch folder whose Data links the
// build's, on a user folder of the test's own.
namespace GameRoad
{
struct GameRun
{
    int exitCode = -1;
    std::string output;
};

// A game started on its script and user folder.
struct StartedGame
{
    pid_t pid = -1;
    std::unique_ptr<TestSupport::TempFolder> scratch = std::make_unique<TestSupport::TempFolder>();
    std::string outputPath;

    std::string Output() const { return TestSupport::TempFolder::ReadFile(outputPath); }
};

// extra: more environment entries ("NAME=value").
StartedGame StartGame(const std::string& script, const TestSupport::TempFolder& user,
                      const std::vector<std::string>& extra = {});
// Waits for the game's end (killed after the limit) and takes its output and exit code.
GameRun FinishGame(const StartedGame& started, int seconds = 120);
// seconds: how long the game may run before the test gives up on it (a sanitized game on a busy machine is slow).
GameRun RunGame(const std::string& script, const TestSupport::TempFolder& user, int seconds = 120);
GameRun RunGame(const std::string& script);

// The output's last 6000 characters, for a failure message.
std::string Tail(const std::string& output);
// Lines 1 to lines of the script reported done.
void ExpectAllLinesDone(const GameRun& run, int lines);
}
