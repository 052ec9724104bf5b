#include "LobbyServer/LobbyServer.h"
#include "QelNet/Endpoint.h"
#include "QelNet/ObjectPool.h"
#include "QelNet/TransportMessages.h"
#include "QelNet/XHMessageProtocol.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace
{
// About the size of a transport command.
struct PooledCommand
{
    std::uint32_t kind = 0;
    std::uint8_t bytes[120] = {};
};

void BM_PoolAllocateFree(benchmark::State& state)
{
    QelNet::ObjectPool<PooledCommand> pool;
    pool.Free(pool.Allocate());  // the chunk exists before timing
    for (auto _ : state)
    {
        PooledCommand* command = pool.Allocate();
        benchmark::DoNotOptimize(command);
        pool.Free(command);
    }
}
BENCHMARK(BM_PoolAllocateFree);

void BM_NewDelete(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto* command = new PooledCommand();
        benchmark::DoNotOptimize(command);
        delete command;
    }
}
BENCHMARK(BM_NewDelete);

// A client linked to the in-process test server over loopback; both are pumped by the benchmark's thread.
class EchoLink
{
public:
    EchoLink() : m_server([](const std::string&) {}) {}

    bool Open()
    {
        QelNet::InitWinsock();
        if (!m_server.Open(0) || !m_client.Connect(QelNet::Endpoint::Loopback(m_server.GetPort())))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline)
        {
            m_server.RunOnce(0);
            if (auto event = m_client.Poll())
                return QelNet::IsA<QelNet::MessageConnectionAccepted>(*event);
        }
        return false;
    }

    // Sends `count` frames, then pumps until as many echoes were parsed. False when they do not all come back.
    bool RoundTrip(const std::string& payload, int count)
    {
        for (int i = 0; i < count; ++i)
            m_client.SendFrame("RequestEcho", payload.data(), static_cast<std::uint32_t>(payload.size()));
        int received = 0;
        for (int polls = 0; received < count && polls < 10000000; ++polls)
        {
            std::unique_ptr<QelNet::Message> event = m_client.Poll();
            if (event != nullptr)
                received += QelNet::IsA<QelNet::MessageXHMData>(*event) ? 1 : 0;
            else
                m_server.RunOnce(0);
        }
        return received == count;
    }

private:
    LobbyServer::CLobbyServer m_server;
    QelNet::XHMessageProtocol m_client;
};

// 1 KiB XHM frames built and sent by the client, read and echoed by the test server over loopback, and parsed
// back into frame events by the client; state.range(0) frames in flight per iteration. With one in flight the
// time is dominated by the kernel's small-segment delay (the frame goes out as a 1,024-byte and a 170-byte send).
void BM_XhmFrameEcho(benchmark::State& state)
{
    EchoLink link;
    if (!link.Open())
    {
        state.SkipWithError("no loopback link");
        return;
    }
    const std::string payload(1024, 'p');
    const int inFlight = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        if (!link.RoundTrip(payload, inFlight))
        {
            state.SkipWithError("echo lost");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * inFlight);
}
BENCHMARK(BM_XhmFrameEcho)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);
}
