/*
 * Times LAN server discovery at three levels: a whole search between two network managers, an
 * equally small exchange over bare UDP sockets, and the listing of one answer. The search takes a
 * port from a probe, builds a host and a searcher on it, and drives both from the benchmark's own
 * thread by alternating their updates until the searcher's list is no longer empty. The socket
 * pair gives the cost of the datagrams alone, and the last benchmark isolates the listing at two
 * list sizes. The benchmarks share no state; each sets up its own managers or sockets.
 */
#include "Common/Dt.h"
#include "Online/CNetManager.h"
#include "Online/QelNetManager.h"
#include "QelNet/Node.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{
// A free UDP port whose next port is free too, for a host and a searcher on one computer.
std::uint16_t FreePortPair()
{
    // The first bind asks for port 0, so the kernel picks a free port, and the second tests the
    // one above it. If the kernel gives 50000 and 50001 is taken, the next attempt starts over
    // with a new pick.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const int first = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        socklen_t length = sizeof(address);
        if (first < 0 || ::bind(first, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::getsockname(first, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            if (first >= 0)
                ::close(first);
            continue;
        }
        const std::uint16_t port = ntohs(address.sin_port);
        const int second = ::socket(AF_INET, SOCK_DGRAM, 0);
        address.sin_port = htons(static_cast<std::uint16_t>(port + 1));
        const bool free = second >= 0 && ::bind(second, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(first);
        if (second >= 0)
            ::close(second);
        // For port 65535 the sum above wraps to 0 in 16 bits, and a bind to port 0 takes whatever
        // port is free, so its success says nothing about a neighbour.
        if (free && port < 65535)
            return port;
    }
    // Zero means that no pair was found; BM_LanSearch tests for it before it opens a server or a
    // node.
    return 0;
}

// Host and searcher are configured alike, with the broadcast kept inside the loopback network so
// that the search stays on this computer.
std::unique_ptr<CNetManager> MakeManager(std::uint16_t port)
{
    CNetManager::Services services;
    services.settings.gamePort = port;
    services.settings.connectivityServerAddress = "127.0.0.1";
    services.settings.connectivityServerPort = 1;
    services.settings.lanBroadcastAddress = "127.255.255.255";
    auto manager = std::make_unique<CNetManager>(std::move(services));
    manager->GetNet().SetNodeSettings(QelNet::SocketSettings{}, false);  // every address: the broadcast reaches it
    return manager;
}

// One LAN search between two unthreaded network objects on loopback: the query "g" goes out, the host answers
// "f" and its name, the searcher lists it. The searcher's node is started once, outside the timing.
void BM_LanSearch(benchmark::State& state)
{
    const std::uint16_t port = FreePortPair();
    std::unique_ptr<CNetManager> host = MakeManager(port);
    std::unique_ptr<CNetManager> searcher = MakeManager(port);
    if (port == 0 || !host->InitServer("Field") || !searcher->GetNet().StartBroadcastNode())
    {
        state.SkipWithError("the game ports do not open");
        return;
    }
    const QelNet::Endpoint broadcast("127.255.255.255", port, false);
    const std::uint8_t query = 'g';
    const Common::Dt frame(1);
    std::int64_t frames = 0;
    for (auto _ : state)
    {
        // The wait below ends as soon as the list is not empty, so a server left from the previous
        // iteration would end it before any answer came.
        searcher->ClearFoundServers();
        searcher->ClearServerListEntries();
        searcher->GetNet().GetNode().SendOutOfBand(broadcast, &query, 1);
        // Neither manager has a thread here, so both must be updated in turn for the query and the
        // answer to move. The bound turns a lost datagram into an error instead of an endless
        // loop.
        for (int i = 0; i < 1000000 && searcher->GetServerList().Count() == 0; ++i)
        {
            host->Update(frame);
            searcher->Update(frame);
            ++frames;
        }
        if (searcher->GetServerList().Count() == 0)
        {
            state.SkipWithError("no answer");
            break;
        }
    }
    // Averaged over the iterations, this is the number of update rounds one search took.
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LanSearch)->Unit(benchmark::kMicrosecond);

// The same exchange on two bare blocking UDP sockets: 1 byte out, 6 bytes back.
void BM_RawUdpQueryAnswer(benchmark::State& state)
{
    // The asker is never bound by hand: its first send gives it a port, which the answerer learns
    // from recvfrom.
    const int asker = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int answerer = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (asker < 0 || answerer < 0 || ::bind(answerer, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(answerer, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        state.SkipWithError("no sockets");
        return;
    }
    const std::uint8_t query = 'g';
    const std::uint8_t answer[6] = {'f', 'F', 'i', 'e', 'l', 'd'};
    std::uint8_t buffer[64];
    for (auto _ : state)
    {
        ::sendto(asker, &query, 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        ::recvfrom(answerer, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        ::sendto(answerer, answer, sizeof(answer), 0, reinterpret_cast<const sockaddr*>(&from), fromLength);
        benchmark::DoNotOptimize(::recv(asker, buffer, sizeof(buffer), 0));
    }
    ::close(asker);
    ::close(answerer);
}
BENCHMARK(BM_RawUdpQueryAnswer)->Unit(benchmark::kMicrosecond);

// One answer listed into lists already holding 0 or 127 servers.
void BM_AddFoundServer(benchmark::State& state)
{
    CNetManager::Services services;
    CNetManager manager(std::move(services));
    FoundServer server;
    std::snprintf(server.address.data(), server.address.size(), "192.168.0.10");
    std::snprintf(server.name.data(), server.name.size(), "Map_Chal01_Ringfield");
    const auto held = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state)
    {
        // Emptying and refilling the lists is kept out of the timing, so only the one call after
        // ResumeTiming is measured.
        state.PauseTiming();
        manager.ClearFoundServers();
        manager.ClearServerListEntries();
        for (std::uint32_t i = 0; i < held; ++i)
            manager.AddFoundServer(server);
        state.ResumeTiming();
        manager.AddFoundServer(server);
        benchmark::DoNotOptimize(manager.GetServerList().Count());
    }
}
BENCHMARK(BM_AddFoundServer)->Arg(0)->Arg(127);
}
