/*
 * A thread of its own sits in sigwait and turns SIGINT or SIGTERM into a WM_QUIT for the target
 * thread, until Stop sets a flag and wakes it once more.
 */
#include "Shell/SignalWatcher.h"

#include "Common/DebugOutput.h"
#include "Platform/Win32/Messages.h"

#include <csignal>
#include <cstring>
#include <pthread.h>

namespace
{
sigset_t WatchedSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}
}

bool CSignalWatcher::Start(::Win32::DWORD targetThreadId)
{
    const sigset_t signals = WatchedSignals();
    // pthread_sigmask returns the error number itself instead of setting errno, so that value goes
    // to strerror.
    if (const int error = pthread_sigmask(SIG_BLOCK, &signals, nullptr); error != 0)
    {
        Common::DebugPrint("CSignalWatcher: cannot block SIGINT and SIGTERM: %s\n", std::strerror(error));
        return false;
    }
    m_stopping.store(false);
    try
    {
        m_thread = std::thread([this, targetThreadId, signals] {
            for (;;)
            {
                int signal = 0;
                if (sigwait(&signals, &signal) != 0 || m_stopping.load())
                    return;
                ::Win32::PostThreadMessageA(targetThreadId, ::Win32::WM_QUIT, 0, 0);
            }
        });
    }
    catch (const std::system_error& error)
    {
        Common::DebugPrint("CSignalWatcher: no thread: %s\n", error.what());
        return false;
    }
    return true;
}

void CSignalWatcher::Stop()
{
    if (!m_thread.joinable())
        return;
    // Set before the signal goes out: the watcher reads the flag after sigwait returns, and would
    // otherwise post a WM_QUIT and wait again, leaving the join blocked.
    m_stopping.store(true);
    // Wake the watcher with a signal it waits for; it sees the flag and ends without posting.
    pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
}
