// The reliable UDP transport against ENet on loopback, side by side in one run: reliable ordered messages one
// way, without loss and with 5 % of received datagrams dropped in each library's socket layer, and the round trip
// of an echoed 64-byte message. Each case reports both libraries' figures and the ratio ours / ENet. The ENet
// half is built when CMake finds libenet-dev; without it the cases report our figures alone.
#include "Common/CrtRandom.h"
#include "QelNet/Buffer.h"
#include "QelNet/Node.h"
#include "QelNet/TransportMessages.h"

#include <benchmark/benchmark.h>

#ifdef VARNHOLD_HAVE_ENET
#include <enet/enet.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// ENet's intercept callback takes no argument for a rate, so DropSome reads it here, while
// HostPair uses its lossPercent just to decide whether to install the callback. A case with loss
// must pass this same value, or the two libraries would be compared under different loss.
constexpr double LOSS_PERCENT = 5.0;

// The result of one run of one library. A run that could not start returns it with its defaults:
// incomplete, zero time, no round trips.
struct Figures
{
    // True when the full message count arrived, or was echoed, before the cap; the other figures
    // of an incomplete run do not describe the full count.
    bool complete = false;
    double milliseconds = 0.0;    // one-way runs: first send to last delivery
    std::vector<double> rttUs;    // echo runs: every round trip
};

// Takes the values by copy because it sorts them, so the caller's list keeps its order.
double Percentile(std::vector<double> values, double share)
{
    // An empty list must leave here, since size() - 1 below would wrap around.
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // Nearest rank, rounded by adding 0.5 before the cast. With 1000 values a share of 0.5 gives
    // 499.5 + 0.5 = index 500, and 0.99 gives 989.01 + 0.5, cut to index 989. The min keeps the
    // index inside the list.
    const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(share * (values.size() - 1) + 0.5));
    return values[index];
}

// --- ours: two threaded nodes on 127.0.0.1 -------------------------------------------------------------------

struct NodePair
{
    explicit NodePair(double lossPercent)
    {
        ::setenv("VARNHOLD_NET_LOCAL_ADDRESSES", "127.0.0.1", 1);
        QelNet::SocketSettings settings;
        settings.bindAddress = "127.0.0.1";
        settings.lossPercent = static_cast<float>(lossPercent);
        sender.SetSocketSettings(settings);
        receiver.SetSocketSettings(settings);
        // Port 0 leaves the choice of a free port to the system, so the endpoints below can be
        // built only after both nodes have started.
        started = sender.Start(0) && receiver.Start(0);
        if (!started)
            return;
        toReceiver = QelNet::Endpoint::Loopback(receiver.GetTransport()->GetLocalPort());
        toSender = QelNet::Endpoint::Loopback(sender.GetTransport()->GetLocalPort());
        sender.GetTransport()->Connect(toReceiver);
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        // Each side has to see the other as connected, because the echo run also sends from
        // receiver to sender. The loop may end on the 20 second limit, so started is worked out
        // again after it.
        while ((!sender.IsConnected(toReceiver) || !receiver.IsConnected(toSender)) && Clock::now() < deadline)
        {
            // Messages that arrive while connecting are popped and dropped on both nodes, so they
            // do not stand in the queues when a run begins.
            while (sender.PopMessage() != nullptr)
            {
            }
            while (receiver.PopMessage() != nullptr)
            {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        started = sender.IsConnected(toReceiver) && receiver.IsConnected(toSender);
    }

    QelNet::Node sender;
    QelNet::Node receiver;
    QelNet::Endpoint toReceiver;
    QelNet::Endpoint toSender;
    bool started = false;
};

// Sends everything from the calling thread while a second thread pops and counts at the receiver.
Figures OursOneWay(std::size_t count, std::size_t size, double lossPercent, std::chrono::seconds cap)
{
    Figures figures;
    NodePair pair(lossPercent);
    if (!pair.started)
        return figures;
    const std::vector<std::uint8_t> payload(size, 0x5A);
    std::atomic<bool> done{false};
    // A plain counter is enough: the receiving thread alone changes it, and this thread reads it
    // after the join.
    std::size_t delivered = 0;
    const auto begin = Clock::now();
    std::thread receiving([&] {
        // The cap is counted from begin, so the time spent queueing the sends is part of it.
        const auto deadline = begin + cap;
        while (delivered < count && Clock::now() < deadline)
        {
            std::unique_ptr<QelNet::Message> message = pair.receiver.PopMessage();
            if (message == nullptr)
            {
                std::this_thread::yield();
                continue;
            }
            // Other kinds of message can come through the same queue and must not count as
            // deliveries.
            if (QelNet::IsA<QelNet::MessageIncomingData>(*message))
                ++delivered;
        }
        // Set on success and on timeout alike; the loop in the calling thread has no deadline of
        // its own and waits for this.
        done = true;
    });
    for (std::size_t i = 0; i < count; ++i)
        pair.sender.SendData(pair.toReceiver, payload.data(), static_cast<std::uint32_t>(size));
    while (!done)
    {
        // The sender's own queue is emptied while waiting; nothing in it is needed for the
        // figures.
        while (pair.sender.PopMessage() != nullptr)
        {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    receiving.join();
    // Read after the join, so the figure includes what was left of the last 1 ms sleep. After a
    // timeout it is the time waited, not a delivery time.
    figures.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    figures.complete = delivered == count;
    return figures;
}

// Keeps one message in flight: the next is sent after the previous echo has come back, so each
// sample is a single round trip without queueing behind others.
Figures OursEcho(std::size_t count, double lossPercent, std::chrono::seconds cap)
{
    Figures figures;
    NodePair pair(lossPercent);
    if (!pair.started)
        return figures;
    const std::vector<std::uint8_t> payload(64, 0x33);
    std::atomic<bool> stop{false};
    std::thread echoing([&] {
        while (!stop)
        {
            std::unique_ptr<QelNet::Message> message = pair.receiver.PopMessage();
            if (message == nullptr)
            {
                std::this_thread::yield();
                continue;
            }
            if (QelNet::IsA<QelNet::MessageIncomingData>(*message))
            {
                QelNet::Buffer* data = static_cast<QelNet::MessageIncomingData&>(*message).GetData();
                // The echo returns the received bytes and size, so both directions carry the same
                // 64-byte payload.
                pair.receiver.SendData(pair.toSender, data->GetData(), data->GetSize());
            }
        }
    });
    const auto deadline = Clock::now() + cap;
    for (std::size_t i = 0; i < count && Clock::now() < deadline; ++i)
    {
        const auto sent = Clock::now();
        pair.sender.SendData(pair.toReceiver, payload.data(), 64);
        bool answered = false;
        // A lost message is not sent again here; the reliable transport has to recover it, and
        // that delay is part of the sample. The cap ends the wait if no answer comes.
        while (!answered && Clock::now() < deadline)
        {
            std::unique_ptr<QelNet::Message> message = pair.sender.PopMessage();
            if (message == nullptr)
                std::this_thread::yield();
            else
                answered = QelNet::IsA<QelNet::MessageIncomingData>(*message);
        }
        // An unanswered message adds no sample, which leaves rttUs short of count and the run
        // incomplete.
        if (answered)
            figures.rttUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    // The echoing thread loops until this is set, so it must come before the join.
    stop = true;
    echoing.join();
    figures.complete = figures.rttUs.size() == count;
    return figures;
}

// --- ENet: two hosts, each serviced on its own thread -----------------------------------------------------------

#ifdef VARNHOLD_HAVE_ENET
thread_local bool t_seeded = false;

// Drops the share of received datagrams with the runtime copy's generator, as our socket layer does.
int ENET_CALLBACK DropSome(ENetHost* host, ENetEvent* /*event*/)
{
    // The flag is per thread, and each run services its hosts on new threads, so every such thread
    // seeds once, at its first intercepted datagram, from its host's address.
    if (!t_seeded)
    {
        Common::CrtSrand(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(host)));
        t_seeded = true;
    }
    // Scales a draw of 0 to 32767 to 0 to 100. At 5 percent the draws 0 to 1638 are dropped (1638
    // gives 4.999, 1639 gives 5.002). Returning 1 tells ENet the datagram was handled, so it goes
    // no further; 0 lets it through.
    const double draw = static_cast<double>(Common::CrtRand()) / 32767.0 * 100.0;
    return draw < LOSS_PERCENT ? 1 : 0;
}

// Owns both ENet hosts of a run. The constructor returns early at the first failure and leaves
// started false, so callers check it before using either host.
struct HostPair
{
    explicit HostPair(double lossPercent)
    {
        // A function-local static, so ENet is initialised once per process and later pairs reuse
        // the result.
        static const bool initialised = enet_initialize() == 0;
        if (!initialised)
            return;
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = 0;
        // Room for 4 peers on 1 channel; the two zeros set no bandwidth limit. Port 0 again lets
        // the system choose, and the real port is read back from the socket.
        server = enet_host_create(&address, 4, 1, 0, 0);
        ENetAddress bound{};
        if (server == nullptr || enet_socket_get_address(server->socket, &bound) != 0)
            return;
        serverAddress = address;
        serverAddress.port = bound.port;
        // No address, as this host only connects outward, with room for the one peer.
        client = enet_host_create(nullptr, 1, 1, 0, 0);
        if (client == nullptr)
            return;
        if (lossPercent > 0.0)
        {
            server->intercept = DropSome;
            client->intercept = DropSome;
        }
        started = true;
    }
    ~HostPair()
    {
        // Either host can be null when the constructor stopped early.
        if (client != nullptr)
            enet_host_destroy(client);
        if (server != nullptr)
            enet_host_destroy(server);
    }

    ENetHost* server = nullptr;
    ENetHost* client = nullptr;
    ENetAddress serverAddress{};
    bool started = false;
};

// Connects the client (on its own thread) and returns its peer, or null.
ENetPeer* ConnectClient(HostPair& pair, Clock::time_point deadline)
{
    // This only starts the handshake; it proceeds inside enet_host_service, which the loop calls
    // with a 1 ms wait until the connect event arrives.
    ENetPeer* peer = enet_host_connect(pair.client, &pair.serverAddress, 1, 0);
    ENetEvent event;
    while (peer != nullptr && Clock::now() < deadline)
    {
        if (enet_host_service(pair.client, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
            return peer;
    }
    return nullptr;
}

// An ENet host must not be used from two threads at once, so after construction each host is
// touched by its own thread alone until both are joined.
Figures EnetOneWay(std::size_t count, std::size_t size, double lossPercent, std::chrono::seconds cap)
{
    Figures figures;
    HostPair pair(lossPercent);
    if (!pair.started)
        return figures;
    std::atomic<bool> done{false};
    std::atomic<bool> sending{false};
    // Written by the client thread before it sets sending, and read after the joins.
    Clock::time_point begin;
    std::size_t delivered = 0;
    const auto connectDeadline = Clock::now() + std::chrono::seconds(20);
    std::thread serverThread([&] {
        ENetEvent event;
        // The connect allowance and the cap together, for example 20 + 300 seconds, since this
        // thread starts before the connection exists.
        while (!done && Clock::now() < connectDeadline + cap)
        {
            if (enet_host_service(pair.server, &event, 1) <= 0)
                continue;
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                // A received packet belongs to the caller and has to be destroyed here.
                enet_packet_destroy(event.packet);
                if (++delivered == count)
                    done = true;
            }
        }
        done = true;
    });
    std::thread clientThread([&] {
        ENetPeer* peer = ConnectClient(pair, connectDeadline);
        if (peer == nullptr)
        {
            // Without a connection nothing will arrive, so the server thread is released at once
            // instead of running to its deadline.
            done = true;
            return;
        }
        const std::vector<std::uint8_t> payload(size, 0x5A);
        begin = Clock::now();
        sending = true;
        for (std::size_t i = 0; i < count; ++i)
            enet_peer_send(peer, 0, enet_packet_create(payload.data(), size, ENET_PACKET_FLAG_RELIABLE));
        ENetEvent event;
        // enet_peer_send only queues. The client has to keep servicing its host for the packets to
        // go out, acknowledgements to be read and lost ones to be sent again.
        while (!done)
        {
            if (enet_host_service(pair.client, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        }
    });
    clientThread.join();
    serverThread.join();
    // If the connection failed, begin was not set, so no time is worked out.
    if (sending)
        figures.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    figures.complete = sending && delivered == count;
    return figures;
}

Figures EnetEcho(std::size_t count, double lossPercent, std::chrono::seconds cap)
{
    Figures figures;
    HostPair pair(lossPercent);
    if (!pair.started)
        return figures;
    std::atomic<bool> stop{false};
    std::thread serverThread([&] {
        ENetEvent event;
        while (!stop)
        {
            if (enet_host_service(pair.server, &event, 1) <= 0 || event.type != ENET_EVENT_TYPE_RECEIVE)
                continue;
            // enet_packet_create copies the bytes with these flags, so the received packet can be
            // destroyed right after.
            enet_peer_send(event.peer, 0,
                enet_packet_create(event.packet->data, event.packet->dataLength, ENET_PACKET_FLAG_RELIABLE));
            // Sends the reply now; otherwise it would wait for the next service call.
            enet_host_flush(pair.server);
            enet_packet_destroy(event.packet);
        }
    });
    std::thread clientThread([&] {
        // The cap starts before the connect here, so a slow handshake uses up part of it.
        const auto deadline = Clock::now() + cap;
        ENetPeer* peer = ConnectClient(pair, Clock::now() + std::chrono::seconds(20));
        const std::vector<std::uint8_t> payload(64, 0x33);
        for (std::size_t i = 0; peer != nullptr && i < count && Clock::now() < deadline; ++i)
        {
            const auto sent = Clock::now();
            enet_peer_send(peer, 0, enet_packet_create(payload.data(), 64, ENET_PACKET_FLAG_RELIABLE));
            enet_host_flush(pair.client);
            bool answered = false;
            ENetEvent event;
            while (!answered && Clock::now() < deadline)
            {
                if (enet_host_service(pair.client, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    enet_packet_destroy(event.packet);
                    answered = true;
                }
            }
            if (answered)
                figures.rttUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        }
        // Reached also when the peer is null, so the server thread ends in every case.
        stop = true;
    });
    clientThread.join();
    serverThread.join();
    figures.complete = figures.rttUs.size() == count;
    return figures;
}
#endif

// --- the cases ------------------------------------------------------------------------------------------------

void ReportOneWay(benchmark::State& state, const Figures& ours, const Figures* enet)
{
    state.counters["ours_ms"] = ours.milliseconds;
    state.counters["ours_complete"] = ours.complete ? 1 : 0;
    if (enet == nullptr)
        return;
    state.counters["enet_ms"] = enet->milliseconds;
    state.counters["enet_complete"] = enet->complete ? 1 : 0;
    // Above 1 means ours took longer: 300 ms against 200 ms gives 1.5. A zero ENet time reports 0
    // instead of dividing.
    state.counters["ratio_ours_enet"] = enet->milliseconds > 0 ? ours.milliseconds / enet->milliseconds : 0;
}

void ReportEcho(benchmark::State& state, const Figures& ours, const Figures* enet)
{
    const double oursMedian = Percentile(ours.rttUs, 0.5);
    const double ours99 = Percentile(ours.rttUs, 0.99);
    state.counters["ours_median_us"] = oursMedian;
    state.counters["ours_p99_us"] = ours99;
    state.counters["ours_complete"] = ours.complete ? 1 : 0;
    if (enet == nullptr)
        return;
    const double enetMedian = Percentile(enet->rttUs, 0.5);
    const double enet99 = Percentile(enet->rttUs, 0.99);
    state.counters["enet_median_us"] = enetMedian;
    state.counters["enet_p99_us"] = enet99;
    state.counters["enet_complete"] = enet->complete ? 1 : 0;
    // An ENet run without samples has a median of 0, and the ratio is then reported as 0.
    state.counters["ratio_median"] = enetMedian > 0 ? oursMedian / enetMedian : 0;
    state.counters["ratio_p99"] = enet99 > 0 ? ours99 / enet99 : 0;
}

// Arguments: message count, message size, loss percent, cap in seconds.
void BM_TransportOneWay(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto size = static_cast<std::size_t>(state.range(1));
    const double loss = static_cast<double>(state.range(2));
    const std::chrono::seconds cap(state.range(3));
    for (auto _ : state)
    {
        // The libraries run one after the other, so they do not compete for the processor or the
        // loopback.
        const Figures ours = OursOneWay(count, size, loss, cap);
#ifdef VARNHOLD_HAVE_ENET
        const Figures enet = EnetOneWay(count, size, loss, cap);
        ReportOneWay(state, ours, &enet);
#else
        ReportOneWay(state, ours, nullptr);
#endif
    }
}
// One iteration is already a whole run of count messages, and a further one would overwrite the
// counters. Real time is used because much of the work happens on other threads.
BENCHMARK(BM_TransportOneWay)
    ->Args({100000, 64, 0, 300})
    ->Args({100000, 1024, 0, 300})
    ->Args({2000, 64, 5, 120})
    ->Args({2000, 1024, 5, 120})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: round trips, loss percent, cap in seconds.
void BM_TransportEcho(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const double loss = static_cast<double>(state.range(1));
    const std::chrono::seconds cap(state.range(2));
    for (auto _ : state)
    {
        const Figures ours = OursEcho(count, loss, cap);
#ifdef VARNHOLD_HAVE_ENET
        const Figures enet = EnetEcho(count, loss, cap);
        ReportEcho(state, ours, &enet);
#else
        ReportEcho(state, ours, nullptr);
#endif
    }
}
// With 1000 round trips the 99th percentile still has ten samples above it, so it does not rest on
// a single outlier.
BENCHMARK(BM_TransportEcho)
    ->Args({1000, 0, 120})
    ->Args({1000, 5, 120})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
}
