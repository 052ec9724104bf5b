#pragma once  // Src/Platform/Havok/ThreadMemory.h

// The animation kit's per-thread memory: every thread that runs kit code sets up its own memory under a pool name
// before the first call and cleans it up before it ends. Each function acts on the calling thread only.
namespace Havok
{
// Sets up the calling thread's memory under the pool name (copied, cut to 63 characters) and initialises the kit
// for the thread. False, and nothing changed, when the thread has its memory already or the name is null.
bool InitThreadMemory(const char* poolName);
// Quits the kit for the thread and releases its memory. Harmless when the thread has none.
void QuitThreadMemory();
// The pool name of the calling thread's memory; null when it has none.
const char* GetThreadMemoryName();
// Threads of the process that hold their memory now.
int ThreadsWithMemory();
}

namespace Havok
{
// True when the calling thread has its memory; otherwise false with one log line naming the kit operation refused.
bool CheckThreadMemory(const char* operation);
}
