#pragma once  // Tests/Support/ChildProcess.h
#include <sys/types.h>

namespace TestSupport
{
// Waits at most seconds for the child to end, polling every 10 ms; a child still running then is killed and
// reaped. True when it ended by itself; outStatus gets its wait status either way.
bool WaitForChild(pid_t pid, int seconds, int& outStatus);
}
