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

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(ConnectivityServerProcess, RegistersAnAliasOverLoopbackAndEndsOnSigterm)
{
    NetTest::LoopbackOnly loopback;  // the server process inherits the address list
    ASSERT_TRUE(InitWinsock());
    TestSupport::ServerProcess server;
    ASSERT_TRUE(server.Start(VARNHOLD_CONNECTIVITY_SERVER_PATH, {"--port", "0", "--exit-after", "120"}, true));
    std::uint16_t port = 0;
    ASSERT_TRUE(server.ReadListeningPort(port)) << server.Output();

    Node node;
    SocketSettings settings;
    settings.bindAddress = "127.0.0.1";
    node.SetSocketSettings(settings);
    ASSERT_TRUE(node.Start(0));
    ClientConnectivity client;
    client.SetServerEndpoint(Endpoint::Loopback(port));
    node.AddService(&client);
    std::vector<std::unique_ptr<Message>> seen;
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

    client.ResolveAlias("demo");
    auto resolutions = [&] { return Of<MessageAliasResolutionResult>(seen); };
    ASSERT_TRUE(NetTest::PollUntil(node, seen, [&] { return resolutions().size() == 1; })) << NetTest::Names(seen);
    EXPECT_TRUE(resolutions()[0]->success);
    EXPECT_EQ(resolutions()[0]->nodeId, node.GetId());

    std::printf("alias registration on loopback: %.2f ms with the link opened, %.2f ms over it\n", withConnect,
        roundTrip);
    RecordProperty("RegistrationWithConnectMs", std::to_string(withConnect));
    RecordProperty("RegistrationRoundTripMs", std::to_string(roundTrip));

    node.RemoveService(&client);
    node.Stop();
    int status = 0;
    ASSERT_TRUE(server.Terminate(status)) << server.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string id = std::to_string(node.GetId());
    EXPECT_NE(server.Output().find("node " + id + " registered, 0 before it"), std::string::npos) << server.Output();
    EXPECT_NE(server.Output().find("kind 11 from node " + id + " registered an alias"), std::string::npos)
        << server.Output();
    EXPECT_NE(server.Output().find("stopping"), std::string::npos) << server.Output();
}

TEST(ConnectivityServerProcess, EndsByItselfAfterItsExitTime)
{
    TestSupport::ServerProcess server;
    ASSERT_TRUE(server.Start(VARNHOLD_CONNECTIVITY_SERVER_PATH, {"--port", "0", "--exit-after", "1"}, true));
    std::uint16_t port = 0;
    ASSERT_TRUE(server.ReadListeningPort(port)) << server.Output();
    int status = 0;
    ASSERT_TRUE(server.WaitForExit(status)) << server.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(server.Output().find("exit time reached"), std::string::npos) << server.Output();
}

TEST(ConnectivityServerProcess, RefusesAnUnknownArgument)
{
    TestSupport::ServerProcess server;
    ASSERT_TRUE(server.Start(VARNHOLD_CONNECTIVITY_SERVER_PATH, {"--port", "70000"}, true));
    int status = 0;
    ASSERT_TRUE(server.WaitForExit(status)) << server.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_NE(server.Output().find("usage:"), std::string::npos) << server.Output();
}
}
