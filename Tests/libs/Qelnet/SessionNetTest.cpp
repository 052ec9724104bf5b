/*
 * Runs whole sessions between nodes that exchange real messages, with time advanced by the test
 * instead of by waiting. In the first group a host registers an alias with the connectivity
 * service, peers resolve it through their connectivity clients, connect and join, and the tests
 * read the messages each node received along with the managers' state. The second group works on a
 * single node and checks what remains of the links between manager, client and node once one of
 * them is detached, destroyed or stopped. A connectivity client has to be attached before the
 * session manager that listens to it.
 */
#include "SessionTestSupport.h"

#include "ConnectivityServer/ConnectivityService.h"
#include "QelNet/ClientConnectivity.h"
#include "QelNet/ConnectivityMessages.h"
#include "QelNet/P2PSessionManagerHost.h"
#include "QelNet/P2PSessionManagerPeer.h"
#include "QelNet/SessionMessages.h"
#include "QelNet/TaskJoinSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
using QelNet::ClientConnectivity;
using QelNet::Endpoint;
using QelNet::IsA;
using QelNet::P2PSessionManager;
using QelNet::P2PSessionManagerHost;
using QelNet::P2PSessionManagerPeer;
using QelNet::SessionMember;
using QelNet::TaskJoinSession;
using namespace NetTest;

// Twice the 15000 ms a join is given, so a wait ends with the join's own time-out result before
// this limit is reached.
constexpr std::uint32_t MAX_WAIT_MS = 30000;  // of fake time

template <typename T>
std::size_t CountOf(const TestNode& node)
{
    return All<T>(node).size();
}

// Compares node ids, which identify the machine in the transport, rather than the member ids
// handed out within a session.
bool HasMemberNode(const std::vector<const QelNet::MessageDestroyMember*>& destroyed, std::uint64_t nodeId)
{
    return std::any_of(destroyed.begin(), destroyed.end(),
        [nodeId](const QelNet::MessageDestroyMember* message) { return message->member.nodeId == nodeId; });
}

// Four unthreaded nodes on loopback under the fake clock: the connectivity server's service, a host and two
// peers, each of the three with a connectivity client attached before its session manager.
class QelNetSessionNet : public testing::Test
{
protected:
    void SetUp() override
    {
        // The nodes are started first because Attach hands out the server's address. A failed
        // start leaves SetUp early, before anything is attached.
        for (TestNode* node : {&serverNode, &hostNode, &peerNode, &peer2Node})
            ASSERT_TRUE(node->Start());
        net.nodes = {&serverNode, &hostNode, &peerNode, &peer2Node};
        serverNode.node.AddService(&service);
        Attach(hostNode, hostClient, host, "Host");
        Attach(peerNode, peerClient, peer, "Ana");
        Attach(peer2Node, peer2Client, peer2, "Bo");
    }
    void TearDown() override
    {
        // The nodes are declared before the services and are therefore destroyed after them.
        // Detaching here keeps a node from holding pointers to services that no longer exist.
        for (TestNode* node : {&serverNode, &hostNode, &peerNode, &peer2Node})
            node->node.RemoveAllServices();
    }
    void Attach(TestNode& node, ClientConnectivity& client, P2PSessionManager& manager, const std::string& name)
    {
        client.SetServerEndpoint(serverNode.Address());
        // The manager registers itself as the client's listener while it is being attached, so the
        // client must already be on the node. In the opposite order the alias answers would not
        // reach the join task.
        node.node.AddService(&client);
        node.node.AddService(&manager);
        manager.SetLocalName(name);
    }
    // Opens the session and registers the alias; true once the server confirmed it.
    bool OpenAndRegister(const std::string& alias, std::int32_t mode)
    {
        // Mode and open state are set before the alias is published, so a peer that resolves it
        // finds a host ready to take joins.
        host.SetConnectivityMode(mode);
        host.SetSessionOpen(true);
        hostClient.RegisterAlias(alias);
        const bool answered = net.RunUntil(
            [&] { return CountOf<QelNet::MessageAliasRegistrationResult>(hostNode) > 0; }, MAX_WAIT_MS);
        // Checks that an answer came before indexing the list, and accepts result 0 alone as a
        // confirmation.
        return answered && All<QelNet::MessageAliasRegistrationResult>(hostNode)[0]->result == 0;
    }
    // Runs until the node has a join response; null when none came in time.
    const QelNet::MessageResponseJoinSession* WaitForResponse(TestNode& node)
    {
        // The outcome of the wait is dropped on purpose: the list fetched afterwards decides, and
        // its first entry is returned.
        net.RunUntil([&] { return CountOf<QelNet::MessageResponseJoinSession>(node) > 0; }, MAX_WAIT_MS);
        auto responses = All<QelNet::MessageResponseJoinSession>(node);
        return responses.empty() ? nullptr : responses[0];
    }

    // The clock, the log and the server's lines come before the nodes and services, because the
    // service's callback writes to the lines and reads the clock. Destruction runs in reverse, so
    // they also outlive their users.
    FakeNet net;
    CapturedLog log;
    std::vector<std::pair<std::uint32_t, std::string>> serverLines;
    TestNode serverNode{"Server"};
    TestNode hostNode{"Host"};
    TestNode peerNode{"Peer"};
    TestNode peer2Node{"Peer2"};
    // Stores the fake time with the line, which lets a test measure the gaps between two requests.
    ConnectivityServer::CConnectivityService service{
        [this](const std::string& line) { serverLines.emplace_back(net.Now(), line); }};
    ClientConnectivity hostClient;
    ClientConnectivity peerClient;
    ClientConnectivity peer2Client;
    P2PSessionManagerHost host;
    P2PSessionManagerPeer peer;
    P2PSessionManagerPeer peer2;
};

TEST_F(QelNetSessionNet, APeerJoinsAnAllToHostSessionByAlias)
{
    ASSERT_TRUE(OpenAndRegister("demo", P2PSessionManager::MODE_ALL_TO_HOST)) << hostNode.Names();
    ASSERT_TRUE(peer.JoinSession("demo"));
    // The first join is still pending, so this one is refused at once and leaves one log line. The
    // count is checked again further down, once the peer is in session.
    EXPECT_FALSE(peer.JoinSession("demo"));
    EXPECT_EQ(log.CountContaining("Join Already Pending - Retry Later"), 1u);

    const QelNet::MessageResponseJoinSession* response = WaitForResponse(peerNode);
    ASSERT_NE(response, nullptr) << peerNode.Names();
    EXPECT_EQ(response->result, QelNet::RESULT_OK);
    EXPECT_EQ(response->hostNodeId, hostNode.node.GetId());
    EXPECT_EQ(response->hostEndpoint, hostNode.Address());
    EXPECT_EQ(peer.GetState(), P2PSessionManager::STATE_IN_SESSION);
    EXPECT_EQ(peer.GetMode(), P2PSessionManager::MODE_ALL_TO_HOST);

    // Both sides announce both members; the peer lists the host where it reaches it and only itself as local.
    EXPECT_EQ(CountOf<QelNet::MessageCreateMember>(peerNode), 2u) << peerNode.Names();
    // The peer has its two announcements by the time the response is seen, whereas the host may
    // get its second a little later. The result of the wait is ignored so that the next line can
    // fail with the list of received messages.
    net.RunUntil([&] { return CountOf<QelNet::MessageCreateMember>(hostNode) == 2; }, 1000);
    EXPECT_EQ(CountOf<QelNet::MessageCreateMember>(hostNode), 2u) << hostNode.Names();
    ASSERT_EQ(peer.GetMembers().size(), 2u);
    const SessionMember& hostRecord = peer.GetMembers()[0];
    EXPECT_TRUE(hostRecord.host);
    EXPECT_FALSE(hostRecord.local);
    EXPECT_EQ(hostRecord.endpoint, hostNode.Address());
    const SessionMember& own = peer.GetMembers()[1];
    EXPECT_TRUE(own.local);
    EXPECT_EQ(own.nodeId, peerNode.node.GetId());
    EXPECT_EQ(own.name, "Ana");
    EXPECT_EQ(own.memberId, 2u);

    // In session a further join fails without a line.
    EXPECT_FALSE(peer.JoinSession("demo"));
    EXPECT_EQ(log.CountContaining("Join Already Pending - Retry Later"), 1u);

    // The first connection report reaches the host.
    net.RunUntil([&] { return host.GetConnectionMap().count(peerNode.node.GetId()) > 0; }, 2000);
    EXPECT_EQ(host.GetConnectionMap().count(peerNode.node.GetId()), 1u);
}

TEST_F(QelNetSessionNet, AnUnknownAliasIsAskedForEverySecondUntilTheJoinTimesOut)
{
    ASSERT_TRUE(peer.JoinSession("nobody"));
    const QelNet::MessageResponseJoinSession* response = WaitForResponse(peerNode);
    ASSERT_NE(response, nullptr) << peerNode.Names();
    EXPECT_EQ(response->result, QelNet::RESULT_NO_ALIAS_RESOLUTION_RESPONSE);
    EXPECT_GT(net.Now(), 15000u);
    std::vector<std::uint32_t> asked;
    for (const auto& [time, line] : serverLines)
    {
        // One such server line stands for one unanswered question about the alias, stamped with
        // the time the server handled it.
        if (line.find("kind 14 (not found)") != std::string::npos)
            asked.push_back(time);
    }
    // The join lasts 15000 ms and asks about once a second, which allows 15 questions at most.
    // Part of that time goes into reaching the server, so 13 or 14 are accepted as well.
    ASSERT_GE(asked.size(), 13u);
    EXPECT_LE(asked.size(), 15u);
    for (std::size_t i = 1; i < asked.size(); ++i)
        EXPECT_GE(asked[i] - asked[i - 1], TaskJoinSession::RESOLVE_INTERVAL);
    EXPECT_EQ(peer.GetState(), P2PSessionManager::STATE_OFFLINE);
}

TEST_F(QelNetSessionNet, AnAliasRegisteredWhileThePeerAsksIsFoundAndJoined)
{
    // The session is open from the start but has no alias yet, so OpenAndRegister, which waits for
    // the confirmation, is not used here.
    host.SetSessionOpen(true);
    ASSERT_TRUE(peer.JoinSession("late"));
    // The alias does not exist during these 2500 ms, so nothing the peer asks in that time can be
    // resolved. A join that gave up at the first negative answer would fail this test.
    net.Run(2500);
    hostClient.RegisterAlias("late");
    const QelNet::MessageResponseJoinSession* response = WaitForResponse(peerNode);
    ASSERT_NE(response, nullptr) << peerNode.Names();
    EXPECT_EQ(response->result, QelNet::RESULT_OK);
    EXPECT_TRUE(log.Contains("[Debug - P2PSession ] TaskJoinSession::ResolvingAliasOnMessage - Got alias resolution "
                             "response: 0"));
}

TEST_F(QelNetSessionNet, AJoinByNodeIdOnAnExistingConnectionSendsTheRequestAtOnce)
{
    host.SetSessionOpen(true);
    // Both connections are made in advance and awaited, so the join finds nothing left to connect.
    peerClient.ConnectToServer();
    peerNode.node.GetTransport()->Connect(hostNode.Address());
    ASSERT_TRUE(net.RunUntil([&] {
        return peerClient.IsConnectedToServer() && peerNode.node.IsConnected(hostNode.node.GetId());
    }, MAX_WAIT_MS));
    // JoinSession takes an alias, so a join by node id is built by hand. StartTask takes
    // ownership; the reference is for looking at the task right after the start and must not be
    // used once the join has finished.
    auto task = std::make_unique<TaskJoinSession>(&peer, TaskJoinSession::JOIN_BY_NODE_ID);
    TaskJoinSession& join = *task;
    join.hostNodeId = hostNode.node.GetId();
    peer.StartTask(std::move(task), P2PSessionManagerPeer::JOIN_TIME_OUT);
    // The network has not run since StartTask, so the task reached this state inside that call.
    // The endpoint was not given either: it was looked up from the existing connection to the node
    // id.
    EXPECT_EQ(join.joinState, TaskJoinSession::JOIN_CONNECTED_TO_HOST);
    EXPECT_EQ(join.hostEndpoint, hostNode.Address());
    EXPECT_TRUE(log.Contains(
        "[Debug - P2PSession ] TaskJoinSession::StartJoin - Already connected to host - Ask member list"));
    const QelNet::MessageResponseJoinSession* response = WaitForResponse(peerNode);
    ASSERT_NE(response, nullptr) << peerNode.Names();
    EXPECT_EQ(response->result, QelNet::RESULT_OK);
}

TEST_F(QelNetSessionNet, TwoPeersJoinAnAllToAllHostConnectedToEachOtherAndALeaverIsAnnouncedDestroyed)
{
    ASSERT_TRUE(OpenAndRegister("demo", P2PSessionManager::MODE_ALL_TO_ALL)) << hostNode.Names();
    ASSERT_TRUE(peer.JoinSession("demo"));
    const QelNet::MessageResponseJoinSession* first = WaitForResponse(peerNode);
    ASSERT_NE(first, nullptr) << peerNode.Names();
    ASSERT_EQ(first->result, QelNet::RESULT_OK);

    // Started after the first peer is in session, so this join has to connect to that peer as well
    // as to the host.
    ASSERT_TRUE(peer2.JoinSession("demo"));
    const QelNet::MessageResponseJoinSession* second = WaitForResponse(peer2Node);
    ASSERT_NE(second, nullptr) << peer2Node.Names();
    ASSERT_EQ(second->result, QelNet::RESULT_OK) << log.Joined();
    EXPECT_EQ(peer2.GetMode(), P2PSessionManager::MODE_ALL_TO_ALL);

    const std::uint64_t peerId = peerNode.node.GetId();
    const std::uint64_t peer2Id = peer2Node.node.GetId();
    // Checked from both ends and without running the network further: in this mode the connection
    // between the peers must exist by the time the host's acceptance is seen.
    EXPECT_TRUE(peerNode.node.IsConnected(peer2Id));
    EXPECT_TRUE(peer2Node.node.IsConnected(peerId));
    ASSERT_EQ(peer2.GetMembers().size(), 3u);
    EXPECT_NE(peer2.FindMemberByNodeId(peerId), nullptr);
    // The second peer got the full list with its response, but the first one learns of the
    // newcomer through a separate announcement that may still be on its way.
    ASSERT_TRUE(net.RunUntil([&] { return peer.FindMemberByNodeId(peer2Id) != nullptr; }, 2000));
    EXPECT_EQ(host.GetMembers().size(), 3u);
    for (const SessionMember& member : host.GetMembers())
        EXPECT_EQ(member.state, SessionMember::STATE_IN_SESSION);

    // The leaver itself is not examined. What counts is that the host and the remaining peer both
    // announce its destruction, shrink from three members to two, and that the peer stays in
    // session.
    peer2.LeaveSession(QelNet::LEAVE_LOCAL);
    ASSERT_TRUE(net.RunUntil([&] {
        return HasMemberNode(All<QelNet::MessageDestroyMember>(peerNode), peer2Id) &&
               HasMemberNode(All<QelNet::MessageDestroyMember>(hostNode), peer2Id);
    }, MAX_WAIT_MS)) << peerNode.Names() << " / " << hostNode.Names();
    EXPECT_EQ(peer.GetMembers().size(), 2u);
    EXPECT_EQ(host.GetMembers().size(), 2u);
    EXPECT_EQ(peer.GetState(), P2PSessionManager::STATE_IN_SESSION);
}

// Listener links and stopped nodes: nothing here is polled unless the test says so.
class QelNetSessionLifetime : public testing::Test
{
protected:
    FakeNet net;
    TestNode node{"Node"};
};

TEST_F(QelNetSessionLifetime, ADetachedManagerIsNoLongerOfferedTheClientsOutputAndRegistersOnceWhenBack)
{
    ASSERT_TRUE(node.Start());
    net.nodes = {&node};
    ClientConnectivity client;
    P2PSessionManagerPeer peer;
    node.node.AddService(&client);
    node.node.AddService(&peer);
    EXPECT_TRUE(client.HasListener(peer));

    auto task = std::make_unique<TaskJoinSession>(&peer, TaskJoinSession::JOIN_BY_ALIAS);
    TaskJoinSession& join = *task;
    join.alias = "demo";
    peer.StartTask(std::move(task), P2PSessionManagerPeer::JOIN_TIME_OUT);
    // Puts the task where a matching answer would move it on, so that an answer reaching it by
    // mistake becomes visible.
    join.joinState = TaskJoinSession::JOIN_RESOLVING_ALIAS;

    node.node.RemoveService(&peer);
    // The link is kept on both sides, in the client's listeners and in the manager, and detaching
    // must clear both.
    EXPECT_FALSE(client.HasListener(peer));
    EXPECT_FALSE(peer.IsListening(client));
    auto answer = std::make_unique<QelNet::MessageAliasResolutionResult>();
    answer->alias = "demo";
    answer->success = true;
    answer->nodeId = 5;
    client.QueueOutput(std::move(answer));
    // One step lets the node deliver the queued answer. The node receives it, while the detached
    // manager's task stays where it was although the alias matches.
    net.Run(1);
    EXPECT_EQ(CountOf<QelNet::MessageAliasResolutionResult>(node), 1u);
    EXPECT_EQ(join.joinState, TaskJoinSession::JOIN_RESOLVING_ALIAS);

    node.node.AddService(&peer);
    node.node.RemoveService(&client);
    node.node.AddService(&client);
    node.node.AddService(&peer);  // the client came after the manager: the manager registers at its own attach
    // The manager has been attached three times in all, yet it may appear in the list once; a
    // second entry would offer it the same message twice.
    EXPECT_EQ(std::count(client.listeners.begin(), client.listeners.end(), &peer), 1);
    node.node.RemoveAllServices();
}

TEST_F(QelNetSessionLifetime, AClientDestroyedBeforeTheManagerLeavesNoListenerBehind)
{
    // The node still lists the destroyed client, so nothing here asks the node for its services again: the
    // manager's detach and destruction must not reach the client either (the sanitizers watch).
    QelNet::Node bare;
    // A plain node without a thread, so nothing touches the stale service entry between the steps.
    bare.SetThreaded(false);
    P2PSessionManagerHost host;
    auto client = std::make_unique<ClientConnectivity>();
    bare.AddService(client.get());
    bare.AddService(&host);
    ASSERT_TRUE(client->HasListener(host));
    // The client's destructor has to cut the link in the host too. Otherwise the host's detach on
    // the next line would go through a pointer to freed memory.
    client.reset();
    bare.RemoveService(&host);
    EXPECT_EQ(host.node, nullptr);
}

TEST_F(QelNetSessionLifetime, LeavingAndClosingOnAStoppedNodeReachNoTransport)
{
    ASSERT_TRUE(node.Start());
    SendRecorder& recorder = RecordSends(node.node);
    P2PSessionManagerHost host;
    P2PSessionManagerPeer peer;
    node.node.AddService(&host);
    node.node.AddService(&peer);
    host.SetSessionOpen(true);
    // Gives the host somebody to notify; its node id and port are those used in the lost
    // connection below.
    host.AddMember(MakeMember(2, 501, 42501, "A"));
    EnterSession(peer, 100, Endpoint::Loopback(41901), {MakeMember(1, 100, 41901, "Host", true)},
        P2PSessionManager::MODE_ALL_TO_HOST);
    ASSERT_TRUE(node.node.Stop());
    // Cleared after the stop, so sends made up to and during it do not count.
    recorder.sent.clear();

    // From here each step is one that would send on a running node: a lost member, the periodic
    // maintenance, a connection report, a leave and the closing of the session. State changes
    // still have to happen, as the host going offline shows.
    QelNet::MessageConnectionLost lost(Endpoint::Loopback(42501), 501);
    host.OnMessage(lost);
    net.SetNow(1000);
    host.Update();  // the maintenance would tell the members
    peer.SendConnectionState();
    EXPECT_TRUE(peer.LeaveSession(QelNet::LEAVE_LOCAL));
    host.SetSessionOpen(false);
    EXPECT_EQ(host.GetState(), P2PSessionManager::STATE_OFFLINE);
    EXPECT_TRUE(recorder.sent.empty());
    EXPECT_TRUE(node.node.GetStageChain().outgoingIn.empty());

    // Nothing was kept to go out after a restart either.
    ASSERT_TRUE(node.node.Start(0));
    // Pumping the restarted node would push out anything that had been queued while it was
    // stopped.
    node.node.Pump();
    EXPECT_TRUE(recorder.sent.empty());
    node.node.RemoveAllServices();
}
}
