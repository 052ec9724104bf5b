/*
 * Keeps the started flag and a queue of callbacks behind one mutex. Services queue work while
 * started, and SteamAPI_RunCallbacks takes the whole queue and runs it on its caller's thread.
 */
#include "Platform/Steam/SteamApi.h"

#include "Platform/Steam/SteamUserStats.h"

#include <mutex>
#include <vector>

namespace
{
struct SteamState
{
    std::mutex mutex;
    bool started = false;
    bool platformPresent = true;
    std::vector<std::function<void()>> pending;
};

SteamState& State()
{
    static SteamState s_state;
    return s_state;
}
}

bool SteamAPI_Init()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    if (!State().platformPresent)
        return false;
    State().started = true;
    return true;
}

void SteamAPI_Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().started = false;
        State().pending.clear();
    }
    // Called after the block above has released the mutex, which is not recursive.
    Steam::ResetUserStatsService();
}

void SteamAPI_RunCallbacks()
{
    // The queue is swapped out under the lock and run without it, so a callback can queue another
    // without deadlocking; that one lands in the emptied queue for the next call.
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        due.swap(State().pending);
    }
    for (const auto& callback : due)
        callback();
}

namespace Steam
{
void QueueCallback(std::function<void()> callback)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    if (State().started)
        State().pending.push_back(std::move(callback));
}

bool IsStarted()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().started;
}

void SetPlatformPresent(bool present)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().platformPresent = present;
}
}
