/*
 * Sends wrong-sized, misdirected, unknown and excessive packets to a connected CNetManager and
 * checks that it either ends the session with a log line or carries on. Most cases sit in a table:
 * small helpers write a proper packet and then bend its length or a text field, and one
 * parameterised test runs the rows. After the doubtful packet comes a PvpState with a known
 * number, which shows whether the manager still takes data. Separate tests cover an overlong user
 * name, a third node that connects as well, and a flood of packets.
 */
#include "OnlineTestSupport.h"

#include "QelNet/Node.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace OnlineTest;
using QelNet::Endpoint;

constexpr const char* PEER_WARBAND = "AP_Warband_Tyrraks.warband";

// Cuts bytes off the end or adds zeros there. The kind byte in front is untouched, so the packet
// still reaches the reader of its own kind and fails there on its length.
Bytes Resized(Bytes packet, std::size_t size)
{
    packet.resize(size, 0);
    return packet;
}

Bytes Info(const std::string& warband)
{
    PvpPackets::BattleInfo info;
    info.warbandFile = warband;
    info.userName = "bo";
    return PvpPackets::WriteBattleInfo(info);
}

// The seed can be any number, since each case built from this packet is refused before a battle is
// set up.
Bytes Start(const std::string& map, const std::string& warband)
{
    PvpPackets::StartBattle start;
    start.mapName = map;
    start.warbandFile = warband;
    start.seed = 7;
    return PvpPackets::WriteStartBattle(start);
}

// A text field filled to its end without a zero.
Bytes Unterminated(Bytes packet, std::size_t offset)
{
    // The offset counts from the kind byte, so the first text lies at 1 and the second at 257. The
    // packet must reach at least TEXT_SIZE bytes past the offset, as nothing checks it here.
    std::memset(&packet[offset], 'w', PvpPackets::TEXT_SIZE);
    return packet;
}

struct HostileCase
{
    // Becomes part of the test's name, so it may hold only letters and digits.
    std::string name;
    bool onHost;  // the manager hosts (else it is the LAN client)
    Bytes packet;
    std::string line;  // empty: nothing logged
    bool ends;        // the session ends (else the game goes on)
};

// These constants must stay above HOSTILE_CASES: objects in one source file are initialised in the
// order of their definition, and the table copies them.
const Bytes SHORT_READY = PvpPackets::WriteShort(GamePacket::BattleReady, 1);
const Bytes STATE = PvpPackets::WriteShort(GamePacket::PvpState, 3);
const Bytes UNITS = PvpPackets::WriteSelectedUnits({1, 2, 3, 4});
const Bytes NEW_ROUND = PvpPackets::WriteShort(GamePacket::NewRound, 1);
// Added only in some rows; the others match a shorter part of the same kind of line.
const std::string END = "; the PvP game ends";

// The sizes in the lines include the kind byte. BattleInfo is 1 + 2 * 256 for the texts + 1024 for
// the colours = 1537, and the rows try 1536 and 1538. A packet of the right size still ends the
// session when it travels in the wrong direction, names a map or warband that is not in the data,
// or has a warband name over 31 characters. A text without a zero is reported with 255 characters,
// one less than its field. The last three rows are dropped or merely printed, and the game goes
// on.
const HostileCase HOSTILE_CASES[] = {
    {"BattleInfoShort", true, Resized(Info(PEER_WARBAND), 1536),
        "bad BattleInfo packet from the opponent (1536 bytes, expected 1537)" + END, true},
    {"BattleInfoLong", true, Resized(Info(PEER_WARBAND), 1538), "(1538 bytes, expected 1537)" + END, true},
    {"StartBattleShort", false, Resized(Start(CNetManager::DEFAULT_ARENA_MAP, PEER_WARBAND), 1808),
        "bad StartBattle packet from the opponent (1808 bytes, expected 1809)" + END, true},
    {"StartBattleLong", false, Resized(Start(CNetManager::DEFAULT_ARENA_MAP, PEER_WARBAND), 1810),
        "(1810 bytes, expected 1809)" + END, true},
    {"BattleReadyShort", true, Resized(SHORT_READY, 4),
        "bad BattleReady packet from the opponent (4 bytes, expected 5)", true},
    {"BattleReadyLong", false, Resized(SHORT_READY, 6),
        "bad BattleReady packet from the opponent (6 bytes, expected 5)", true},
    {"NewRoundShort", false, Resized(NEW_ROUND, 4), "bad NewRound packet from the opponent (4 bytes, expected 5)",
        true},
    {"NewRoundLong", false, Resized(NEW_ROUND, 6), "(6 bytes, expected 5)", true},
    {"SelectedUnitsShort", true, Resized(UNITS, 20),
        "bad SelectedUnits packet from the opponent (20 bytes, expected 21)", true},
    {"SelectedUnitsLong", false, Resized(UNITS, 22), "(22 bytes, expected 21)", true},
    {"PvpStateShort", true, Resized(STATE, 4), "bad PvpState packet from the opponent (4 bytes, expected 5)", true},
    {"PvpStateLong", false, Resized(STATE, 6), "(6 bytes, expected 5)", true},
    {"StartBattleOnTheHost", true, Start(CNetManager::DEFAULT_ARENA_MAP, PEER_WARBAND),
        "bad StartBattle packet from the opponent (it goes from the host to the client, and this side hosts)", true},
    {"NewRoundOnTheHost", true, NEW_ROUND, "bad NewRound packet from the opponent (it goes from the host", true},
    {"BattleInfoOnTheClient", false, Info(PEER_WARBAND),
        "bad BattleInfo packet from the opponent (it goes from the client to the host, and this side does not host)",
        true},
    {"UnknownMap", false, Start("Map_Nowhere", PEER_WARBAND),
        "bad StartBattle packet from the opponent (map \"Map_Nowhere\" is not in the data)", true},
    {"UnknownWarbandOnTheClient", false, Start(CNetManager::DEFAULT_ARENA_MAP, "Nobody.warband"),
        "bad StartBattle packet from the opponent (warband file \"Nobody.warband\" is not in the data)", true},
    {"UnknownWarbandOnTheHost", true, Info("Nobody.warband"),
        "bad BattleInfo packet from the opponent (warband file \"Nobody.warband\" is not in the data)", true},
    {"WarbandPastTheSetUpsLength", true, Info(std::string(40, 'w')),
        "(warband file \"" + std::string(40, 'w') + "\" is longer than 31 characters)", true},
    {"WarbandWithoutAZero", true, Unterminated(Info(PEER_WARBAND), 1),
        "(warband file \"" + std::string(255, 'w') + "\" is longer than 31 characters)", true},
    {"MapWithoutAZero", false, Unterminated(Start(CNetManager::DEFAULT_ARENA_MAP, PEER_WARBAND), 1),
        "(map \"" + std::string(255, 'w') + "\" is not in the data)", true},
    {"KindOutsideTheTable", true, Bytes{200, 1, 2, 3}, "", false},
    {"ChangeColourOnlyPrints", false, Bytes{117}, "GamePacket::PacketChangeColor \n", false},
    {"EmptyData", true, Bytes{}, "CNetManager: empty data of 0 bytes from", false},
};

using PvpPeerInput = ScriptedPeerTest;

// The alias above gives the plain TEST_F cases a suite name of their own while they use the same
// fixture.
class PvpHostilePackets : public PvpPeerInput, public testing::WithParamInterface<HostileCase>
{
};

TEST_P(PvpHostilePackets, EndsTheSessionWithItsLineOrGoesOn)
{
    const HostileCase& c = GetParam();
    ASSERT_TRUE(Connect(c.onHost)) << m_peer.Names();
    // The role and the number of packets sent are noted after connecting, so the checks below see
    // only what the tested packet changed.
    const std::int32_t playerIndex = m_manager->GetPlayerIndex();
    const std::size_t sentBefore = m_peer.Received().size();

    // Capturing starts after the connection is made, which keeps its log lines out of the search.
    testing::internal::CaptureStderr();
    PeerSends(c.packet);
    // A PvpState after the packet: taken when the game goes on, never once the session ended.
    PeerSends(PvpPackets::WriteShort(GamePacket::PvpState, 77));
    const bool ends = c.ends;
    // Either outcome ends the wait; the checks below decide whether it was the right one.
    Drive([&] { return m_manager->GetPeerPvpState() == 77 || m_manager->IsOpponentLost(); });
    // Gives a repeated log line, or a PvpState taken after the end, time to show up.
    Drive([] { return false; }, 100);
    const std::string output = testing::internal::GetCapturedStderr();

    if (!c.line.empty())
    {
        EXPECT_NE(output.find(c.line), std::string::npos) << output;
        // The first and the last position are equal only if the line occurs once.
        EXPECT_EQ(output.find(c.line), output.rfind(c.line)) << "logged once: " << output;
    }
    EXPECT_EQ(m_manager->IsOpponentLost(), ends);
    // The badly sized PvpState packets carry a 3, so the 0 also shows that their value was not
    // stored before the length was refused.
    EXPECT_EQ(m_manager->GetPeerPvpState(), ends ? 0 : 77);
    if (ends)
    {
        EXPECT_NE(output.find("CNetManager: bad "), std::string::npos);
        // Nothing was half-applied: no level load, the role and the record as they were, nothing sent.
        EXPECT_EQ(m_flow.levelLoads, 0);
        EXPECT_EQ(m_manager->GetPlayerIndex(), playerIndex);
        EXPECT_FALSE(m_manager->IsInGame());
        EXPECT_STREQ(m_manager->GetBattleInfo().opponentWarbandFile.data(), "");
        EXPECT_FALSE(m_manager->IsSelectionReceived());
        EXPECT_FALSE(m_manager->IsPeerReady());
        EXPECT_EQ(m_peer.Received().size(), sentBefore);
        // The opponent's link is closed.
        EXPECT_TRUE(Drive([&] { return !m_manager->GetNet().IsConnected(m_manager->GetOpponent().nodeId); }));
    }
    else
        EXPECT_EQ(output.find("CNetManager: bad "), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    CNetManager, PvpHostilePackets, testing::ValuesIn(HOSTILE_CASES), [](const auto& info) { return info.param.name; });

// A warband name that is too long ends the session, because it has to be found in the data. A user
// name is only cut to 255 characters, and the level still loads.
TEST_F(PvpPeerInput, AUserNameWithoutAZeroIsCutAndTheGameGoesOn)
{
    ASSERT_TRUE(Connect(true));
    PeerSends(Unterminated(Info(PEER_WARBAND), 257));
    ASSERT_TRUE(Drive([&] { return m_flow.levelLoads == 1; }));
    EXPECT_EQ(std::string(m_manager->GetBattleInfo().opponentName.data()), std::string(255, 'w'));
    EXPECT_FALSE(m_manager->IsOpponentLost());
}

TEST_F(PvpPeerInput, DataOfAConnectedStrangerIsDroppedAndLoggedOnce)
{
    ASSERT_TRUE(Connect(true));
    NetTest::TestNode stranger("Stranger");
    ASSERT_TRUE(stranger.node.Start(0));
    // Registered with the net so that Drive runs this node along with the others.
    m_net.nodes.push_back(&stranger);
    testing::internal::CaptureStderr();
    stranger.node.GetTransport()->Connect(Endpoint::Loopback(m_port));
    // The stranger is accepted as a connection and still must not become the opponent; the two are
    // decided separately.
    ASSERT_TRUE(Drive([&] { return stranger.Count<QelNet::MessageConnectionAccepted>() == 1; }));
    const Bytes state = PvpPackets::WriteShort(GamePacket::PvpState, 5);
    // Three packets, so that a single log line means repeats are suppressed. They carry 5 and the
    // peer sends 6, which tells whose state was stored.
    for (int i = 0; i < 3; ++i)
        stranger.node.SendData(Endpoint::Loopback(m_port), state.data(), static_cast<std::uint32_t>(state.size()));
    PeerSends(PvpPackets::WriteShort(GamePacket::PvpState, 6));
    ASSERT_TRUE(Drive([&] { return m_manager->GetPeerPvpState() == 6; }));
    Drive([] { return false; }, 100);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m_manager->GetPeerPvpState(), 6);
    EXPECT_NE(output.find("not taken as the opponent"), std::string::npos) << output;
    const std::string dropped = "CNetManager: non-opponent data of 5 bytes from";
    EXPECT_NE(output.find(dropped), std::string::npos) << output;
    EXPECT_EQ(output.find(dropped), output.rfind(dropped)) << output;
    EXPECT_FALSE(m_manager->IsOpponentLost());
    stranger.node.RemoveAllServices();
}

// Each packet carries its own number, counted from 1, so the stored peer state tells how many have
// been taken so far.
TEST_F(PvpPeerInput, AFloodIsTakenAtMost256AFrameInArrivalOrder)
{
    ASSERT_TRUE(Connect(true));
    constexpr std::int32_t COUNT = 10000;
    for (std::int32_t i = 1; i <= COUNT; ++i)
        PeerSends(PvpPackets::WriteShort(GamePacket::PvpState, i));
    QelNet::Node& node = m_manager->GetNet().GetNode();
    // Let the transport deliver a good part of them before the manager looks.
    for (int ms = 0; ms < 20000 && node.GetInboxSize() < 1000; ++ms)
    {
        m_net.Run(1);
        node.GetTransport()->Tick();  // unthreaded: only the node's pop ticks it otherwise
        node.Pump();
        node.Dispatch();
    }
    ASSERT_GE(node.GetInboxSize(), 1000u);
    m_manager->Update(Common::Dt(1));
    EXPECT_EQ(m_manager->GetPeerPvpState(), 256);

    std::int32_t last = 256;
    bool inOrder = true;
    const auto deadline = std::chrono::steady_clock::now() + NetTest::DEADLINE;
    // Bounded by frames and by time, so lost packets make the test fail instead of hang.
    for (int frame = 0; frame < 100000 && last < COUNT && std::chrono::steady_clock::now() < deadline; ++frame)
    {
        m_net.Run(1);
        m_manager->Update(Common::Dt(1));
        const std::int32_t now = m_manager->GetPeerPvpState();
        // A frame may take nothing, so an equal number is fine. From 256, a step to 512 passes,
        // while 513 or any smaller number than before fails.
        inOrder = inOrder && now >= last && now - last <= 256;
        last = now;
    }
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(last, COUNT);
    EXPECT_FALSE(m_manager->IsOpponentLost());
}
}
