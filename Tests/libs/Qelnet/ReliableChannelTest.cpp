/*
 * Checks the reliable channel at the level of single datagrams: ordering, acknowledgement, the
 * send window, fragmentation, pings, keep-alives and send statistics. One fixture pairs a node
 * with a bare UDP socket, so a test can pick the sequence and ack numbers it sends and compare the
 * answers byte for byte. The other joins two nodes through a relay whose filter records the
 * traffic and can drop data from A to B. A test queues its input, runs the fake net for some
 * ticks, then looks at the recorded datagrams or at the messages a node has collected. Both
 * fixtures finish the handshake and clear what it left behind.
 */
#include "TransportTestSupport.h"

#include "QelNet/Buffer.h"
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

// Makes each byte depend on its index, wrapping at 256. Byte 1180, the first of a second fragment,
// is seed + 68 (1180 * 7 = 8260, modulo 256), so fragments joined in the wrong order do not
// compare equal to the original.
Bytes Pattern(std::size_t length, std::uint8_t seed)
{
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// The datagrams of one type among those a raw peer drained.
std::vector<Bytes> OfType(const std::vector<Bytes>& datagrams, std::uint8_t type)
{
    std::vector<Bytes> found;
    for (const Bytes& datagram : datagrams)
    {
        // The size test comes first so that an empty or short datagram is skipped before its type
        // byte is read; 20 bytes is the header length.
        if (datagram.size() >= 20 && datagram[0] == type)
            found.push_back(datagram);
    }
    return found;
}

// Node B accepts a raw peer; the peer's data then acknowledges B's response.
class QelNetChannelRaw : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(b.Start());
        net.nodes = {&b};
        ASSERT_TRUE(peer.SendTo(b.Port(), NetTest::RawRequest(peer.Port(), b.Port(), 5, 7)));
        net.Run(1);
        ASSERT_EQ(b.Count<MessageIncomingConnection>(), 1u) << b.Names();
        // Draining also takes the response off the socket, so later drains hold just what the test
        // itself provoked.
        ASSERT_EQ(OfType(peer.Drain(), TYPE_CONNECTION_RESPONSE).size(), 1u);
        b.messages.clear();
    }
    // The ack number is fixed at 0, the sequence of B's connection response, so this data does not
    // acknowledge anything B sends later. A failed ASSERT in here ends this helper but not the
    // test that called it.
    void SendData(std::uint32_t sequence, const Bytes& payload, std::uint8_t flags = FLAG_RELIABLE | FLAG_HAS_ACK)
    {
        ASSERT_TRUE(peer.SendTo(b.Port(), NetTest::MakeDatagram(TYPE_DATA, flags, 0, sequence, 0, 0, payload)));
    }

    NetTest::FakeNet net;
    TestNode b{"Node B"};
    NetTest::RawUdp peer;
    // Initialised from peer, so it has to stay declared after it.
    const Endpoint rawPeer = Endpoint::Loopback(peer.Port());
};

TEST_F(QelNetChannelRaw, PacketAheadOfAGapIsHeldListedAndDeliveredInOrder)
{
    for (std::uint32_t sequence = 1; sequence <= 5; ++sequence)
        SendData(sequence, {static_cast<std::uint8_t>(sequence)});
    SendData(7, {7});
    SendData(9, {9});
    // All seven packets are handled in one tick and get one Ack. It names 5, the last number
    // received without a gap, then a count of 2 and the held numbers 7 and 9.
    net.Run(1);
    EXPECT_EQ(b.Received(), (std::vector<Bytes>{{1}, {2}, {3}, {4}, {5}}));
    const std::vector<Bytes> acks = OfType(peer.Drain(), TYPE_ACK);
    ASSERT_EQ(acks.size(), 1u);
    Bytes expected = NetTest::MakeDatagram(TYPE_ACK, FLAG_HAS_ACK | FLAG_EXTENDED_ACK, 0, 0, 0, 5);
    NetTest::PutU32(expected, 2);
    NetTest::PutU32(expected, 7);
    NetTest::PutU32(expected, 9);
    EXPECT_EQ(acks[0], expected);

    // 6 closes the first gap and releases 7 with it, while 9 stays held behind the missing 8.
    SendData(6, {6});
    net.Run(1);
    EXPECT_EQ(b.Received(), (std::vector<Bytes>{{1}, {2}, {3}, {4}, {5}, {6}, {7}}));
    SendData(8, {8});
    net.Run(1);
    EXPECT_EQ(b.Received().back(), (Bytes{9}));
    EXPECT_EQ(b.Received().size(), 9u);
}

TEST_F(QelNetChannelRaw, DuplicateIsNotQueuedAndAcknowledgedAtOnce)
{
    NetTest::CapturedLog log;
    SendData(1, {1});
    net.Run(1);
    // Takes away the Ack for the first copy, so the one found below must come from the duplicate.
    peer.Drain();
    SendData(1, {1});
    net.Run(1);
    EXPECT_EQ(b.Received().size(), 1u);
    const std::vector<Bytes> acks = OfType(peer.Drain(), TYPE_ACK);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0], NetTest::MakeDatagram(TYPE_ACK, FLAG_HAS_ACK, 0, 0, 0, 1));
    EXPECT_TRUE(log.Contains("[Debug - Transport ] Acking on duplicate :1")) << log.Joined();
    EXPECT_NE(log.Joined().find("Noooooot Queueing a packet - type(6) - seq (1) - ack(0) - We're waiting seq:2"),
        std::string::npos);
}

TEST_F(QelNetChannelRaw, UnreliablePacketIsDeliveredAheadOfAGap)
{
    SendData(2, {2});
    // An unreliable packet has no place in the sequence: it passes the held 2, and its number 0
    // does not move the expected number, so 1 is still accepted afterwards and frees 2.
    SendData(0, {0xEE}, 0);
    net.Run(1);
    EXPECT_EQ(b.Received(), (std::vector<Bytes>{{0xEE}}));
    SendData(1, {1});
    net.Run(1);
    EXPECT_EQ(b.Received(), (std::vector<Bytes>{{0xEE}, {1}, {2}}));
}

TEST_F(QelNetChannelRaw, DataHeaderNumbersAndAcknowledges)
{
    SendData(1, {1});
    net.Run(1);
    peer.Drain();
    const Bytes payload = {0xAA, 0xBB};
    b.node.SendData(rawPeer, payload.data(), 2);
    net.Run(1);
    const std::vector<Bytes> data = OfType(peer.Drain(), TYPE_DATA);
    ASSERT_EQ(data.size(), 1u);
    // B's connection response used sequence 0, so its first data packet is number 1. The ack field
    // names the peer's packet 1 again, although the tick that received it has already been
    // drained.
    EXPECT_EQ(data[0], NetTest::MakeDatagram(TYPE_DATA, FLAG_RELIABLE | FLAG_HAS_ACK, 0, 1, 0, 1, payload));
}

TEST_F(QelNetChannelRaw, ThirdFullDatagramWaitsForAnAcknowledgementWhileOthersGoOut)
{
    const Bytes message = Pattern(3 * 1180 + 1, 1);  // three full fragments and one of a byte
    b.node.SendData(rawPeer, message.data(), static_cast<std::uint32_t>(message.size()));
    // 3541 bytes make payloads of 1180, 1180, 1180 and 1; with the header the datagrams are 1200,
    // 1200, 1200 and 21 bytes. The window of a new connection lets the first two out.
    net.Run(1);
    std::vector<Bytes> sent = OfType(peer.Drain(), TYPE_DATA);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].size(), 1200u);
    EXPECT_EQ(sent[1].size(), 1200u);

    SendData(1, {1});  // acknowledges only the response: the window stays closed, the Ack goes out
    net.Run(1);
    std::vector<Bytes> all = peer.Drain();
    EXPECT_EQ(OfType(all, TYPE_DATA).size(), 0u);
    EXPECT_EQ(OfType(all, TYPE_ACK).size(), 1u);

    // Ack number 1 covers the first fragment and leaves the second in flight, so a window of three
    // has room for two more, sequences 3 and 4.
    ASSERT_TRUE(peer.SendTo(b.Port(), NetTest::MakeDatagram(TYPE_ACK, FLAG_HAS_ACK, 0, 0, 0, 1)));
    net.Run(1);
    sent = OfType(peer.Drain(), TYPE_DATA);  // the window grew to three datagrams: both others go out
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].size(), 1200u);
    EXPECT_EQ(sent[0][4], 3);  // sequence 3
    EXPECT_EQ(sent[1].size(), 21u);
}

// Data waiting for the window and what is queued behind it keep their order on the wire.
TEST_F(QelNetChannelRaw, DisconnectQueuedBehindDataLeavesAfterIt)
{
    const Bytes message = Pattern(3 * 1180, 2);
    // Both queued straight on the transport, so that one tick carries both out.
    Buffer bytes(message.data(), static_cast<std::uint32_t>(message.size()), true, true);
    ASSERT_TRUE(b.node.GetTransport()->Send(rawPeer, bytes, 0, true, 0.0f, std::string()));
    b.node.GetTransport()->Disconnect(rawPeer);
    // The peer acknowledges nothing during these ticks, so the window cannot open for the third
    // fragment before the disconnect leaves.
    net.Run(2);
    const std::vector<Bytes> sent = peer.Drain();
    std::vector<std::uint8_t> types;
    for (const Bytes& datagram : sent)
        types.push_back(datagram.at(0));
    // Two fragments fill the fresh window; the third waits, and the disconnect still goes out behind it.
    EXPECT_EQ(types, (std::vector<std::uint8_t>{TYPE_DATA, TYPE_DATA, TYPE_DISCONNECT}));
}

TEST_F(QelNetChannelRaw, OutOfBandPingIsAnsweredToItsSender)
{
    ASSERT_TRUE(peer.SendTo(b.Port(),
        NetTest::MakeDatagram(TYPE_DATA, FLAG_OUT_OF_BAND, 0, 0, 0, 0, {0x04, 0x00, 0x2A, 0x00, 0x00, 0x00})));
    net.Run(2);  // the ping service answers through the node; the next tick sends it
    const std::vector<Bytes> replies = peer.Drain();
    ASSERT_EQ(replies.size(), 1u);
    // The four bytes starting at 0x2A come back unchanged. The answer carries neither a sequence
    // nor an ack, as it does not pass through the reliable channel.
    EXPECT_EQ(replies[0], NetTest::MakeDatagram(TYPE_DATA, FLAG_OUT_OF_BAND, 0, 0, 0, 0,
                              {0x04, 0x01, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(replies[0].size(), 30u);
    EXPECT_TRUE(b.messages.empty()) << b.Names();
}

TEST_F(QelNetChannelRaw, PingRequestIsEchoedWithItsLength)
{
    Bytes request = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(peer.SendTo(b.Port(), NetTest::MakeDatagram(TYPE_PING_REQUEST, 0, 0, 0, 0, 0, request)));
    ASSERT_TRUE(peer.SendTo(b.Port(), NetTest::MakeDatagram(TYPE_PING_REQUEST, 0, 0, 0, 0, 0)));  // nothing to echo
    net.Run(1);
    const std::vector<Bytes> replies = OfType(peer.Drain(), TYPE_PING_REPLY);
    ASSERT_EQ(replies.size(), 2u);
    // The reply is the request's payload followed by the size of the whole request datagram: 20
    // bytes of header plus 8 of payload gives 28.
    Bytes expected = request;
    NetTest::PutU32(expected, 28);
    // The replies sit at the front of the send list, so the later one goes first; both carry the ack.
    EXPECT_EQ(replies[1], NetTest::MakeDatagram(TYPE_PING_REPLY, FLAG_HAS_ACK, 0, 0, 0, 0, expected));
    // With no payload to echo, eight zero bytes take its place and the size is that of the bare
    // header.
    Bytes empty(8, 0);
    NetTest::PutU32(empty, 20);
    EXPECT_EQ(replies[0], NetTest::MakeDatagram(TYPE_PING_REPLY, FLAG_HAS_ACK, 0, 0, 0, 0, empty));
}

// Two unthreaded nodes through a relay that keeps every datagram it forwards.
class QelNetChannel : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(a.Start());
        ASSERT_TRUE(b.Start());
        relay = std::make_unique<UdpRelay>(a.Port(), b.Port(), 4);
        // A connects to the relay's port and B sees A's traffic coming from it, which is why tests
        // ask both nodes about this one endpoint.
        viaRelay = Endpoint::Loopback(relay->Port());
        net.nodes = {&a, &b};
        net.relay = relay.get();
        // Each datagram is stored before the drop decision, so the seen lists include dropped
        // ones. Only data from A to B can be dropped; acks and B's traffic pass even while
        // dropAtoB is set.
        relay->SetDropFilter([this](UdpRelay::Direction direction, std::uint32_t, const Bytes& bytes) {
            (direction == UdpRelay::A_TO_B ? seenAtoB : seenBtoA).push_back(bytes);
            return dropAtoB && direction == UdpRelay::A_TO_B && bytes[0] == TYPE_DATA;
        });
        a.node.GetTransport()->Connect(viaRelay);
        ASSERT_TRUE(net.RunUntil([&] { return a.Count<MessageConnectionAccepted>() == 1; }, 1000)) << a.Names();
        a.messages.clear();
        b.messages.clear();
        seenAtoB.clear();
        seenBtoA.clear();
    }
    std::vector<Bytes> DataAtoB() const { return OfType(seenAtoB, TYPE_DATA); }

    NetTest::FakeNet net;
    TestNode a{"Node A"};
    TestNode b{"Node B"};
    std::unique_ptr<UdpRelay> relay;
    Endpoint viaRelay;
    std::vector<Bytes> seenAtoB;
    std::vector<Bytes> seenBtoA;
    bool dropAtoB = false;
};

// A length that is an exact multiple of 1180 is closed by a fragment with no payload, just the
// header. Byte 8 counts down 2, 1, 0, so the final fragment is the one with 0.
TEST_F(QelNetChannel, TwoFragmentsWorthGoOutAsThreeTheLastEmpty)
{
    const Bytes message = Pattern(2 * 1180, 3);
    a.node.SendData(viaRelay, message.data(), static_cast<std::uint32_t>(message.size()));
    ASSERT_TRUE(net.RunUntil([&] { return b.Count<MessageIncomingData>() == 1; }, 1000));
    const std::vector<Bytes> data = DataAtoB();
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0].size(), 1200u);
    EXPECT_EQ(data[1].size(), 1200u);
    EXPECT_EQ(data[2].size(), 20u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(data[i][1] & FLAG_FRAGMENT, FLAG_FRAGMENT);
        EXPECT_EQ(data[i][8], 2 - i);  // fragments that follow
    }
    EXPECT_EQ(b.Received(), std::vector<Bytes>{message});
}

TEST_F(QelNetChannel, EmptyMessageArrivesAsAnEmptyBuffer)
{
    // A null pointer is accepted together with length 0, and the receiver still gets a message
    // holding a buffer object rather than a null one.
    a.node.SendData(viaRelay, nullptr, 0);
    ASSERT_TRUE(net.RunUntil([&] { return b.Count<MessageIncomingData>() == 1; }, 1000));
    const auto* data = NetTest::All<MessageIncomingData>(b).front();
    ASSERT_NE(data->data, nullptr);
    EXPECT_EQ(data->data->GetSize(), 0u);
    EXPECT_EQ(data->nodeId, a.node.GetId());
}

TEST_F(QelNetChannel, QuietLinkSendsReliableKeepAlives)
{
    net.Run(5100);
    std::vector<Bytes> keepAlives;
    for (const Bytes& ack : OfType(seenAtoB, TYPE_ACK))
    {
        // Ordinary Acks lack FLAG_RELIABLE; a keep-alive is an Ack that has it and so takes a
        // sequence number of its own.
        if ((ack[1] & FLAG_RELIABLE) != 0)
            keepAlives.push_back(ack);
    }
    ASSERT_FALSE(keepAlives.empty());
    EXPECT_EQ(keepAlives[0][1], FLAG_RELIABLE | FLAG_HAS_ACK);
    EXPECT_NE(keepAlives[0][4], 0);  // numbered
    // A much longer stretch without data shows that keep-alives alone hold up both ends of the
    // connection.
    net.Run(20000, 10);
    EXPECT_TRUE(a.node.IsConnected(viaRelay)) << a.Names();
    EXPECT_TRUE(b.node.IsConnected(viaRelay)) << b.Names();
    EXPECT_EQ(a.Count<MessageConnectionLost>() + b.Count<MessageConnectionLost>(), 0u);
}

TEST_F(QelNetChannel, TrackedMessageReportsProgressThenSent)
{
    const Bytes message = Pattern(10000, 5);
    a.node.SendData(viaRelay, message.data(), 10000, 10.0f, "big");
    // 10000 bytes are eight fragments of 1180 (9440 in total) and one of 560. The first eight each
    // bring a progress report and the last brings the final message. Count takes progress reports
    // as MessageDataSent too, hence 9.
    ASSERT_TRUE(net.RunUntil([&] { return a.Count<MessageDataSent>() == 9; }, 5000)) << a.Names();
    ASSERT_EQ(a.messages.size(), 9u);
    for (std::size_t i = 0; i < 8; ++i)
    {
        // A progress report gives the same class name as the final message, so the dynamic_cast is
        // what tells them apart.
        ASSERT_EQ(a.messages[i]->GetClassName(), "QelNet::MessageDataSent");
        const auto* progress = dynamic_cast<const MessageDataSendProgress*>(a.messages[i].get());
        ASSERT_NE(progress, nullptr) << i;
        EXPECT_EQ(progress->token, "big");
        EXPECT_EQ(progress->totalSize, 10000u);
        EXPECT_EQ(progress->sentSize, (i + 1) * 1180);
        EXPECT_EQ(progress->bytesSinceLastReport, 1180u);
    }
    ASSERT_EQ(dynamic_cast<const MessageDataSendProgress*>(a.messages[8].get()), nullptr);
    const auto& sent = static_cast<const MessageDataSent&>(*a.messages[8]);
    EXPECT_EQ(sent.token, "big");
    EXPECT_EQ(sent.size, 10000u);
    EXPECT_EQ(sent.nodeId, 0u);
    EXPECT_EQ(sent.endpoint, viaRelay);
    EXPECT_EQ(b.Received(), std::vector<Bytes>{message});
}

TEST_F(QelNetChannel, RetransmissionCountsAsSentAndLost)
{
    dropAtoB = true;
    const Bytes message = {1, 2, 3};
    a.node.SendData(viaRelay, message.data(), 3);
    // The filter records and drops the first copy here. Once dropping is off the channel sends it
    // again, so one message makes two datagrams in seenAtoB.
    net.Run(10);
    dropAtoB = false;
    ASSERT_TRUE(net.RunUntil([&] { return b.Count<MessageIncomingData>() == 1; }, 2000));
    // RunUntil stops as soon as B has the message, which says nothing yet about A having handled
    // the acknowledgement; the counters are read after the clock has moved on and one more tick
    // has run.
    net.SetNow(net.Now() + 1000);
    net.Run(1);
    RemoteNode record;
    ASSERT_TRUE(a.node.GetTransport()->GetRemoteNode(&record, viaRelay));
    EXPECT_EQ(DataAtoB().size(), 2u);
    // The two sends split into one lost and one delivered, and the transport-wide loss total
    // agrees with this node's record.
    EXPECT_EQ(record.statistics["m_uiPacketLost"], 1.0);
    EXPECT_EQ(record.statistics["m_uiDataPacketSent"], 2.0);
    EXPECT_EQ(record.statistics["m_uiPacketDelivered"], 1.0);
    EXPECT_EQ(a.node.GetTransport()->GetStatistics()["m_uiPacketLost"], 1.0);
}
}
