#pragma once  // Src/Game/Shell/SignalWatcher.h
#include "Platform/Win32/Win32Types.h"

#include <atomic>
#include <thread>

// Turns SIGINT and SIGTERM into a WM_QUIT posted to a thread's message queue, so the game ends cleanly from a
// terminal. The signals are blocked in the calling thread, and so in every thread started after it; one thread
// of its own takes them with sigwait, outside any signal handler, so posting to the locked queue is safe.
// Start before any other thread, on the main thread; stop at shutdown.
class CSignalWatcher
{
public:
    CSignalWatcher() = default;
    ~CSignalWatcher() { Stop(); }
    CSignalWatcher(const CSignalWatcher&) = delete;
    CSignalWatcher& operator=(const CSignalWatcher&) = delete;

    // False (one log line) when the signals could not be blocked or the thread not started.
    bool Start(::Win32::DWORD targetThreadId);
    // Ends the watching thread; the signals stay blocked, so a late Ctrl+C does nothing.
    void Stop();

private:
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
};
