/*
 * Sends long runs of seeded random messages both ways at once and checks that each side receives
 * exactly the sent list, in order. One test puts the nodes on a fake clock behind a relay that
 * drops, duplicates and delays datagrams; the other uses threaded nodes in real time. Both queue
 * their messages once the connection stands, collect until the counts are reached or a limit
 * expires, and compare with FirstDifference.
 */
#include "TransportTestSupport.h"

#include "Support/UdpRelay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

namespace
{
using namespace QelNet;
using NetTest::Bytes;
using NetTest::TestNode;
using TestSupport::UdpRelay;

// The same seed gives the same messages on each run with one standard library; the standard leaves
// the distributions' algorithm open, so another library may give different ones. Sizes include 0,
// so empty messages can occur.
std::vector<Bytes> SeededMessages(std::uint32_t seed, std::size_t count, std::size_t maxSize)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> size(0, maxSize);
    // Drawn as int because the standard doesn't allow character-sized types for this distribution.
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<Bytes> messages(count);
    for (Bytes& message : messages)
    {
        message.resize(size(random));
        for (std::uint8_t& value : message)
            value = static_cast<std::uint8_t>(byte(random));
    }
    return messages;
}

// The first position where the received list leaves the sent one, or the common length.
std::size_t FirstDifference(const std::vector<Bytes>& sent, const std::vector<Bytes>& received)
{
    // With A, B, C sent and A, C received the result is 1. A result equal to the number sent means
    // that nothing is missing, altered or out of place.
    std::size_t i = 0;
    while (i < sent.size() && i < received.size() && sent[i] == received[i])
        ++i;
    return i;
}

TEST(QelNetSoak, LossDuplicationAndReorderingLoseNothing)
{
    constexpr std::size_t COUNT = 1000;
    NetTest::FakeNet net;
    TestNode a("Node A");
    TestNode b("Node B");
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    UdpRelay relay(a.Port(), b.Port(), 20111105);
    UdpRelay::Impairment bad;
    bad.dropPercent = 20.0;
    bad.duplicatePercent = 10.0;
    bad.minDelay = 0;
    // Each datagram's delay lies between 0 and 30 ms, so a later one can overtake an earlier one.
    bad.maxDelay = 30;
    relay.SetImpairment(UdpRelay::A_TO_B, bad);
    relay.SetImpairment(UdpRelay::B_TO_A, bad);
    net.nodes = {&a, &b};
    net.relay = &relay;
    const Endpoint viaRelay = Endpoint::Loopback(relay.Port());

    a.node.GetTransport()->Connect(viaRelay);
    // The impairment is already on, so the handshake has to survive losses too.
    ASSERT_TRUE(net.RunUntil([&] { return a.Count<MessageConnectionAccepted>() == 1; }, 10000, 5)) << a.Names();
    // Messages of up to 5000 bytes don't fit a 1200-byte datagram, so many travel in fragments,
    // and losing one of these must not lose the message.
    const std::vector<Bytes> fromA = SeededMessages(1, COUNT, 5000);
    const std::vector<Bytes> fromB = SeededMessages(2, COUNT, 5000);
    for (std::size_t i = 0; i < COUNT; ++i)
    {
        ASSERT_TRUE(a.node.SendData(viaRelay, fromA[i].data(), static_cast<std::uint32_t>(fromA[i].size())));
        ASSERT_TRUE(b.node.SendData(viaRelay, fromB[i].data(), static_cast<std::uint32_t>(fromB[i].size())));
    }
    const auto started = std::chrono::steady_clock::now();
    const bool done = net.RunUntil(
        [&] {
            // At least COUNT, so a message delivered twice ends the wait and is then caught by the
            // exact counts below.
            return b.Count<MessageIncomingData>() >= COUNT && a.Count<MessageIncomingData>() >= COUNT;
        },
        3600000, 5);
    const auto realTime = std::chrono::steady_clock::now() - started;
    const std::vector<Bytes> atB = b.Received();
    const std::vector<Bytes> atA = a.Received();
    ASSERT_TRUE(done) << "after " << net.Now() << " fake ms: B has " << atB.size() << ", A has " << atA.size();
    EXPECT_EQ(atB.size(), COUNT);
    EXPECT_EQ(atA.size(), COUNT);
    EXPECT_EQ(FirstDifference(fromA, atB), COUNT);
    EXPECT_EQ(FirstDifference(fromB, atA), COUNT);
    EXPECT_EQ(a.Count<MessageConnectionLost>() + b.Count<MessageConnectionLost>(), 0u);
    EXPECT_TRUE(a.node.IsConnected(viaRelay));
    // Shows that the relay really interfered; otherwise the test would prove nothing.
    EXPECT_GT(relay.Dropped(UdpRelay::A_TO_B), 0u);
    EXPECT_GT(relay.Duplicated(UdpRelay::B_TO_A), 0u);
    std::printf("soak: %u fake ms, %lld real ms, relay dropped %u/%u and %u/%u datagrams\n", net.Now(),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(realTime).count()),
        relay.Dropped(UdpRelay::A_TO_B), relay.Seen(UdpRelay::A_TO_B), relay.Dropped(UdpRelay::B_TO_A),
        relay.Seen(UdpRelay::B_TO_A));
}

// Polls a threaded node: takes every message it has now.
void Take(Node& node, std::vector<Bytes>& received, std::size_t& events)
{
    // Bounded, so a node that keeps producing messages can't hold the caller here.
    for (int i = 0; i < 100000; ++i)
    {
        std::unique_ptr<Message> message = node.PopMessage();
        if (message == nullptr)
            return;
        if (IsA<MessageIncomingData>(*message))
        {
            const Buffer* data = static_cast<MessageIncomingData&>(*message).data.get();
            // Copies the bytes, because the message and its buffer's owner go away at the end of
            // this pass.
            received.emplace_back(data->GetData(), data->GetData() + data->GetSize());
        }
        else
        {
            // Other messages are counted but not kept; connection state is read from IsConnected
            // instead.
            ++events;
        }
    }
}

TEST(QelNetSoak, ThreadedNodesExchangeInOrder)
{
    constexpr std::size_t COUNT = 2000;
    NetTest::LoopbackOnly loopback;
    SocketSettings settings;
    settings.bindAddress = "127.0.0.1";
    Node a;
    Node b;
    a.SetName("Threaded A");
    b.SetName("Threaded B");
    a.SetSocketSettings(settings);
    b.SetSocketSettings(settings);
    ASSERT_TRUE(a.Start(0));
    ASSERT_TRUE(b.Start(0));
    // Both nodes started on port 0, so the system chose the ports and they can be read only after
    // Start.
    const Endpoint toB = Endpoint::Loopback(b.GetTransport()->GetLocalPort());
    const Endpoint toA = Endpoint::Loopback(a.GetTransport()->GetLocalPort());
    a.GetTransport()->Connect(toB);

    // One limit of 30 real seconds covers both connecting and the exchange.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<Bytes> atA;
    std::vector<Bytes> atB;
    std::size_t eventsA = 0;
    std::size_t eventsB = 0;
    // Waits for both sides, since B sends as well and each node learns of the connection on its
    // own.
    while ((!a.IsConnected(toB) || !b.IsConnected(toA)) && std::chrono::steady_clock::now() < deadline)
    {
        Take(a, atA, eventsA);
        Take(b, atB, eventsB);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(a.IsConnected(toB) && b.IsConnected(toA));
    const std::vector<Bytes> fromA = SeededMessages(3, COUNT, 2000);
    const std::vector<Bytes> fromB = SeededMessages(4, COUNT, 2000);
    for (std::size_t i = 0; i < COUNT; ++i)
    {
        // The results aren't checked here; a message that wasn't taken shows up as a missing one
        // in the counts.
        a.SendData(toB, fromA[i].data(), static_cast<std::uint32_t>(fromA[i].size()));
        b.SendData(toA, fromB[i].data(), static_cast<std::uint32_t>(fromB[i].size()));
    }
    std::size_t polls = 0;
    while ((atA.size() < COUNT || atB.size() < COUNT) && std::chrono::steady_clock::now() < deadline &&
           polls++ < 1000000)
    {
        Take(a, atA, eventsA);
        Take(b, atB, eventsB);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Sizes are asserted first, so a timeout is reported with its counts before the contents are
    // compared.
    ASSERT_EQ(atB.size(), COUNT) << "A has " << atA.size() << " after " << polls << " polls";
    ASSERT_EQ(atA.size(), COUNT);
    EXPECT_EQ(FirstDifference(fromA, atB), COUNT);
    EXPECT_EQ(FirstDifference(fromB, atA), COUNT);
    EXPECT_TRUE(a.Stop());
    EXPECT_TRUE(b.Stop());
}
}
