/*
 * Drives two QelNet nodes, or one node and a raw UDP socket, through connection set-up, refusal,
 * timeout and teardown on 127.0.0.1. Time is the fake clock of `net`: a test queues a command or
 * sends bytes, steps the clock with Run or RunUntil, then checks the messages the nodes reported,
 * their remote node records and what the socket received. Where datagrams must be lost or delayed,
 * a UdpRelay sits between A and B, and both then know each other by the relay's endpoint. The
 * relay has to be set in `net` before the clock is stepped, and its filter before Connect.
 */
#include "TransportTestSupport.h"

#include "QelNet/Datagram.h"
#include "QelNet/Transport.h"
#include "Support/UdpRelay.h"

#include <gtest/gtest.h>

namespace
{
using namespace QelNet;
using NetTest::Bytes;
using NetTest::TestNode;
using TestSupport::UdpRelay;

// Returns a copy of the node's record for this endpoint. A missing record fails the expectation
// but doesn't stop the test; the caller then compares against a default RemoteNode.
RemoteNode RecordOf(TestNode& node, const Endpoint& peer)
{
    RemoteNode record;
    EXPECT_TRUE(node.node.GetTransport()->GetRemoteNode(&record, peer)) << peer.ToString();
    return record;
}

// GoogleTest builds a new fixture for each test, so clock, nodes and message lists start afresh.
// `net` holds plain pointers to `a` and `b`, which stay owned by the fixture.
class QelNetHandshake : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(a.Start());
        ASSERT_TRUE(b.Start());
        net.nodes = {&a, &b};
    }

    NetTest::FakeNet net;
    TestNode a{"Node A"};
    TestNode b{"Node B"};
};

TEST_F(QelNetHandshake, ConnectReportsBothSidesAndStoresTheRecords)
{
    a.node.GetTransport()->Connect(b.Address());
    ASSERT_TRUE(net.RunUntil([&] { return a.Count<MessageConnectionAccepted>() == 1; }, 1000)) << a.Names();
    ASSERT_EQ(b.Count<MessageIncomingConnection>(), 1u) << b.Names();

    // The assertion above guarantees one element, so front() is valid here, as it is for
    // `accepted` below.
    const auto* incoming = NetTest::All<MessageIncomingConnection>(b).front();
    EXPECT_EQ(incoming->nodeId, a.node.GetId());
    EXPECT_EQ(incoming->endpoint, a.Address());
    EXPECT_EQ(incoming->remoteNode.state, RemoteNode::STATE_ACCEPTING);  // copied just before it connected
    const auto* accepted = NetTest::All<MessageConnectionAccepted>(a).front();
    EXPECT_EQ(accepted->nodeId, b.node.GetId());
    EXPECT_EQ(accepted->remoteNode.mtu, 1200u);
    ASSERT_EQ(accepted->remoteNode.localEndpoints.size(), 1u);
    EXPECT_EQ(accepted->remoteNode.localEndpoints[0], b.Address());
    EXPECT_EQ(accepted->remoteNode.addressAsSeenByPeer, a.Address());

    EXPECT_TRUE(a.node.IsConnected(b.Address()));
    EXPECT_TRUE(a.node.IsConnected(b.node.GetId()));
    EXPECT_TRUE(b.node.IsConnected(a.node.GetId()));
    EXPECT_EQ(RecordOf(b, a.Address()).mtu, 1200u);
    std::vector<Endpoint> connected;
    b.node.GetConnectedEndpoints(connected);
    EXPECT_EQ(connected, std::vector<Endpoint>{a.Address()});
}

TEST_F(QelNetHandshake, DatagramsThatAreNotTheTransportsAreLoggedAndDropped)
{
    NetTest::CapturedLog log;
    NetTest::RawUdp peer;
    // One byte short of the 20-byte header that precedes a payload.
    ASSERT_TRUE(peer.SendTo(b.Port(), Bytes(19, 0)));
    ASSERT_TRUE(peer.SendTo(b.Port(), NetTest::MakeDatagram(TYPE_CONNECTION_REQUEST, FLAG_RELIABLE, 0, 0, 0, 0, {}, 21)));
    net.Run(2);  // both read in the first step, at 1 ms
    // Matched as a whole line, so the double spaces and the trailing colon count. Both datagrams
    // come from one port and must give the identical line, hence a count of 2.
    const std::string expected = "[Debug - Transport ] Node B (1): Non Transport Datagram  received from  127.0.0.1:" +
                                 std::to_string(peer.Port()) + " :";
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), expected), 2) << log.Joined();
    EXPECT_EQ(b.node.GetTransport()->GetRemoteNodeCount(), 0u);
    EXPECT_TRUE(b.messages.empty()) << b.Names();
}

TEST_F(QelNetHandshake, RetransmittedRequestMakesNoSecondConnection)
{
    NetTest::RawUdp peer;
    // Node id 5 with connection id 7. Sending the very same bytes twice is what marks the second
    // as a retransmission; a changed connection id would be a reconnect.
    const Bytes request = NetTest::RawRequest(peer.Port(), b.Port(), 5, 7);
    ASSERT_TRUE(peer.SendTo(b.Port(), request));
    net.Run(1);
    ASSERT_TRUE(peer.SendTo(b.Port(), request));
    net.Run(1);
    EXPECT_EQ(b.Count<MessageIncomingConnection>(), 1u) << b.Names();
    // One message in total also rules out a disconnection reported for the repeat.
    EXPECT_EQ(b.messages.size(), 1u) << b.Names();
    const std::vector<Bytes> answers = peer.Drain();
    // Further answers may follow, so just the first is examined: 20 bytes of header and 33 of
    // payload.
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers[0].size(), 53u);
    EXPECT_EQ(answers[0][0], TYPE_CONNECTION_RESPONSE);
}

TEST_F(QelNetHandshake, NewConnectionIdFromTheSameAddressReconnects)
{
    NetTest::RawUdp peer;
    ASSERT_TRUE(peer.SendTo(b.Port(), NetTest::RawRequest(peer.Port(), b.Port(), 5, 7)));
    net.Run(1);
    ASSERT_TRUE(peer.SendTo(b.Port(), NetTest::RawRequest(peer.Port(), b.Port(), 6, 8)));
    net.Run(1);
    // The old connection has to be reported as ended before the new one is announced, or an owner
    // tracking peers by address would drop the wrong one.
    EXPECT_EQ(b.Names(),
        "QelNet::MessageIncomingConnection QelNet::MessageDisconnection QelNet::MessageIncomingConnection ");
    // Stops the test before messages[1] and messages[2] are indexed.
    ASSERT_EQ(b.messages.size(), 3u);
    EXPECT_EQ(static_cast<const TransportMessage&>(*b.messages[1]).nodeId, 5u);  // the old connection's id
    EXPECT_EQ(static_cast<const TransportMessage&>(*b.messages[2]).nodeId, 6u);
    const Endpoint rawPeer = Endpoint::Loopback(peer.Port());
    EXPECT_EQ(RecordOf(b, rawPeer).state, RemoteNode::STATE_CONNECTED);
    // The new connection takes the place of the old record and isn't added beside it.
    EXPECT_EQ(b.node.GetTransport()->GetRemoteNodeCount(), 1u);
}

TEST_F(QelNetHandshake, LostRequestsStepTheProbeSizeDownForBothSides)
{
    UdpRelay relay(a.Port(), b.Port(), 1);
    ASSERT_NE(relay.Port(), 0);
    net.relay = &relay;
    std::vector<std::size_t> requestSizes;
    // The filter sees each datagram before its fate is settled, so the sizes of lost requests are
    // recorded too. `number` counts from 0 within a direction: 0, 1 and 2 are dropped, and the
    // fourth request, number 3, passes.
    relay.SetDropFilter([&](UdpRelay::Direction direction, std::uint32_t number, const Bytes& bytes) {
        if (direction == UdpRelay::A_TO_B && bytes[0] == TYPE_CONNECTION_REQUEST)
            requestSizes.push_back(bytes.size());
        return direction == UdpRelay::A_TO_B && number < 3;
    });
    const Endpoint viaRelay = Endpoint::Loopback(relay.Port());
    a.node.GetTransport()->Connect(viaRelay);
    ASSERT_TRUE(net.RunUntil([&] { return a.Count<MessageConnectionAccepted>() == 1; }, 5000)) << a.Names();
    // Three tries at 1200 bytes go unanswered, so the fourth drops to 1000 and is the first to
    // reach B.
    EXPECT_EQ(requestSizes, (std::vector<std::size_t>{1200, 1200, 1200, 1000}));
    EXPECT_EQ(RecordOf(a, viaRelay).mtu, 1000u);
    // B takes the smaller size as well, though it never saw the larger requests.
    EXPECT_EQ(RecordOf(b, viaRelay).mtu, 1000u);
}

TEST_F(QelNetHandshake, OutOfBandPayloadsUpToFiveHundredSeventyTwoBytesGoOut)
{
    NetTest::CapturedLog log;
    NetTest::RawUdp peer;
    const Endpoint rawPeer = Endpoint::Loopback(peer.Port());
    // With the 20-byte header, 572 bytes of payload make the 592-byte datagram checked below.
    const Bytes fits(572, 0x33);
    const Bytes tooLarge(573, 0x44);
    a.node.SendOutOfBand(rawPeer, fits.data(), 572);
    a.node.SendOutOfBand(rawPeer, tooLarge.data(), 573);
    a.node.SendData(rawPeer, fits.data(), 572);  // no node there: out of band, under the same limit
    a.node.SendData(rawPeer, tooLarge.data(), 573);
    net.Run(2);
    const std::vector<Bytes> received = peer.Drain();
    // Four sends, two of them one byte too long: those log an error each and put nothing on the
    // wire.
    ASSERT_EQ(received.size(), 2u);
    for (const Bytes& datagram : received)
    {
        ASSERT_EQ(datagram.size(), 592u);
        // Type and flags lead the header; the payload starts at byte 20.
        EXPECT_EQ(Bytes(datagram.begin(), datagram.begin() + 4), (Bytes{TYPE_DATA, FLAG_OUT_OF_BAND, 0, 0}));
        EXPECT_EQ(Bytes(datagram.begin() + 20, datagram.end()), fits);
    }
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "[Error - Transport ] Out of band buffer exceed mtu"), 2)
        << log.Joined();
}

TEST_F(QelNetHandshake, ConnectingFailsOnlyAfterTenThousandMilliseconds)
{
    NetTest::RawUdp silent;
    a.node.GetTransport()->Connect(Endpoint::Loopback(silent.Port()));
    // Connect only queues the command. Polling before the clock moves starts the timeout at 0,
    // which the exact times below depend on.
    a.Poll();  // the command runs at 0 ms
    // 1000 steps of 10 ms end at exactly 10000, where the attempt must still be alive; the single
    // millisecond after it makes it fail.
    net.Run(1000, 10);
    EXPECT_EQ(net.Now(), 10000u);
    EXPECT_EQ(a.Count<MessageConnectionFailed>(), 0u) << a.Names();
    net.Run(1);
    EXPECT_EQ(a.Names(), "QelNet::MessageConnectionFailed ");
    EXPECT_EQ(a.node.GetTransport()->GetRemoteNodeCount(), 0u);
    // Sends 1 to 3 at 1200 bytes, 4 to 6 at 1000, then 576.
    std::vector<std::size_t> sizes;
    for (const Bytes& datagram : silent.Drain())
        sizes.push_back(datagram.size());
    // Keeps begin() + 8 within the vector.
    ASSERT_GE(sizes.size(), 8u);
    EXPECT_EQ(std::vector<std::size_t>(sizes.begin(), sizes.begin() + 8),
        (std::vector<std::size_t>{1200, 1200, 1200, 1000, 1000, 1000, 576, 576}));
}

TEST_F(QelNetHandshake, LostDisconnectIsNotResentAndThePeerTimesOut)
{
    UdpRelay relay(a.Port(), b.Port(), 2);
    net.relay = &relay;
    std::uint32_t disconnectsSeen = 0;
    std::uint32_t lastPassed = 0;
    // Loses A's disconnects and passes everything else, noting when A's last datagram got through,
    // since B's timeout counts from there.
    relay.SetDropFilter([&](UdpRelay::Direction direction, std::uint32_t, const Bytes& bytes) {
        if (direction != UdpRelay::A_TO_B)
            return false;
        if (bytes[0] == TYPE_DISCONNECT)
        {
            ++disconnectsSeen;
            return true;
        }
        lastPassed = net.Now();
        return false;
    });
    const Endpoint viaRelay = Endpoint::Loopback(relay.Port());
    a.node.GetTransport()->Connect(viaRelay);
    ASSERT_TRUE(net.RunUntil([&] { return a.Count<MessageConnectionAccepted>() == 1; }, 1000));
    a.node.GetTransport()->Disconnect(viaRelay);
    net.Run(1);
    EXPECT_EQ(a.Count<MessageDisconnection>(), 1u) << a.Names();
    // A forgets B at once, without waiting for an acknowledgement, so nothing is left that could
    // resend the disconnect.
    EXPECT_EQ(a.node.GetTransport()->GetRemoteNodeCount(), 0u);
    ASSERT_TRUE(net.RunUntil([&] { return b.Count<MessageConnectionLost>() == 1; }, 20000)) << b.Names();
    // The relay hands a datagram on when it is pumped; B reads it at the next millisecond.
    EXPECT_EQ(net.Now() - (lastPassed + 1), 15001u);
    EXPECT_EQ(disconnectsSeen, 1u);
    EXPECT_EQ(b.Count<MessageDisconnection>(), 0u);
    // Another second on the clock shows that the loss is reported once.
    net.Run(100, 10);
    EXPECT_EQ(b.Count<MessageConnectionLost>(), 1u);
}

TEST_F(QelNetHandshake, ResponseForAConnectedNodeIsIgnored)
{
    NetTest::RawUdp peer;
    const Endpoint rawPeer = Endpoint::Loopback(peer.Port());
    a.node.GetTransport()->Connect(rawPeer);
    // Runs the queued connect, so that A has an attempt under way for the response to answer.
    net.Run(1);
    ASSERT_TRUE(peer.SendTo(a.Port(), NetTest::RawResponse(peer.Port(), a.Port(), 5, 1)));
    net.Run(1);
    ASSERT_EQ(a.Count<MessageConnectionAccepted>(), 1u) << a.Names();
    // Node id and size both differ from the first response, so either would show in the record if
    // this one were applied.
    ASSERT_TRUE(peer.SendTo(a.Port(), NetTest::RawResponse(peer.Port(), a.Port(), 99, 2, 1000)));
    net.Run(1);
    EXPECT_EQ(a.messages.size(), 1u) << a.Names();
    const RemoteNode record = RecordOf(a, rawPeer);
    EXPECT_EQ(record.id, 5u);
    EXPECT_EQ(record.mtu, 1200u);
}

TEST_F(QelNetHandshake, NodesConnectingToEachOtherAtOnceBothEndConnected)
{
    UdpRelay relay(a.Port(), b.Port(), 3);
    net.relay = &relay;
    UdpRelay::Impairment delay;
    delay.minDelay = delay.maxDelay = 5;  // both requests are under way before either arrives
    relay.SetImpairment(UdpRelay::A_TO_B, delay);
    relay.SetImpairment(UdpRelay::B_TO_A, delay);
    const Endpoint viaRelay = Endpoint::Loopback(relay.Port());
    a.node.GetTransport()->Connect(viaRelay);
    b.node.GetTransport()->Connect(viaRelay);
    net.Run(40);
    EXPECT_TRUE(a.node.IsConnected(viaRelay)) << a.Names();
    EXPECT_TRUE(b.node.IsConnected(viaRelay)) << b.Names();
    // Each side's own attempt is ended by the other's request, which is then taken as an incoming
    // connection. Hence a disconnection comes first and neither side reports an accepted one.
    EXPECT_EQ(a.Names(), "QelNet::MessageDisconnection QelNet::MessageIncomingConnection ");
    EXPECT_EQ(b.Names(), "QelNet::MessageDisconnection QelNet::MessageIncomingConnection ");
}

TEST_F(QelNetHandshake, RefusedResponseEndsTheAttempt)
{
    NetTest::RawUdp peer;
    const Endpoint rawPeer = Endpoint::Loopback(peer.Port());
    a.node.GetTransport()->Connect(rawPeer);
    net.Run(1);
    Bytes refusal = NetTest::RawResponse(peer.Port(), a.Port(), 5, 1);
    // The first payload byte says whether the peer accepted. Zero turns an otherwise valid
    // response into a refusal, which is reported as refused and not as failed.
    refusal[20] = 0;
    ASSERT_TRUE(peer.SendTo(a.Port(), refusal));
    net.Run(1);
    EXPECT_EQ(a.Names(), "QelNet::MessageConnectionRefused ");
    EXPECT_EQ(a.node.GetTransport()->GetRemoteNodeCount(), 0u);
}
}
