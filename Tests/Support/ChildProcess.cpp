/*
 * Waits for a child process by polling waitpid without blocking, with 100 polls to the second, and
 * kills the child when the time is up.
 */
#include "Support/ChildProcess.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport
{
bool WaitForChild(pid_t pid, int seconds, int& outStatus)
{
    outStatus = 0;
    pid_t waited = 0;
    for (int i = 0; i < seconds * 100 && waited == 0; ++i)
    {
        waited = waitpid(pid, &outStatus, WNOHANG);
        if (waited == 0)
            usleep(10000);
    }
    // A result of -1 also ends the loop, and it counts as failure.
    if (waited != 0)
        return waited == pid;
    kill(pid, SIGKILL);
    // Blocks until the killed child is reaped, so no zombie stays behind.
    waitpid(pid, &outStatus, 0);
    return false;
}
}
