/*
 * Checks a transport from the outside: a node running on fake time exchanges real loopback
 * datagrams with a raw socket that the tests fill byte by byte. A test queues datagrams on the
 * peer, moves the clock with net.Run so that the node polls, then looks at the messages handed out
 * and the bytes that came back. The lifecycle tests use a bare transport without the fixture, and
 * the statistics test feeds counters directly and only moves the clock.
 */
#include "TransportTestSupport.h"

#include "QelNet/Clock.h"
#include "QelNet/Datagram.h"
#include "QelNet/Transport.h"
#include "QelNet/TransportStatistics.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
using namespace QelNet;
using NetTest::Bytes;
using NetTest::TestNode;

class QelNetTransport : public testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture keeps a plain pointer to the node, and without an entry in net.nodes no
        // net.Run would ever poll it.
        ASSERT_TRUE(a.Start());
        net.nodes = {&a};
    }

    // Declared first so that fake time and the loopback address list are in place before the node
    // is built and until it is destroyed.
    NetTest::FakeNet net;
    TestNode a{"Node A"};
    NetTest::RawUdp peer;
    // Reads the port from peer, so it has to stay declared below it; members are initialised in
    // declaration order.
    const Endpoint rawPeer = Endpoint::Loopback(peer.Port());
};

TEST_F(QelNetTransport, SecondDataOvertakingTheResponseAndTheFirstStillArrivesInOrder)
{
    a.node.GetTransport()->Connect(rawPeer);
    net.Run(1);
    // Sequence 2 arrives while the connection is still unanswered, so it can neither be delivered
    // yet nor thrown away.
    ASSERT_TRUE(peer.SendTo(a.Port(), NetTest::MakeDatagram(TYPE_DATA, FLAG_RELIABLE | FLAG_HAS_ACK, 0, 2, 0, 0, {2})));
    net.Run(1);
    ASSERT_TRUE(peer.SendTo(a.Port(), NetTest::RawResponse(peer.Port(), a.Port(), 5, 1)));
    ASSERT_TRUE(peer.SendTo(a.Port(), NetTest::MakeDatagram(TYPE_DATA, FLAG_RELIABLE | FLAG_HAS_ACK, 0, 1, 0, 0, {1})));
    net.Run(1);
    // The order follows the sequence numbers 1, 2 and not the arrival order 2, 1.
    EXPECT_EQ(a.Received(), (std::vector<Bytes>{{1}, {2}})) << a.Names();
    EXPECT_EQ(a.Count<MessageConnectionAccepted>(), 1u);
}

TEST_F(QelNetTransport, FirstDataOvertakingTheResponseIsDeliveredOnce)
{
    a.node.GetTransport()->Connect(rawPeer);
    net.Run(1);
    // The same bytes go out before and after the response. Sequence 1 must come out once, and
    // sequence 2 behind it shows that the duplicate did not stall the channel.
    const Bytes first = NetTest::MakeDatagram(TYPE_DATA, FLAG_RELIABLE | FLAG_HAS_ACK, 0, 1, 0, 0, {1});
    ASSERT_TRUE(peer.SendTo(a.Port(), first));
    ASSERT_TRUE(peer.SendTo(a.Port(), NetTest::RawResponse(peer.Port(), a.Port(), 5, 1)));
    ASSERT_TRUE(peer.SendTo(a.Port(), first));
    ASSERT_TRUE(peer.SendTo(a.Port(), NetTest::MakeDatagram(TYPE_DATA, FLAG_RELIABLE | FLAG_HAS_ACK, 0, 2, 0, 0, {2})));
    net.Run(2);
    EXPECT_EQ(a.Received(), (std::vector<Bytes>{{1}, {2}})) << a.Names();
}

TEST_F(QelNetTransport, TwoConnectsToOneEndpointInOneTickMakeOneNode)
{
    a.node.GetTransport()->Connect(rawPeer);
    a.node.GetTransport()->Connect(rawPeer);
    net.Run(2);
    EXPECT_EQ(a.node.GetTransport()->GetRemoteNodeCount(), 1u);
    // One datagram at the peer means that the second Connect did not send a request of its own.
    EXPECT_EQ(peer.Drain().size(), 1u);
}

TEST_F(QelNetTransport, DisconnectByAnUnknownIdQueuesNothing)
{
    a.node.GetTransport()->Connect(rawPeer);
    net.Run(1);
    a.node.GetTransport()->Disconnect(std::uint64_t{12345});
    net.Run(1);
    EXPECT_TRUE(a.messages.empty()) << a.Names();
    EXPECT_EQ(a.node.GetTransport()->GetRemoteNodeCount(), 1u);
}

TEST_F(QelNetTransport, NodeGoneIdleIsAbsentAfterTheTick)
{
    // Node id 5 and connection id 7 are what the peer claims about itself; the lookups below use
    // that 5.
    ASSERT_TRUE(peer.SendTo(a.Port(), NetTest::RawRequest(peer.Port(), a.Port(), 5, 7)));
    net.Run(1);
    RemoteNode record;
    ASSERT_TRUE(a.node.GetTransport()->GetRemoteNode(&record, std::uint64_t{5}));
    a.node.GetTransport()->Disconnect(std::uint64_t{5});
    net.Run(1);  // queued: the disconnect is built in this tick
    net.Run(1);  // sent once, idle, removed
    EXPECT_FALSE(a.node.GetTransport()->GetRemoteNode(&record, std::uint64_t{5}));
    EXPECT_FALSE(a.node.GetTransport()->GetRemoteNode(&record, rawPeer));
    const std::vector<Bytes> sent = peer.Drain();
    // Byte 0 of a datagram is its type. Counting by type leaves out whatever else the node sent to
    // the peer, such as its answer to the request.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const Bytes& d) { return d[0] == TYPE_DISCONNECT; }), 1);
    EXPECT_EQ(a.Names(), "QelNet::MessageIncomingConnection QelNet::MessageDisconnection ");
}

TEST_F(QelNetTransport, DisconnectedByThePeer)
{
    ASSERT_TRUE(peer.SendTo(a.Port(), NetTest::RawRequest(peer.Port(), a.Port(), 5, 7)));
    net.Run(1);
    // Sequence 1 follows the request, which RawRequest numbers 0 by default.
    ASSERT_TRUE(peer.SendTo(a.Port(), NetTest::MakeDatagram(TYPE_DISCONNECT, FLAG_RELIABLE, 0, 1, 0, 0)));
    net.Run(1);
    EXPECT_EQ(a.Names(), "QelNet::MessageIncomingConnection QelNet::MessageDisconnection ");
    EXPECT_EQ(a.node.GetTransport()->GetRemoteNodeCount(), 0u);
}

TEST(QelNetTransportLifecycle, UnthreadedStopWaitsSeventyFiveMilliseconds)
{
    NetTest::LoopbackOnly loopback;
    Node owner;
    Transport transport;
    ASSERT_TRUE(transport.Start(&owner, 0, false));
    // A second Start on a running transport is refused and leaves the first one intact, as the
    // successful Stop below shows.
    EXPECT_FALSE(transport.Start(&owner, 0, false));
    EXPECT_FALSE(transport.IsThreaded());
    // The wait is measured on the real steady clock, since no fake clock is installed here.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(transport.Stop());
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(75));
}

TEST(QelNetTransportLifecycle, PortInUseFailsTheStartForGood)
{
    NetTest::CapturedLog log;
    NetTest::LoopbackOnly loopback;
    NetTest::RawUdp taken;
    Node owner;
    Transport transport;
    SocketSettings settings;
    // Same address as the socket that holds the port, so that the two binds really collide.
    settings.bindAddress = "127.0.0.1";
    transport.SetSocketSettings(settings);
    EXPECT_FALSE(transport.Start(&owner, taken.Port(), false));
    EXPECT_TRUE(log.Contains("[Error - Transport ] Transport Failed initialization - Could not open local port"));
    // Port 0 would let the system pick a free port, so this failure can only come from the earlier
    // one being remembered.
    EXPECT_FALSE(transport.Start(&owner, 0, false));
    transport.Tick();  // without an open socket: nothing
}

TEST(QelNetTransportStatistics, RatesPerSecondOverTheIntervalAndTheirMaxima)
{
    NetTest::FakeClock clock;
    TransportStatistics node;
    TransportStatistics total;
    std::map<std::string, double> map;
    NetTest::FakeClock::SetMilliseconds(0);
    node.Update(map);
    EXPECT_TRUE(map.empty());  // less than a second since the start
    for (int i = 0; i < 10; ++i)
        TransportStatistics::RecordSent(node, total, 100, TYPE_DATA);
    // Totals are now 10 * 100 + 30 = 1030 bytes in 11 packets, 10 of them data. Over the 2 seconds
    // below that gives 5.5 packets, 5 data packets and 515 bytes per second.
    TransportStatistics::RecordSent(node, total, 30, TYPE_ACK);
    TransportStatistics::RecordReceived(node, total, 44, TYPE_ACK);
    NetTest::FakeClock::SetMilliseconds(2000);
    node.Update(map);
    EXPECT_EQ(map.size(), 27u);
    EXPECT_EQ(map["m_uiPacketSent"], 11.0);
    EXPECT_EQ(map["m_fPacketSentThroughPut"], 5.5);
    EXPECT_EQ(map["m_fDataPacketSentThroughPut"], 5.0);
    EXPECT_EQ(map["m_uiAckSent"], 1.0);
    EXPECT_EQ(map["m_uiBytesSent"], 1030.0);
    EXPECT_EQ(map["m_fBytesSentThroughPut"], 515.0);
    // The interval counter is already back at zero when the map is filled, while the running
    // totals stay.
    EXPECT_EQ(map["m_uiBytesSentSinceLastInterval"], 0.0);
    EXPECT_EQ(map["m_uiAckReceived"], 1.0);
    EXPECT_EQ(map["m_uiEAckSent"], 0.0);
    EXPECT_EQ(total.packetSent, 11u);

    // 1.5 seconds without traffic: the rates fall to 0, but the maxima keep the 5.5 and 5.0 of the
    // first interval and the packet total stays at 11.
    NetTest::FakeClock::SetMilliseconds(3500);
    node.Update(map);
    EXPECT_EQ(map["m_fPacketSentThroughPut"], 0.0);
    EXPECT_EQ(map["m_fPacketSentMaxThroughPut"], 5.5);
    EXPECT_EQ(map["m_fDataPacketSentMaxThroughPut"], 5.0);
    EXPECT_EQ(map["m_uiPacketSent"], 11.0);
}
}
