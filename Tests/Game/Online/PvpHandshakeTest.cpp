/*
 * Runs the PvP handshake of a CNetManager against a scripted peer and checks the packets that come
 * back, the BattleInit handed to the flow and the state numbers of both sides. The fixture brings
 * a connection to the point where StartBattle has crossed; a test then goes on from there,
 * alternating PeerSends with Drive, which keeps both ends running until a condition holds. The
 * parameterised tests play the same steps with the manager as host and as client. The last test
 * has no peer at all and shows which calls stay silent without a game.
 */
#include "OnlineTestSupport.h"

#include "Battle/CActorControllerNetwork.h"
#include "Battle/CActorWarband.h"
#include "Common/Sfmt.h"
#include "Online/QelNetManager.h"
#include "QelNet/Node.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace OnlineTest;
using QelNet::Endpoint;

// The selection test stores the opponent's level under "LevelTyrrak" and "bo", so this file and
// the user name in the peer's packets must stay in step with that key.
constexpr const char* PEER_WARBAND = "AP_Warband_Tyrraks.warband";  // faction 2: "LevelTyrrak"

// The side the manager under test plays; the scripted peer takes the other one.
enum class Role
{
    Host,
    Client,
};

class PvpHandshake : public ScriptedPeerTest
{
protected:
    // One colour channel is set besides the scheme name, so a test can see that the colour entries
    // arrive too. 0.5 is exact in a float, which lets the test compare with plain equality.
    PvpPackets::BattleInfo PeerInfo() const
    {
        PvpPackets::BattleInfo info;
        info.warbandFile = PEER_WARBAND;
        info.userName = "bo";
        info.colours.SetName("Tyrrak red");
        info.colours.ColorAt(0).m_red = 0.5f;
        return info;
    }
    // The seed is a parameter because the client is expected to ignore it: a test sends 99 and
    // looks for another number.
    PvpPackets::StartBattle PeerStart(std::int32_t seed) const
    {
        PvpPackets::StartBattle start;
        start.mapName = CNetManager::DEFAULT_ARENA_MAP;
        start.warbandFile = PEER_WARBAND;
        start.seed = seed;
        start.userName = "bo";
        start.colours.SetName("Tyrrak red");
        return start;
    }

    // The manager hosts; the peer connects and sends its BattleInfo; true once the StartBattle came back.
    bool HostUntilStartBattle()
    {
        if (!Connect(true))
            return false;
        PeerSends(PvpPackets::WriteBattleInfo(PeerInfo()));
        return Drive([&] { return Count(GamePacket::StartBattle) == 1; });
    }
    // The peer hosts on the game port; the manager joins it as a LAN client and is sent a StartBattle.
    bool ClientUntilStartBattle(std::int32_t seed)
    {
        // As a client the manager has sent one BattleInfo and one PvpState by the time it is
        // connected. Checking this first makes the second PvpState awaited below a sure sign of
        // the answer to StartBattle.
        if (!Connect(false) || Count(GamePacket::BattleInfo) != 1 || Count(GamePacket::PvpState) != 1)
            return false;
        PeerSends(PvpPackets::WriteStartBattle(PeerStart(seed)));
        return Drive([&]
            { return m_manager->GetPlayerIndex() == CNetManager::PLAYER_CLIENT && Count(GamePacket::PvpState) == 2; });
    }
    bool Start(Role role) { return role == Role::Host ? HostUntilStartBattle() : ClientUntilStartBattle(99); }

    // Looks the opponent up from the local warband, so it works in both roles. Call it only after
    // BuildBattle, and again after a rebuild, because the controller belongs to the battle in
    // m_flow. The result is null when the opponent is not driven by the network.
    CActorControllerNetwork* OpponentController()
    {
        CActorWarband* local = m_flow.battle->GetWarband(m_manager->GetPlayerIndex());
        return dynamic_cast<CActorControllerNetwork*>(local->GetOpponent()->GetController());
    }
};

// The host puts its own warband in slot 0 as Human and the peer's in slot 1 as Network, and uses
// the seed it sent for itself. A repeated BattleInfo must cause neither a second level load nor a
// second StartBattle.
TEST_F(PvpHandshake, TheHostAnswersBattleInfoWithItsStateAndStartBattleAndIgnoresASecond)
{
    ASSERT_TRUE(HostUntilStartBattle()) << m_peer.Names();
    // The connection byte of a LAN client is not sent by a host; its first packets are PvpState 2, then StartBattle.
    const std::vector<Bytes> received = m_peer.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], PvpPackets::WriteShort(GamePacket::PvpState, 2));
    PvpPackets::StartBattle start;
    std::string reason;
    // The readers take the body only, so the kind byte in front is skipped.
    ASSERT_TRUE(PvpPackets::ReadStartBattle(std::span<const std::uint8_t>(received[1]).subspan(1), start, reason));
    EXPECT_EQ(start.mapName, CNetManager::DEFAULT_ARENA_MAP);
    EXPECT_EQ(start.warbandFile, CNetManager::DEFAULT_PVP_WARBAND);
    EXPECT_EQ(start.seed, 12345678);
    EXPECT_EQ(start.userName, "ana");

    ASSERT_EQ(m_flow.levelLoads, 1);
    const BattleInit& init = m_flow.setUp;
    EXPECT_EQ(init.warbandCount, 2);
    EXPECT_EQ(init.warbands[0].controllerType, static_cast<std::int32_t>(ControllerType::Human));
    EXPECT_STREQ(init.warbands[0].sheetName.data(), CNetManager::DEFAULT_PVP_WARBAND);
    EXPECT_EQ(init.warbands[1].controllerType, static_cast<std::int32_t>(ControllerType::Network));
    EXPECT_STREQ(init.warbands[1].sheetName.data(), PEER_WARBAND);
    // Both sides begin with units 0 to 3; the real choice is written in later by
    // ApplySelectedUnits.
    for (const BattleInit::Warband& entry : init.warbands)
        EXPECT_EQ(entry.selectedUnits, (std::array<std::int32_t, 4>{0, 1, 2, 3}));
    EXPECT_EQ(init.difficulty, 1);
    EXPECT_EQ(init.map, m_demo.sheets.GetOrLoadMap(CNetManager::DEFAULT_ARENA_MAP));
    EXPECT_EQ(m_seed, 12345678u);
    EXPECT_TRUE(m_manager->IsInGame());
    EXPECT_EQ(m_manager->GetLocalPvpState(), 2);
    EXPECT_STREQ(m_manager->GetBattleInfo().opponentName.data(), "bo");
    EXPECT_STREQ(m_manager->GetBattleInfo().opponentWarbandFile.data(), PEER_WARBAND);
    EXPECT_STREQ(m_manager->GetBattleInfo().opponentColours.GetName(), "Tyrrak red");
    EXPECT_EQ(m_manager->GetBattleInfo().opponentColours.ColorAt(0).m_red, 0.5f);

    PeerSends(PvpPackets::WriteBattleInfo(PeerInfo()));
    // When the expected result is no reaction there is nothing to wait for. A condition that never
    // holds lets the whole span pass, so a late reaction would still be caught by the checks
    // below.
    Drive([] { return false; }, 200);
    EXPECT_EQ(m_flow.levelLoads, 1);
    EXPECT_EQ(Count(GamePacket::StartBattle), 1u);
    EXPECT_FALSE(m_manager->IsOpponentLost());
}

TEST_F(PvpHandshake, TheClientTakesTheFixedSeedWhateverTheHostSentAndMirrorsTheSetUp)
{
    // Notes the first number the generator gives for the fixed seed, to compare with what it gives
    // after the handshake.
    SfmtSeed(12345678);
    const std::uint32_t expectedDraw = SfmtPeekNext32();
    // Moves the generator to another seed. Without this the later match would prove nothing, as
    // the generator would already stand where the manager should put it.
    SfmtSeed(1);
    ASSERT_TRUE(ClientUntilStartBattle(99)) << m_peer.Names();

    // The client's first byte is the connection byte, then BattleInfo and PvpState 2.
    const std::vector<Bytes> received = m_peer.Received();
    // At least three, because the PvpState sent after StartBattle follows these in the same list.
    ASSERT_GE(received.size(), 3u);
    EXPECT_EQ(received[0], Bytes{QelNetManager::CONNECT_BYTE});
    PvpPackets::BattleInfo info;
    std::string reason;
    ASSERT_TRUE(PvpPackets::ReadBattleInfo(std::span<const std::uint8_t>(received[1]).subspan(1), info, reason));
    EXPECT_EQ(info.warbandFile, CNetManager::DEFAULT_PVP_WARBAND);
    EXPECT_EQ(info.userName, "ana");
    EXPECT_EQ(received[2], PvpPackets::WriteShort(GamePacket::PvpState, 2));

    EXPECT_EQ(m_seed, 12345678u);
    // No draw may happen between seeding and the fight, or the two sides would no longer share the
    // same sequence.
    EXPECT_EQ(SfmtGetDrawCount(), 0u);
    EXPECT_EQ(SfmtPeekNext32(), expectedDraw);
    EXPECT_EQ(m_manager->GetPlayerIndex(), 1);
    EXPECT_FALSE(m_manager->IsListening());
    EXPECT_TRUE(m_manager->IsInGame());
    EXPECT_STREQ(m_manager->GetMapName(), CNetManager::DEFAULT_ARENA_MAP);
    ASSERT_EQ(m_flow.levelLoads, 1);
    const BattleInit& init = m_flow.setUp;
    // Slot 0 belongs to the host in both roles, so on the client it holds the peer's warband and
    // the Network controller.
    EXPECT_EQ(init.warbands[0].controllerType, static_cast<std::int32_t>(ControllerType::Network));
    EXPECT_STREQ(init.warbands[0].sheetName.data(), PEER_WARBAND);
    EXPECT_EQ(init.warbands[1].controllerType, static_cast<std::int32_t>(ControllerType::Human));
    EXPECT_STREQ(init.warbands[1].sheetName.data(), CNetManager::DEFAULT_PVP_WARBAND);
    EXPECT_EQ(init.map, m_demo.sheets.GetOrLoadMap(CNetManager::DEFAULT_ARENA_MAP));
    EXPECT_EQ(m_manager->GetLocalPvpState(), 2);
}

class PvpHandshakeRoles : public PvpHandshake, public testing::WithParamInterface<Role>
{
};

// The peer's state has to reach a level, not merely change. With the local state at 3, a peer at 2
// holds the set-up back; a peer at 8 lets it through, and the manager moves to 4 and reports it.
TEST_P(PvpHandshakeRoles, EntersTheSetUpOnceBothLevelsAreLoaded)
{
    ASSERT_TRUE(Start(GetParam())) << m_peer.Names();
    m_manager->SetLocalPvpState(3);
    PeerSends(PvpPackets::WriteShort(GamePacket::PvpState, 2));
    ASSERT_TRUE(Drive([&] { return m_manager->GetPeerPvpState() == 2; }));
    Drive([] { return false; }, 50);
    EXPECT_EQ(m_flow.setUpsEntered, 0);

    PeerSends(PvpPackets::WriteShort(GamePacket::PvpState, 8));
    ASSERT_TRUE(Drive(
        [&] {
            // The count is checked first because back() must not be called on an empty list.
            return Count(GamePacket::PvpState) > 0 &&
                   PacketValue(PacketsOfKind(m_peer, GamePacket::PvpState).back()) == 4;
        }));
    // Further frames after the entry would show a set-up entered twice.
    Drive([] { return false; }, 50);
    EXPECT_EQ(m_flow.setUpsEntered, 1);
    EXPECT_EQ(m_manager->GetLocalPvpState(), 4);
}

// One number outside the allowed range discards the whole selection in favour of 1, 1, 1, 1; the
// others are not kept. At level 2 the 8 passes and the 9 does not; at level 10 the 12 passes and
// the 13 does not. A 0 is allowed, a -1 is not.
TEST_P(PvpHandshakeRoles, TheOpponentsSelectionIsCappedByItsFactionLevel)
{
    ASSERT_TRUE(Start(GetParam())) << m_peer.Names();
    struct Case
    {
        std::int32_t level;
        PvpPackets::Selection sent;
        PvpPackets::Selection stored;
    };
    const Case cases[] = {
        {2, {3, 5, 7, 9}, {1, 1, 1, 1}},
        {2, {3, 5, 7, 8}, {3, 5, 7, 8}},
        {2, {0, 0, -1, 0}, {1, 1, 1, 1}},
        {10, {12, 12, 0, 1}, {12, 12, 0, 1}},
        {10, {13, 1, 1, 1}, {1, 1, 1, 1}},
    };
    // Each case gets its own marker, 101 to 105, so the wait below cannot be satisfied by the
    // state left from the case before.
    std::int32_t marker = 100;
    for (const Case& c : cases)
    {
        ++marker;
        SCOPED_TRACE(std::to_string(c.level) + " " + std::to_string(c.sent[3]));
        m_lobby.statistics[{"LevelTyrrak", "bo"}] = c.level;
        const std::size_t before = m_peer.Received().size();
        PeerSends(PvpPackets::WriteSelectedUnits(c.sent));
        // The manager sends nothing back; a PvpState after it tells that the selection was taken.
        PeerSends(PvpPackets::WriteShort(GamePacket::PvpState, marker));
        ASSERT_TRUE(Drive([&] { return m_manager->GetPeerPvpState() == marker; }));
        EXPECT_TRUE(m_manager->IsSelectionReceived());
        EXPECT_EQ(m_manager->GetOpponentSelection().selectedUnits, c.stored);
        EXPECT_EQ(m_peer.Received().size(), before);
        m_manager->Update(Common::Dt(1));
        m_peer.messages.clear();
    }
}

// Packets count units from 1 and the set-up counts from 0, so each number is stored less one: the
// peer's 4, 3, 2, 1 become 3, 2, 1, 0. A 0 in the packet turns into -1, as in the local 2, 0, 4,
// 1, stored as 1, -1, 3, 0.
TEST_P(PvpHandshakeRoles, ApplySelectedUnitsWritesBothSelectionsIntoTheSetUp)
{
    ASSERT_TRUE(Start(GetParam())) << m_peer.Names();
    PeerSends(PvpPackets::WriteSelectedUnits({4, 3, 2, 1}));
    ASSERT_TRUE(Drive([&] { return m_manager->IsSelectionReceived(); }));
    m_manager->SendSelectedUnits(2, 0, 4, 1);
    ASSERT_TRUE(Drive([&] { return Count(GamePacket::SelectedUnits) == 1; }));
    EXPECT_EQ(PacketsOfKind(m_peer, GamePacket::SelectedUnits)[0], PvpPackets::WriteSelectedUnits({2, 0, 4, 1}));
    // The peer already holds a PvpState from the start of the game, so back() has an element here;
    // the wait is for a newer one with 5.
    ASSERT_TRUE(Drive([&] { return PacketValue(PacketsOfKind(m_peer, GamePacket::PvpState).back()) == 5; }));
    EXPECT_EQ(m_manager->GetLocalPvpState(), 5);

    m_manager->ApplySelectedUnits();
    const std::int32_t local = m_manager->GetPlayerIndex();
    EXPECT_EQ(m_flow.setUp.warbands[static_cast<std::size_t>(local)].selectedUnits,
        (std::array<std::int32_t, 4>{1, -1, 3, 0}));
    EXPECT_EQ(m_flow.setUp.warbands[static_cast<std::size_t>(1 - local)].selectedUnits,
        (std::array<std::int32_t, 4>{3, 2, 1, 0}));
}

// The peer's BattleReady is noted at once, but the manager's own leaves only when loading is idle.
// The fight then starts once, the opponent's controller becomes active and the peer's flag is
// cleared for the next round, while the own flag stays set.
TEST_P(PvpHandshakeRoles, BattleReadyWaitsForTheRendererAndBothLinesStartTheFight)
{
    ASSERT_TRUE(Start(GetParam())) << m_peer.Names();
    // The set-up clears the host's flag, set since StartBattle, before building the first battle.
    m_manager->SetReadySent(false);
    m_flow.loadingIdle = false;
    m_flow.BuildBattle(m_manager->GetPlayerIndex());
    CActorControllerNetwork* opponent = OpponentController();
    ASSERT_NE(opponent, nullptr);

    PeerSends(PvpPackets::WriteShort(GamePacket::BattleReady, 1));
    ASSERT_TRUE(Drive([&] { return m_manager->IsPeerReady(); }));
    Drive([] { return false; }, 50);
    EXPECT_EQ(Count(GamePacket::BattleReady), 0u);
    EXPECT_FALSE(opponent->IsActive());
    EXPECT_EQ(m_flow.plays, 0);

    m_flow.loadingIdle = true;
    ASSERT_TRUE(Drive([&] { return m_flow.plays > 0; }));
    // Keeps running after the start, so that a second play or a second BattleReady would be
    // counted.
    Drive([] { return false; }, 100);
    EXPECT_EQ(m_flow.plays, 1);
    EXPECT_EQ(Count(GamePacket::BattleReady), 1u);
    EXPECT_EQ(PacketValue(PacketsOfKind(m_peer, GamePacket::PvpState).back()), 8);
    EXPECT_EQ(m_manager->GetLocalPvpState(), 8);
    EXPECT_TRUE(opponent->IsActive());
    EXPECT_TRUE(CNetManager::IsCurrentStateBattleFight(*m_flow.battle));
    EXPECT_FALSE(m_manager->IsPeerReady());
    EXPECT_TRUE(m_manager->IsReadySent());
}

// The host begins a round by its own call and the client on the NewRound packet; both must end in
// the same reset.
TEST_P(PvpHandshakeRoles, ANewRoundAsksForANewBattleAndResetsTheOpponentsController)
{
    ASSERT_TRUE(Start(GetParam())) << m_peer.Names();
    m_flow.BuildBattle(m_manager->GetPlayerIndex());
    CActorControllerNetwork* opponent = OpponentController();
    ASSERT_NE(opponent, nullptr);
    // Leaves traces that the reset has to remove: an active controller and a received turn 2.
    // Afterwards it must be inactive with its last turn back at 1.
    opponent->SetActive(true);
    opponent->ReceiveTurn(2, {});
    // The level of the next round is still loading: no BattleReady leaves meanwhile.
    m_flow.loadingIdle = false;
    if (GetParam() == Role::Host)
    {
        m_manager->SendNewRound();
        ASSERT_TRUE(Drive([&] { return Count(GamePacket::NewRound) == 1; }));
        EXPECT_EQ(PacketsOfKind(m_peer, GamePacket::NewRound)[0], PvpPackets::WriteShort(GamePacket::NewRound, 1));
    }
    else
    {
        PeerSends(PvpPackets::WriteShort(GamePacket::NewRound, 1));
        ASSERT_TRUE(Drive([&] { return m_flow.battleStarts > 0; }));
    }
    EXPECT_EQ(m_flow.battleStarts, 1);
    EXPECT_FALSE(opponent->IsActive());
    EXPECT_EQ(opponent->GetLastReceivedTurn(), 1);
    EXPECT_FALSE(m_manager->IsReadySent());
    EXPECT_FALSE(m_manager->IsPeerReady());
}

// Names the runs Host and Client; without the function they would carry bare indexes.
INSTANTIATE_TEST_SUITE_P(CNetManager, PvpHandshakeRoles, testing::Values(Role::Host, Role::Client),
    [](const auto& info) { return info.param == Role::Host ? std::string("Host") : std::string("Client"); });

TEST(CNetManagerIdle, NothingOfTheBattleHandShakeLeavesWithoutAGame)
{
    FakeFlow flow;
    flow.BuildBattle(0);
    CNetManager manager(CNetManager::Services{TestSettings(1), nullptr, nullptr, nullptr});
    manager.SetFlow(&flow);
    ASSERT_EQ(manager.GetPlayerIndex(), CNetManager::PLAYER_NONE);
    // A send with no opponent would mark it lost: nothing was sent.
    manager.StartBattle(CNetManager::DEFAULT_PVP_WARBAND);
    manager.SendBattleReady();
    manager.SendNewRound();
    manager.Update(Common::Dt(1));
    EXPECT_FALSE(manager.IsOpponentLost());
    EXPECT_FALSE(manager.IsReadySent());
    EXPECT_EQ(flow.battleStarts, 0);
    // The state packets leave in any case.
    manager.SendPvpState(3);
    EXPECT_TRUE(manager.IsOpponentLost());
}
}
