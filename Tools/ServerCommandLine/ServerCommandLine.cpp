/*
 * Parses a server's port and run time, and lets the caller poll for the end by signal or elapsed
 * time. The handler's flag is never cleared, so a stop request stays in force.
 */
#include "ServerCommandLine/ServerCommandLine.h"

#include "Common/Clock.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ServerCommandLine
{
namespace
{
volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int)
{
    g_stop = 1;
}

bool Usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--port PORT] [--exit-after SECONDS]\n", program);
    return false;
}

// The whole text must be a number: "80x" fails at the x, and an overflow gives ULONG_MAX, above
// both maxima.
bool ReadNumber(const char* text, unsigned long maximum, unsigned long& outValue)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value > maximum)
        return false;
    outValue = value;
    return true;
}
}

bool Read(int argc, char** argv, Options& outOptions)
{
    outOptions = Options();
    for (int i = 1; i < argc; ++i)
    {
        unsigned long value = 0;
        // An option given last, without its value, falls through to the usage text.
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
        {
            if (!ReadNumber(argv[++i], 65535, value))
                return Usage(argv[0]);
            outOptions.port = static_cast<std::uint16_t>(value);
        }
        else if (std::strcmp(argv[i], "--exit-after") == 0 && i + 1 < argc)
        {
            if (!ReadNumber(argv[++i], 24ul * 3600, value))
                return Usage(argv[0]);
            outOptions.exitAfterSeconds = value;
        }
        else
        {
            return Usage(argv[0]);
        }
    }
    return true;
}

void InstallStopSignals()
{
    // Zero flags leave out SA_RESTART, so a signal can interrupt a blocking call with EINTR.
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Writing to a closed connection then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

bool StopRequested()
{
    return g_stop != 0;
}

bool ExitTimeReached(const Options& options, std::uint64_t startMs)
{
    // Zero means no limit; 2 seconds from a startMs of 5000 is reached at 7000.
    return options.exitAfterSeconds > 0 && Common::GetTimeMs() - startMs >= options.exitAfterSeconds * 1000;
}
}
