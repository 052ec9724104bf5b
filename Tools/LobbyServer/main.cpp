// The project's test lobby server.
//   VarnholdLobbyServer [--port PORT] [--exit-after SECONDS] [--map MAP]
// Listens on 127.0.0.1 (port 0, the default, takes a free one), prints "listening on 127.0.0.1:PORT" as its
// first line, serves the lobby's requests (the games it arranges are played on MAP, by default
// "Map_Chal01_Ringfield"), echoes every other XHM frame, and ends with exit code 0 on SIGTERM or SIGINT or after
// SECONDS.
#include "LobbyServer/LobbyServer.h"
#include "ServerCommandLine/ServerCommandLine.h"

#include "Common/Clock.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
    // "--map MAP" is this server's own; the rest is the servers' shared command line.
    std::string map = LobbyServer::CLobbyService::DEFAULT_MAP;
    std::vector<char*> shared;
    for (int i = 0; i < argc; ++i)
    {
        if (i > 0 && std::strcmp(argv[i], "--map") == 0)
        {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
            {
                std::fprintf(stderr, "usage: %s [--port PORT] [--exit-after SECONDS] [--map MAP]\n", argv[0]);
                return 2;
            }
            map = argv[++i];
            continue;
        }
        shared.push_back(argv[i]);
    }
    ServerCommandLine::Options options;
    if (!ServerCommandLine::Read(static_cast<int>(shared.size()), shared.data(), options))
        return 2;
    ServerCommandLine::InstallStopSignals();

    LobbyServer::CLobbyServer server(PrintLine, map);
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
