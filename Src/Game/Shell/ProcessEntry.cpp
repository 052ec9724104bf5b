#include "Shell/ProcessEntry.h"

#include "Common/DebugOutput.h"
#include "Platform/CrashHandler/ExceptionHandler.h"
#include "Platform/Steam/SteamApi.h"
#include "Platform/Win32/ChildProcess.h"
#include "Platform/Win32/Messages.h"
#include "Platform/Win32/Threads.h"
#include "Platform/Win32/Unicode.h"
#include "Platform/Steam/SteamUserStats.h"
#include "Shell/CGame.h"
#include "Config/CGameConfig.h"
#include "Shell/CGameMessageQueue.h"
#include "Shell/CrashDumpCallback.h"
#include "Shell/SignalWatcher.h"
#include "Shell/SplashWindow.h"

#include <memory>

namespace
{
// All three kinds of failure the crash handler can catch.
constexpr int CRASH_HANDLER_ALL = 7;
constexpr std::size_t MAX_DUMP_FOLDER = 260;
}

bool HasRestartedMarker(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 1; i < arguments.size(); ++i)
    {
        if (arguments[i] == "--restarted")
            return true;
    }
    return false;
}

MainLoopEnd RunMainLoop(CGame& game)
{
    while (!g_quitRequested.load())
    {
        if (game.m_restartRequested)
            return MainLoopEnd::Restart;
        ::Win32::MSG message{};
        if (::Win32::PeekMessageA(&message, ::Win32::THREAD_MESSAGES_ONLY, 0, 0, ::Win32::PM_REMOVE))
        {
            if (message.message == ::Win32::WM_QUIT || message.message == ::Win32::WM_DESTROY)
            {
                g_quitRequested.store(true);
                break;
            }
            ::Win32::TranslateMessage(&message);
            ::Win32::DispatchMessageA(&message);
        }
        else
        {
            const std::int64_t lastFrame = game.m_lastClock;
            game.Update();
            // No millisecond had passed, so nothing ran: give the processor back instead of spinning on the clock
            // (frames are never shorter than a millisecond anyway).
            if (game.m_lastClock == lastFrame)
                ::Win32::Sleep(1);
        }
    }
    return MainLoopEnd::Quit;
}

int WinMain(const std::vector<std::string>& arguments)
{
    // What the process was started with: a restart hands on these and nothing SDL, GL or a library opened since.
    const std::vector<int> inheritedDescriptors = ::Win32::ListOpenDescriptors();
    // First, before any thread exists, so that every thread inherits the blocked SIGINT and SIGTERM.
    CSignalWatcher signalWatcher;
    signalWatcher.Start(::Win32::GetCurrentThreadId());

    SplashWindowHolder* splash = SplashWindow::Create();
    SteamAPI_Init();
    // The crash handler comes before the configuration is read: a user file that breaks the reader still leaves
    // a dump.
    const std::string userFolder = CGameConfig::FindLiveUserFolder();
    std::unique_ptr<CrashHandler::ExceptionHandler> crashHandler;
    if (::Win32::Utf8ToUtf16(userFolder).size() < MAX_DUMP_FOLDER)
    {
        PrepareCrashReporter(userFolder);
        crashHandler = std::make_unique<CrashHandler::ExceptionHandler>(
            userFolder, nullptr, &CrashDumpCallback, nullptr, CRASH_HANDLER_ALL);
    }
    else
    {
        Common::DebugPrint("No crash handler: the user folder %s is too long for dumps\n", userFolder.c_str());
    }
    CGameConfig& config = CGameConfig::Get();
    // Before the game object: its statistics ask for the stored values as soon as they are made.
    Steam::SetStoreFolder(config.GetUserFolder());

    CGame* game = CGame::GetInstance(HasRestartedMarker(arguments));
    CGameMessageQueue messageQueue;
    int width = config.m_video.width;
    int height = config.m_video.height;
    ::Win32::HWND window = 0;
    const bool started = game->Init(
        width, height, window, nullptr, config.m_video.fullscreen, config.m_video.vsync, false, 0, &messageQueue, "");
    if (!started && !game->m_restartRequested)
    {
        // Take everything down, so no thread of the game outlives this function.
        CGame::DestroyInstance();
        SplashWindow::Destroy(splash);
        SteamAPI_Shutdown();
        crashHandler.reset();
        return 1;
    }
    SplashWindow::Destroy(splash);

    const MainLoopEnd end = RunMainLoop(*game);
    const int exitCode = game->m_exitCode;

    CGame::DestroyInstance();
    SteamAPI_Shutdown();
    crashHandler.reset();
    signalWatcher.Stop();

    if (end == MainLoopEnd::Restart && !arguments.empty())
    {
        ::Win32::ExecuteSelf(::Win32::BuildRestartArguments(arguments), inheritedDescriptors);
        return 1;  // only reached when the new process could not be executed
    }
    return exitCode;
}
