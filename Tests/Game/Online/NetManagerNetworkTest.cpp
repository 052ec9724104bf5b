/*
 * Runs real network managers against each other, and against bare transport nodes, over loopback
 * sockets, and follows a game from hosting or searching through the join to the loss of the
 * opponent. A test builds one or two sides, each a manager with its own fake flow and lobby, and
 * Drive advances the fake network and the listed managers until a condition holds or the time is
 * up. A manager left out of the list is not updated, which some tests use. Driving with a
 * condition that is never true gives unwanted messages time to show before a test checks that
 * there were none. The tests at the end feed datagrams, list entries and records in directly.
 */
#include "OnlineTestSupport.h"

#include "ConnectivityServer/ConnectivityService.h"
#include "Database/CSaveManager.h"
#include "Flow/CGameActor.h"
#include "Flow/CGameSaveHost.h"
#include "Online/ClientLobby.h"
#include "Online/QelNetManager.h"
#include "QelNet/Buffer.h"
#include "QelNet/ClientConnectivity.h"
#include "QelNet/Node.h"
#include "QelNet/P2PSessionManager.h"
#include "QelNet/P2PSessionManagerPeer.h"
#include "QelNet/TransportMessages.h"
#include "Support/TempFolder.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace OnlineTest;
using QelNet::Endpoint;

// A manager with its own flow and lobby on the demo records.
struct Side
{
    Side(DemoSheets& demo, std::uint16_t gamePort, std::uint16_t connectivityPort, bool everyAddress = false)
        : manager(CNetManager::Services{TestSettings(gamePort, connectivityPort), &demo.sheets, nullptr, &seed})
    {
        MakeTestable(manager, everyAddress);
        manager.SetFlow(&flow);
        manager.SetLobby(&lobby);
        manager.SetWarbandFile(CNetManager::DEFAULT_PVP_WARBAND);
    }
    // The manager is given pointers to the three members before it. Declared last, it is built
    // after them and destroyed before them.
    std::uint32_t seed = 0;
    FakeFlow flow;
    FakeLobby lobby;
    CNetManager manager;
};

class NetManagerNetwork : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_demo.Loaded()) << "build the DemoData target";
        // The tests use this port and the one after it, which a manager takes when the first is
        // occupied.
        m_port = FreePortPair();
        ASSERT_NE(m_port, 0);
    }
    bool Drive(const std::vector<CNetManager*>& managers, const std::function<bool()>& done, std::uint32_t maxMs = 5000)
    {
        // The qualification is needed: this member hides the function of the same name, and a
        // plain call would not reach it.
        return OnlineTest::Drive(m_net, managers, done, maxMs);
    }
    // The host hosts on the arena map and the searcher's LAN search lists it.
    void ListLanHost(Side& host, Side& searcher)
    {
        // A failed ASSERT leaves only this helper, not the test, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(host.manager.InitServer(CNetManager::DEFAULT_ARENA_MAP));
        ASSERT_TRUE(searcher.manager.GetNet().StartBroadcastNode());
        ASSERT_TRUE(
            Drive({&host.manager, &searcher.manager}, [&] { return searcher.manager.GetServerList().Count() == 1; }));
    }
    // Starts a bare node on 127.0.0.1 and has the fake network poll it.
    bool StartNode(NetTest::TestNode& node, std::uint16_t port = 0)
    {
        // The fake network keeps a bare pointer, so the node has to live for as long as the test
        // drives the network.
        m_net.nodes.push_back(&node);
        return node.node.Start(port);
    }
    // The number of connections the other end has accepted, counted from the node's received
    // messages.
    static std::size_t Connected(const NetTest::TestNode& node)
    {
        return node.Count<QelNet::MessageConnectionAccepted>();
    }

    DemoSheets m_demo;
    NetTest::FakeNet m_net;
    std::uint16_t m_port = 0;
};

// Which of the two a listening host connected first.
class SendWithoutANodeId : public NetManagerNetwork, public testing::WithParamInterface<bool>
{
};

// SendPvpState names no receiver. Sending to whichever node connected first would work in one
// order and fail in the other, so the test runs with both.
TEST_P(SendWithoutANodeId, ReachesTheOpponentWhicheverConnectedSecond)
{
    NetTest::TestNode server("Connectivity");
    NetTest::TestNode opponent("Opponent");
    ASSERT_TRUE(StartNode(server));
    ASSERT_TRUE(StartNode(opponent));
    Side host(m_demo, m_port, server.Port());
    ASSERT_TRUE(host.manager.InitServer(CNetManager::DEFAULT_ARENA_MAP));
    QelNet::ClientConnectivity& connectivity = host.manager.GetNet().GetConnectivity();
    const bool serverFirst = GetParam();
    auto connectServer = [&]
    {
        connectivity.ConnectToServer();
        return Drive({&host.manager}, [&] { return connectivity.IsConnectedToServer(); });
    };
    auto connectOpponent = [&]
    {
        opponent.node.GetTransport()->Connect(Endpoint::Loopback(m_port));
        // Waits for both ends: the host must have recorded its opponent, and the opponent must
        // have heard that it was accepted.
        return Drive({&host.manager}, [&] { return host.manager.GetOpponent().valid && Connected(opponent) == 1; });
    };
    ASSERT_TRUE(serverFirst ? connectServer() : connectOpponent());
    ASSERT_TRUE(serverFirst ? connectOpponent() : connectServer());
    // In the server-first run this shows that the earlier link was not taken for the opponent.
    EXPECT_EQ(host.manager.GetOpponent().nodeId, opponent.node.GetId());

    host.manager.SendPvpState(6);
    ASSERT_TRUE(Drive({&host.manager}, [&] { return PacketsOfKind(opponent, GamePacket::PvpState).size() == 1; }));
    // Gives a copy sent to the server by mistake time to arrive before the list is checked to be
    // empty.
    Drive(
        {&host.manager}, [] { return false; }, 50);
    EXPECT_TRUE(PacketsOfKind(server, GamePacket::PvpState).empty());
    EXPECT_FALSE(host.manager.IsOpponentLost());

    // Losing the connectivity server's link ends nothing; losing the opponent's does.
    connectivity.DisconnectFromServer();
    ASSERT_TRUE(Drive({&host.manager}, [&] { return !connectivity.IsConnectedToServer(); }));
    // The link is already down; the extra time is for a late reaction that would wrongly mark the
    // opponent as lost.
    Drive(
        {&host.manager}, [] { return false; }, 100);
    EXPECT_FALSE(host.manager.IsOpponentLost());
    opponent.node.GetTransport()->Disconnect(Endpoint::Loopback(m_port));
    EXPECT_TRUE(Drive({&host.manager}, [&] { return host.manager.IsOpponentLost(); }));
}

// testing::Bool supplies false and then true; the lambda gives the two runs readable names in
// place of numbers.
INSTANTIATE_TEST_SUITE_P(CNetManager, SendWithoutANodeId, testing::Bool(),
    [](const auto& info) { return info.param ? std::string("ServerFirst") : std::string("OpponentFirst"); });

TEST_F(NetManagerNetwork, AThirdNodeNeitherReplacesTheOpponentNorEndsTheGameWhenItDrops)
{
    NetTest::TestNode opponent("Opponent");
    NetTest::TestNode stranger("Stranger");
    ASSERT_TRUE(StartNode(opponent));
    ASSERT_TRUE(StartNode(stranger));
    // No connectivity server takes part in this test, so no node is started for that port.
    Side host(m_demo, m_port, 1);
    ASSERT_TRUE(host.manager.InitServer(CNetManager::DEFAULT_ARENA_MAP));
    opponent.node.GetTransport()->Connect(Endpoint::Loopback(m_port));
    ASSERT_TRUE(Drive({&host.manager}, [&] { return Connected(opponent) == 1 && host.manager.GetOpponent().valid; }));
    stranger.node.GetTransport()->Connect(Endpoint::Loopback(m_port));
    // The third node is let in, not refused: the test is about what the host does with a
    // connection it has accepted.
    ASSERT_TRUE(Drive({&host.manager}, [&] { return Connected(stranger) == 1; }));
    Drive(
        {&host.manager}, [] { return false; }, 20);
    EXPECT_EQ(host.manager.GetOpponent().nodeId, opponent.node.GetId());

    stranger.node.GetTransport()->Disconnect(Endpoint::Loopback(m_port));
    // The host must have noticed the drop before the checks below can mean anything.
    ASSERT_TRUE(Drive({&host.manager}, [&] { return !host.manager.GetNet().IsConnected(stranger.node.GetId()); }));
    Drive(
        {&host.manager}, [] { return false; }, 100);
    EXPECT_FALSE(host.manager.IsOpponentLost());
    EXPECT_EQ(host.manager.GetOpponent().nodeId, opponent.node.GetId());
    // The send shows that the opponent's link still works, beyond the stored id being unchanged.
    host.manager.SendPvpState(3);
    EXPECT_TRUE(Drive({&host.manager}, [&] { return PacketsOfKind(opponent, GamePacket::PvpState).size() == 1; }));
}

TEST_F(NetManagerNetwork, AConnectionAcceptedFromTheConnectivityServerSendsNoBattleInfo)
{
    NetTest::TestNode server("Connectivity");
    ASSERT_TRUE(StartNode(server));
    Side client(m_demo, m_port, server.Port());
    ASSERT_TRUE(client.manager.GetNet().OpenGamePort());
    client.manager.GetNet().GetConnectivity().ConnectToServer();
    // To the transport this is an accepted connection like the one a joiner gets from its host, so
    // the manager has to tell the two apart.
    ASSERT_TRUE(
        Drive({&client.manager}, [&] { return client.manager.GetNet().GetConnectivity().IsConnectedToServer(); }));
    Drive(
        {&client.manager}, [] { return false; }, 100);
    EXPECT_TRUE(server.Received().empty());
    EXPECT_FALSE(client.manager.GetOpponent().valid);
    // The state is still 0; in the lobby game further down both sides stand at 2 once the level
    // loads.
    EXPECT_EQ(client.manager.GetLocalPvpState(), 0);
}

TEST_F(NetManagerNetwork, TheLobbyRoadHostsAndJoinsByAliasThroughTheConnectivityServer)
{
    NetTest::TestNode serverNode("Connectivity");
    ConnectivityServer::CConnectivityService service;
    ASSERT_TRUE(StartNode(serverNode));
    serverNode.node.AddService(&service);
    // Both managers run on one computer, so the client needs a port pair of its own.
    const std::uint16_t clientPort = FreePortPair();
    Side host(m_demo, m_port, serverNode.Port());
    Side client(m_demo, clientPort, serverNode.Port());
    client.lobby.user = "bo";
    // Only the client's lobby has a session. This is why the two sides differ at the end of the
    // test in what they report.
    client.lobby.session = true;

    ASSERT_TRUE(host.manager.StartHosting(CNetManager::DEFAULT_ARENA_MAP, "arena"));
    EXPECT_TRUE(host.manager.IsListening());
    EXPECT_TRUE(host.manager.GetNet().IsSessionMode());
    // The alias has to be registered before the client asks for it, or the join would find nobody.
    ASSERT_TRUE(Drive({&host.manager, &client.manager},
        [&] { return host.manager.GetNet().GetConnectivity().GetRegisteredAlias() == "arena"; }));
    Drive(
        {&host.manager, &client.manager}, [] { return false; }, 200);
    ASSERT_TRUE(client.manager.JoinSession("arena"));
    // The wait covers the whole road: looking up the alias, connecting, exchanging battle
    // information and asking for the level on both sides.
    ASSERT_TRUE(Drive(
        {&host.manager, &client.manager}, [&] { return host.flow.levelLoads == 1 && client.flow.levelLoads == 1; },
        20000));

    EXPECT_EQ(host.lobby.connected, 1);
    EXPECT_EQ(client.lobby.connected, 1);
    EXPECT_TRUE(host.lobby.failures.empty());
    EXPECT_EQ(host.manager.GetLocalPvpState(), 2);
    EXPECT_EQ(client.manager.GetLocalPvpState(), 2);
    // The host is player 0 and the joiner player 1; 2 is the index outside a game, as the checks
    // after EndPvpGame show.
    EXPECT_EQ(host.manager.GetPlayerIndex(), 0);
    EXPECT_EQ(client.manager.GetPlayerIndex(), 1);
    EXPECT_STREQ(host.manager.GetBattleInfo().opponentName.data(), "bo");
    EXPECT_STREQ(client.manager.GetBattleInfo().opponentName.data(), "ana");
    for (std::size_t i = 0; i < 2; ++i)
    {
        EXPECT_STREQ(host.flow.setUp.warbands[i].sheetName.data(), client.flow.setUp.warbands[i].sheetName.data());
        // One slot has opposite controllers on the two computers: the values add up to 1, so 0 on
        // one side goes with 1 on the other. The check after the loop settles which way round, as
        // slot 0 is human on the host.
        EXPECT_EQ(host.flow.setUp.warbands[i].controllerType, 1 - client.flow.setUp.warbands[i].controllerType);
    }
    EXPECT_EQ(host.flow.setUp.warbands[0].controllerType, static_cast<std::int32_t>(ControllerType::Human));
    // Each manager writes through the seed pointer its own side supplied, so equal values mean
    // that both battles start from the same number.
    EXPECT_EQ(host.seed, 12345678u);
    EXPECT_EQ(client.seed, 12345678u);

    // The game found without the lobby reports nothing; the lobby's game reports its end once.
    host.manager.EndPvpGame(false);
    EXPECT_TRUE(host.lobby.ended.empty());
    EXPECT_EQ(host.flow.menus, 0);
    EXPECT_EQ(host.manager.GetPlayerIndex(), 2);
    client.manager.EndPvpGame(true);
    EXPECT_EQ(client.lobby.ended.size(), 1u);
    EXPECT_EQ(client.flow.menus, 1);
    EXPECT_EQ(client.manager.GetPlayerIndex(), 2);
    EXPECT_FALSE(client.manager.IsInGame());
}

TEST_F(NetManagerNetwork, AJoinToAnAliasNobodyRegisteredReportsOneFailureWithTheResultText)
{
    NetTest::TestNode serverNode("Connectivity");
    ConnectivityServer::CConnectivityService service;
    ASSERT_TRUE(StartNode(serverNode));
    serverNode.node.AddService(&service);
    Side client(m_demo, m_port, serverNode.Port());
    ASSERT_TRUE(client.manager.JoinSession("nobody"));
    // The limit lies 5000 ms beyond the join's own time-out, so the manager gives up before the
    // test does.
    ASSERT_TRUE(Drive(
        {&client.manager}, [&] { return !client.lobby.failures.empty(); },
        QelNet::P2PSessionManagerPeer::JOIN_TIME_OUT + 5000));
    // A second report of the same failure would arrive in this time and make the count 2.
    Drive(
        {&client.manager}, [] { return false; }, 200);
    ASSERT_EQ(client.lobby.failures.size(), 1u);
    EXPECT_EQ(client.lobby.failures[0], QelNet::ResultCodeToString(QelNet::RESULT_NO_ALIAS_RESOLUTION_RESPONSE));
    EXPECT_EQ(client.lobby.connected, 0);
}

TEST_F(NetManagerNetwork, HostingTwiceIsRefusedAndStoppingKeepsTheDisplayList)
{
    Side host(m_demo, m_port, 1);
    ASSERT_TRUE(host.manager.InitServer("Field"));
    // The refusal must come before anything is changed: the map name and the port checked below
    // are still those of the first call.
    EXPECT_FALSE(host.manager.InitServer("Other"));
    EXPECT_FALSE(host.manager.StartHosting("Other", "alias"));
    EXPECT_STREQ(host.manager.GetMapName(), "Field");
    EXPECT_EQ(host.manager.GetNet().GetLocalPort(), m_port);

    // Each answer goes into two lists, the found servers and the displayed ones. Stopping empties
    // the first and leaves the second.
    host.manager.OnServerFound("One", "10.0.0.1", 1);
    host.manager.OnServerFound("Two", "10.0.0.2", 2);
    EXPECT_TRUE(host.manager.StopServer());
    EXPECT_EQ(host.manager.GetPlayerIndex(), 2);
    EXPECT_FALSE(host.manager.IsListening());
    EXPECT_EQ(host.manager.GetFoundServers().Count(), 0u);
    EXPECT_EQ(host.manager.GetServerList().Count(), 2u);
    EXPECT_EQ(host.manager.GetNet().GetLocalPort(), 0);
    // The entry is still displayed, but the found servers are gone and the port is closed, so
    // joining it is refused.
    EXPECT_FALSE(host.manager.JoinServerById(host.manager.GetServerList().At(0).id));
}

TEST_F(NetManagerNetwork, AHostFailsWhenNeitherPortOpens)
{
    // Both ports a manager tries are occupied for the length of the test.
    HeldPort first(m_port);
    HeldPort second(static_cast<std::uint16_t>(m_port + 1));
    ASSERT_TRUE(first.IsHeld() && second.IsHeld());
    Side host(m_demo, m_port, 1, true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(host.manager.InitServer("Field"));
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("neither port " + std::to_string(m_port)), std::string::npos) << output;
    EXPECT_FALSE(host.manager.IsListening());
    // A failed start leaves the index at 2, its value outside a game.
    EXPECT_EQ(host.manager.GetPlayerIndex(), 2);
}

TEST_F(NetManagerNetwork, WithTheGamePortTakenTheNodeTakesTheNextAndTheQueryStillGoesToTheGamePort)
{
    HeldPort held(m_port);
    ASSERT_TRUE(held.IsHeld());
    Side searcher(m_demo, m_port, 1, true);
    ASSERT_TRUE(searcher.manager.GetNet().StartBroadcastNode());
    // The game port is held, so the node moves to the next one. Its query must go to the game port
    // all the same, since that is where a host is expected.
    EXPECT_EQ(searcher.manager.GetNet().GetLocalPort(), m_port + 1);
    EXPECT_EQ(searcher.manager.GetNet().GetNode().GetName(), "Broadcast Node");
    Bytes datagram;
    // The held port is read by hand, so each round advances the network and the manager by 1 ms
    // and then looks for a datagram.
    for (int ms = 0; ms < 5000 && datagram.empty(); ++ms)
    {
        m_net.Run(1);
        searcher.manager.Update(Common::Dt(1));
        datagram = held.Receive();
    }
    ASSERT_FALSE(datagram.empty());
    // Only the last byte is compared, because it is the query itself; what stands before it is not
    // this test's concern.
    EXPECT_EQ(datagram.back(), 'g');
    EXPECT_EQ(held.LastSenderPort(), m_port + 1);
}

TEST_F(NetManagerNetwork, ALanSearchListsTheHostAndJoinsIt)
{
    Side host(m_demo, m_port, 1, true);
    // Both sides name the same game port. The host starts first and gets it, so the searcher's
    // node has to use the one after it.
    Side searcher(m_demo, m_port, 1, true);
    searcher.lobby.user = "bo";
    ASSERT_TRUE(host.manager.InitServer(CNetManager::DEFAULT_ARENA_MAP));
    ASSERT_TRUE(searcher.manager.GetNet().StartBroadcastNode());
    ASSERT_TRUE(
        Drive({&host.manager, &searcher.manager}, [&] { return searcher.manager.GetServerList().Count() == 1; }));
    const ServerListEntry& entry = searcher.manager.GetServerList().At(0);
    EXPECT_STREQ(entry.name.data(), CNetManager::DEFAULT_ARENA_MAP);
    EXPECT_STREQ(entry.address.data(), "127.0.0.1");
    EXPECT_EQ(entry.port, m_port);
    EXPECT_STREQ(searcher.manager.GetNet().GetServerName(), "");  // the found name is the entry's only

    // A second query is answered again: the same entry, refreshed in place.
    const std::int32_t firstId = entry.id;
    ASSERT_TRUE(searcher.manager.GetNet().StartBroadcastNode());
    // The answer changes no count that could be waited for, so the test just lets 300 ms pass.
    Drive(
        {&host.manager, &searcher.manager}, [] { return false; }, 300);
    EXPECT_EQ(searcher.manager.GetServerList().Count(), 1u);
    EXPECT_EQ(searcher.manager.GetFoundServers().Count(), 1u);
    EXPECT_EQ(searcher.manager.GetServerList().At(0).id, firstId);
    // No entry has this id, so nothing is joined and the search goes on undisturbed.
    EXPECT_FALSE(searcher.manager.JoinServerById(-1));

    // Captured around the join so that the two connection lines can be checked, and shown if the
    // game does not start.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(searcher.manager.JoinServerById(entry.id));
    const bool started = Drive(
        {&host.manager, &searcher.manager}, [&] { return host.flow.levelLoads == 1 && searcher.flow.levelLoads == 1; });
    const std::string output = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started) << output;
    EXPECT_NE(output.find("Incoming Connection from system : 127.0.0.1\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Accepted Connection from system : 127.0.0.1\n"), std::string::npos) << output;
    EXPECT_EQ(searcher.manager.GetPlayerIndex(), 1);
    EXPECT_STREQ(host.manager.GetBattleInfo().opponentName.data(), "bo");
    EXPECT_TRUE(host.manager.IsInGame());

    // While the game is set up nothing is saved or loaded.
    TestSupport::TempFolder user;
    // Built without services, as the save host needs the object only to exist here.
    CGameActor game(CGameActor::Services{});
    CGameSaveHost saveHost(game);
    CSaveManager saves(user.Path(), &m_demo.sheets);
    saves.SetHost(&saveHost);
    EXPECT_FALSE(saveHost.IsNetworkGame());
    // The answer changes with the manager alone: it is already in a game, so attaching it is
    // enough to block saving and loading.
    saveHost.SetNetManager(&host.manager);
    EXPECT_TRUE(saveHost.IsNetworkGame());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(saves.LoadGame("any"));
    EXPECT_FALSE(saves.Save("any", CNetManager::DEFAULT_PVP_WARBAND));
    // The refusal is checked by its message too, since loading a save that does not exist could
    // fail for another reason.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("LoadGame: not during a network game"), std::string::npos);
    saves.SetHost(nullptr);
}

// The shipped settings name this computer's game port as the connectivity server's too: on one computer the LAN
// host then answers from the server's endpoint. The joiner takes it for the host all the same, and loses it as the
// opponent when it goes.
TEST_F(NetManagerNetwork, ALanHostOnTheConnectivityServersEndpointIsJoinedAndItsLeavingEndsTheGame)
{
    // The connectivity port equals the game port, which puts the host at the very endpoint the
    // searcher knows as the server's.
    Side host(m_demo, m_port, m_port, true);
    Side searcher(m_demo, m_port, m_port, true);
    ASSERT_NO_FATAL_FAILURE(ListLanHost(host, searcher));
    ASSERT_TRUE(searcher.manager.JoinServerById(searcher.manager.GetServerList().At(0).id));
    ASSERT_TRUE(Drive({&host.manager, &searcher.manager},
        [&] { return host.flow.levelLoads == 1 && searcher.flow.levelLoads == 1; }));
    EXPECT_EQ(searcher.manager.GetPlayerIndex(), 1);
    EXPECT_TRUE(searcher.lobby.failures.empty());

    host.manager.StopServer();
    // Only the searcher is driven from here on, and the long limit leaves room for a loss that is
    // noticed by a time-out.
    EXPECT_TRUE(Drive(
        {&searcher.manager}, [&] { return searcher.manager.IsOpponentLost(); }, 20000));
}

// A LAN host that stopped after it answered: the join times out and the lobby hears the failure once, with the
// result's text, which the joiner's page shows.
TEST_F(NetManagerNetwork, AJoinToALanHostThatHasGoneReportsOneFailureWithTheResultText)
{
    // Port 1 keeps the host and the connectivity server apart; m_port makes their endpoints equal.
    // The failure must be reported the same way in both cases.
    for (const std::uint16_t connectivityPort : {std::uint16_t{1}, m_port})
    {
        SCOPED_TRACE(connectivityPort);
        // Both sides are built anew in each round, so nothing of the first join carries over into
        // the second.
        Side host(m_demo, m_port, connectivityPort, true);
        Side searcher(m_demo, m_port, connectivityPort, true);
        ASSERT_NO_FATAL_FAILURE(ListLanHost(host, searcher));
        // The host goes after it was listed, so the searcher still has the entry and the join
        // starts, to fail only later.
        host.manager.StopServer();
        ASSERT_TRUE(searcher.manager.JoinServerById(searcher.manager.GetServerList().At(0).id));
        EXPECT_TRUE(Drive(
            {&searcher.manager}, [&] { return !searcher.lobby.failures.empty(); }, 20000));
        // Time for a second report, which would make the list below one entry too long.
        Drive(
            {&searcher.manager}, [] { return false; }, 500);
        EXPECT_EQ(searcher.lobby.failures, std::vector<std::string>{"CouldNotConnectHost"});
        EXPECT_EQ(searcher.flow.levelLoads, 0);
    }
}

TEST_F(NetManagerNetwork, TheLanAnswerIsTheLetterFAndTheNameWithoutAZero)
{
    Side host(m_demo, m_port, 1);
    ASSERT_TRUE(host.manager.InitServer("Field"));
    NetTest::TestNode asker("Asker");
    ASSERT_TRUE(StartNode(asker));
    const std::uint8_t query = 'g';
    // Sent without a connection, as a LAN search does, so the answer also arrives as offline data.
    asker.node.SendOutOfBand(Endpoint::Loopback(m_port), &query, 1);
    ASSERT_TRUE(Drive({&host.manager}, [&] { return asker.Count<QelNet::MessageIncomingOfflineData>() == 1; }));
    const QelNet::MessageIncomingOfflineData* answer = nullptr;
    // The message is picked out by type, since the node may have recorded others; just one of this
    // type has arrived so far.
    for (const auto& message : asker.messages)
    {
        if (QelNet::IsA<QelNet::MessageIncomingOfflineData>(*message))
            answer = static_cast<const QelNet::MessageIncomingOfflineData*>(message.get());
    }
    ASSERT_NE(answer, nullptr);
    ASSERT_NE(answer->data, nullptr);
    // Six bytes in all: the answer's letter and the five of "Field". A terminating zero would make
    // it seven.
    EXPECT_EQ(Bytes(answer->data->GetData(), answer->data->GetData() + answer->data->GetSize()),
        (Bytes{0x66, 0x46, 0x69, 0x65, 0x6C, 0x64}));

    // A computer that does not host answers nothing.
    host.manager.StopServer();
    // Opens the port that stopping has freed, but hosts nothing, so the same query must go
    // unanswered and the count stays at 1.
    Side idle(m_demo, m_port, 1);
    ASSERT_TRUE(idle.manager.GetNet().OpenGamePort());
    asker.node.SendOutOfBand(Endpoint::Loopback(m_port), &query, 1);
    Drive(
        {&idle.manager}, [] { return false; }, 200);
    EXPECT_EQ(asker.Count<QelNet::MessageIncomingOfflineData>(), 1u);
}

// Builds a datagram as if it had come from the given sender, so that addresses outside this
// computer can be tried without a socket.
QelNet::MessageIncomingOfflineData Datagram(const std::string& address, std::uint16_t port, const std::string& text)
{
    return QelNet::MessageIncomingOfflineData(Endpoint(address, port, false), 0,
        std::make_unique<QelNet::Buffer>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         static_cast<std::uint32_t>(text.size()), true, true));
}

// An "f" answer from anyone on the LAN renamed what our host advertised, and each copy took another of the 128
// places, pushing real servers out.
TEST_F(NetManagerNetwork, AnAnswerNamesOnlyItsSendersEntryAndARepeatRefreshesIt)
{
    Side host(m_demo, m_port, 1);
    ASSERT_TRUE(host.manager.InitServer("Field"));
    QelNetManager& net = host.manager.GetNet();
    // The length is given because a plain literal would end at the zero: 8 characters, the zero
    // and 4 more make 13. The listed name stops at the zero, hence "Hostile".
    auto hostile = Datagram("10.0.0.7", 4000, std::string("fHostile\0name", 13));
    net.OnOfflineData(hostile);
    EXPECT_STREQ(net.GetServerName(), "Field");
    ASSERT_EQ(host.manager.GetFoundServers().Count(), 1u);
    EXPECT_STREQ(host.manager.GetFoundServers().At(0).name.data(), "Hostile");
    EXPECT_STREQ(host.manager.GetFoundServers().At(0).address.data(), "10.0.0.7");
    ASSERT_EQ(host.manager.GetServerList().Count(), 1u);
    const std::int32_t id = host.manager.GetServerList().At(0).id;
    // 130 is more than the 128 places, so a copy that took a new place each time would fill the
    // list.
    for (int i = 0; i < 130; ++i)
    {
        auto copy = Datagram("10.0.0.7", 4000, "fCopy");
        net.OnOfflineData(copy);
    }
    ASSERT_EQ(host.manager.GetFoundServers().Count(), 1u);
    ASSERT_EQ(host.manager.GetServerList().Count(), 1u);
    // The id is unchanged while the name is now "Copy": the entry was updated in place, not
    // removed and added again.
    EXPECT_EQ(host.manager.GetServerList().At(0).id, id);
    EXPECT_STREQ(host.manager.GetServerList().At(0).name.data(), "Copy");
    // Another port or address is another server, after the first.
    for (const auto& [address, port] : {std::pair<const char*, std::uint16_t>{"10.0.0.7", 4001}, {"10.0.0.8", 4000}})
    {
        // First the port differs and then the address, so both together have to identify a sender.
        auto other = Datagram(address, port, "fOther");
        net.OnOfflineData(other);
    }
    ASSERT_EQ(host.manager.GetServerList().Count(), 3u);
    EXPECT_EQ(host.manager.GetServerList().At(0).id, id);
    EXPECT_EQ(host.manager.GetFoundServers().At(1).port, 4001);
    EXPECT_STREQ(host.manager.GetFoundServers().At(2).address.data(), "10.0.0.8");
    EXPECT_STREQ(net.GetServerName(), "Field");

    // The fuzzing's findings, 130 times each from one more sender: one entry more each, our name kept.
    std::uint16_t port = 5000;
    for (const auto& file : std::filesystem::directory_iterator(
             TestSupport::FromTestBinary(VARNHOLD_SOURCE_DIR) + "/Tests/Fuzz/regressions/lan_datagram"))
    {
        const std::uint32_t before = host.manager.GetFoundServers().Count();
        const std::string bytes = TestSupport::TempFolder::ReadFile(file.path().string());
        for (int i = 0; i < 130; ++i)
        {
            auto copy = Datagram("10.0.0.9", port, bytes);
            net.OnOfflineData(copy);
        }
        EXPECT_EQ(host.manager.GetFoundServers().Count(), before + 1) << file.path();
        EXPECT_STREQ(net.GetServerName(), "Field") << file.path();
        ++port;
    }
    // The port rises by one for each file, so this demands at least two files; an empty folder
    // would otherwise pass without testing anything.
    EXPECT_GE(port, 5002);
}

TEST(CNetManagerLan, AddFoundServerDropsThe129thAndCutsTheListedAddress)
{
    // The data sheets, the seed and the rest stay null, as only the lists are used.
    CNetManager manager(CNetManager::Services{TestSettings(1), nullptr, nullptr, nullptr});
    FoundServer server;
    // The text is longer than the listed address can hold: it is cut to 127 characters, which
    // leaves room for the terminating zero.
    std::snprintf(server.address.data(), server.address.size(), "%s", std::string(200, '1').c_str());
    // The ids run from 0 to 128. The last one finds the list full and is dropped, so the entry at
    // the end is number 127.
    for (int i = 0; i < 129; ++i)
    {
        server.id = i;
        manager.AddFoundServer(server);
    }
    EXPECT_EQ(manager.GetFoundServers().Count(), 128u);
    ASSERT_EQ(manager.GetServerList().Count(), 128u);
    EXPECT_EQ(manager.GetServerList().At(127).id, 127);
    EXPECT_EQ(std::string(manager.GetServerList().At(0).address.data()), std::string(127, '1'));
    // Inserting into a full list is refused even at the front, and no entry is pushed out to make
    // room.
    manager.InsertServerListEntry(ServerListEntry{}, 0);
    EXPECT_EQ(manager.GetServerList().Count(), 128u);
    manager.ClearServerListEntries();
    // The list has just been cleared, so 0 is the only position that fits.
    manager.InsertServerListEntry(ServerListEntry{}, 1);  // past the end
    EXPECT_EQ(manager.GetServerList().Count(), 0u);
}

// Wraps the bytes as a message from a connected node; the port and the id are arbitrary.
QelNet::MessageIncomingData LobbyData(const Bytes& bytes)
{
    return QelNet::MessageIncomingData(Endpoint::Loopback(9), 1,
        std::make_unique<QelNet::Buffer>(bytes.data(), static_cast<std::uint32_t>(bytes.size()), true, true));
}

TEST(ClientLobby, ReadsWholeRecordsOnlyAndConsumesNothing)
{
    ClientLobby lobby;
    EXPECT_EQ(lobby.GetClassName(), "ClientLobby");
    EXPECT_TRUE(QelNet::IsA<QelNet::ServiceClient>(lobby));

    // Kind 4: two games announced, one and a half present.
    Bytes games{0x83, 4};
    // The layout is the service byte, the kind, a 32-bit count and then the records one after
    // another.
    NetTest::PutU32(games, 2);
    // Filled with zeros, so the names copied in at 0 and at 256 are terminated without further
    // work.
    Bytes record(ClientLobby::GAME_RECORD_SIZE, 0);
    std::memcpy(record.data(), "Map_Chal01_Ringfield", 20);
    std::memcpy(record.data() + 256, "ana", 3);
    games.insert(games.end(), record.begin(), record.end());
    // These 300 bytes reach past offset 256 and so include both names. The record must be skipped
    // because it is incomplete, not because its text is missing.
    games.insert(games.end(), record.begin(), record.begin() + 300);
    auto message = LobbyData(games);
    // A result of false leaves the message unconsumed, even though the lobby has read its records.
    EXPECT_FALSE(lobby.OnMessage(message));
    ASSERT_EQ(lobby.GetGames().size(), 1u);
    EXPECT_STREQ(lobby.GetGames()[0].mapName.data(), "Map_Chal01_Ringfield");
    EXPECT_STREQ(lobby.GetGames()[0].userName.data(), "ana");

    // Kind 11 with a count of 0xFFFFFFFF and one record behind it: one entry, nothing reserved beyond it.
    Bytes entries{0x83, 11};
    NetTest::PutU32(entries, 0xFFFFFFFFu);
    entries.insert(entries.end(), ClientLobby::ENTRY_RECORD_SIZE, 7);
    auto entriesMessage = LobbyData(entries);
    EXPECT_FALSE(lobby.OnMessage(entriesMessage));
    ASSERT_EQ(lobby.GetEntries().size(), 1u);
    // The capacity shows that the announced count was not used to reserve memory; only the bytes
    // present decide.
    EXPECT_LE(lobby.GetEntries().capacity(), 1u);
    EXPECT_EQ(lobby.GetEntries()[0][263], 7);

    // Another service byte, or too short a message: nothing read.
    Bytes other = games;
    other[0] = 0x82;
    NetTest::PutU32(other, 0);
    auto otherMessage = LobbyData(other);
    auto shortMessage = LobbyData(Bytes{0x83});
    EXPECT_FALSE(lobby.OnMessage(otherMessage));
    EXPECT_FALSE(lobby.OnMessage(shortMessage));
    // The game of the first message is still there: an ignored message must not clear the list,
    // whereas the valid one below with a count of 0 does.
    EXPECT_EQ(lobby.GetGames().size(), 1u);

    // A new list replaces the old one.
    Bytes none{0x83, 4};
    NetTest::PutU32(none, 0);
    auto noneMessage = LobbyData(none);
    EXPECT_FALSE(lobby.OnMessage(noneMessage));
    EXPECT_TRUE(lobby.GetGames().empty());
}
}
