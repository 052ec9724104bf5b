// The project's test connectivity server.
//   VarnholdConnectivityServer [--port PORT] [--exit-after SECONDS]
// Runs a network node bound to 127.0.0.1 (port 0, the default, takes a free one) with the connectivity service,
// prints "listening on 127.0.0.1:PORT" as its first line, logs the kinds and node ids it handles to standard
// error, and ends with exit code 0 on SIGTERM or SIGINT or after SECONDS.
#include "ConnectivityServer/ConnectivityService.h"
#include "ServerCommandLine/ServerCommandLine.h"

#include "Common/Clock.h"
#include "QelNet/Node.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace
{
void ErrorLine(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}
}

int main(int argc, char** argv)
{
    ServerCommandLine::Options options;
    if (!ServerCommandLine::Read(argc, argv, options))
        return 2;
    ServerCommandLine::InstallStopSignals();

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
    if (!node.Start(options.port))
    {
        ErrorLine("port " + std::to_string(options.port) + " cannot be opened");
        node.Stop();
        return 1;
    }
    ConnectivityServer::CConnectivityService service(ErrorLine);
    node.AddService(&service);
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(node.GetTransport()->GetLocalPort()));
    std::fflush(stdout);

    const std::uint64_t start = Common::GetTimeMs();
    while (!ServerCommandLine::StopRequested())
    {
        if (ServerCommandLine::ExitTimeReached(options, start))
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
