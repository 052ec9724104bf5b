// The project's test lobby server.
//   VarnholdLobbyServer [--port PORT] [--exit-after SECONDS]
// Listens on 127.0.0.1 (port 0, the default, takes a free one), prints "listening on 127.0.0.1:PORT" as its
// first line, echoes every XHM frame, and ends with exit code 0 on SIGTERM or SIGINT or after SECONDS.
#include "LobbyServer/LobbyServer.h"

#include "Common/Clock.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int)
{
    g_stop = 1;
}

int Usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--port PORT] [--exit-after SECONDS]\n", program);
    return 2;
}

bool ReadNumber(const char* text, unsigned long maximum, unsigned long& outValue)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value > maximum)
        return false;
    outValue = value;
    return true;
}

void PrintLine(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
}

int main(int argc, char** argv)
{
    unsigned long port = 0;
    unsigned long exitAfter = 0;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
        {
            if (!ReadNumber(argv[++i], 65535, port))
                return Usage(argv[0]);
        }
        else if (std::strcmp(argv[i], "--exit-after") == 0 && i + 1 < argc)
        {
            if (!ReadNumber(argv[++i], 24ul * 3600, exitAfter))
                return Usage(argv[0]);
        }
        else
        {
            return Usage(argv[0]);
        }
    }

    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    LobbyServer::CLobbyServer server(PrintLine);
    if (!server.Open(static_cast<std::uint16_t>(port)))
        return 1;
    PrintLine("listening on 127.0.0.1:" + std::to_string(server.GetPort()));

    const std::uint64_t start = Common::GetTimeMs();
    while (g_stop == 0)
    {
        if (exitAfter > 0 && Common::GetTimeMs() - start >= exitAfter * 1000)
        {
            PrintLine("exit time reached");
            break;
        }
        server.RunOnce(50);
    }
    PrintLine("stopping");
    return 0;
}
