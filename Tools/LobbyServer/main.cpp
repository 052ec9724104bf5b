// The project's test lobby server.
//   VarnholdLobbyServer [--port PORT] [--exit-after SECONDS]
// Listens on 127.0.0.1 (port 0, the default, takes a free one), prints "listening on 127.0.0.1:PORT" as its
// first line, echoes every XHM frame, and ends with exit code 0 on SIGTERM or SIGINT or after SECONDS.
#include "LobbyServer/LobbyServer.h"
#include "ServerCommandLine/ServerCommandLine.h"

#include "Common/Clock.h"

#include <cstdio>
#include <string>

namespace
{
void PrintLine(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
}

int main(int argc, char** argv)
{
    ServerCommandLine::Options options;
    if (!ServerCommandLine::Read(argc, argv, options))
        return 2;
    ServerCommandLine::InstallStopSignals();

    LobbyServer::CLobbyServer server(PrintLine);
    if (!server.Open(options.port))
        return 1;
    PrintLine("listening on 127.0.0.1:" + std::to_string(server.GetPort()));

    const std::uint64_t start = Common::GetTimeMs();
    while (!ServerCommandLine::StopRequested())
    {
        if (ServerCommandLine::ExitTimeReached(options, start))
        {
            PrintLine("exit time reached");
            break;
        }
        server.RunOnce(50);
    }
    PrintLine("stopping");
    return 0;
}
