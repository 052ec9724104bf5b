#pragma once  // Tools/ServerCommandLine/ServerCommandLine.h
#include <cstdint>

namespace ServerCommandLine
{
struct Options
{
    std::uint16_t port = 0;            // 0: a free one
    std::uint64_t exitAfterSeconds = 0;  // 0: run until stopped
};

// Reads "[--port PORT] [--exit-after SECONDS]" (SECONDS at most a day). False, with the usage line on standard
// error, for anything else.
bool Read(int argc, char** argv, Options& outOptions);
// From now on SIGTERM and SIGINT ask the server to stop (StopRequested); SIGPIPE is ignored.
void InstallStopSignals();
bool StopRequested();
// True once the options' SECONDS have passed since `startMs` (Common::GetTimeMs); never without SECONDS.
bool ExitTimeReached(const Options& options, std::uint64_t startMs);
}
