/*
 * Runs the connectivity server as a process of its own and talks to it from real nodes over
 * loopback. The first two tests send requests through ClientNode objects, poll until the answers
 * show up in the message logs, then end the server and search its output for the matching lines.
 * The last two look at the process alone: its end after a set time and its refusal of a bad
 * argument. Answers arrive some time after the request, so a result is read only after a poll has
 * seen it.
 */
#include "ConnectivityTestSupport.h"
#include "Support/ServerProcess.h"

#include "QelNet/ClientConnectivity.h"
#include "QelNet/ConnectivityMessages.h"
#include "QelNet/Node.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using namespace QelNet;
using Clock = std::chrono::steady_clock;

// Picks the messages that are a T, in the order of the log. The pointers still belong to the log:
// they stay good while it grows, since only the unique_ptrs move, but not once a message is
// removed.
template <typename T>
std::vector<const T*> Of(const std::vector<std::unique_ptr<Message>>& messages)
{
    std::vector<const T*> found;
    for (const auto& message : messages)
    {
        if (IsA<T>(*message))
            found.push_back(static_cast<const T*>(message.get()));
    }
    return found;
}

// The steady clock is not disturbed when the wall clock is set, and the double keeps fractions of
// a millisecond.
double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A threaded node on 127.0.0.1 with a connectivity client pointed at the server.
struct ClientNode
{
    bool Start(std::uint16_t serverPort)
    {
        SocketSettings settings;
        settings.bindAddress = "127.0.0.1";
        node.SetSocketSettings(settings);
        client.SetServerEndpoint(Endpoint::Loopback(serverPort));
        // Port 0 lets the system pick a free port, so several nodes can run side by side; Address
        // reads the chosen one back. The bind address has to be set before this call to take
        // effect on the socket.
        if (!node.Start(0))
            return false;
        node.AddService(&client);
        return true;
    }
    // Members are destroyed in reverse order, client before node, so the service is taken off
    // first and the node is not left with a pointer to a dead client. This also runs when an
    // ASSERT leaves the test early.
    ~ClientNode()
    {
        node.RemoveService(&client);
        node.Stop();
    }
    Endpoint Address() const { return Endpoint::Loopback(node.GetTransport()->GetLocalPort()); }

    Node node;
    ClientConnectivity client;
    NetTest::MessageLog seen;
};

TEST(ConnectivityServerProcess, RegistersAnAliasOverLoopbackAndEndsOnSigterm)
{
    NetTest::LoopbackOnly loopback;  // the server process inherits the address list
    ASSERT_TRUE(InitWinsock());
    TestSupport::ServerProcess server;
    std::uint16_t port = 0;
    ASSERT_TRUE(NetTest::StartConnectivityServer(server, port)) << server.Output();

    ClientNode host;
    ASSERT_TRUE(host.Start(port));
    Node& node = host.node;
    ClientConnectivity& client = host.client;
    NetTest::MessageLog& seen = host.seen;
    // Searches the log afresh at each call, because polling adds messages between calls.
    auto registrations = [&] { return Of<MessageAliasRegistrationResult>(seen); };

    // The first registration opens the server link; the second one finds it up.
    const auto firstStart = Clock::now();
    client.RegisterAlias("demo");
    ASSERT_TRUE(NetTest::PollUntil(node, seen, [&] { return registrations().size() == 1; }))
        << NetTest::Names(seen) << server.Output();
    const double withConnect = MillisecondsSince(firstStart);
    const auto secondStart = Clock::now();
    client.RegisterAlias("demo-again");
    ASSERT_TRUE(NetTest::PollUntil(node, seen, [&] { return registrations().size() == 2; }))
        << NetTest::Names(seen) << server.Output();
    const double roundTrip = MillisecondsSince(secondStart);
    for (std::size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(registrations()[i]->result, 0);
        EXPECT_EQ(registrations()[i]->action, 0);
    }
    EXPECT_EQ(registrations()[0]->alias, "demo");
    EXPECT_EQ(registrations()[1]->alias, "demo-again");

    // The node asks for its own alias, so the id that comes back must be its own.
    client.ResolveAlias("demo");
    auto resolutions = [&] { return Of<MessageAliasResolutionResult>(seen); };
    ASSERT_TRUE(NetTest::PollUntil(node, seen, [&] { return resolutions().size() == 1; })) << NetTest::Names(seen);
    EXPECT_TRUE(resolutions()[0]->success);
    EXPECT_EQ(resolutions()[0]->nodeId, node.GetId());

    std::printf("alias registration on loopback: %.2f ms with the link opened, %.2f ms over it\n", withConnect,
        roundTrip);
    // The times go into the test report and are not checked against a limit, as they depend on the
    // machine.
    RecordProperty("RegistrationWithConnectMs", std::to_string(withConnect));
    RecordProperty("RegistrationRoundTripMs", std::to_string(roundTrip));

    int status = 0;
    ASSERT_TRUE(server.Terminate(status)) << server.Output();
    // Status 0 by a normal exit means the server handled the signal; a process killed by SIGTERM
    // would make WIFEXITED false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string id = std::to_string(node.GetId());
    EXPECT_NE(server.Output().find("node " + id + " registered, 0 before it"), std::string::npos) << server.Output();
    // Kind 11 is 0x0B, the second byte of an alias registration message.
    EXPECT_NE(server.Output().find("kind 11 from node " + id + " registered an alias"), std::string::npos)
        << server.Output();
    EXPECT_NE(server.Output().find("stopping"), std::string::npos) << server.Output();
}

TEST(ConnectivityServerProcess, APeerResolvesTheHostsAliasAndTraversesToIt)
{
    NetTest::LoopbackOnly loopback;
    ASSERT_TRUE(InitWinsock());
    TestSupport::ServerProcess server;
    std::uint16_t port = 0;
    ASSERT_TRUE(NetTest::StartConnectivityServer(server, port)) << server.Output();
    ClientNode host;
    ClientNode peer;
    ASSERT_TRUE(host.Start(port) && peer.Start(port));
    // Each wait polls both nodes, since the traversal has to leave a result in the host's log as
    // well as in the peer's.
    const std::vector<NetTest::PolledNode> both = {{&host.node, &host.seen}, {&peer.node, &peer.seen}};

    host.client.RegisterAlias("demo");
    ASSERT_TRUE(NetTest::PollUntil(both, [&] { return !Of<MessageAliasRegistrationResult>(host.seen).empty(); }))
        << NetTest::Names(host.seen) << server.Output();
    EXPECT_EQ(Of<MessageAliasRegistrationResult>(host.seen)[0]->result, 0);

    // The host's registration is already done and is not part of the measured time.
    const auto start = Clock::now();
    peer.client.ConnectToServer();
    // Here the link is opened by an explicit call and awaited before the first request, whereas
    // the test above lets RegisterAlias open it.
    ASSERT_TRUE(NetTest::PollUntil(both, [&] { return !peer.client.IsServerLinkDown(); }))
        << NetTest::Names(peer.seen);
    peer.client.ResolveAlias("demo");
    ASSERT_TRUE(NetTest::PollUntil(both, [&] { return !Of<MessageAliasResolutionResult>(peer.seen).empty(); }))
        << NetTest::Names(peer.seen);
    const auto* resolved = Of<MessageAliasResolutionResult>(peer.seen)[0];
    // These two stop the test on failure, because the id is what the traversal below is aimed at.
    ASSERT_TRUE(resolved->success);
    ASSERT_EQ(resolved->nodeId, host.node.GetId());

    peer.client.ConnectToNode(resolved->nodeId);
    // The two results and the connection are separate conditions. Waiting for all of them lets the
    // checks below take element 0 of either log without finding it empty.
    auto done = [&] {
        return !Of<MessageNatTraversalResult>(peer.seen).empty() && !Of<MessageNatTraversalResult>(host.seen).empty() &&
               peer.node.IsConnected(host.node.GetId());
    };
    ASSERT_TRUE(NetTest::PollUntil(both, done)) << NetTest::Names(peer.seen) << "/" << NetTest::Names(host.seen)
                                                << server.Output();
    const double elapsed = MillisecondsSince(start);
    const auto* atPeer = Of<MessageNatTraversalResult>(peer.seen)[0];
    EXPECT_EQ(atPeer->result, MessageNatTraversalResult::RESULT_SUCCEEDED);
    EXPECT_EQ(atPeer->peerEndpoint, host.Address());
    // The peer made two more requests after opening its link, and a single started message shows
    // that the link was not opened again.
    EXPECT_EQ(Of<MessageConnectivityStarted>(peer.seen).size(), 1u);
    EXPECT_EQ(Of<MessageNatTraversalResult>(host.seen)[0]->result, MessageNatTraversalResult::RESULT_SUCCEEDED);
    // The host never called ConnectToNode, yet it must report the peer by id.
    EXPECT_EQ(Of<MessageNatTraversalResult>(host.seen)[0]->peerNodeId, peer.node.GetId());
    std::printf("link, resolution and traversal to the host on loopback: %.2f ms (echo time %d ms)\n", elapsed,
        atPeer->ping);
    RecordProperty("ResolveAndTraverseMs", std::to_string(elapsed));

    int status = 0;
    ASSERT_TRUE(server.Terminate(status)) << server.Output();
    // The line names the asking peer first and the host second, so the order of the ids matters in
    // this search.
    EXPECT_NE(server.Output().find("kind 8 to node " + std::to_string(peer.node.GetId()) + " and to node " +
                                   std::to_string(host.node.GetId())),
        std::string::npos)
        << server.Output();
}

TEST(ConnectivityServerProcess, EndsByItselfAfterItsExitTime)
{
    TestSupport::ServerProcess server;
    // With port 0 the system chooses, so the port has to be read back from the server's output.
    ASSERT_TRUE(server.Start(VARNHOLD_CONNECTIVITY_SERVER_PATH, {"--port", "0", "--exit-after", "1"}, true));
    std::uint16_t port = 0;
    ASSERT_TRUE(server.ReadListeningPort(port)) << server.Output();
    int status = 0;
    // No Terminate call comes before this, so the exit is the server's own doing, and the text
    // checked below gives the reason for it.
    ASSERT_TRUE(server.WaitForExit(status)) << server.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(server.Output().find("exit time reached"), std::string::npos) << server.Output();
}

TEST(ConnectivityServerProcess, RefusesAnUnknownArgument)
{
    TestSupport::ServerProcess server;
    // The option itself is known from the test above; it is the value that is refused, as 70000
    // lies beyond 65535, the highest port number.
    ASSERT_TRUE(server.Start(VARNHOLD_CONNECTIVITY_SERVER_PATH, {"--port", "70000"}, true));
    int status = 0;
    ASSERT_TRUE(server.WaitForExit(status)) << server.Output();
    // Status 2 sets a refused command line apart from a normal end with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_NE(server.Output().find("usage:"), std::string::npos) << server.Output();
}
}
