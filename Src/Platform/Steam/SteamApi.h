#pragma once  // Src/Platform/Steam/SteamApi.h
#include <functional>

// The Steam client calls the game makes, over a local stand-in: there is no Steam client here. Start-up always
// succeeds; callbacks that the stand-in's services queue are delivered by SteamAPI_RunCallbacks on the thread
// that calls it (the main thread), in the order they were queued. Any thread may queue; one thread runs them.

// Starts the stand-in. True; a second call is harmless.
bool SteamAPI_Init();
// Stops it; queued callbacks that never ran are dropped.
void SteamAPI_Shutdown();
// Runs every callback queued before this call; callbacks queued while they run wait for the next call.
void SteamAPI_RunCallbacks();

namespace Steam
{
// Queues a callback for the next SteamAPI_RunCallbacks. Ignored while the stand-in is not started.
void QueueCallback(std::function<void()> callback);
bool IsStarted();
}
