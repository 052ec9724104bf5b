#pragma once  // Tests/Game/Online/OnlineTestSupport.h
#include "libs/Qelnet/TransportTestSupport.h"

#include "Battle/BattleInit.h"
#include "Battle/CActorBattle.h"
#include "Common/Dt.h"
#include "Database/CDataSheetManager.h"
#include "Database/GameDesignData.h"
#include "Database/LocalizedStringManager.h"
#include "Online/CNetManager.h"
#include "Online/IPvpGameFlow.h"
#include "Online/IPvpLobby.h"
#include "Online/PvpPackets.h"
#include "Online/QelNetManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace OnlineTest
{
using NetTest::Bytes;

// The game flow as the network manager sees it, counting what it is asked; it holds a fixture battle of a human
// and a network warband (no records, flat ground), fighting.
class FakeFlow : public IPvpGameFlow
{
public:
    FakeFlow();
    ~FakeFlow() override;
    // A battle whose warband `localIndex` is human and the other network.
    void BuildBattle(std::int32_t localIndex);

    CActorBattle* GetBattle() override { return battle.get(); }
    BattleInit& GetSetUp() override { return setUp; }
    void RequestLevelLoad(const BattleInit& init) override
    {
        ++levelLoads;
        setUp = init;
    }
    void RequestBattleStart() override { ++battleStarts; }
    bool IsPvpSetUpCurrent() const override { return setUpCurrent; }
    void EnterPvpSetUp() override
    {
        ++setUpsEntered;
        setUpCurrent = true;
    }
    void EnterPlay() override { ++plays; }
    void ReturnToMenu() override { ++menus; }
    bool IsLoadingIdle() const override { return loadingIdle; }
    bool IsMainMenuCurrent() const override { return mainMenu; }

    std::unique_ptr<GameDesignData> design;
    std::unique_ptr<CActorBattle> battle;
    BattleInit setUp;
    int levelLoads = 0;
    int battleStarts = 0;
    int setUpsEntered = 0;
    int plays = 0;
    int menus = 0;
    bool setUpCurrent = false;
    bool loadingIdle = true;
    bool mainMenu = false;
};

class FakeLobby : public IPvpLobby
{
public:
    std::string GetLoggedUser() const override { return user; }
    std::int32_t GetPlayerStatInt(const std::string& statistic, const std::string& player) const override;
    std::string GetArmyColourScheme() const override { return scheme; }
    bool HasOpponentSession() const override { return session; }
    void OnOpponentConnectionFailed(const std::string& reason) override { failures.push_back(reason); }
    void OnOpponentConnected() override { ++connected; }
    void OnPvpGameEnded(bool disconnected) override { ended.push_back(disconnected); }

    std::string user = "ana";
    std::map<std::pair<std::string, std::string>, std::int32_t> statistics;
    std::string scheme;
    bool session = false;
    std::vector<std::string> failures;
    int connected = 0;
    std::vector<bool> ended;
};

// The demo records of the built Data folder.
class DemoSheets
{
public:
    DemoSheets();
    bool Loaded() { return sheets.GetOrLoadMap(CNetManager::DEFAULT_ARENA_MAP) != nullptr; }

    LocalizedStringManager texts;
    CDataSheetManager sheets;
};

// A UDP port of this machine that nothing holds now, with the next one free too.
std::uint16_t FreePortPair();
// Holds a UDP port on every address for its lifetime.
class HeldPort
{
public:
    explicit HeldPort(std::uint16_t port);
    ~HeldPort();
    bool IsHeld() const { return m_socket >= 0; }
    // One datagram waiting now, or nothing.
    Bytes Receive();
    std::uint16_t LastSenderPort() const { return m_lastSenderPort; }

private:
    int m_socket = -1;
    std::uint16_t m_lastSenderPort = 0;
};

// Settings for a test: everything on loopback, the game port given, the connectivity server at `connectivityPort`.
OnlineSettings TestSettings(std::uint16_t gamePort, std::uint16_t connectivityPort = 1);
// A manager's node unthreaded and bound to 127.0.0.1 (or every address for broadcast tests).
void MakeTestable(CNetManager& manager, bool everyAddress = false);

// Runs the fake network one millisecond at a time, updating every manager after each, until `done` holds,
// `maxMs` of fake time or 10 s of real time have passed. True when it held.
bool Drive(NetTest::FakeNet& net, const std::vector<CNetManager*>& managers, const std::function<bool()>& done,
    std::uint32_t maxMs = 10000);

// The PvP packets among a node's received payloads, by kind, in order.
std::vector<Bytes> PacketsOfKind(const NetTest::TestNode& node, GamePacket kind);
std::int32_t PacketValue(const Bytes& packet);
// The lines of a process's output that contain part, in order.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part);

// One network manager (a fake flow, a fake lobby, the demo records) and a bare node on loopback that plays the
// other side with hand-written packets.
class ScriptedPeerTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override { m_peer.node.RemoveAllServices(); }

    bool Drive(const std::function<bool()>& done, std::uint32_t maxMs = 5000);
    // The manager's endpoint as the peer's transport holds it.
    QelNet::Endpoint ManagerEndpoint() const;
    void PeerSends(const Bytes& packet);
    std::size_t Count(GamePacket kind) const { return PacketsOfKind(m_peer, kind).size(); }
    // Connected and the opponent recorded, nothing of the game exchanged: the manager hosts and the peer connects,
    // or the peer hosts on the game port and the manager joins it as a LAN client (which sends its connection
    // byte, BattleInfo and PvpState 2).
    bool Connect(bool managerHosts);

    DemoSheets m_demo;
    NetTest::FakeNet m_net;
    NetTest::TestNode m_peer{"Peer"};
    FakeFlow m_flow;
    FakeLobby m_lobby;
    std::uint32_t m_seed = 0;
    std::uint16_t m_port = 0;
    std::unique_ptr<CNetManager> m_manager;
};
}
