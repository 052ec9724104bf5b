/*
 * Runs a whole session end to end: a connectivity server in a child process and three nodes here,
 * one host and two peers, that reach each other over loopback. SetUp reads the port the server
 * listens on and starts the nodes against it; a test then registers an alias for the host and lets
 * peers join by that alias. Progress is waited for in PumpUntil, which polls the three nodes into
 * their logs. Assertions read those logs and the managers' member lists. Nothing here empties a
 * log, so a wait for the first message of a class is good for one use per node and test.
 */
#include "SessionTestSupport.h"
#include "Support/ServerProcess.h"

#include "QelNet/ClientConnectivity.h"
#include "QelNet/ConnectivityMessages.h"
#include "QelNet/Node.h"
#include "QelNet/P2PSessionManagerHost.h"
#include "QelNet/P2PSessionManagerPeer.h"
#include "QelNet/SessionMessages.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace QelNet;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds WAIT{30000};
constexpr std::size_t MAX_ROUNDS = 30000;

// A threaded node on 127.0.0.1 with a connectivity client and one session manager, attached in that order.
struct LiveNode
{
    // The session manager is kept by reference and must outlive this object. The bind address has
    // to be set before Start opens the node.
    LiveNode(const std::string& name, P2PSessionManager& sessionManager) : manager(sessionManager)
    {
        node.SetName(name);
        SocketSettings settings;
        settings.bindAddress = "127.0.0.1";
        node.SetSocketSettings(settings);
    }
    // The services come off before the node stops, while the client and the manager that the node
    // points to still exist.
    ~LiveNode()
    {
        node.RemoveAllServices();
        node.Stop();
    }
    // Returns false with no service attached if the node can't start. The client gets the server's
    // endpoint before it joins the node.
    bool Start(std::uint16_t serverPort)
    {
        if (!node.Start(0))
            return false;
        client.SetServerEndpoint(Endpoint::Loopback(serverPort));
        node.AddService(&client);
        node.AddService(&manager);
        manager.SetLocalName(node.GetName());
        return true;
    }
    // Searches the whole log, so the answer stays true once the message has been seen.
    bool HasDestroyed(std::uint64_t nodeId) const
    {
        auto destroyed = NetTest::OfClass<MessageDestroyMember>(seen);
        return std::any_of(destroyed.begin(), destroyed.end(),
            [nodeId](const MessageDestroyMember* message) { return message->member.nodeId == nodeId; });
    }
    std::string Names() const { return NetTest::Names(seen); }

    Node node;
    ClientConnectivity client;
    P2PSessionManager& manager;
    NetTest::MessageLog seen;
};

// The connectivity server as a process and three threaded nodes on loopback, pumped by the test's thread.
class QelNetSessionProcess : public testing::Test
{
protected:
    // The server is started with port 0, so the real port must be read from its output before a
    // node can be pointed at it. A failed ASSERT here skips the test body, but TearDown still
    // runs.
    void SetUp() override
    {
        ASSERT_TRUE(InitWinsock());
        ASSERT_TRUE(server.Start(VARNHOLD_CONNECTIVITY_SERVER_PATH, {"--port", "0", "--exit-after", "120"}, true));
        std::uint16_t port = 0;
        ASSERT_TRUE(server.ReadListeningPort(port)) << server.Output();
        for (LiveNode* live : {&hostNode, &peerNode, &peer2Node})
            ASSERT_TRUE(live->Start(port));
    }
    // The status is in wait form: a server ended by a signal fails the check just as a nonzero
    // exit code does. The nodes are still running here, as fixture members are destroyed after
    // TearDown.
    void TearDown() override
    {
        int status = 0;
        EXPECT_TRUE(server.Terminate(status)) << server.Output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Pumps the three nodes until `done` holds, at most WAIT of real time and MAX_ROUNDS rounds.
    bool PumpUntil(const std::function<bool()>& done)
    {
        // All three nodes are polled even when a test joins only one peer.
        const std::vector<NetTest::PolledNode> nodes = {
            {&hostNode.node, &hostNode.seen}, {&peerNode.node, &peerNode.seen}, {&peer2Node.node, &peer2Node.seen}};
        // The server's log is read as the nodes go, so a chatty server never blocks on a full pipe.
        return NetTest::PollUntil(nodes, [&] { server.Drain(); return done(); }, WAIT, MAX_ROUNDS);
    }
    std::string Seen() const
    {
        return "host: " + hostNode.Names() + "\npeer: " + peerNode.Names() + "\npeer2: " + peer2Node.Names() +
               "\nserver: " + server.Output();
    }
    // The mode is set and the session opened before the alias is registered, so the alias can't
    // lead a peer to a closed session. Only the first registration result in the log is read, and
    // 0 means success.
    bool OpenAndRegister(const std::string& alias, std::int32_t mode)
    {
        host.SetConnectivityMode(mode);
        host.SetSessionOpen(true);
        hostNode.client.RegisterAlias(alias);
        if (!PumpUntil([&] { return !NetTest::OfClass<MessageAliasRegistrationResult>(hostNode.seen).empty(); }))
            return false;
        return NetTest::OfClass<MessageAliasRegistrationResult>(hostNode.seen)[0]->result == 0;
    }
    // Returns nullptr if the join can't start or no response comes in time. A response that
    // carries a failure is still returned, so callers check its result. The pointer refers to a
    // message owned by the node's log.
    const MessageResponseJoinSession* Join(LiveNode& live, P2PSessionManagerPeer& manager, const std::string& alias)
    {
        if (!manager.JoinSession(alias) ||
            !PumpUntil([&] { return !NetTest::OfClass<MessageResponseJoinSession>(live.seen).empty(); }))
            return nullptr;
        return NetTest::OfClass<MessageResponseJoinSession>(live.seen)[0];
    }

    NetTest::LoopbackOnly loopback;  // the server process inherits the address list
    TestSupport::ServerProcess server;
    // The managers are declared before the nodes that refer to them. Members are destroyed in
    // reverse order, so each LiveNode detaches its manager while that still exists.
    P2PSessionManagerHost host;
    P2PSessionManagerPeer peer;
    P2PSessionManagerPeer peer2;
    LiveNode hostNode{"Host", host};
    LiveNode peerNode{"Ana", peer};
    LiveNode peer2Node{"Bo", peer2};
};

TEST_F(QelNetSessionProcess, APeerJoinsAnAllToHostSessionByAliasThroughTheServerProcess)
{
    ASSERT_TRUE(OpenAndRegister("e2e-demo", P2PSessionManager::MODE_ALL_TO_HOST)) << Seen();
    const auto start = Clock::now();
    const MessageResponseJoinSession* response = Join(peerNode, peer, "e2e-demo");
    // Covers the join request and the polling until the response is logged, but not the alias
    // registration.
    const double joinMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ASSERT_NE(response, nullptr) << Seen();
    EXPECT_EQ(response->result, RESULT_OK);
    EXPECT_EQ(response->hostNodeId, hostNode.node.GetId());
    // The response in the peer's log says nothing about the host's log, so the host's messages are
    // waited for. Two members are expected on each side, the host and the peer.
    ASSERT_TRUE(PumpUntil([&] { return NetTest::OfClass<MessageCreateMember>(hostNode.seen).size() == 2; })) << Seen();
    EXPECT_EQ(NetTest::OfClass<MessageCreateMember>(peerNode.seen).size(), 2u) << Seen();
    EXPECT_EQ(peer.GetState(), P2PSessionManager::STATE_IN_SESSION);
    std::printf("join by alias on loopback (resolution, traversal, admission): %.2f ms\n", joinMs);
    RecordProperty("JoinByAliasMs", std::to_string(joinMs));
}

TEST_F(QelNetSessionProcess, TwoPeersJoinAnAllToAllHostAndALeaverIsAnnouncedDestroyed)
{
    ASSERT_TRUE(OpenAndRegister("e2e-all", P2PSessionManager::MODE_ALL_TO_ALL)) << Seen();
    const MessageResponseJoinSession* first = Join(peerNode, peer, "e2e-all");
    ASSERT_NE(first, nullptr) << Seen();
    ASSERT_EQ(first->result, RESULT_OK) << Seen();
    // The second peer joins only after the first is in, so it meets a session that already has two
    // members.
    const MessageResponseJoinSession* second = Join(peer2Node, peer2, "e2e-all");
    ASSERT_NE(second, nullptr) << Seen();
    ASSERT_EQ(second->result, RESULT_OK) << Seen();

    const std::uint64_t peerId = peerNode.node.GetId();
    const std::uint64_t peer2Id = peer2Node.node.GetId();
    // Join returns on the second peer's own response, when the first peer may not list it yet.
    // Once it does, the two peers must be linked directly, and the host counts 3 members: itself
    // and both peers.
    ASSERT_TRUE(PumpUntil([&] { return peer.FindMemberByNodeId(peer2Id) != nullptr; })) << Seen();
    EXPECT_TRUE(peerNode.node.IsConnected(peer2Id));
    EXPECT_TRUE(peer2Node.node.IsConnected(peerId));
    EXPECT_NE(peer2.FindMemberByNodeId(peerId), nullptr);
    EXPECT_EQ(host.GetMembers().size(), 3u);

    // Both remaining nodes must log the departure before the counts are read: 3 members less 1
    // leaves 2.
    peer2.LeaveSession(LEAVE_LOCAL);
    ASSERT_TRUE(PumpUntil([&] { return peerNode.HasDestroyed(peer2Id) && hostNode.HasDestroyed(peer2Id); }))
        << Seen();
    EXPECT_EQ(peer.GetMembers().size(), 2u);
    EXPECT_EQ(host.GetMembers().size(), 2u);
}
}
