// The project's test connectivity server.
//   VarnholdConnectivityServer [--port PORT] [--exit-after SECONDS]
// Runs a network node bound to 127.0.0.1 (port 0, the default, takes a free one) with the connectivity service,
// prints "listening on 127.0.0.1:PORT" as its first line, logs the kinds and node ids it handles to standard
// error, and ends with exit code 0 on SIGTERM or SIGINT or after SECONDS.
#include "ConnectivityServer/ConnectivityService.h"

#include "Common/Clock.h"
#include "QelNet/Node.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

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

void ErrorLine(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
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

    if (!QelNet::InitWinsock())
    {
        ErrorLine("the socket interface does not start");
        return 1;
    }
    QelNet::Node node;
    node.SetName("Connectivity Server");
    QelNet::SocketSettings settings;
    settings.bindAddress = "127.0.0.1";
    node.SetSocketSettings(settings);
    if (!node.Start(static_cast<std::uint16_t>(port)))
    {
        ErrorLine("port " + std::to_string(port) + " cannot be opened");
        node.Stop();
        return 1;
    }
    ConnectivityServer::CConnectivityService service(ErrorLine);
    node.AddService(&service);
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(node.GetTransport()->GetLocalPort()));
    std::fflush(stdout);

    const std::uint64_t start = Common::GetTimeMs();
    while (g_stop == 0)
    {
        if (exitAfter > 0 && Common::GetTimeMs() - start >= exitAfter * 1000)
        {
            ErrorLine("exit time reached");
            break;
        }
        // What the service passes on (connection events) is of no further use here.
        for (int i = 0; i < 1000 && node.PopMessage() != nullptr; ++i)
        {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ErrorLine("stopping");
    node.RemoveService(&service);
    node.Stop();
    return 0;
}
