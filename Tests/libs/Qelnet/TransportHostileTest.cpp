// What peers on 127.0.0.1 can send a node: spoofed sources, truncated and oversized datagrams. Each is refused
// or held within its bound, a later good message still arrives, and the sanitizers see no read past a buffer.
#include "TransportTestSupport.h"

#include "QelNet/Datagram.h"
#include "QelNet/ReliableChannel.h"
#include "QelNet/Transport.h"

#include <gtest/gtest.h>

namespace
{
using namespace QelNet;
using NetTest::Bytes;
using NetTest::RawUdp;
using NetTest::TestNode;

// Flags for reliable data from the raw peers, which send an ack field of 0 with it.
constexpr std::uint8_t RELIABLE_WITH_ACK = FLAG_RELIABLE | FLAG_HAS_ACK;

// Node B is the one real node. The peers are bare sockets that send just what a test gives them,
// so each header field and length can be chosen freely.
class QelNetHostile : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(b.Start());
        net.nodes = {&b};
    }
    // Makes `peer` a connected node of B.
    void Connect(RawUdp& peer, std::uint64_t nodeId)
    {
        // An ASSERT in a helper returns from the helper alone; the test itself carries on after a
        // failure here.
        ASSERT_TRUE(peer.SendTo(b.Port(), NetTest::RawRequest(peer.Port(), b.Port(), nodeId, 1)));
        net.Run(1);
        // Discards B's answer, so a later Drain shows new traffic.
        peer.Drain();
    }
    // A good message from a connected peer still arrives.
    void ExpectGoodMessageArrives(RawUdp& peer, std::uint32_t sequence, std::uint8_t channel = 0)
    {
        // Counted relative to what has arrived, so the check can follow earlier deliveries.
        // `sequence` must be the next one B expects on that channel; a later one would be held and
        // the check would fail.
        const std::size_t before = b.Received().size();
        ASSERT_TRUE(peer.SendTo(b.Port(), NetTest::MakeDatagram(TYPE_DATA, RELIABLE_WITH_ACK, channel, sequence, 0, 0,
                                              {0x60, 0x0D})));
        net.Run(1);
        ASSERT_EQ(b.Received().size(), before + 1) << b.Names();
        EXPECT_EQ(b.Received().back(), (Bytes{0x60, 0x0D}));
    }
    Transport& TransportOfB() { return *b.node.GetTransport(); }

    NetTest::FakeNet net;
    TestNode b{"Node B"};
    RawUdp good;
};

TEST_F(QelNetHostile, SpoofedSourcesAreBoundedAndIgnored)
{
    NetTest::CapturedLog log;
    // The sockets stay open through the test, so each source keeps a port of its own and counts as
    // a separate peer.
    std::vector<std::unique_ptr<RawUdp>> sources;
    for (int i = 0; i < 65; ++i)
    {
        sources.push_back(std::make_unique<RawUdp>());
        ASSERT_TRUE(sources.back()->SendTo(b.Port(), NetTest::RawRequest(sources.back()->Port(), b.Port(), 100 + i, 1)));
    }
    net.Run(1);
    // Of the 65 requests the last is over the limit of 64. It's logged and dropped without a
    // message to the owner.
    EXPECT_EQ(TransportOfB().GetRemoteNodeCount(), 64u);
    EXPECT_EQ(b.Count<MessageIncomingConnection>(), 64u);
    EXPECT_EQ(log.CountContaining("[Debug - Connections ] Connection request from 127.0.0.1:" +
                                       std::to_string(sources.back()->Port()) + " dropped - 64 remote nodes already"),
        1u)
        << log.Joined();

    // A connect of our own to a new endpoint fails at once.
    TransportOfB().Connect(Endpoint::Loopback(good.Port()));
    // `good` has no record yet, so this connect would need a 65th and the same limit applies to
    // it.
    net.Run(1);
    EXPECT_EQ(b.Count<MessageConnectionFailed>(), 1u);

    // Packets that need a node, from a source without one; a channel above 2; unknown types.
    RawUdp stranger;
    // The ack with one entry and the ping with its 8 bytes are complete, so what stops them is the
    // missing node and not their length.
    for (const Bytes& datagram : {NetTest::MakeDatagram(TYPE_DATA, RELIABLE_WITH_ACK, 0, 1, 0, 0, {1}),
             NetTest::MakeDatagram(TYPE_ACK, FLAG_HAS_ACK | FLAG_EXTENDED_ACK, 0, 0, 0, 9, {1, 0, 0, 0, 3, 0, 0, 0}),
             NetTest::MakeDatagram(TYPE_PING_REQUEST, 0, 0, 0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}),
             NetTest::MakeDatagram(TYPE_DISCONNECT, FLAG_RELIABLE, 0, 0, 0, 0),
             NetTest::MakeDatagram(TYPE_CONNECTION_RESPONSE, 5, 0, 0, 0, 0, Bytes(40, 0))})
        ASSERT_TRUE(stranger.SendTo(b.Port(), datagram));
    // The first source is among the 64 connected ones, so its datagrams get past the node lookup
    // and must be stopped by their channel or type.
    RawUdp& member = *sources.front();
    for (const Bytes& datagram : {NetTest::MakeDatagram(TYPE_DATA, RELIABLE_WITH_ACK, 3, 1, 0, 0, {1}),
             NetTest::MakeDatagram(9, 0, 0, 0, 0, 0, {1}), NetTest::MakeDatagram(255, 0xFF, 0, 0, 0, 0)})
        ASSERT_TRUE(member.SendTo(b.Port(), datagram));
    // Nothing has been read yet: the datagrams wait in the socket until the clock is stepped.
    const std::size_t messagesBefore = b.messages.size();
    net.Run(2);
    EXPECT_EQ(b.messages.size(), messagesBefore) << b.Names();
    EXPECT_TRUE(stranger.Drain().empty());
    EXPECT_EQ(TransportOfB().GetRemoteNodeCount(), 64u);
    // Sequence 1 is still the next one on channel 0, although a packet numbered 1 came in for
    // channel 3.
    ExpectGoodMessageArrives(member, 1);
}

TEST_F(QelNetHostile, TruncatedRecordsAndListsAreRefused)
{
    NetTest::CapturedLog log;
    Bytes cut = NetTest::RawRequest(good.Port(), b.Port(), 5, 1);
    cut.resize(20 + 12);  // inside the record
    Bytes countBeyond = NetTest::RawRequest(good.Port(), b.Port(), 5, 1);
    // Byte 19 of the record is the high byte of a little-endian count that was 1, so 0x40 there
    // gives 0x40000001.
    countBeyond[20 + 19] = 0x40;  // 0x40000001 endpoints: more than the datagram holds
    // One below 576, the smallest probe size.
    Bytes tooSmall = NetTest::RawRequest(good.Port(), b.Port(), 5, 1, 575);
    for (const Bytes& datagram : {cut, countBeyond, tooSmall})
        ASSERT_TRUE(good.SendTo(b.Port(), datagram));
    net.Run(1);
    EXPECT_EQ(TransportOfB().GetRemoteNodeCount(), 0u);
    EXPECT_EQ(log.CountContaining("[Error - Transport ] Connection Request Parse error"), 3u) << log.Joined();
    // A request that can't be parsed gets no answer at all.
    EXPECT_TRUE(good.Drain().empty());

    // The same socket and ids as in the refused requests: they left nothing behind that would
    // hinder a proper one.
    Connect(good, 5);
    // An Ack whose count passes the datagram, a 20-byte ping request, an Ack without its count.
    Bytes lyingAck = NetTest::MakeDatagram(TYPE_ACK, FLAG_HAS_ACK | FLAG_EXTENDED_ACK, 0, 0, 0, 0);
    // The count claims 1,000,000 entries while a single one follows.
    NetTest::PutU32(lyingAck, 1000000);
    NetTest::PutU32(lyingAck, 4);
    // The ping request lacks its 8 bytes of payload, and the last ack has 2 bytes where the count
    // takes 4.
    for (const Bytes& datagram : {lyingAck, NetTest::MakeDatagram(TYPE_PING_REQUEST, 0, 0, 0, 0, 0),
             NetTest::MakeDatagram(TYPE_ACK, FLAG_HAS_ACK | FLAG_EXTENDED_ACK, 0, 0, 0, 0, {1, 0})})
        ASSERT_TRUE(good.SendTo(b.Port(), datagram));
    net.Run(1);
    ExpectGoodMessageArrives(good, 1);
}

TEST_F(QelNetHostile, ResponsesWithSizesOutsideTheProbeSizesAreRefused)
{
    NetTest::CapturedLog log;
    TransportOfB().Connect(Endpoint::Loopback(good.Port()));
    net.Run(1);
    Bytes cut = NetTest::RawResponse(good.Port(), b.Port(), 5, 1);
    cut.resize(30);
    // 20 and 5000 lie on either side of the 576 to 1200 range, and the third response breaks off
    // 10 bytes into its payload.
    for (const Bytes& datagram : {NetTest::RawResponse(good.Port(), b.Port(), 5, 1, 20),
             NetTest::RawResponse(good.Port(), b.Port(), 5, 1, 5000), cut})
        ASSERT_TRUE(good.SendTo(b.Port(), datagram));
    net.Run(1);
    EXPECT_EQ(log.CountContaining("Connection Request Parse error"), 3u) << log.Joined();
    // A response that can't be parsed doesn't end the attempt, which is why the valid one below is
    // still accepted.
    EXPECT_TRUE(b.messages.empty()) << b.Names();
    ASSERT_TRUE(good.SendTo(b.Port(), NetTest::RawResponse(good.Port(), b.Port(), 5, 1)));
    net.Run(1);
    EXPECT_EQ(b.Names(), "QelNet::MessageConnectionAccepted ");
}

TEST_F(QelNetHostile, OversizedDatagramIsDroppedAndTheNextStillRead)
{
    NetTest::CapturedLog log;
    Connect(good, 5);
    // One byte above 1200, the largest datagram size.
    ASSERT_TRUE(good.SendTo(b.Port(), Bytes(1201, 0x06)));
    ASSERT_TRUE(good.SendTo(b.Port(), NetTest::MakeDatagram(TYPE_DATA, RELIABLE_WITH_ACK, 0, 1, 0, 0, {7})));
    b.node.GetTransport()->Tick();
    b.Poll();
    EXPECT_EQ(b.Received(), std::vector<Bytes>{{7}});
    // 10040 is Winsock's WSAEMSGSIZE, reported when a datagram doesn't fit the receive buffer.
    EXPECT_TRUE(log.Contains("[Error - Sockets ] Socket error :10040")) << log.Joined();
}

TEST_F(QelNetHostile, SequencesFarAheadAreDropped)
{
    Connect(good, 5);
    // B waits for sequence 1, so its window reaches from 1 to RECEIVE_WINDOW and this is the first
    // number outside it.
    const std::uint32_t tooFar = ReliableChannel::RECEIVE_WINDOW + 1;
    ASSERT_TRUE(good.SendTo(b.Port(), NetTest::MakeDatagram(TYPE_DATA, RELIABLE_WITH_ACK, 0, tooFar, 0, 0, {1})));
    ASSERT_TRUE(good.SendTo(b.Port(), NetTest::MakeDatagram(TYPE_DATA, RELIABLE_WITH_ACK, 0, 0xFFFFFFFFu, 0, 0, {1})));
    ASSERT_TRUE(
        good.SendTo(b.Port(), NetTest::MakeDatagram(TYPE_DATA, RELIABLE_WITH_ACK, 0, tooFar - 1, 0, 0, {2})));
    net.Run(1);
    // 20 bytes of header and 1 of payload.
    EXPECT_EQ(TransportOfB().GetHeldBytes(), 21u);  // only the one inside the window waits
    // Sequence 1 is delivered alone, since the gap up to the held packet remains.
    ExpectGoodMessageArrives(good, 1);
}

TEST_F(QelNetHostile, FragmentSeriesAboveTheMessageLimitAreDiscardedWhole)
{
    NetTest::CapturedLog log;
    Connect(good, 5);
    const std::uint8_t fragment = RELIABLE_WITH_ACK | FLAG_FRAGMENT;
    // A first fragment announcing about 2 MiB: its run is consumed without effect; a break ends it.
    ASSERT_TRUE(good.SendTo(b.Port(), NetTest::MakeDatagram(TYPE_DATA, fragment, 0, 1, 3800, 0, Bytes(100, 1))));
    ASSERT_TRUE(good.SendTo(b.Port(), NetTest::MakeDatagram(TYPE_DATA, fragment, 0, 2, 3799, 0, Bytes(100, 1))));
    // Fragment indexes count down to 0, so 3798 would be next. Index 0 breaks the run and forms a
    // complete one-fragment message.
    ASSERT_TRUE(good.SendTo(b.Port(), NetTest::MakeDatagram(TYPE_DATA, fragment, 0, 3, 0, 0, {0x11})));
    net.Run(1);
    EXPECT_EQ(b.Received(), std::vector<Bytes>{{0x11}});

    // A run that never reaches index 0 passes 1 MiB and is dropped, reassembly and all.
    std::uint32_t sequence = 4;
    // Index 1000 announces 1001 fragments, which passes the first check, so the limit has to catch
    // the growing total. At 1180 bytes each, 888 fragments make 1,047,840 bytes and the 889th goes
    // over 1 MiB (1,048,576); the loop sends 900.
    for (std::uint32_t index = 1000; index > 1000 - 900; --index)
    {
        ASSERT_TRUE(good.SendTo(b.Port(),
            NetTest::MakeDatagram(TYPE_DATA, fragment, 0, sequence++, index, 0, Bytes(1180, 2))));
        // Reads in batches, so the socket buffer doesn't have to hold the whole series.
        if (sequence % 200 == 0)
            net.Run(1);
    }
    net.Run(1);
    EXPECT_EQ(b.Received().size(), 1u);
    EXPECT_EQ(TransportOfB().GetHeldBytes(), 0u);
    EXPECT_EQ(log.CountContaining("announces 3801 fragments, above the message limit"), 1u) << log.Joined();
    EXPECT_EQ(log.CountContaining("Fragmented data passes the message limit"), 1u);
    // The discarded fragments still used up their sequence numbers, 4 to 903, so 904 is next.
    ExpectGoodMessageArrives(good, sequence);
}

TEST_F(QelNetHostile, OutOfBandFloodIsCutPerTickAndByTheMessageLimit)
{
    NetTest::CapturedLog log;
    const Bytes oob = NetTest::MakeDatagram(TYPE_DATA, FLAG_OUT_OF_BAND, 0, 0, 0, 0, {0x99});
    // Send results are ignored: part of the flood may be lost in the socket buffer, and the checks
    // below allow for it.
    for (int i = 0; i < 1500; ++i)
        good.SendTo(b.Port(), oob);
    MessageList taken;
    // Ticks the transport directly, as stepping `net` would hand the messages to `b` and keep the
    // queue from filling.
    TransportOfB().Tick();
    TransportOfB().PopMessages(taken);
    const std::size_t firstTick = taken.size();
    for (int i = 0; i < 5; ++i)
        TransportOfB().Tick();
    TransportOfB().PopMessages(taken);
    EXPECT_LE(firstTick, 1024u);
    // The first tick must have stopped at exactly 1024 only if more than that got through
    // altogether.
    if (taken.size() > 1024)
    {
        EXPECT_EQ(firstTick, 1024u);
    }
    taken.clear();

    // 10,000 in bursts the socket buffer holds, never taken by the owner: at most 4,096 wait.
    Connect(good, 5);
    // Removes the connection message, so that Received() and the later checks start clean.
    b.messages.clear();
    for (int burst = 0; burst < 100; ++burst)
    {
        for (int i = 0; i < 100; ++i)
            good.SendTo(b.Port(), oob);
        // 100 datagrams a tick stay far below the per-tick cut, so here the queue limit alone does
        // the dropping.
        TransportOfB().Tick();
    }
    // Reliable data waits, unacknowledged, while the queue is full.
    ASSERT_TRUE(good.SendTo(b.Port(), NetTest::MakeDatagram(TYPE_DATA, RELIABLE_WITH_ACK, 0, 1, 0, 0, {0x42})));
    TransportOfB().Tick();
    TransportOfB().PopMessages(taken);
    EXPECT_EQ(taken.size(), Transport::MAX_PENDING_MESSAGES);
    // The reliable packet isn't among the queued messages, which shows it was kept back and not
    // squeezed in or lost.
    for (const auto& message : taken)
        EXPECT_TRUE(IsA<MessageIncomingOfflineData>(*message));
    EXPECT_GT(log.CountContaining("Out of band datagram from 127.0.0.1:" + std::to_string(good.Port()) +
                                       " dropped - the message queue is full"),
        0u);
    good.Drain();
    TransportOfB().Tick();  // the owner took its messages: the waiting packet is delivered now
    b.Poll();
    EXPECT_EQ(b.Received(), std::vector<Bytes>{{0x42}});
    ExpectGoodMessageArrives(good, 2);
}

TEST_F(QelNetHostile, HeldDataAheadOfGapsStaysWithinItsBound)
{
    NetTest::CapturedLog log;
    std::vector<std::unique_ptr<RawUdp>> peers;
    for (int i = 0; i < 5; ++i)
    {
        peers.push_back(std::make_unique<RawUdp>());
        Connect(*peers.back(), 10 + i);
    }
    ASSERT_EQ(TransportOfB().GetRemoteNodeCount(), 5u);
    // Every channel of every peer gets 1,023 full packets ahead of its missing sequence 1: 18 MB in all.
    for (auto& peer : peers)
    {
        for (std::uint8_t channel = 0; channel < 3; ++channel)
        {
            // Without sequence 1 nothing can be delivered, so B must hold whatever it accepts: 5
            // peers, 3 channels and 1,023 packets of 1200 bytes come to about 18.4 million bytes.
            for (std::uint32_t sequence = 2; sequence <= ReliableChannel::RECEIVE_WINDOW; ++sequence)
            {
                peer->SendTo(b.Port(),
                    NetTest::MakeDatagram(TYPE_DATA, RELIABLE_WITH_ACK, channel, sequence, 0, 0, Bytes(1180, 3)));
                // Empties B's socket now and then, as 1,023 full packets at once could overflow
                // its buffer.
                if (sequence % 400 == 0)
                    TransportOfB().Tick();
            }
            TransportOfB().Tick();
            peer->Drain();
        }
    }
    EXPECT_LE(TransportOfB().GetHeldBytes(), Transport::MAX_HELD_BYTES);
    // A packet is refused when it no longer fits, so less than one full packet of 1200 bytes stays
    // unused.
    EXPECT_GT(TransportOfB().GetHeldBytes(), Transport::MAX_HELD_BYTES - 1200);
    EXPECT_GT(log.CountContaining("held data at its bound"), 0u);
    b.Poll();
    EXPECT_TRUE(b.Received().empty());
    // The last channel filled had all its packets refused: only its first arrives.
    ExpectGoodMessageArrives(*peers.back(), 1, 2);
}
}
