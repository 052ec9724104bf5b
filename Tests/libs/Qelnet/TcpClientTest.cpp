/*
 * Tests TcpClient against a raw peer on loopback by checking which events its polling yields, and
 * in what order. Most tests start with ConnectToPeer, which leaves the client connected and the
 * event list empty. They then queue transfers, disconnect or reconnect, and poll until the
 * expected number of events is in the list. That list accumulates over a test, so it is cleared
 * wherever a later check looks at its front again.
 */
#include "NetTestSupport.h"

#include "QelNet/Endpoint.h"
#include "QelNet/TcpClient.h"
#include "QelNet/TransportMessages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace
{
using namespace QelNet;

// Connects the client to the peer and polls until the connection is accepted.
void ConnectToPeer(NetTest::RawPeer& peer, TcpClient& client, MessageList& events)
{
    // Connect only starts the attempt; the client stays in the connecting state until polling
    // reports the acceptance. The acceptance must be the first event, so the list has to be empty
    // on entry.
    ASSERT_TRUE(client.Connect(Endpoint::Loopback(peer.Port())));
    EXPECT_EQ(client.GetState(), TcpClient::STATE_CONNECTING);
    ASSERT_TRUE(peer.Accept(client, events));
    ASSERT_TRUE(NetTest::PollForEvents(client, 1, events)) << NetTest::Names(events);
    ASSERT_TRUE(IsA<MessageConnectionAccepted>(*events.front())) << NetTest::Names(events);
    EXPECT_EQ(client.GetState(), TcpClient::STATE_CONNECTED);
    events.clear();
}

// The caller must have checked the event's class, as the cast doesn't. A missing buffer reads as
// an empty string.
std::string DataOf(Message& event)
{
    Buffer* data = static_cast<MessageIncomingData&>(event).GetData();
    return data != nullptr ? data->ToString() : std::string();
}

TEST(QelNetTcpClient, NeverConnectedClientPollsNothing)
{
    TcpClient client;
    EXPECT_EQ(client.Poll(), nullptr);
    EXPECT_EQ(client.GetSocket(), 0);
    // Disconnecting without a connection is allowed and posts no event.
    client.Disconnect();
    EXPECT_EQ(client.Poll(), nullptr);
}

TEST(QelNetTcpClient, ReceiveRequestCompletesOnlyWhenAllItsBytesArrived)
{
    NetTest::LoopbackOnly loopback;
    NetTest::RawPeer peer;
    TcpClient client;
    MessageList events;
    ConnectToPeer(peer, client, events);
    EXPECT_EQ(client.GetRemoteEndpoint().ToString(), "127.0.0.1:" + std::to_string(peer.Port()));

    // The request is for 10 bytes. The first 4 must raise no event in 200 polls; the next 6
    // complete it, and all 10 arrive as one event.
    client.RequestReceive(10);
    ASSERT_TRUE(peer.SendAll("abcd"));
    NetTest::PollTimes(client, 200, events);
    EXPECT_TRUE(events.empty()) << NetTest::Names(events);
    ASSERT_TRUE(peer.SendAll("efghij"));
    ASSERT_TRUE(NetTest::PollForEvents(client, 1, events));
    ASSERT_TRUE(IsA<MessageIncomingData>(*events.front())) << NetTest::Names(events);
    EXPECT_EQ(DataOf(*events.front()), "abcdefghij");
    EXPECT_EQ(static_cast<TransportMessage&>(*events.front()).endpoint.ToString(),
        "127.0.0.1:" + std::to_string(peer.Port()));
}

TEST(QelNetTcpClient, LargeItemsCrossWholeInBothDirections)
{
    NetTest::LoopbackOnly loopback;
    NetTest::RawPeer peer;
    TcpClient client;
    MessageList events;
    ConnectToPeer(peer, client, events);

    const std::string outgoing = NetTest::PatternPayload(3000, 1);
    client.Send(3000, outgoing.data());
    std::string received;
    // The event list is passed along here too, so the sent event may already be in it when the
    // next poll starts.
    ASSERT_TRUE(peer.ReceiveExactly(client, 3000, received, events));
    EXPECT_EQ(received, outgoing);
    ASSERT_TRUE(NetTest::PollForEvents(client, 1, events));
    EXPECT_TRUE(IsA<MessageDataSent>(*events.front())) << NetTest::Names(events);
    // Without this the sent event would still be at the front when the incoming data is checked.
    events.clear();

    const std::string incoming = NetTest::PatternPayload(3000, 2);
    client.RequestReceive(3000);
    ASSERT_TRUE(peer.SendAll(incoming));
    ASSERT_TRUE(NetTest::PollForEvents(client, 1, events));
    ASSERT_TRUE(IsA<MessageIncomingData>(*events.front())) << NetTest::Names(events);
    EXPECT_EQ(DataOf(*events.front()), incoming);
}

TEST(QelNetTcpClient, ZeroByteTransfersCompleteWithoutData)
{
    NetTest::LoopbackOnly loopback;
    NetTest::RawPeer peer;
    TcpClient client;
    MessageList events;
    ConnectToPeer(peer, client, events);

    // A receive of 0 bytes completes though the peer sends nothing, and a send of 0 bytes takes a
    // null pointer. The receive was requested first and its event comes first.
    client.RequestReceive(0);
    client.Send(0, nullptr);
    ASSERT_TRUE(NetTest::PollForEvents(client, 2, events));
    ASSERT_TRUE(IsA<MessageIncomingData>(*events[0])) << NetTest::Names(events);
    EXPECT_EQ(DataOf(*events[0]), "");
    EXPECT_TRUE(IsA<MessageDataSent>(*events[1])) << NetTest::Names(events);
}

TEST(QelNetTcpClient, ConnectWhileConnectedEndsTheOldConnectionAndDropsItsQueues)
{
    NetTest::LoopbackOnly loopback;
    NetTest::RawPeer first;
    NetTest::RawPeer second;
    TcpClient client;
    MessageList events;
    ConnectToPeer(first, client, events);
    // Leaves one receive and one send queued. The client isn't polled before the next Connect, so
    // both are still waiting at that point.
    client.RequestReceive(5);
    client.Send(3, "abc");
    EXPECT_EQ(client.GetPendingSendCount(), 1u);

    // The queues are empty as soon as Connect returns, whereas the end of the old connection is
    // reported by polling.
    ASSERT_TRUE(client.Connect(Endpoint::Loopback(second.Port())));
    EXPECT_EQ(client.GetPendingSendCount(), 0u);
    EXPECT_EQ(client.GetPendingReceiveCount(), 0u);
    ASSERT_TRUE(second.Accept(client, events));
    ASSERT_TRUE(NetTest::PollForEvents(client, 2, events));
    // The old connection's end comes before the new acceptance and carries the first peer's port.
    // The dropped send of "abc" yields no sent event between them.
    ASSERT_TRUE(IsA<MessageDisconnection>(*events[0])) << NetTest::Names(events);
    EXPECT_EQ(static_cast<TransportMessage&>(*events[0]).endpoint.port, first.Port());
    EXPECT_TRUE(IsA<MessageConnectionAccepted>(*events[1])) << NetTest::Names(events);
}

TEST(QelNetTcpClient, ClosedPortFailsWithTheRefusal)
{
    NetTest::LoopbackOnly loopback;
    NetTest::CapturedLog log;
    std::uint16_t port = 0;
    {
        // The peer lives only in this block, which yields a port number that nobody listens on
        // afterwards.
        NetTest::RawPeer closed;
        port = closed.Port();
    }
    TcpClient client;
    MessageList events;
    // A refusal may show at once in Connect or later while polling, and each path logs its own
    // line. Both carry 10061, the Winsock code for a refused connection.
    if (!client.Connect(Endpoint::Loopback(port)))
    {
        EXPECT_TRUE(log.Contains("[Error - Sockets ] Connect - connect - Socket error : 10061")) << log.Joined();
        return;
    }
    ASSERT_TRUE(NetTest::PollForEvents(client, 1, events)) << NetTest::Names(events);
    EXPECT_TRUE(IsA<MessageConnectionFailed>(*events.front())) << NetTest::Names(events);
    EXPECT_TRUE(log.Contains("[Error - Sockets ] Connection failed : 10061")) << log.Joined();
    // After the failure the client holds no socket and has no further event to give.
    EXPECT_EQ(client.GetState(), TcpClient::STATE_DISCONNECTED);
    EXPECT_EQ(client.GetSocket(), 0);
    EXPECT_EQ(client.Poll(), nullptr);
}

TEST(QelNetTcpClient, AddressTextThatIsNotDottedIsRefused)
{
    NetTest::CapturedLog log;
    TcpClient client;
    // A host name is not looked up: Connect fails at once and leaves no socket. The log is
    // compared as a whole, so this must be its only line.
    EXPECT_FALSE(client.Connect(Endpoint("lobby.invalid", 8007, false)));
    EXPECT_EQ(client.GetSocket(), 0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"[Error - Sockets ] Not a dotted address : lobby.invalid"}));
}

TEST(QelNetTcpClient, PeerCloseIsALossAfterWhichConnectWorksAgain)
{
    NetTest::LoopbackOnly loopback;
    NetTest::RawPeer peer;
    TcpClient client;
    MessageList events;
    ConnectToPeer(peer, client, events);
    // Left unfinished on purpose: the loss must also empty the receive queue.
    client.RequestReceive(4);
    peer.CloseConnection();
    ASSERT_TRUE(NetTest::PollForEvents(client, 1, events));
    ASSERT_TRUE(IsA<MessageConnectionLost>(*events.front())) << NetTest::Names(events);
    EXPECT_EQ(client.GetSocket(), 0);
    EXPECT_EQ(client.GetState(), TcpClient::STATE_DISCONNECTED);
    // This is the text of a cleared endpoint, with no address and port 0.
    EXPECT_EQ(client.GetRemoteEndpoint().ToString(), ":0");
    EXPECT_EQ(client.GetPendingReceiveCount(), 0u);
    events.clear();

    // The same client and the same peer are used again; closing the connection left the peer able
    // to accept another.
    ConnectToPeer(peer, client, events);
    client.RequestReceive(2);
    ASSERT_TRUE(peer.SendAll("ok"));
    ASSERT_TRUE(NetTest::PollForEvents(client, 1, events));
    EXPECT_EQ(DataOf(*events.front()), "ok");
}

TEST(QelNetTcpClient, DisconnectPostsDisconnectionOnlyForAnEstablishedLink)
{
    NetTest::LoopbackOnly loopback;
    NetTest::RawPeer peer;
    TcpClient client;
    MessageList events;
    ConnectToPeer(peer, client, events);
    client.Disconnect();
    EXPECT_EQ(client.GetSocket(), 0);
    ASSERT_TRUE(NetTest::PollForEvents(client, 1, events));
    EXPECT_TRUE(IsA<MessageDisconnection>(*events.front())) << NetTest::Names(events);

    // The list isn't cleared before this second attempt, so it still holds the one disconnection
    // from above. A size of 1 after 10 more polls shows that dropping an unfinished connection
    // added nothing.
    ASSERT_TRUE(client.Connect(Endpoint::Loopback(peer.Port())));
    client.Disconnect();  // still connecting: nothing to report
    NetTest::PollTimes(client, 10, events);
    EXPECT_EQ(events.size(), 1u) << NetTest::Names(events);
}
}
