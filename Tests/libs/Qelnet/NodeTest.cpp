/*
 * Drives a Node from outside: a raw UDP peer sends it hand-made datagrams, the fake net runs it
 * for some rounds, and the tests look at what its services were offered and what was left for the
 * game. Messages go to the services in the order they were added, and one that no service consumes
 * ends up in the test node's message list. The lifetime tests destroy a node and its processors in
 * either order to show that neither keeps a pointer to the other. The ping tests extend the same
 * fixture with a table of requests.
 */
#include "TransportTestSupport.h"

#include "QelNet/Buffer.h"
#include "QelNet/Clock.h"
#include "QelNet/Datagram.h"
#include "QelNet/MessageProcessor.h"
#include "QelNet/ServicePinger.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using namespace QelNet;
using NetTest::Bytes;
using NetTest::TestNode;

// Consumes incoming data whose first byte is its id and counts what it was offered.
class CountingService : public Service
{
public:
    explicit CountingService(std::uint8_t id) : Service(id, "Counting") {}
    bool OnMessage(Message& message) override
    {
        // Counted before the header test, so a message this service refuses is counted as well.
        ++offered;
        Buffer* payload = nullptr;
        std::uint16_t header = 0;
        return ReadServiceHeader(message, payload, header);
    }
    int offered = 0;
};

class DetachCounter : public CountingService
{
public:
    using CountingService::CountingService;
    void OnDetach() override
    {
        ++detached;
        // The base call keeps the normal detach behaviour; the counter only records that it was
        // asked for.
        CountingService::OnDetach();
    }
    int detached = 0;
};

class QelNetNode : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(a.Start());
        net.nodes = {&a};
    }
    void SendOutOfBand(const Bytes& payload)
    {
        // Out-of-band data needs no connection, so the peer can send it without a handshake. The
        // node reports it as MessageIncomingOfflineData.
        ASSERT_TRUE(peer.SendTo(a.Port(), NetTest::MakeDatagram(TYPE_DATA, FLAG_OUT_OF_BAND, 0, 0, 0, 0, payload)));
    }

    NetTest::FakeNet net;
    TestNode a{"Node A"};
    NetTest::RawUdp peer;
};

TEST_F(QelNetNode, SecondStartFailsAndKeepsTheTransport)
{
    // Kept for comparison: a refused second Start must leave the running transport and the default
    // service as they were.
    Transport* transport = a.node.GetTransport();
    EXPECT_FALSE(a.node.Start(0));
    EXPECT_EQ(a.node.GetTransport(), transport);
    EXPECT_EQ(a.node.FindService<ServicePinger>(), &a.node.GetDefaultService());
}

TEST_F(QelNetNode, MessageConsumedByTheFirstServiceNeverReachesTheSecond)
{
    CountingService first(0x77);
    CountingService second(0x78);
    a.node.AddService(&first);
    a.node.AddService(&second);
    SendOutOfBand({0x77, 0x01});
    net.Run(1);
    EXPECT_EQ(first.offered, 1);
    EXPECT_EQ(second.offered, 0);
    EXPECT_TRUE(a.messages.empty()) << a.Names();
    // Neither service has the id 0x79, so both are offered this message and both refuse it. The
    // second one's count becomes 1 because the first datagram never got to it.
    SendOutOfBand({0x79, 0x01});
    net.Run(1);
    EXPECT_EQ(second.offered, 1);
    EXPECT_EQ(a.Count<MessageIncomingOfflineData>(), 1u);  // refused by all: the game gets it
    // The services are locals and are destroyed before the fixture's node. Removing them clears
    // their node pointer, and the default ServicePinger goes with them.
    a.node.RemoveAllServices();
    EXPECT_EQ(first.node, nullptr);
    EXPECT_EQ(a.node.FindService<ServicePinger>(), nullptr);
}

// A node and its processors may go in either order; neither keeps a pointer to the other afterwards.
TEST(QelNetNodeLifetime, ProcessorsOfANodeDestroyedFirstHaveNoNodeNoLinksAndHeardNoDetach)
{
    // Declared outside the block so that both outlive the node.
    DetachCounter source(0x77);
    DetachCounter listener(0x78);
    {
        auto node = std::make_unique<Node>();
        ASSERT_TRUE(node->Start(0));
        node->AddService(&source);
        node->AddService(&listener);
        ASSERT_TRUE(source.AddListener(listener));
    }
    EXPECT_EQ(source.node, nullptr);
    EXPECT_EQ(listener.node, nullptr);
    // The link has to be gone on both sides, since each processor records the other.
    EXPECT_FALSE(source.HasListener(listener));
    EXPECT_FALSE(listener.IsListening(source));
    // The node's end cuts the links without calling OnDetach, so a processor cannot count on that
    // call for its cleanup.
    EXPECT_EQ(source.detached + listener.detached, 0);
    EXPECT_FALSE(source.AddListener(listener));  // detached processors link to nothing
}

TEST(QelNetNodeLifetime, AProcessorDestroyedFirstLeavesItsNodesListAndItsLinks)
{
    DetachCounter kept(0x77);
    auto node = std::make_unique<Node>();
    ASSERT_TRUE(node->Start(0));
    auto gone = std::make_unique<DetachCounter>(0x78);
    // Added first, so the processor about to vanish stands ahead of the one that stays, and a walk
    // over the list would reach its old place first.
    node->AddService(gone.get());
    node->AddService(&kept);
    ASSERT_TRUE(kept.AddListener(*gone));
    // Destroyed while still attached and linked. Its destructor must take it out of the node's
    // list and out of the listeners of kept, or the steps below would follow a dead pointer.
    gone.reset();
    EXPECT_TRUE(kept.listeners.empty());
    node->Dispatch();  // updates every listed processor
    node.reset();      // and the node's end walks the list once more
    EXPECT_EQ(kept.node, nullptr);
    EXPECT_EQ(kept.detached, 0);
}

TEST_F(QelNetNode, PopMessagePumpsOnlyOnAnEmptyInbox)
{
    SendOutOfBand({0x90});
    SendOutOfBand({0x91});
    // The inbox is empty, so this call pumps, takes both waiting datagrams and returns one of
    // them, which leaves one behind.
    std::unique_ptr<Message> first = a.node.PopMessage();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(a.node.GetInboxSize(), 1u);
    // Sent while one message still waits. The next call returns that message, and the size of 0
    // after it shows that 0x92 was not fetched yet.
    SendOutOfBand({0x92});
    std::unique_ptr<Message> second = a.node.PopMessage();  // ticks, but takes nothing new
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(a.node.GetInboxSize(), 0u);
    std::unique_ptr<Message> third = a.node.PopMessage();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(static_cast<TransportMessage&>(*third).GetData()->GetData()[0], 0x92);
    EXPECT_EQ(a.node.PopMessage(), nullptr);
}

TEST_F(QelNetNode, StopDiscardsTheInboxAndRestartsEmpty)
{
    SendOutOfBand({0x90});
    SendOutOfBand({0x91});
    ASSERT_NE(a.node.PopMessage(), nullptr);
    ASSERT_EQ(a.node.GetInboxSize(), 1u);
    EXPECT_TRUE(a.node.Stop());
    EXPECT_EQ(a.node.GetInboxSize(), 0u);
    EXPECT_EQ(a.node.GetTransport(), nullptr);
    // With no transport left, popping gives null, just as an empty inbox does.
    EXPECT_EQ(a.node.PopMessage(), nullptr);
    EXPECT_FALSE(a.node.IsConnected(std::uint64_t{1}));
    EXPECT_EQ(a.node.FindService<ServicePinger>(), nullptr);
    // A stopped node can be started again; the old messages stay gone and the default service is
    // back.
    ASSERT_TRUE(a.node.Start(0));
    EXPECT_EQ(a.node.GetInboxSize(), 0u);
    EXPECT_NE(a.node.FindService<ServicePinger>(), nullptr);
}

TEST_F(QelNetNode, SendDataRefusesMoreThanOneMebibyte)
{
    NetTest::CapturedLog log;
    // 1048577 is 1024 * 1024 + 1, the smallest size that must be refused. The refusal also has to
    // leave a line in the log.
    const Bytes tooLarge(1048577, 1);
    EXPECT_FALSE(a.node.SendData(Endpoint::Loopback(peer.Port()), tooLarge.data(), 1048577));
    EXPECT_FALSE(log.lines.empty());
}

TEST(QelNetNodeId, LowBitsAreTheMicrosecondClocks)
{
    NetTest::FakeClock clock;
    NetTest::FakeClock::SetUtc(2011, 11, 5, 9, 4, 7);
    // The fake clock stands still, so this reading equals the one the node takes while it is
    // constructed. Only the low 32 bits are compared.
    const std::uint64_t microseconds = GetMicroseconds();
    Node node;
    EXPECT_EQ(node.GetId() & 0xFFFFFFFFu, microseconds & 0xFFFFFFFFu);
    EXPECT_EQ(node.GetTimeOut(), 15000u);
    EXPECT_TRUE(node.IsThreaded());
}

class QelNetPing : public QelNetNode
{
protected:
    void Ping(const Bytes& payload, bool outOfBand)
    {
        if (outOfBand)
        {
            SendOutOfBand(payload);
            return;
        }
        // Reliable data needs a connection, so the peer asks for one first. The events and
        // datagrams of that handshake are then dropped, so the counts cover the ping alone.
        ASSERT_TRUE(peer.SendTo(a.Port(), NetTest::RawRequest(peer.Port(), a.Port(), 5, 7)));
        net.Run(1);
        a.messages.clear();
        peer.Drain();
        ASSERT_TRUE(peer.SendTo(a.Port(), NetTest::MakeDatagram(TYPE_DATA, FLAG_RELIABLE, 0, 1, 0, 0, payload)));
    }
    std::vector<Bytes> OutOfBandAnswers()
    {
        std::vector<Bytes> answers;
        for (const Bytes& datagram : peer.Drain())
        {
            // Other datagrams the node sends, for instance on the connection, are no answers. The
            // payload starts at offset 20, behind the header.
            if (datagram[0] == TYPE_DATA && datagram[1] == FLAG_OUT_OF_BAND)
                answers.emplace_back(datagram.begin() + 20, datagram.end());
        }
        return answers;
    }
};

TEST_F(QelNetPing, RequestsAndRepliesByHowTheyArrive)
{
    struct Case
    {
        const char* name;
        Bytes payload;
        bool outOfBand;
        bool answered;
        bool reachesGame;
        bool errorLine;
    };
    // Each payload starts with service id 0x04, then 0x00 for a request or 0x01 for a reply, then
    // a four-byte token, here 0x2A. Only a complete request sent out-of-band is answered; the
    // other cases reach the game, and a token cut short also logs an error.
    const Case cases[] = {
        {"out-of-band request", {0x04, 0x00, 0x2A, 0x00, 0x00, 0x00}, true, true, false, false},
        {"reliable request", {0x04, 0x00, 0x2A, 0x00, 0x00, 0x00}, false, false, true, false},
        {"short token", {0x04, 0x00, 0x2A}, true, false, true, true},
        {"reply", {0x04, 0x01, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, true, false, true, false},
        {"envelope only", {0x04}, true, false, true, false},
    };
    for (const Case& c : cases)
    {
        NetTest::CapturedLog log(LOG_ERROR);
        // The cases share one node and one peer, so what the previous case left has to be cleared.
        a.messages.clear();
        Ping(c.payload, c.outOfBand);
        net.Run(2);
        const std::vector<Bytes> answers = OutOfBandAnswers();
        if (c.answered)
        {
            ASSERT_EQ(answers.size(), 1u) << c.name;
            // The answer repeats the token and adds four bytes, which are zero here.
            EXPECT_EQ(answers[0], (Bytes{0x04, 0x01, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})) << c.name;
        }
        else
        {
            EXPECT_TRUE(answers.empty()) << c.name;
        }
        // Data over the connection and data without one arrive as different classes, so both are
        // added up.
        EXPECT_EQ(a.Count<MessageIncomingData>() + a.Count<MessageIncomingOfflineData>(), c.reachesGame ? 1u : 0u)
            << c.name << ": " << a.Names();
        EXPECT_EQ(log.lines.size(), c.errorLine ? 1u : 0u) << c.name << ": " << log.Joined();
        if (c.errorLine && !log.lines.empty())
        {
            EXPECT_EQ(log.lines[0], "[Error - Services ] Buffer Read error");
        }
    }
}
}
