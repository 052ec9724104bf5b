/*
 * Plays one side of a networked battle against a scripted peer and checks the turn command packets
 * and checksums that keep both sides in step. The packet tests pin the bytes and the reader's
 * handling of damaged input. The others go through the hand-shake with StartGame, then step a
 * fixture battle while the peer's packets pass through the manager to the remote warband's
 * controller. PlayAnswered supplies the turns the battle waits for, and LocalCheck and PeerCheck
 * supply the two checksums of a turn. Malformed or forbidden packets must end the session and
 * leave no command behind.
 */
#include "OnlineTestSupport.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorControllerNetwork.h"
#include "Battle/CActorWarband.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorUnit.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Sfmt.h"
#include "Support/BattleFixtures.h"
#include "Support/FakeCommandUnit.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace OnlineTest;

// A turn lasts four of these steps at the starting delay of 200 ms, and three once the delay is
// 150 ms.
const Common::Dt STEP(50);
constexpr const char* PEER_WARBAND = "AP_Warband_Tyrraks.warband";
// Ends at the open bracket so that a case's reason can follow directly. It is also searched for
// alone, to count the reports.
const std::string BAD_TURN = "CNetManager: bad TurnCommands packet from the opponent (";

Bytes TurnPacket(std::int32_t turn, std::uint8_t warband, const std::vector<const GPCommand*>& commands)
{
    return PvpPackets::WriteTurnCommands(turn, warband, commands);
}

TEST(PvpStreamPackets, TurnCommandsAndSyncCheckHaveTheirByteImages)
{
    FakeCommandUnit unit(1, 3);
    const ChangeBehaviorCmd change(&unit);
    // The header is the kind byte, the turn in four bytes with the lowest first, the warband and
    // the command count. A command starts with its type; here 0x23 then packs the unit as warband
    // * 32 + index, 1 * 32 + 3.
    EXPECT_EQ(TurnPacket(5, 1, {&change}), (Bytes{0x6E, 0x05, 0, 0, 0, 0x01, 0x01, 0x06, 0x23}));
    EXPECT_EQ(TurnPacket(2, 0, {}), (Bytes{0x6E, 0x02, 0, 0, 0, 0, 0}));
    const ModNetTurnDelayCmd shorter(-1, 0);
    // The constructor takes the change first and the owner second, but the bytes have the owner
    // first: 0x00, then -1 as 0xFF.
    EXPECT_EQ(TurnPacket(2, 0, {&shorter}), (Bytes{0x6E, 0x02, 0, 0, 0, 0, 0x01, 0x64, 0x00, 0xFF}));

    FakeCommandUnit mover(0, 0);
    const CmdMoveTo move(Math::FixedVector3::FromLocal({1.5f, 0.0f, 2.0f}), &mover, false, false);
    const Bytes moveBytes = TurnPacket(2, 0, {&move});
    // 7 header bytes, 1 type byte and 27 payload bytes: the unit, two flags and three coordinates
    // of 8 bytes each.
    ASSERT_EQ(moveBytes.size(), 35u);
    EXPECT_EQ(Bytes(moveBytes.begin() + 7, moveBytes.begin() + 11), (Bytes{0x00, 0x00, 0x00, 0x00}));
    // Coordinates travel as 64-bit integers in millionths: 1.5 is 1500000 or 0x16E360, and 2.0 is
    // 2000000 or 0x1E8480, lowest byte first.
    const Bytes position = {0x60, 0xE3, 0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x84, 0x1E, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(moveBytes.begin() + 11, moveBytes.end()), position);

    EXPECT_EQ(PvpPackets::WriteSyncCheck(12, 77), (Bytes{0x6F, 0x0C, 0, 0, 0, 0x4D, 0, 0, 0}));
}

TEST(PvpStreamPackets, ReadingRebuildsTheCommandsAndStopsAtAnUnknownType)
{
    const ModNetTurnDelayCmd shorter(-1, 0);
    FakeCommandUnit unit(1, 0);
    const ChangeBehaviorCmd change(&unit);
    Bytes bytes = TurnPacket(7, 1, {&change, &shorter});
    PvpPackets::TurnCommands packet;
    std::string reason;
    // The reader takes the bytes after the kind byte, hence the subspan.
    ASSERT_TRUE(PvpPackets::ReadTurnCommands(std::span<const std::uint8_t>(bytes).subspan(1), packet, reason));
    EXPECT_EQ(packet.turn, 7);
    EXPECT_EQ(packet.warband, 1);
    ASSERT_EQ(packet.unitCommands.size(), 1u);
    EXPECT_EQ(packet.unitCommands[0]->GetType(), GPCommandType::ChangeBehavior);
    ASSERT_EQ(packet.battleCommands.size(), 1u);
    EXPECT_TRUE(packet.battleCommands[0]->Equals(shorter));
    EXPECT_EQ(packet.unknownType, -1);

    // The second command of type 9: the first is kept, whatever follows is not read.
    bytes = TurnPacket(7, 1, {&change, &change});
    // Index 9 is the type byte of the second command: 7 for the header plus 2 for the first
    // command.
    bytes[9] = 9;
    ASSERT_TRUE(PvpPackets::ReadTurnCommands(std::span<const std::uint8_t>(bytes).subspan(1), packet, reason));
    // The packet object is reused, so one unit command and no battle command also prove that
    // reading replaces the earlier contents.
    EXPECT_EQ(packet.unitCommands.size(), 1u);
    EXPECT_TRUE(packet.battleCommands.empty());
    EXPECT_EQ(packet.unknownType, 9);

    const Bytes header = {0x6E, 1, 0, 0};
    EXPECT_FALSE(PvpPackets::ReadTurnCommands(std::span<const std::uint8_t>(header).subspan(1), packet, reason));
    // The reason counts the kind byte although the reader was not given it: 3 bytes passed, 4
    // reported.
    EXPECT_EQ(reason, "4 bytes, the header needs 7");
}

// The game flow's battle is a fixture battle with two units a side, the local warband human and the other driven
// by the network controller; the manager is the battle's network.
class StreamFlow : public FakeFlow
{
public:
    CActorBattle* GetBattle() override { return fixtureBattle; }
    // Tests may set this to null to play a flow without a battle.
    CActorBattle* fixtureBattle = nullptr;
};

class CommandStream : public ScriptedPeerTest
{
protected:
    void SetUp() override
    {
        ScriptedPeerTest::SetUp();
        // The battle context is global. It is saved here and restored after each test, and the
        // user folder points to a temporary one, where the desync replay is then looked for.
        m_saved = GetBattleContext();
        GetBattleContext().userFolder = m_folder.Path();
    }
    void TearDown() override
    {
        // Restored before the base tears down, so the global context no longer points at this
        // test's manager.
        GetBattleContext() = m_saved;
        ScriptedPeerTest::TearDown();
    }

    // Through the hand-shake to the game (the manager hosting, or joining the peer's LAN server), then the battle.
    bool StartGame(bool host, int secondSideUnits = 2)
    {
        if (host)
        {
            PvpPackets::BattleInfo info;
            info.warbandFile = PEER_WARBAND;
            if (!Connect(true))
                return false;
            PeerSends(PvpPackets::WriteBattleInfo(info));
            // Each branch waits for its proof that the hand-shake got through: a host has sent its
            // StartBattle, a client has been given its player index. Only then is the index read
            // below.
            if (!Drive([&] { return Count(GamePacket::StartBattle) == 1; }))
                return false;
        }
        else
        {
            PvpPackets::StartBattle start;
            start.mapName = CNetManager::DEFAULT_ARENA_MAP;
            start.warbandFile = PEER_WARBAND;
            if (!Connect(false))
                return false;
            PeerSends(PvpPackets::WriteStartBattle(start));
            if (!Drive([&] { return m_manager->GetPlayerIndex() == CNetManager::PLAYER_CLIENT; }))
                return false;
        }
        m_local = m_manager->GetPlayerIndex();
        m_remoteIndex = 1 - m_local;
        m_fixture.Build();
        for (std::int32_t side = 0; side < 2; ++side)
        {
            // The second side's unit count can be changed; the first side has two units in every
            // battle.
            for (int i = 0; i < (side == 0 ? 2 : secondSideUnits); ++i)
                m_fixture.AddUnit(side, MakeTestUnitRecord("Unit"), {static_cast<float>(i), 10.0f * side, 0.0f});
        }
        m_fixture.Warband(m_local).SetController(std::make_unique<CActorControllerHuman>());
        auto remote = std::make_unique<CActorControllerNetwork>();
        // The warband takes ownership of the controller two lines on, so the plain pointer is kept
        // first and is valid as long as the warband keeps that controller.
        m_remote = remote.get();
        m_remote->SetActive(true);
        m_fixture.Warband(m_remoteIndex).SetController(std::move(remote));
        m_streamFlow.fixtureBattle = &m_fixture.Battle();
        m_manager->SetFlow(&m_streamFlow);
        GetBattleContext().network = m_manager.get();
        return m_manager->IsInGame();
    }

    CActorBattle& Battle() { return m_fixture.Battle(); }

    // Steps the battle, the peer sending every turn the battle will ask for at once, empty unless `extra` holds
    // packets for it; false when a turn did not arrive.
    bool PlayAnswered(int steps, const std::function<Bytes(std::int32_t)>& extra = nullptr)
    {
        for (int i = 0; i < steps; ++i)
        {
            // The battle needs the turn after the current one. The peer's counter starts at 1, so
            // nothing is sent during turn 0 and the first packet is for turn 2.
            const std::int32_t need = Battle().GetTurnNumber() + 1;
            while (m_peerTurn < need)
            {
                ++m_peerTurn;
                Bytes packet = extra ? extra(m_peerTurn) : Bytes();
                // An empty result from the callback means an ordinary turn without commands.
                // Skipping the packet instead would leave the battle waiting.
                PeerSends(packet.empty() ? TurnPacket(m_peerTurn, static_cast<std::uint8_t>(m_remoteIndex), {})
                                         : packet);
            }
            // The wait comes before the step, so the turn has reached the controller when the
            // battle asks for it, and a lost one shows as false here.
            if (!Drive([&] { return m_remote->GetLastReceivedTurn() >= need; }, 2000))
                return false;
            Battle().Step(STEP);
        }
        return true;
    }

    // The manager's own check of the turn, then the peer's checksum for it.
    std::int32_t LocalCheck(std::int32_t turn)
    {
        m_manager->SendSyncCheck(turn);
        return m_manager->GetLastSyncSent().checksum;
    }
    bool PeerCheck(std::int32_t turn, std::int32_t checksum)
    {
        PeerSends(PvpPackets::WriteSyncCheck(turn, checksum));
        // A state packet with a fresh number follows the checksum. Packets are handled in order,
        // so once the manager shows that number the checksum has been dealt with, even when it had
        // no visible effect. Raising the number each time keeps an earlier marker from ending the
        // wait too soon.
        PeerSends(PvpPackets::WriteShort(GamePacket::PvpState, ++m_marker));
        return Drive([&] { return m_manager->GetPeerPvpState() == m_marker || m_manager->IsOpponentLost(); });
    }
    std::string ReplayPath() const { return m_folder / "LastDesyncReplay.rep"; }

    TestSupport::TempFolder m_folder;
    BattleContext m_saved;
    UnitBattleFixture m_fixture;
    StreamFlow m_streamFlow;
    // Owned by the remote warband; null until StartGame has run.
    CActorControllerNetwork* m_remote = nullptr;
    std::int32_t m_local = 0;
    std::int32_t m_remoteIndex = 1;
    // The last turn the peer has sent. It starts at 1, matching the controller's last received
    // turn before any packet.
    std::int32_t m_peerTurn = 1;
    std::int32_t m_marker = 100;
};

TEST_F(CommandStream, TheHostShortensTheTurnAfterAHundredEarlyTurnsAndItsPacketCarriesTheChange)
{
    ASSERT_TRUE(StartGame(true)) << m_peer.Names();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(PlayAnswered(401));  // turns 0 to 99 and the first step of turn 100, which takes the tenth sample
    ASSERT_EQ(Battle().GetTurnNumber(), 100);
    EXPECT_EQ(Battle().GetEarlyCount(), 10);
    // A command of a local unit in the turn whose boundary files the change: both ride in the packet of turn 102.
    FakeCommandUnit unit(0, 1);
    Battle().GetWarband(0)->GetController()->PushCommand(std::make_unique<ChangeBehaviorCmd>(&unit));
    // Three steps finish turn 100 and send the packet of turn 102; four more play turn 101, after
    // which the new delay is in force.
    ASSERT_TRUE(PlayAnswered(7));
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Battle().GetNetTurnDelay(), 3);
    EXPECT_NE(output.find("Modifying NetTurnDelay old=>200ms new=>150ms turn num 101\n"), std::string::npos) << output;

    ASSERT_TRUE(Drive([&] { return Count(GamePacket::TurnCommands) >= 102 && Count(GamePacket::SyncCheck) >= 102; }));
    const std::vector<Bytes> packets = PacketsOfKind(m_peer, GamePacket::TurnCommands);
    EXPECT_EQ(packets[0], TurnPacket(2, 0, {}));
    // Turn 102 sits at index 100 because the first packet sent is for turn 2. Its two commands are
    // the unit's behaviour change, 0x06 0x01, and the delay change.
    EXPECT_EQ(packets[100], (Bytes{0x6E, 102, 0, 0, 0, 0, 0x02, 0x06, 0x01, 0x64, 0x00, 0xFF}));
    // Every turn sent once, in order, and a sync check of each turn ended.
    const std::vector<Bytes> checks = PacketsOfKind(m_peer, GamePacket::SyncCheck);
    for (std::size_t i = 0; i < 102; ++i)
    {
        // One byte is enough to tell the turns apart: the highest compared here is 103.
        EXPECT_EQ(packets[i][1], static_cast<std::uint8_t>(i + 2));
        EXPECT_EQ(checks[i][1], static_cast<std::uint8_t>(i));
    }
}

TEST_F(CommandStream, TheClientTakesTheHostsChangeAtTheTurnOfItsPacket)
{
    ASSERT_TRUE(StartGame(false)) << m_peer.Names();
    const ModNetTurnDelayCmd shorter(-1, 0);
    testing::internal::CaptureStderr();
    // The change rides in the packet of turn 5 and is logged at turn 4, the same one-turn gap as
    // on the host, so both sides switch together.
    const bool played =
        PlayAnswered(40, [&](std::int32_t turn) { return turn == 5 ? TurnPacket(5, 0, {&shorter}) : Bytes(); });
    const std::string output = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(played);
    EXPECT_EQ(Battle().GetNetTurnDelay(), 3);
    EXPECT_NE(output.find("Modifying NetTurnDelay old=>200ms new=>150ms turn num 4\n"), std::string::npos) << output;
    // The client never files a change of its own.
    EXPECT_EQ(output.find("turn num", output.find("turn num 4") + 1), std::string::npos) << output;
    EXPECT_FALSE(m_manager->IsOpponentLost());
}

TEST_F(CommandStream, AnEmptyPacketMarksItsTurnAndAnUnknownTypeKeepsTheCommandsBeforeIt)
{
    ASSERT_TRUE(StartGame(true));
    PeerSends(TurnPacket(2, 1, {}));
    ASSERT_TRUE(Drive([&] { return m_remote->IsTurnReady(2); }));
    // Readiness is kept apart from stored commands: turn 2 is ready although the buffer holds no
    // entry for it. Without that, a quiet turn would look like a missing one.
    EXPECT_EQ(m_remote->GetTurnBuffer().NumTurns(), 0u);

    FakeCommandUnit own(1, 1);
    const ChangeBehaviorCmd change(&own);
    Bytes packet = TurnPacket(3, 1, {&change, &change});
    packet[9] = 9;
    testing::internal::CaptureStderr();
    PeerSends(packet);
    ASSERT_TRUE(Drive([&] { return m_remote->IsTurnReady(3); }));
    const std::string output = testing::internal::GetCapturedStderr();
    ASSERT_EQ(m_remote->GetTurnBuffer().FindTurn(3).commands.Count(), 1u);
    // The packet carries just warband and index; the filed command must point to a unit of this
    // battle, found from them.
    const GPCommand* filed = m_remote->GetTurnBuffer().FindTurn(3).commands.At(0);
    ASSERT_NE(filed->GetUnit(), nullptr);
    EXPECT_EQ(filed->GetUnit()->GetCommandUnitIndex(), 1);
    EXPECT_NE(output.find("command type 9 is unknown; the 1 commands before it are taken"), std::string::npos)
        << output;
    EXPECT_FALSE(m_manager->IsOpponentLost());
}

TEST_F(CommandStream, MismatchingChecksumsOfOneTurnAreADesyncThatWritesTheReplayOnceAndPauses)
{
    ASSERT_TRUE(StartGame(true));
    const std::int32_t local = LocalCheck(12);
    ASSERT_NE(local, 0);
    ASSERT_TRUE(PeerCheck(12, 0));  // a zero is never compared
    EXPECT_EQ(m_manager->GetSyncChecksCompared(), 0);
    // The local check of turn 12 stays available after a comparison, so the same turn can be
    // matched again with another value below.
    ASSERT_TRUE(PeerCheck(12, local));
    EXPECT_EQ(m_manager->GetSyncChecksCompared(), 1);
    EXPECT_EQ(m_manager->GetSyncMismatches(), 0);
    EXPECT_FALSE(std::filesystem::exists(ReplayPath()));

    testing::internal::CaptureStderr();
    ASSERT_TRUE(PeerCheck(12, local + 1));
    EXPECT_EQ(m_manager->GetSyncMismatches(), 1);
    EXPECT_EQ(m_manager->GetFirstDesyncTurn(), 12);
    EXPECT_TRUE(Battle().IsUserPaused());
    ASSERT_TRUE(std::filesystem::exists(ReplayPath()));
    const std::string replay = TestSupport::TempFolder::ReadFile(ReplayPath());
    // The size is required first, because the two reads below start 256 and 272 bytes into the
    // string.
    ASSERT_GE(replay.size(), 292u + 3 * 8u);
    EXPECT_STREQ(replay.c_str() + 256, "0.0.1");
    EXPECT_STREQ(replay.c_str() + 272, "0.0.1");
    // Removed so that a second write would be noticed: the file must still be absent after the
    // further mismatches.
    std::filesystem::remove(ReplayPath());

    // A peer that goes on mismatching makes no further replay; one line for the first of them.
    const std::int32_t later = LocalCheck(13);
    // Each value differs from the local one by 1 to 50, so all fifty are mismatches; with the one
    // of turn 12 that makes 51.
    for (int i = 0; i < 50; ++i)
        PeerSends(PvpPackets::WriteSyncCheck(13, later + 1 + i));
    ASSERT_TRUE(Drive([&] { return m_manager->GetSyncMismatches() == 51; }));
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(ReplayPath()));
    const std::string first = "desync at turn 12 (checksum " + std::to_string(local);
    EXPECT_NE(output.find(first), std::string::npos) << output;
    const std::string again = "CNetManager: desync at turn 13 again";
    EXPECT_NE(output.find(again), std::string::npos) << output;
    // The first and last match being the same position means the line was logged once.
    EXPECT_EQ(output.find(again), output.rfind(again)) << output;
    EXPECT_EQ(m_manager->GetFirstDesyncTurn(), 12);
    EXPECT_FALSE(m_manager->IsOpponentLost());
}

TEST_F(CommandStream, AChecksumFiveTurnsOldIsNotCompared)
{
    ASSERT_TRUE(StartGame(false));
    const std::int32_t old = LocalCheck(12);
    // The six local checks of turns 12 to 17 leave 14 to 17 in the ring of four. Turn 12 has been
    // overwritten, so a wrong checksum for it finds nothing to be compared with.
    for (std::int32_t turn = 13; turn <= 17; ++turn)
        LocalCheck(turn);
    ASSERT_TRUE(PeerCheck(12, old + 1));
    EXPECT_EQ(m_manager->GetSyncChecksCompared(), 0);
    EXPECT_EQ(m_manager->GetSyncMismatches(), 0);
    EXPECT_FALSE(Battle().IsPaused());
    // Six checks in four places leave the next index at 6 - 4 = 2.
    EXPECT_EQ(m_manager->GetSyncIndex(), 2);  // six checks went round the ring of four
}

// The peer a turn ahead: its check waits for this side's, so both sides see the desync at the same turn.
TEST_F(CommandStream, AChecksumBeforeTheLocalOneIsComparedWhenTheLocalOneIsMade)
{
    ASSERT_TRUE(StartGame(false));
    ASSERT_TRUE(PeerCheck(0, 5));
    ASSERT_TRUE(PeerCheck(1, 5));
    EXPECT_EQ(m_manager->GetSyncChecksCompared(), 0);
    // The held value 5 is compared here, and the desync has the same effects as when the peer's
    // check comes second: pause, replay and first turn.
    LocalCheck(0);
    EXPECT_EQ(m_manager->GetSyncChecksCompared(), 1);
    EXPECT_EQ(m_manager->GetFirstDesyncTurn(), 0);
    EXPECT_TRUE(Battle().IsUserPaused());
    EXPECT_TRUE(std::filesystem::exists(ReplayPath()));
    LocalCheck(1);
    LocalCheck(1);  // a held check is compared once
    EXPECT_EQ(m_manager->GetSyncChecksCompared(), 2);
    EXPECT_EQ(m_manager->GetSyncMismatches(), 2);

    // What a round held is not compared with the next round's checks of the same turn.
    ASSERT_TRUE(PeerCheck(7, 5));
    PeerSends(PvpPackets::WriteShort(GamePacket::NewRound, 1));
    // Turn 0 had a local check in the old round. Had it survived the new round, this would raise
    // the count to 3.
    ASSERT_TRUE(PeerCheck(0, 9));  // held again: the new round has no local check yet
    // The peer's check of turn 7 was held before the new round, so it must be gone by now.
    LocalCheck(7);
    EXPECT_EQ(m_manager->GetSyncChecksCompared(), 2);
    EXPECT_FALSE(m_manager->IsOpponentLost());
}

TEST_F(CommandStream, TheChecksumAddsTheWarbandsAndUnitsInUnsigned32BitsAndOneDraw)
{
    ASSERT_TRUE(StartGame(true, 1));
    ASSERT_TRUE(PlayAnswered(8));
    ASSERT_EQ(Battle().GetStepCount(), 8);
    CActorWarband& first = *Battle().GetWarband(0);
    CActorWarband& second = *Battle().GetWarband(1);
    ASSERT_EQ(first.NumUnits(), 2u);
    ASSERT_EQ(second.NumUnits(), 1u);
    first.SetCalm(true);
    second.SetCalm(false);
    // The float bits of 1.0, 2.0 and 0.5 are 0x3F800000, 0x40000000 and 0x3F000000. They add up to
    // 0xBE800000, the upper part of the expected sum; the zero positions of the other units add
    // nothing.
    first.GetUnitByIndex(0)->SetPosition({1.0f, 2.0f, 0.5f}, true);
    first.GetUnitByIndex(0)->SetLife(10.7f);
    first.GetUnitByIndex(1)->SetPosition({0.0f, 0.0f, 0.0f}, true);
    first.GetUnitByIndex(1)->SetLife(3.2f);
    second.GetUnitByIndex(0)->SetPosition({0.0f, 0.0f, 0.0f}, true);
    second.GetUnitByIndex(0)->SetLife(0.0f);
    ASSERT_FLOAT_EQ(first.GetUnitByIndex(0)->GetPosition().z, 0.5f);

    // Above the largest signed 32-bit value, so the result is cast to unsigned before it is
    // compared.
    const std::uint32_t sum = 3196060190u;  // 0xBE80021E
    const std::uint64_t draws = SfmtGetDrawCount();
    // Peeking shows the number the next draw will give without using it up, so the test can
    // predict the random part. That part is between 1 and 10000.
    const std::uint32_t next = SfmtPeekNext32();
    EXPECT_EQ(static_cast<std::uint32_t>(m_manager->ComputeChecksum()), sum + next % 10000 + 1);
    EXPECT_EQ(SfmtGetDrawCount(), draws + 1);

    // Without a battle just the random part is left, but the draw is still made. The generator
    // therefore moves on by one for each checksum either way.
    m_streamFlow.fixtureBattle = nullptr;
    const std::uint32_t alone = SfmtPeekNext32();
    EXPECT_EQ(static_cast<std::uint32_t>(m_manager->ComputeChecksum()), alone % 10000 + 1);
    EXPECT_EQ(SfmtGetDrawCount(), draws + 2);
}

struct HostileTurnCase
{
    std::string name;
    // Decides which player the test's own side is, and with it which warband and owner numbers the
    // peer may use: 1 when this side hosts, 0 when it joined.
    bool onHost;
    Bytes packet;
    std::string reason;
};

Bytes Repeat(Bytes header, std::size_t times, const Bytes& command)
{
    for (std::size_t i = 0; i < times; ++i)
        header.insert(header.end(), command.begin(), command.end());
    return header;
}

// Damaged bytes come first, then commands for a warband, unit, turn or owner the peer may not use.
// In the unit case the first command, 0x20, is a valid unit of warband 1, yet the second, 0x01,
// condemns the whole packet. The 129 commands are one more than allowed, with a count byte that
// agrees, so the limit itself is what fails.
const HostileTurnCase HOSTILE_TURN_CASES[] = {
    {"CountAboveTheBytes", true, {0x6E, 2, 0, 0, 0, 1, 3, 0x06, 0x20}, "count 3, the bytes end after 1"},
    {"PayloadCut", true, Repeat({0x6E, 2, 0, 0, 0, 1, 1, 0x00}, 10, {0}),
        "command 1 of type 0 needs 27 payload bytes, 10 are left"},
    {"MoreThan128UnitCommands", true, Repeat({0x6E, 2, 0, 0, 0, 1, 129}, 129, {0x06, 0x20}),
        "more than 128 unit commands"},
    {"TheLocalWarband", true, {0x6E, 2, 0, 0, 0, 0, 0}, "warband 0 is not the opponent's"},
    {"Warband5", true, {0x6E, 2, 0, 0, 0, 5, 0}, "warband 5, the battle has 2"},
    {"AUnitOfTheLocalWarband", true, {0x6E, 2, 0, 0, 0, 1, 2, 0x06, 0x20, 0x06, 0x01},
        "unit command 2 names unit 1 of warband 0"},
    {"Turn3WhenTurn2IsAwaited", true, {0x6E, 3, 0, 0, 0, 1, 0}, "turn 3, turn 2 awaited"},
    {"Turn1WhenTurn2IsAwaited", false, {0x6E, 1, 0, 0, 0, 0, 0}, "turn 1, turn 2 awaited"},
    {"AClientsTurnDelayCommand", true, {0x6E, 2, 0, 0, 0, 1, 1, 0x64, 0x01, 0xFF},
        "a turn-delay command from the client"},
    {"APauseOwnedByTheHostFromTheClient", true, {0x6E, 2, 0, 0, 0, 1, 1, 0xC8, 0x00, 0x01},
        "a pause command of owner 0, the sender is player 1"},
    {"ATurnDelayOwnedByTheClientFromTheHost", false, {0x6E, 2, 0, 0, 0, 0, 1, 0x64, 0x01, 0xFF},
        "a turn-delay command of owner 1, the sender is player 0"},
};

// CommandStream is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class HostileTurnPackets : public CommandStream, public testing::WithParamInterface<HostileTurnCase>
{
};

TEST_P(HostileTurnPackets, EndTheSessionWithTheirLineAndFileNothing)
{
    const HostileTurnCase& c = GetParam();
    ASSERT_TRUE(StartGame(c.onHost)) << m_peer.Names();
    testing::internal::CaptureStderr();
    PeerSends(c.packet);
    // A good turn after it: never taken once the session has ended.
    PeerSends(TurnPacket(2, static_cast<std::uint8_t>(m_remoteIndex), {}));
    // Stops on either outcome, so a packet wrongly accepted fails the checks below without waiting
    // for the full time.
    Drive([&] { return m_manager->IsOpponentLost() || m_remote->GetLastReceivedTurn() == 2; });
    // The condition is never met, so this keeps the connection running a little longer and gives
    // the good turn its chance to arrive.
    Drive([] { return false; }, 50);
    const std::string output = testing::internal::GetCapturedStderr();
    const std::string line = BAD_TURN + c.reason + "); the PvP game ends";
    EXPECT_NE(output.find(line), std::string::npos) << output;
    EXPECT_EQ(output.find(BAD_TURN), output.rfind(BAD_TURN)) << output;
    EXPECT_TRUE(m_manager->IsOpponentLost());
    // Still the starting value: neither the bad packet nor the good one after it was taken.
    EXPECT_EQ(m_remote->GetLastReceivedTurn(), 1);
    EXPECT_EQ(m_remote->GetTurnBuffer().NumTurns(), 0u);
    EXPECT_EQ(Battle().GetCommandBuffer().NumTurns(), 0u);
}

INSTANTIATE_TEST_SUITE_P(CNetManager, HostileTurnPackets, testing::ValuesIn(HOSTILE_TURN_CASES),
    [](const auto& info) { return info.param.name; });

class SyncCheckSizes : public CommandStream, public testing::WithParamInterface<std::size_t>
{
};

TEST_P(SyncCheckSizes, ASyncCheckOfAnyOtherSizeThanNineEndsTheSession)
{
    ASSERT_TRUE(StartGame(true));
    Bytes packet = PvpPackets::WriteSyncCheck(12, 77);
    // Cuts the last checksum byte for 8, or adds a zero byte for 10; the kind, turn and low
    // checksum bytes stay valid, so the size alone is at fault.
    packet.resize(GetParam(), 0);
    testing::internal::CaptureStderr();
    PeerSends(packet);
    Drive([&] { return m_manager->IsOpponentLost(); });
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("bad SyncCheck packet from the opponent (" + std::to_string(GetParam()) +
                          " bytes, expected 9); the PvP game ends"),
        std::string::npos)
        << output;
    EXPECT_EQ(m_manager->GetSyncChecksCompared(), 0);
}

INSTANTIATE_TEST_SUITE_P(CNetManager, SyncCheckSizes, testing::Values(std::size_t{8}, std::size_t{10}));
}
