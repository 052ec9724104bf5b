#pragma once  // Src/Game/Shell/ProcessEntry.h
#include <string>
#include <vector>

class CGame;

// The process entry: splash, Steam, settings, crash handler, the game object and its Init, the main loop,
// shutdown in a fixed order, and the restart. Returns the exit code: 0 after a normal run, 1 when start-up failed
// or a restart could not be executed. Main thread.
int WinMain(const std::vector<std::string>& arguments);

// True when an argument after the program name is exactly "--restarted" (case-sensitive, nothing more).
bool HasRestartedMarker(const std::vector<std::string>& arguments);

enum class MainLoopEnd
{
    Quit,
    Restart,
};

// Runs the main thread's loop until the quit flag is set or a thread message WM_QUIT / WM_DESTROY arrives
// (Quit), or the game's restart request is set (Restart). Calls CGame::Update whenever no thread message waits.
MainLoopEnd RunMainLoop(CGame& game);
