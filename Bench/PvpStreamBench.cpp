/*
 * Times what a turn of commands costs on its way between two players: encoding, decoding, dumping
 * for the replay, checksumming the battle and travelling between two nodes on loopback.
 * TurnOfCommands supplies the commands for the packet, dump and network benchmarks, BenchFlow
 * supplies a populated battle for the two checksums, and NodePair connects the two nodes. All of
 * that is built ahead of the timed loops, so its cost stays out of the results. A network
 * benchmark has to check NodePair::started before it sends, and with unthreaded nodes the sender's
 * transport must be ticked by hand after SendData.
 */
#include "BenchBattle.h"

#include "Battle/CActorControllerNetwork.h"
#include "Battle/CTurnCommandBuffer.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorUnit.h"
#include "Common/Math/FixedVector3.h"
#include "Database/DataSheet_Unit.h"
#include "Database/GameDesignData.h"
#include "Online/CNetManager.h"
#include "Online/IPvpGameFlow.h"
#include "Online/PvpPackets.h"
#include "QelNet/Buffer.h"
#include "QelNet/Node.h"
#include "QelNet/TransportMessages.h"
#include "Support/FakeCommandUnit.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// A turn's worth of commands: moves of the units of warband 1, one after another.
struct TurnOfCommands
{
    explicit TurnOfCommands(std::size_t count)
    {
        // Each command gets a unit object of its own, but the unit numbers wrap at 32: with 128
        // commands, number 0 comes up at i = 0, 32, 64 and 96.
        for (std::size_t i = 0; i < count; ++i)
        {
            units.push_back(std::make_unique<FakeCommandUnit>(1, static_cast<std::int32_t>(i % 32)));
            commands.push_back(std::make_unique<CmdMoveTo>(
                Math::FixedVector3{static_cast<std::int64_t>(i) * 1000000, 0, 2000000}, units.back().get(), false,
                false));
            // The raw pointers stay valid while the vectors grow, because only the unique_ptrs
            // move and not the commands they own.
            pointers.push_back(commands.back().get());
        }
    }
    // Declared ahead of the commands, which are built with raw pointers to these units: members
    // are destroyed in reverse order, so the commands go first.
    std::vector<std::unique_ptr<FakeCommandUnit>> units;
    std::vector<std::unique_ptr<GPCommand>> commands;
    std::vector<const GPCommand*> pointers;
};

// The packet is a new vector in each iteration, so its allocation is part of the time. With an
// argument of 0 the turn is empty and what remains is the fixed cost per packet.
void BM_EncodeTurnPacket(benchmark::State& state)
{
    const TurnOfCommands turn(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
    {
        Bytes packet = PvpPackets::WriteTurnCommands(42, 1, turn.pointers);
        benchmark::DoNotOptimize(packet.data());
    }
}
BENCHMARK(BM_EncodeTurnPacket)->Arg(0)->Arg(16)->Arg(128);

// The replay's dump of the same commands filed for one turn.
void BM_WriteDumpOfTheTurn(benchmark::State& state)
{
    const TurnOfCommands turn(static_cast<std::size_t>(state.range(0)));
    CTurnCommandBuffer buffer;
    // Clones are filed because turn's unique_ptrs keep owning the originals.
    for (const GPCommand* command : turn.pointers)
        buffer.AddCommand(command->Clone(), 42);
    // Sized once all commands are filed and reused by each iteration, so the loop times the
    // writing without an allocation.
    Bytes out(buffer.GetDumpSize());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(buffer.WriteDump(out));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteDumpOfTheTurn)->Arg(0)->Arg(16)->Arg(128);

void BM_DecodeTurnPacket(benchmark::State& state)
{
    const TurnOfCommands turn(static_cast<std::size_t>(state.range(0)));
    const Bytes packet = PvpPackets::WriteTurnCommands(42, 1, turn.pointers);
    // ReadTurnCommands expects the bytes behind the packet's first one, hence the subspan; the
    // network benchmarks skip the same byte with GetData() + 1.
    const std::span<const std::uint8_t> body = std::span<const std::uint8_t>(packet).subspan(1);
    PvpPackets::TurnCommands decoded;
    std::string reason;
    for (auto _ : state)
    {
        if (!PvpPackets::ReadTurnCommands(body, decoded, reason))
            state.SkipWithError("the packet does not read");
        benchmark::DoNotOptimize(decoded.unitCommands.data());
    }
}
BENCHMARK(BM_DecodeTurnPacket)->Arg(0)->Arg(16)->Arg(128);

// The payload constructors alone over the same bytes, without the checks and the packet's framing.
void BM_BarePayloadConstructors(benchmark::State& state)
{
    const TurnOfCommands turn(static_cast<std::size_t>(state.range(0)));
    const Bytes packet = PvpPackets::WriteTurnCommands(42, 1, turn.pointers);
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<GPCommand>> commands;
        commands.reserve(turn.pointers.size());
        // One byte precedes each payload, so records lie 1 + PAYLOAD_SIZE apart. The fixed stride
        // holds only because TurnOfCommands makes nothing but CmdMoveTo; another command type in
        // the turn would break this walk.
        constexpr std::size_t RECORD = 1 + CmdMoveTo::PAYLOAD_SIZE;
        // The header size counts from the start of the whole packet, not from the body that
        // ReadTurnCommands takes. An empty turn ends right there and the loop does not run.
        for (std::size_t at = PvpPackets::TURN_COMMANDS_HEADER_SIZE; at < packet.size(); at += RECORD)
            commands.push_back(std::make_unique<CmdMoveTo>(&packet[at + 1]));
        benchmark::DoNotOptimize(commands.data());
    }
}
BENCHMARK(BM_BarePayloadConstructors)->Arg(0)->Arg(16)->Arg(128);

// A battle of 2 x 32 units as the network manager's flow sees it.
class BenchFlow : public IPvpGameFlow
{
public:
    BenchFlow() : m_battle(&m_design)
    {
        InitTwoAiWarbands(m_battle);
        m_record.SetName("Unit_Bench");
        m_record.m_level = 1;
        m_record.m_life = 100.0f;
        m_record.m_radius = 0.5f;
        m_record.m_scale = 1.0f;
        // The sides face each other at x = -40 and x = 40, each in a line along y with steps of 2:
        // unit 0 stands at y = 0 and unit 31 at y = 62, so units with a radius of 0.5 do not
        // overlap.
        for (std::int32_t side = 0; side < 2; ++side)
        {
            for (int i = 0; i < 32; ++i)
                AddBenchUnit(*m_battle.GetWarband(side), m_record,
                    {side == 0 ? -40.0f : 40.0f, static_cast<float>(2 * i), 0.0f});
        }
    }
    CActorBattle* GetBattle() override { return &m_battle; }
    BattleInit& GetSetUp() override { return m_setUp; }
    // The requests and state changes do nothing and the queries give fixed answers, so the battle
    // stays as the constructor left it and each checksum runs over the same state.
    void RequestLevelLoad(const BattleInit&) override {}
    void RequestBattleStart() override {}
    bool IsPvpSetUpCurrent() const override { return false; }
    void EnterPvpSetUp() override {}
    void EnterPlay() override {}
    void ReturnToMenu() override {}
    bool IsLoadingIdle() const override { return true; }
    bool IsMainMenuCurrent() const override { return false; }

    CActorBattle& Battle() { return m_battle; }

private:
    // m_battle takes the address of m_design and its units are made from m_record, so both are
    // declared before it: they are built earlier and destroyed later.
    GameDesignData m_design;
    DataSheet_Unit m_record;
    CActorBattle m_battle;
    BattleInit m_setUp;
};

void BM_ComputeChecksum(benchmark::State& state)
{
    // Declared before the manager, which is given a raw pointer to it, so the flow is destroyed
    // after the manager.
    BenchFlow flow;
    CNetManager::Services services;
    services.settings.connectivityServerAddress = "127.0.0.1";
    CNetManager manager(std::move(services));
    manager.SetFlow(&flow);
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.ComputeChecksum());
}
BENCHMARK(BM_ComputeChecksum);

// The broader checksum the determinism harness and the runner print, over the same battle.
void BM_ComputeSyncChecksum(benchmark::State& state)
{
    BenchFlow flow;
    for (auto _ : state)
        benchmark::DoNotOptimize(flow.Battle().ComputeSyncChecksum());
}
BENCHMARK(BM_ComputeSyncChecksum);

// Two nodes on 127.0.0.1, connected; unthreaded ones are ticked by their owner's pops.
struct NodePair
{
    explicit NodePair(bool threaded)
    {
        ::setenv("VARNHOLD_NET_LOCAL_ADDRESSES", "127.0.0.1", 1);
        QelNet::SocketSettings settings;
        settings.bindAddress = "127.0.0.1";
        for (QelNet::Node* node : {&a, &b})
        {
            node->SetSocketSettings(settings);
            node->SetThreaded(threaded);
        }
        // Port 0 lets the system choose a free port, so the endpoints can only be formed after
        // both nodes have started. On failure started stays false, which the benchmarks test.
        if (!a.Start(0) || !b.Start(0))
            return;
        toB = QelNet::Endpoint::Loopback(b.GetTransport()->GetLocalPort());
        toA = QelNet::Endpoint::Loopback(a.GetTransport()->GetLocalPort());
        // Only a connects; b learns of the connection through its own transport, so the wait below
        // asks both sides.
        a.GetTransport()->Connect(toB);
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while ((!a.IsConnected(toB) || !b.IsConnected(toA)) && Clock::now() < deadline)
        {
            // The popped messages are thrown away, but the pops are needed: they are what ticks
            // unthreaded nodes, and without them the connection would not progress.
            while (a.PopMessage() != nullptr)
            {
            }
            while (b.PopMessage() != nullptr)
            {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asked again because the loop also ends when its 20 seconds run out.
        started = a.IsConnected(toB) && b.IsConnected(toA);
    }
    // The next data message the node receives, ticking an unthreaded node's transport as it waits; null after 5 s.
    static std::unique_ptr<QelNet::Message> NextData(QelNet::Node& node)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline)
        {
            std::unique_ptr<QelNet::Message> message = node.PopMessage();
            // Tries again at once instead of sleeping, since a sleep here would be counted in the
            // benchmarks' times.
            if (message == nullptr)
                continue;
            // Other kinds of message are dropped. The check is also what lets callers cast the
            // result to MessageIncomingData without testing it again.
            if (QelNet::IsA<QelNet::MessageIncomingData>(*message))
                return message;
        }
        return nullptr;
    }

    QelNet::Node a;
    QelNet::Node b;
    QelNet::Endpoint toA;
    QelNet::Endpoint toB;
    bool started = false;
};

// One turn from one side to the other as the stream carries it: encode, send, tick, pop, decode and file with the
// network controller, 16 commands.
void BM_TurnBetweenUnthreadedNodes(benchmark::State& state)
{
    NodePair pair(false);
    if (!pair.started)
    {
        state.SkipWithError("the nodes do not connect");
        return;
    }
    const TurnOfCommands turn(16);
    CActorControllerNetwork remote;
    // Goes up by one per iteration, so the controller is handed a new turn each time instead of
    // the same one again.
    std::int32_t number = 2;
    PvpPackets::TurnCommands decoded;
    std::string reason;
    for (auto _ : state)
    {
        const Bytes packet = PvpPackets::WriteTurnCommands(number, 1, turn.pointers);
        pair.a.SendData(pair.toB, packet.data(), static_cast<std::uint32_t>(packet.size()));
        // Nothing else ticks a inside the loop, as NextData pops only b.
        pair.a.GetTransport()->Tick();
        std::unique_ptr<QelNet::Message> message = NodePair::NextData(pair.b);
        QelNet::Buffer* data =
            message != nullptr ? static_cast<QelNet::MessageIncomingData&>(*message).GetData() : nullptr;
        // The null test has to come first, as the span is built from data. The message stays in
        // scope until the commands are read, because data was obtained from it.
        if (data == nullptr ||
            !PvpPackets::ReadTurnCommands(std::span<const std::uint8_t>(data->GetData() + 1, data->GetSize() - 1),
                decoded, reason))
        {
            state.SkipWithError("the turn did not arrive whole");
            return;
        }
        remote.ReceiveTurn(decoded.turn, std::move(decoded.unitCommands));
        ++number;
    }
}
BENCHMARK(BM_TurnBetweenUnthreadedNodes)->Unit(benchmark::kMicrosecond);

// The same bytes through Node::SendData alone: send, tick, pop.
void BM_SendDataAlone(benchmark::State& state)
{
    NodePair pair(false);
    if (!pair.started)
    {
        state.SkipWithError("the nodes do not connect");
        return;
    }
    const TurnOfCommands turn(16);
    // Encoded once outside the loop, so the difference to BM_TurnBetweenUnthreadedNodes is roughly
    // the cost of encoding, decoding and filing.
    const Bytes packet = PvpPackets::WriteTurnCommands(2, 1, turn.pointers);
    for (auto _ : state)
    {
        pair.a.SendData(pair.toB, packet.data(), static_cast<std::uint32_t>(packet.size()));
        pair.a.GetTransport()->Tick();
        if (NodePair::NextData(pair.b) == nullptr)
        {
            state.SkipWithError("the bytes did not arrive");
            return;
        }
    }
}
BENCHMARK(BM_SendDataAlone)->Unit(benchmark::kMicrosecond);

// A turn's round trip between two threaded nodes as the game runs them: the peer answers each turn packet with
// its own at once; the transport threads tick every millisecond at most.
void BM_TurnRoundTripThreaded(benchmark::State& state)
{
    NodePair pair(true);
    if (!pair.started)
    {
        state.SkipWithError("the nodes do not connect");
        return;
    }
    const TurnOfCommands turn(16);
    std::atomic<bool> stop{false};
    // The lambda captures pair, turn and stop by reference, so the thread must be joined before
    // they go out of scope. Both threads only read turn.
    std::thread peer([&] {
        PvpPackets::TurnCommands decoded;
        std::string reason;
        while (!stop)
        {
            std::unique_ptr<QelNet::Message> message = pair.b.PopMessage();
            if (message == nullptr || !QelNet::IsA<QelNet::MessageIncomingData>(*message))
            {
                // Giving up the time slice and looping also brings the thread back to the test of
                // stop, so it can end while no packets come.
                std::this_thread::yield();
                continue;
            }
            QelNet::Buffer* data = static_cast<QelNet::MessageIncomingData&>(*message).GetData();
            PvpPackets::ReadTurnCommands(
                std::span<const std::uint8_t>(data->GetData() + 1, data->GetSize() - 1), decoded, reason);
            const Bytes answer = PvpPackets::WriteTurnCommands(decoded.turn, 0, turn.pointers);
            pair.b.SendData(pair.toA, answer.data(), static_cast<std::uint32_t>(answer.size()));
        }
    });
    std::int32_t number = 2;
    for (auto _ : state)
    {
        const Bytes packet = PvpPackets::WriteTurnCommands(number++, 1, turn.pointers);
        pair.a.SendData(pair.toB, packet.data(), static_cast<std::uint32_t>(packet.size()));
        // Waiting for the answer before the next send keeps one turn under way at a time, so an
        // iteration is one full round trip.
        if (NodePair::NextData(pair.a) == nullptr)
        {
            state.SkipWithError("no answer");
            // Leaves the loop instead of returning: the peer must still be stopped and joined, as
            // destroying a joinable std::thread terminates the program.
            break;
        }
    }
    // Set before the join, because the peer's loop ends only once it sees this flag.
    stop = true;
    peer.join();
}
BENCHMARK(BM_TurnRoundTripThreaded)->Unit(benchmark::kMicrosecond);
}
