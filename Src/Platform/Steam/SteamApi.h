#pragma once  // Src/Platform/Steam/SteamApi.h
#include <functional>

// The Steam client calls the game makes, over a local stand-in: there is no Steam client here. Start-up succeeds
// unless the platform was declared absent; callbacks that the stand-in's services queue are delivered by
// SteamAPI_RunCallbacks on the thread that calls it (the main thread), in the order they were queued. Any thread
// may queue; one thread runs them.

// Starts the stand-in. True; a second call is harmless. False, and nothing started, while the platform is
// declared absent (Steam::SetPlatformPresent).
bool SteamAPI_Init();
// Stops it; queued callbacks that never ran are dropped, and the user statistics are forgotten until the next
// request (what was stored stays in its file).
void SteamAPI_Shutdown();
// Runs every callback queued before this call; callbacks queued while they run wait for the next call.
void SteamAPI_RunCallbacks();

namespace Steam
{
// Queues a callback for the next SteamAPI_RunCallbacks. Ignored while the stand-in is not started.
void QueueCallback(std::function<void()> callback);
bool IsStarted();

// For tests of a machine without Steam: false makes the next SteamAPI_Init fail, so every interface accessor
// returns null. True by default. Main thread, while the stand-in is stopped.
void SetPlatformPresent(bool present);
}
