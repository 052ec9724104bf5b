/*
 * Runs a two-player match between a hosting and a joining peer: it opens the link, swaps warband
 * files, names, colours and unit picks, starts both battles from one seed, then carries turn
 * commands and checksums. Received bytes enter through OnIncomingData, which passes on the
 * recorded opponent's data, and OnGamePacket, which parses them by kind and calls the matching
 * handler. The joining side opens with BattleInfo and the host answers with StartBattle, so both
 * build the same set-up with the host as warband 0. Update pumps the network and retries steps
 * that had to wait for loading or for the battle. Packets that fail their checks go to
 * RefusePacket, which marks the opponent as lost and drops the link.
 */
#include "Online/CNetManager.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorControllerNetwork.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/ICommandUnit.h"
#include "Battle/Unit/CActorUnit.h"
#include "Common/CrtRandom.h"
#include "Common/DebugOutput.h"
#include "Common/Sfmt.h"
#include "Config/ConfigSections.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveManager.h"
#include "Database/DataSheet_Map.h"
#include "Database/DataSheet_WarBand.h"
#include "Online/IPvpGameFlow.h"
#include "Online/IPvpLobby.h"
#include "Online/QelNetManager.h"
#include "QelNet/ClientConnectivity.h"
#include "QelNet/P2PSessionManagerPeer.h"
#include "QelNet/TransportMessages.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// The lobby statistic of a faction's level, by the warband record's faction (1 to 4).
const char* FactionLevelStatistic(std::int32_t faction)
{
    switch (faction)
    {
    case 1:
        return "LevelVeskar";
    case 2:
        return "LevelTyrrak";
    case 3:
        return "LevelUkra";
    case 4:
        return "LevelHrolmar";
    // With no statistic to ask for, OnSelectedUnits leaves the level at 0 and uses the base cap.
    default:
        return nullptr;
    }
}

// The longest army colour scheme name the lobby keeps.
constexpr std::size_t MAX_SCHEME_NAME = 31;

// The checksum's terms.
constexpr std::uint32_t CALM_TERM = 42;
constexpr std::uint32_t BUSY_TERM = 24;
// Added to the unit's index to weight its life, so that equal lives at different indices count
// differently: life 100 adds 101 * 22 = 2222 for unit 0 and 101 * 23 = 2323 for unit 1.
constexpr std::uint32_t UNIT_WEIGHT_BASE = 22;
constexpr std::uint32_t STEP_WEIGHT = 5;
constexpr std::uint32_t DRAW_MODULUS = 10000;

// A life truncated toward zero, kept in the int32 range so that the conversion is defined for any float.
std::int32_t TruncatedLife(float life)
{
    // NaN fails both comparisons inside std::clamp and would come out unchanged, so it has to be
    // caught before the cast.
    if (std::isnan(life))
        return 0;
    // 2147483520 is the largest float below 2^31; the next one up is 2^31 itself, which an int32
    // cannot hold.
    const float clamped = std::clamp(life, -2147483520.0f, 2147483520.0f);
    return static_cast<std::int32_t>(clamped);
}
}

// Copies the configured addresses and ports, then lets an environment variable replace the LAN
// broadcast address. A malformed value is logged and the default address stays.
OnlineSettings MakeOnlineSettings(const ConfigNetwork& network)
{
    OnlineSettings settings;
    settings.lobbyAddress = network.lobbyAddress;
    settings.lobbyPort = network.lobbyPort;
    settings.gamePort = network.gamePort;
    settings.connectivityServerAddress = network.connectivityServerAddress;
    settings.connectivityServerPort = network.connectivityServerPort;
    if (const char* broadcast = std::getenv(OnlineSettings::BROADCAST_VARIABLE))
    {
        if (QelNet::IsDottedAddress(broadcast))
            settings.lanBroadcastAddress = broadcast;
        else
            Common::DebugPrint("%s=\"%s\" is not a dotted address; LAN queries go to %s\n",
                OnlineSettings::BROADCAST_VARIABLE, broadcast, settings.lanBroadcastAddress.c_str());
    }
    return settings;
}

CNetManager::CNetManager(Services services)
    : m_services(std::move(services)), m_net(std::make_unique<QelNetManager>(*this)),
      m_battleInfo(std::make_unique<PvpBattleInfo>())
{
    // UseSeed and StartBattle dereference m_seedInUse without a check, so a null service pointer
    // must not replace the one it already has.
    if (m_services.seedInUse != nullptr)
        m_seedInUse = m_services.seedInUse;
    ResetPvpBattleInfo(*m_battleInfo);
    Reset();
}

CNetManager::~CNetManager()
{
    // QelNetManager was built with a reference to this manager, so it is destroyed here in the
    // body, while the plain members still exist for whatever it may call back. The battle info is
    // already gone by then, so nothing reached from that teardown may use it.
    m_battleInfo.reset();
    m_net.reset();
}

IPvpGameFlow* CNetManager::NeedFlow(const char* step)
{
    // Update can ask on each pass, so the message is printed once. Reset leaves the flag set,
    // which keeps it to one message across matches too.
    if (m_flow == nullptr && !m_noFlowLogged)
    {
        Common::DebugPrint("CNetManager: no game flow; %s and every later step that needs one do nothing\n", step);
        m_noFlowLogged = true;
    }
    return m_flow;
}

// Puts the match state back to the start without touching the network link. The local warband
// file, the two unit selections and the counters of compared and mismatching checks are kept, so
// the counters run on from one match to the next.
void CNetManager::Reset()
{
    m_listening = false;
    m_inGame = false;
    m_playerIndex = PLAYER_NONE;
    ClearOpponent();
    m_syncIndex = 0;
    m_syncRing.fill(SyncEntry{});
    m_foundServers.Clear();
    m_serverList.Clear();
    m_peerReady = false;
    m_readySent = false;
    m_selectionReceived = false;
    m_opponentLost = false;
    ResetPvpBattleInfo(*m_battleInfo);
    ClearArmyColours(m_localColours);
    m_localPvpState = STATE_NONE;
    m_peerPvpState = STATE_NONE;
    StartSyncRound();
}

void CNetManager::StartSyncRound()
{
    m_earlyChecks.fill(SyncEntry{});
    m_earlyIndex = 0;
    // -1 stands for no local check yet: a peer's check of turn 0 then counts as ahead (0 > -1) and
    // waits in m_earlyChecks.
    m_lastLocalSyncTurn = -1;
    m_desyncReplayWritten = false;
    m_laterDesyncLogged = false;
}

// Forgets the recorded peer and its refusal. Emptying the dropped-data set lets the same node be
// logged once more afterwards.
void CNetManager::ClearOpponent()
{
    m_opponent = OpponentConnection{};
    m_opponentRefused = false;
    m_droppedDataLogged.clear();
}

// Hosts on the LAN. The map name is stored before the server starts because StartLanServer reads
// it from the member, and OnBattleInfo later loads the map by it. A second call while listening
// fails and leaves the stored map name alone.
bool CNetManager::InitServer(const char* mapName)
{
    if (m_listening)
        return false;
    CopyName(m_mapName, mapName);
    if (!m_net->StartLanServer(m_mapName.data()))
        return false;
    m_listening = true;
    m_opponentLost = false;
    m_playerIndex = PLAYER_HOST;
    Common::DebugPrint("Server started waiting for client on localhost ...\n");
    return true;
}

// Hosts through a session that the peer finds by alias. It leaves the same state behind as
// InitServer, so the later hand-shake does not depend on how the host was opened.
bool CNetManager::StartHosting(const char* mapName, const char* alias)
{
    if (m_listening)
        return false;
    CopyName(m_mapName, mapName);
    if (!m_net->OpenHostSession())
        return false;
    m_listening = true;
    m_opponentLost = false;
    m_playerIndex = PLAYER_HOST;
    RegisterAlias(alias);
    Common::DebugPrint("Server started waiting for client on localhost ...\n");
    return true;
}

bool CNetManager::RegisterAlias(const char* alias)
{
    // A null alias is registered as an empty one. The true returned below means that the request
    // was passed on, not that the alias is already known to the service.
    m_net->GetConnectivity().RegisterAlias(alias != nullptr ? alias : "");
    return true;
}

bool CNetManager::JoinSession(const char* alias)
{
    // Cleared before the attempt, so that a loss from an earlier match is not taken for one of
    // this join. The player index is not set here; the client gets it when StartBattle arrives.
    m_opponentLost = false;
    if (!m_net->PrepareJoin())
        return false;
    return m_net->GetPeerSessions().JoinSession(alias != nullptr ? alias : "");
}

// Connects to a server that OnServerFound recorded, by the id it was given there. An id that is
// not in the list, for example after the list was cleared, gives false.
bool CNetManager::JoinServerById(std::int32_t serverId)
{
    for (std::uint32_t i = 0; i < m_foundServers.Count(); ++i)
    {
        const FoundServer& server = m_foundServers.At(i);
        if (server.id != serverId)
            continue;
        m_opponentLost = false;
        return m_net->ConnectToServer(server);
    }
    return false;
}

// Closes the host's side and forgets the opponent, the sync history and the servers found. It
// clears m_opponentLost as well, so a caller that needs that flag must read it first, as
// EndPvpGame does.
bool CNetManager::StopServer()
{
    m_listening = false;
    m_inGame = false;
    m_opponentLost = false;
    m_net->Shutdown();
    Common::DebugPrint("Stoop Listening localhost ...\n");
    ClearOpponent();
    m_syncRing.fill(SyncEntry{});
    m_syncIndex = 0;
    m_earlyChecks.fill(SyncEntry{});
    m_earlyIndex = 0;
    m_lastLocalSyncTurn = -1;
    m_foundServers.Clear();
    m_playerIndex = PLAYER_NONE;
    return true;
}

// Keeps three copies: m_localWarbandFile is the one the packets and the set-up are made from, and
// FillBattleInfo copies it again into the battle info, which Reset clears between matches.
void CNetManager::SetWarbandFile(const char* fileName)
{
    CopyName(m_localWarbandFile, fileName);
    CopyName(m_localSelection.warbandFile, fileName);
    CopyName(m_battleInfo->localWarbandFile, fileName);
}

void CNetManager::SendPacket(const PvpPackets::Bytes& bytes, std::uint64_t nodeId)
{
    m_net->Send(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nodeId);
}

void CNetManager::SendPvpState(std::int32_t state)
{
    // Recorded here as well as sent, because Update compares the local state with the peer's to
    // decide when both may enter the set-up.
    m_localPvpState = state;
    SendPacket(PvpPackets::WriteShort(GamePacket::PvpState, state));
}

// Ends the match on either side. The lobby is told first, while the loss flag is still valid; then
// the link is closed and the state reset.
void CNetManager::EndPvpGame(bool returnToMenu)
{
    if (m_lobby != nullptr && m_lobby->HasOpponentSession())
        m_lobby->OnPvpGameEnded(m_opponentLost);
    // Saved now because StopServer and Reset both clear m_opponentLost; this copy lets the outcome
    // be read after the match.
    m_endedWithOpponentLost = m_opponentLost;
    if (m_listening)
        StopServer();
    else
        m_net->Shutdown();
    Reset();
    m_readySent = false;
    if (returnToMenu)
    {
        if (IPvpGameFlow* flow = NeedFlow("the return to the menu"))
            flow->ReturnToMenu();
    }
}

// Drives the match. Messages are pumped first, so the checks below already see what this pass
// received.
bool CNetManager::Update(const Common::Dt&)
{
    m_net->PumpMessages();
    // The peer's ready message may have come while this side was still loading, when OnBattleReady
    // returns without effect. The flag stays set until EnterFight clears it, so the hand-shake is
    // tried again here.
    if (m_peerReady)
        OnBattleReady();
    if (m_flow != nullptr && !m_readySent)
    {
        CActorBattle* battle = m_flow->GetBattle();
        if (battle != nullptr && IsCurrentStateBattleFight(*battle))
            SendBattleReady();
    }
    // The peer's state is compared with >= because it may already have moved on to
    // STATE_IN_SET_UP. The local one is compared with == so that the step runs once: SendPvpState
    // below moves it past STATE_LEVEL_LOADED.
    if (m_localPvpState == STATE_LEVEL_LOADED && m_peerPvpState >= STATE_LEVEL_LOADED)
    {
        IPvpGameFlow* flow = NeedFlow("entering the PvP set-up");
        if (flow != nullptr && !flow->IsPvpSetUpCurrent())
        {
            flow->EnterPvpSetUp();
            SendPvpState(STATE_IN_SET_UP);
        }
    }
    return true;
}

bool CNetManager::IsCurrentStateBattleFight(const CActorBattle& battle)
{
    // Also true for a state derived from CStateBattleFight, and false when there is no current
    // state, since a dynamic_cast of null gives null.
    return dynamic_cast<const CStateBattleFight*>(battle.GetCurrentState()) != nullptr;
}

void CNetManager::ChangeStateToBattleFight(CActorBattle& battle)
{
    auto* fight = new CStateBattleFight();
    // The battle takes the new state over when ChangeState succeeds; if it refuses, the state
    // still belongs to this method and is deleted.
    if (!battle.ChangeState(fight))
        delete fight;
}

// Stores the seed where StartBattle reads it for its packet and restarts the generator from it.
// The checksum draws from the same generator, so both peers must seed it alike.
void CNetManager::UseSeed(std::uint32_t seed)
{
    *m_seedInUse = seed;
    SfmtSeed(seed);
}

// Called just before the colours are sent, so the packet carries the currently chosen scheme.
// Without a save manager the colours stay cleared.
void CNetManager::LoadLocalColours()
{
    ClearArmyColours(m_localColours);
    if (m_services.saves != nullptr)
    {
        std::string scheme = m_lobby != nullptr ? m_lobby->GetArmyColourScheme() : std::string();
        if (scheme.size() > MAX_SCHEME_NAME)
            scheme.resize(MAX_SCHEME_NAME);
        m_services.saves->LoadArmyColor(m_localColours, scheme);
    }
    m_battleInfo->localColours = m_localColours;
}

// Finds the opponent through the local player's warband. Null is a normal answer: there may be no
// flow, battle or player index yet, or the opponent may not be driven by a network controller.
// Callers have to test for it.
CActorControllerNetwork* CNetManager::GetOpponentController()
{
    if (m_flow == nullptr || m_playerIndex == PLAYER_NONE)
        return nullptr;
    CActorBattle* battle = m_flow->GetBattle();
    if (battle == nullptr)
        return nullptr;
    CActorWarband* local = battle->GetWarband(m_playerIndex);
    CActorWarband* opponent = local != nullptr ? local->GetOpponent() : nullptr;
    if (opponent == nullptr)
        return nullptr;
    return dynamic_cast<CActorControllerNetwork*>(opponent->GetController());
}

// Returns an empty string when the match can be played, otherwise the reason for the refusal. It
// runs on the peer's names before the match state is changed. Success also proves that
// m_services.sheets is set, which OnBattleInfo and OnStartBattle rely on when they load the map.
std::string CNetManager::CheckPlayable(const std::string& mapName, const std::string& warbandFile) const
{
    CDataSheetManager* sheets = m_services.sheets;
    if (sheets == nullptr || sheets->GetOrLoadMap(mapName.c_str()) == nullptr)
        return "map \"" + mapName + "\" is not in the data";
    // A longer name would be cut in the set-up and name another record.
    if (warbandFile.size() >= BattleInit::SHEET_NAME_SIZE)
        return "warband file \"" + warbandFile + "\" is longer than " +
               std::to_string(BattleInit::SHEET_NAME_SIZE - 1) + " characters";
    if (sheets->GetDataSheet<DataSheet_WarBand>(warbandFile.c_str()) == nullptr)
        return "warband file \"" + warbandFile + "\" is not in the data";
    return std::string();
}

// Builds the set-up shared by both peers. The map stays null here; the caller fills it in before
// asking for the level load.
BattleInit CNetManager::MakeSetUp(const char* hostWarband, const char* clientWarband, bool hostIsLocal) const
{
    BattleInit init;
    init.warbandCount = 2;
    // The host's warband is entry 0 on both machines and just the controller types are swapped.
    // Warband indices and command owners in packets therefore mean the same on either side.
    init.warbands[0].Set(0, hostIsLocal ? ControllerType::Human : ControllerType::Network, hostWarband);
    init.warbands[1].Set(1, hostIsLocal ? ControllerType::Network : ControllerType::Human, clientWarband);
    for (BattleInit::Warband& entry : init.warbands)
        entry.selectedUnits = {0, 1, 2, 3};
    init.difficulty = 1;
    init.restoreFromSave = false;
    init.savedGame = nullptr;
    init.campaignMap = false;
    init.map = nullptr;
    init.nextMap = nullptr;
    return init;
}

// Records who the opponent is. OnSelectedUnits looks up the faction and level by the warband file
// and name stored here, so this must run before the opponent's selection is handled.
void CNetManager::FillBattleInfo(
    const std::string& opponentWarband, const std::string& opponentName, const DataSheet_ArmyColor& opponentColours)
{
    CopyName(m_battleInfo->opponentWarbandFile, opponentWarband.c_str());
    CopyName(m_battleInfo->localWarbandFile, m_localWarbandFile.data());
    m_battleInfo->localColours = m_localColours;
    CopyName(m_battleInfo->opponentName, opponentName.c_str());
    m_battleInfo->opponentColours = opponentColours;
    CopyName(m_opponentSelection.warbandFile, opponentWarband.c_str());
}

void CNetManager::StartBattle(const char* hostWarbandFile)
{
    // Sent by the host alone: a side that is not listening, or has no player index, returns
    // without sending.
    if (m_playerIndex == PLAYER_NONE || !m_listening)
        return;
    LoadLocalColours();
    PvpPackets::StartBattle packet;
    packet.mapName = m_mapName.data();
    packet.warbandFile = hostWarbandFile != nullptr ? hostWarbandFile : "";
    // The cast keeps the bit pattern, and OnStartBattle casts it back, so seeds above the int32
    // maximum arrive unchanged.
    packet.seed = static_cast<std::int32_t>(*m_seedInUse);
    packet.userName = m_lobby != nullptr ? m_lobby->GetLoggedUser() : std::string();
    packet.colours = m_localColours;
    SendPacket(PvpPackets::WriteStartBattle(packet), m_opponent.valid ? m_opponent.nodeId : 0);
}

// The joining side's opening message; the host replies to it with StartBattle. The colours are
// loaded first because the packet copies them.
void CNetManager::SendBattleInfo(std::uint64_t peerNodeId)
{
    LoadLocalColours();
    PvpPackets::BattleInfo packet;
    packet.warbandFile = m_localWarbandFile.data();
    packet.userName = m_lobby != nullptr ? m_lobby->GetLoggedUser() : std::string();
    packet.colours = m_localColours;
    SendPacket(PvpPackets::WriteBattleInfo(packet), peerNodeId);
    SendPvpState(STATE_INFO_EXCHANGED);
}

void CNetManager::OnBattleInfo(const PvpPackets::BattleInfo& packet)
{
    std::puts("OnOppenentReady (BattleInfo)");
    // The first accepted BattleInfo sets m_readySent at the end of this method, so a repeated one
    // does not load the level twice.
    if (m_readySent)
        return;
    const std::string problem = CheckPlayable(m_mapName.data(), packet.warbandFile);
    if (!problem.empty())
    {
        RefusePacket("BattleInfo", problem);
        return;
    }
    SendPvpState(STATE_INFO_EXCHANGED);
    FillBattleInfo(packet.warbandFile, packet.userName, packet.colours);
    BattleInit init = MakeSetUp(m_localWarbandFile.data(), packet.warbandFile.c_str(), true);
    m_inGame = true;
    init.map = m_services.sheets->GetOrLoadMap(m_mapName.data());
    // The seed must be in place before StartBattle below, which sends the value it finds in
    // m_seedInUse.
    UseSeed(PVP_SEED);
    if (IPvpGameFlow* flow = NeedFlow("the level load"))
        flow->RequestLevelLoad(init);
    StartBattle(m_localWarbandFile.data());
    // Besides blocking a second BattleInfo, this holds SendBattleReady back until a new round or
    // Reset clears the flag.
    m_readySent = true;
}

// The client's half of the start: it checks the host's names, takes the client's player index and
// builds the mirrored set-up. A refused packet returns before the index, the seed or the map name
// changes.
void CNetManager::OnStartBattle(const PvpPackets::StartBattle& packet)
{
    Common::DebugPrint("GamePacket::StartBattle OnDataReceived \n");
    const std::string problem = CheckPlayable(packet.mapName, packet.warbandFile);
    if (!problem.empty())
    {
        RefusePacket("StartBattle", problem);
        return;
    }
    UseSeed(static_cast<std::uint32_t>(packet.seed));
    m_playerIndex = PLAYER_CLIENT;
    BattleInit init = MakeSetUp(packet.warbandFile.c_str(), m_localWarbandFile.data(), false);
    FillBattleInfo(packet.warbandFile, packet.userName, packet.colours);
    m_inGame = true;
    // The map comes from the packet, as the client has not chosen one. It is stored first because
    // the load below reads the member.
    CopyName(m_mapName, packet.mapName.c_str());
    init.map = m_services.sheets->GetOrLoadMap(m_mapName.data());
    // Whatever seed the host sent, both sides build the battle from the same one.
    UseSeed(PVP_SEED);
    if (IPvpGameFlow* flow = NeedFlow("the level load"))
        flow->RequestLevelLoad(init);
    SendPvpState(STATE_INFO_EXCHANGED);
}

// The picks are numbered from 1 in the packet and in m_localSelection; ApplySelectedUnits turns
// them into indices from 0.
void CNetManager::SendSelectedUnits(std::int32_t unit1, std::int32_t unit2, std::int32_t unit3, std::int32_t unit4)
{
    const PvpPackets::Selection units = {unit1, unit2, unit3, unit4};
    SendPacket(PvpPackets::WriteSelectedUnits(units));
    m_localSelection.selectedUnits = units;
    SendPvpState(STATE_SELECTION_SENT);
}

// Checks the opponent's picks against a cap that grows with the level the lobby reports for that
// player's faction, then stores them for ApplySelectedUnits.
void CNetManager::OnSelectedUnits(const PvpPackets::Selection& units)
{
    Common::DebugPrint("GamePacket::SelectedUnits OnDataReceived \n");
    // Stays 0 when the data sheets, the lobby or a known faction is absent, which gives the lowest
    // cap instead of refusing the picks.
    std::int32_t level = 0;
    const DataSheet_WarBand* warband =
        m_services.sheets != nullptr
            ? m_services.sheets->GetDataSheet<DataSheet_WarBand>(m_battleInfo->opponentWarbandFile.data())
            : nullptr;
    const char* statistic = warband != nullptr ? FactionLevelStatistic(warband->m_race) : nullptr;
    if (statistic != nullptr && m_lobby != nullptr)
        level = m_lobby->GetPlayerStatInt(statistic, m_battleInfo->opponentName.data());
    // Summed in 64 bits: a statistic near the int32 limit must not wrap below the cap.
    const std::int32_t cap =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{level} + BASE_UNIT_CAP, MAX_UNIT_CAP));
    const bool outOfRange =
        std::any_of(units.begin(), units.end(), [cap](std::int32_t unit) { return unit < 0 || unit > cap; });
    // One pick out of range replaces the whole selection, so valid and invalid picks are not
    // mixed. The match goes on, as this is not treated as a bad packet.
    if (outOfRange)
        m_opponentSelection.selectedUnits = {1, 1, 1, 1};
    else
        m_opponentSelection.selectedUnits = units;
    m_selectionReceived = true;
}

// Writes both selections into the set-up. It must run after the picks have been exchanged, since
// it uses whatever the two selections hold.
void CNetManager::ApplySelectedUnits()
{
    IPvpGameFlow* flow = NeedFlow("applying the selections");
    if (flow == nullptr)
        return;
    // The index is used below as an array position, so anything but the two player values has to
    // stop here.
    if (m_playerIndex != PLAYER_HOST && m_playerIndex != PLAYER_CLIENT)
    {
        Common::DebugPrint("CNetManager::ApplySelectedUnits: no PvP game (player index %d)\n", m_playerIndex);
        return;
    }
    BattleInit& setUp = flow->GetSetUp();
    BattleInit::Warband& local = setUp.warbands[static_cast<std::size_t>(m_playerIndex)];
    // The players are 0 and 1, so 1 - index is the other one: for the client, 1 - 1 = 0, the
    // host's entry.
    BattleInit::Warband& opponent = setUp.warbands[static_cast<std::size_t>(1 - m_playerIndex)];
    for (std::size_t i = 0; i < BattleInit::SELECTED_UNITS; ++i)
    {
        // From numbers to indices: picks {3, 1, 2, 5} become {2, 0, 1, 4}, and the replacement {1,
        // 1, 1, 1} becomes four zeros.
        local.selectedUnits[i] = m_localSelection.selectedUnits[i] - 1;
        opponent.selectedUnits[i] = m_opponentSelection.selectedUnits[i] - 1;
    }
}

// Both callers have already obtained the flow through NeedFlow, so m_flow is used here unchecked;
// a new caller must do the same.
void CNetManager::EnterFight(CActorBattle& battle)
{
    // Clearing this ends the hand-shake; otherwise Update would call OnBattleReady again on its
    // next pass and enter the fight once more.
    m_peerReady = false;
    SendPvpState(STATE_BATTLE_STARTED);
    // The battle is built fighting; a second fight state would start its timers again.
    if (!IsCurrentStateBattleFight(battle))
        ChangeStateToBattleFight(battle);
    m_flow->EnterPlay();
    m_selectionReceived = false;
}

// Tells the peer once per round that this side can fight. If loading is not idle it returns with
// m_readySent still false, so a later call can try again.
void CNetManager::SendBattleReady()
{
    if (m_playerIndex == PLAYER_NONE || m_readySent)
        return;
    IPvpGameFlow* flow = NeedFlow("the battle-ready message");
    if (flow == nullptr || !flow->IsLoadingIdle())
        return;
    Common::DebugPrint("BattleReadySent in SendBattleReady \n");
    SendPacket(PvpPackets::WriteShort(GamePacket::BattleReady, 1));
    m_readySent = true;
    CActorControllerNetwork* opponent = GetOpponentController();
    CActorBattle* battle = flow->GetBattle();
    // The fight starts from here if the peer was ready first and its controller is already active.
    // Otherwise OnBattleReady starts it, after activating the controller.
    if (opponent != nullptr && opponent->IsActive() && m_peerReady && battle != nullptr)
    {
        Common::DebugPrint("ChangeState<CStateGamePlay> in SendBattleReady \n");
        EnterFight(*battle);
    }
}

// Runs when the peer's message arrives and again from Update while m_peerReady is set, so it must
// be harmless to repeat: until the battle exists and loading is idle it changes nothing.
void CNetManager::OnBattleReady()
{
    if (m_playerIndex == PLAYER_NONE)
        return;
    IPvpGameFlow* flow = NeedFlow("the battle-ready hand-shake");
    if (flow == nullptr || flow->GetBattle() == nullptr || !flow->IsLoadingIdle())
        return;
    if (!m_readySent)
    {
        Common::DebugPrint("SendBattleReady in OnBattleReady \n");
        SendBattleReady();
    }
    // SendBattleReady may have entered the fight itself, which clears m_peerReady. Without this
    // second look EnterFight would run twice.
    if (!m_peerReady)
        return;
    Common::DebugPrint("ChangeState<CStateGamePlay> in OnBattleReady \n");
    if (CActorControllerNetwork* opponent = GetOpponentController())
        opponent->SetActive(true);
    if (CActorBattle* battle = flow->GetBattle())
        EnterFight(*battle);
}

// Restarts the round on both peers. This is the host's call: OnGamePacket refuses a NewRound
// packet on a side that is listening.
void CNetManager::SendNewRound()
{
    if (m_playerIndex == PLAYER_NONE)
        return;
    SendPacket(PvpPackets::WriteShort(GamePacket::NewRound, 1));
    // Turn checks of the finished round must not be held against the new one, so the waiting
    // checks and the last checked turn are cleared before the battle restarts.
    StartSyncRound();
    if (IPvpGameFlow* flow = NeedFlow("the new round"))
        flow->RequestBattleStart();
    // Both flags belong to one round; clearing them makes the ready hand-shake run again for the
    // new one.
    m_readySent = false;
    m_peerReady = false;
    if (CActorControllerNetwork* opponent = GetOpponentController())
        opponent->Reset();
}

// The client's side of SendNewRound. It makes the same resets but sends no packet back.
void CNetManager::OnNewRound()
{
    Common::DebugPrint("GamePacket::NewRound OnDataReceived \n");
    StartSyncRound();
    m_readySent = false;
    m_peerReady = false;
    if (IPvpGameFlow* flow = NeedFlow("the new round"))
        flow->RequestBattleStart();
    if (CActorControllerNetwork* opponent = GetOpponentController())
        opponent->Reset();
}

// The common answer to a packet that cannot be accepted. It does not tear the battle down; it
// records the loss, which EndPvpGame later reports to the lobby, and closes the link.
void CNetManager::RefusePacket(const char* name, const std::string& reason)
{
    Common::DebugPrint("CNetManager: bad %s packet from the opponent (%s); the PvP game ends\n", name, reason.c_str());
    m_opponentLost = true;
    // Packets from this peer that are already queued can still be delivered after the disconnect;
    // OnIncomingData discards them while this is set.
    m_opponentRefused = true;
    if (m_opponent.valid)
        m_net->Disconnect(m_opponent.nodeId);
}

// Parses one packet, whose kind byte has been removed, and passes it to its handler. Packets that
// go one way are checked against this side's role before they are read. A kind without a case
// below is ignored and does not end the match.
void CNetManager::OnGamePacket(std::span<const std::uint8_t> body, std::uint8_t kind)
{
    std::string reason;
    const char* name = PvpPackets::GetPacketName(kind);
    switch (static_cast<GamePacket>(kind))
    {
    case GamePacket::StartBattle:
    {
        PvpPackets::StartBattle packet;
        if (m_listening)
            RefusePacket(name, "it goes from the host to the client, and this side hosts");
        else if (!PvpPackets::ReadStartBattle(body, packet, reason))
            RefusePacket(name, reason);
        else
            OnStartBattle(packet);
        return;
    }
    case GamePacket::BattleInfo:
    {
        PvpPackets::BattleInfo packet;
        if (!m_listening)
            RefusePacket(name, "it goes from the client to the host, and this side does not host");
        else if (!PvpPackets::ReadBattleInfo(body, packet, reason))
            RefusePacket(name, reason);
        else
        {
            Common::DebugPrint("GamePacket::BattleInfo OnDataReceived \n");
            OnBattleInfo(packet);
        }
        return;
    }
    case GamePacket::BattleReady:
    {
        // The value itself is not used; reading it checks that the body is well formed.
        std::int32_t value = 0;
        if (!PvpPackets::ReadShort(body, value, reason))
        {
            RefusePacket(name, reason);
            return;
        }
        Common::DebugPrint("GamePacket::BattleReady OnDataReceived \n");
        // Set before the call, so that Update can finish the hand-shake if this side is still
        // loading.
        m_peerReady = true;
        OnBattleReady();
        return;
    }
    case GamePacket::NewRound:
    {
        std::int32_t value = 0;
        if (m_listening)
            RefusePacket(name, "it goes from the host to the client, and this side hosts");
        else if (!PvpPackets::ReadShort(body, value, reason))
            RefusePacket(name, reason);
        else
            OnNewRound();
        return;
    }
    case GamePacket::SelectedUnits:
    {
        PvpPackets::Selection units{};
        if (!PvpPackets::ReadSelectedUnits(body, units, reason))
            RefusePacket(name, reason);
        else
            OnSelectedUnits(units);
        return;
    }
    case GamePacket::PacketChangeColor:
        Common::DebugPrint("GamePacket::PacketChangeColor \n");
        return;
    case GamePacket::PvpState:
    {
        std::int32_t state = 0;
        if (!PvpPackets::ReadShort(body, state, reason))
            RefusePacket(name, reason);
        else
            m_peerPvpState = state;
        return;
    }
    case GamePacket::TurnCommands:
        // Commands still under way when the battle ends are normal, so they are dropped without
        // refusing the opponent.
        if (GetFlowBattle() == nullptr)
            Common::DebugPrint("Packet arrived but game is terminated\n");
        else
            ReceiveTurnCommands(body);
        return;
    case GamePacket::SyncCheck:
    {
        std::int32_t turn = 0;
        std::int32_t checksum = 0;
        if (!PvpPackets::ReadSyncCheck(body, turn, checksum, reason))
            RefusePacket(name, reason);
        else
            OnSyncCheck(turn, checksum);
        return;
    }
    }
}

// Decides whether a node becomes the opponent. Another node cannot displace one that is still
// connected, but the same node may be offered again, and a recorded opponent whose link is gone is
// replaced.
bool CNetManager::OfferOpponent(const QelNet::Endpoint& endpoint, std::uint64_t nodeId, const char* what)
{
    if (m_opponent.valid && m_opponent.nodeId != nodeId && m_net->IsConnected(m_opponent.nodeId))
    {
        Common::DebugPrint("CNetManager: %s from %s while the opponent %s is connected; not taken as the opponent\n",
            what, endpoint.ToString().c_str(), m_opponent.endpoint.ToString().c_str());
        return false;
    }
    m_opponent = OpponentConnection{};
    m_opponent.valid = true;
    CopyName(m_opponent.address, endpoint.address.c_str());
    m_opponent.nodeId = nodeId;
    m_opponent.endpoint = endpoint;
    // A newly taken opponent starts without the refusal of the one before; otherwise its packets
    // would be dropped.
    m_opponentRefused = false;
    return true;
}

// The gate for received data: what passes comes from the recorded opponent, has not followed a
// refusal and holds at least the kind byte.
void CNetManager::OnIncomingData(QelNet::MessageIncomingData& message)
{
    QelNet::Buffer* data = message.GetData();
    const bool fromOpponent = m_opponent.valid && message.nodeId == m_opponent.nodeId;
    if (fromOpponent && m_opponentRefused)
        return;
    if (!fromOpponent || data == nullptr || data->GetSize() == 0)
    {
        // insert reports whether the node is new, so each node is logged once. The size limit
        // bounds both the set and the log when data comes from many nodes.
        if (m_droppedDataLogged.size() < QelNet::Transport::MAX_REMOTE_NODES &&
            m_droppedDataLogged.insert(message.nodeId).second)
            Common::DebugPrint("CNetManager: %s data of %u bytes from %s (node %llu) dropped\n",
                fromOpponent ? "empty" : "non-opponent", data != nullptr ? data->GetSize() : 0u,
                message.endpoint.ToString().c_str(), static_cast<unsigned long long>(message.nodeId));
        return;
    }
    const std::uint8_t* bytes = data->GetData();
    // The first byte is the kind and the rest is the body. The size was checked above, so a
    // one-byte message gives an empty body and size - 1 cannot wrap.
    OnGamePacket(std::span<const std::uint8_t>(bytes + 1, data->GetSize() - 1), bytes[0]);
}

// Marks the opponent as lost when the link that dropped is the match's own. With no opponent
// recorded, a lost link counts as a failed attempt to connect. A message with node id 0 is matched
// by its endpoint instead.
void CNetManager::OnLinkLost(const QelNet::TransportMessage& message)
{
    // With an opponent recorded only its link counts; a stranger's dropping ends nothing.
    if (!m_opponent.valid || message.nodeId == m_opponent.nodeId ||
        (message.nodeId == 0 && message.endpoint == m_opponent.endpoint))
        m_opponentLost = true;
}

void CNetManager::OnServerFound(const char* serverName, const char* address, std::int32_t port)
{
    FoundServer server;
    CopyName(server.address, address);
    server.port = port;
    CopyName(server.name, serverName);
    // One entry per sender: a repeated answer renames it in place (its id and place in the list stay).
    for (std::uint32_t i = 0; i < m_foundServers.Count(); ++i)
    {
        FoundServer& known = m_foundServers.At(i);
        // Compared with the copied address rather than the argument, so both sides have gone
        // through the same CopyName.
        if (known.port != port || known.address != server.address)
            continue;
        known.name = server.name;
        // The list entries are separate copies tied to m_foundServers by id, so the new name has
        // to be written to both.
        for (std::uint32_t j = 0; j < m_serverList.Count(); ++j)
            if (m_serverList.At(j).id == known.id)
                CopyName(m_serverList.At(j).name, server.name.data());
        return;
    }
    server.id = Common::CrtRand();
    AddFoundServer(server);
}

// Appends the server to both lists under one id; JoinServerById later finds the connection data by
// that id.
void CNetManager::AddFoundServer(const FoundServer& server)
{
    InsertFoundServer(server, m_foundServers.Count());
    ServerListEntry entry;
    entry.id = server.id;
    CopyName(entry.address, server.address.data());
    entry.port = server.port;
    CopyName(entry.name, server.name.data());
    InsertServerListEntry(entry, m_serverList.Count());
}

void CNetManager::InsertFoundServer(const FoundServer& server, std::uint32_t position)
{
    m_foundServers.InsertAt(position, server);
}

void CNetManager::InsertServerListEntry(const ServerListEntry& entry, std::uint32_t position)
{
    m_serverList.InsertAt(position, entry);
}

// Does not log a missing flow, unlike NeedFlow: callers treat having no battle as an ordinary
// case.
CActorBattle* CNetManager::GetFlowBattle() const
{
    return m_flow != nullptr ? m_flow->GetBattle() : nullptr;
}

// Sends one turn's commands: those passed in, followed by the local player's commands waiting in
// the battle's buffer for that turn.
void CNetManager::SendTurnCommands(std::span<const GPCommand* const> commands, std::int32_t warband, std::int32_t turn)
{
    if (m_playerIndex == PLAYER_NONE)
        return;
    std::vector<const GPCommand*> all(commands.begin(), commands.end());
    if (const CActorBattle* battle = GetFlowBattle())
    {
        const TurnCommandList& own = battle->GetCommandBuffer().FindTurn(turn);
        for (std::uint32_t i = 0; i < own.commands.Count(); ++i)
        {
            // The buffer also holds the opponent's commands, put there by ReceiveTurnCommands.
            // Sending those back would fail the owner check in CheckTurnCommands and end the
            // match.
            if (own.commands.At(i)->GetOwner() == m_playerIndex)
                all.push_back(own.commands.At(i));
        }
    }
    // The cut is made at the end of the list, so buffered battle commands go before the ones
    // passed in. With two commands over the limit, the last two are left out.
    if (all.size() > PvpPackets::MAX_TURN_COMMANDS)
    {
        Common::DebugPrint("CNetManager: %zu commands for turn %d of warband %d; the last %zu are not sent\n",
            all.size(), turn, warband, all.size() - PvpPackets::MAX_TURN_COMMANDS);
        all.resize(PvpPackets::MAX_TURN_COMMANDS);
    }
    SendPacket(PvpPackets::WriteTurnCommands(turn, static_cast<std::uint8_t>(warband), all));
}

// Checks the whole packet without applying any of it. An empty result means that it may be
// applied, and outController is set in that case alone.
std::string CNetManager::CheckTurnCommands(
    const PvpPackets::TurnCommands& packet, CActorBattle& battle, CActorControllerNetwork*& outController) const
{
    outController = nullptr;
    const std::int32_t warbandIndex = packet.warband;
    if (warbandIndex >= battle.GetWarbandCount())
        return "warband " + std::to_string(warbandIndex) + ", the battle has " +
               std::to_string(battle.GetWarbandCount());
    CActorWarband* warband = battle.GetWarband(warbandIndex);
    auto* controller =
        warband != nullptr ? dynamic_cast<CActorControllerNetwork*>(warband->GetController()) : nullptr;
    if (warbandIndex == m_playerIndex || controller == nullptr)
        return "warband " + std::to_string(warbandIndex) + " is not the opponent's";
    // Turns must come without gaps or repeats. If the last one received was 7, turn 8 is taken,
    // while a second 7 or an early 9 is refused.
    const std::int32_t awaited = controller->GetLastReceivedTurn() + 1;
    if (packet.turn != awaited)
        return "turn " + std::to_string(packet.turn) + ", turn " + std::to_string(awaited) + " awaited";
    for (std::size_t i = 0; i < packet.unitCommands.size(); ++i)
    {
        const ICommandUnit* unit = packet.unitCommands[i]->GetUnit();
        // A unit command may name no unit, but a named one must belong to the sender's warband, so
        // a peer cannot order the other side's units.
        if (unit != nullptr && unit->GetCommandWarbandIndex() != warbandIndex)
            return "unit command " + std::to_string(i + 1) + " names unit " +
                   std::to_string(unit->GetCommandUnitIndex()) + " of warband " +
                   std::to_string(unit->GetCommandWarbandIndex());
    }
    const std::int32_t sender = m_playerIndex == PLAYER_HOST ? PLAYER_CLIENT : PLAYER_HOST;
    for (const std::unique_ptr<GPCommand>& command : packet.battleCommands)
    {
        const bool turnDelay = command->GetType() == GPCommandType::ModNetTurnDelay;
        // The turn delay is the host's to set, so a host refuses such a command whatever owner it
        // names.
        if (turnDelay && m_playerIndex == PLAYER_HOST)
            return "a turn-delay command from the client";
        if (command->GetOwner() != sender)
            return std::string(turnDelay ? "a turn-delay" : "a pause") + " command of owner " +
                   std::to_string(command->GetOwner()) + ", the sender is player " + std::to_string(sender);
    }
    outController = controller;
    return std::string();
}

// Applies the opponent's commands for one turn. Reading and checking are finished before the
// battle is touched, so a refused packet leaves none of its commands behind.
void CNetManager::ReceiveTurnCommands(std::span<const std::uint8_t> body)
{
    const char* name = PvpPackets::GetPacketName(static_cast<std::uint8_t>(GamePacket::TurnCommands));
    CActorBattle* battle = GetFlowBattle();
    if (battle == nullptr)
    {
        Common::DebugPrint("Packet arrived but game is terminated\n");
        return;
    }
    PvpPackets::TurnCommands packet;
    std::string reason;
    if (!PvpPackets::ReadTurnCommands(body, packet, reason))
    {
        RefusePacket(name, reason);
        return;
    }
    CActorControllerNetwork* controller = nullptr;
    reason = CheckTurnCommands(packet, *battle, controller);
    if (!reason.empty())
    {
        RefusePacket(name, reason);
        return;
    }
    // An unknown command type does not refuse the packet: the commands read before it are used and
    // the turn still counts as received, so the next one is awaited as usual.
    if (packet.unknownType >= 0)
        Common::DebugPrint("CNetManager: TurnCommands of turn %d: command type %d is unknown; the %zu commands "
                           "before it are taken\n",
            packet.turn, packet.unknownType, packet.unitCommands.size() + packet.battleCommands.size());
    // The battle commands are in the buffer before the controller learns that the turn has
    // arrived, so the turn is complete by then.
    for (std::unique_ptr<GPCommand>& command : packet.battleCommands)
        battle->GetCommandBuffer().AddCommand(std::move(command), packet.turn);
    controller->ReceiveTurn(packet.turn, std::move(packet.unitCommands));
}

// Sums the battle's state in unsigned arithmetic, where overflow wraps in a defined way. It is not
// a plain query: it advances the shared generator, so an extra call on one peer, even for logging,
// would put that peer one draw ahead.
std::int32_t CNetManager::ComputeChecksum()
{
    std::uint32_t sum = 0;
    if (const CActorBattle* battle = GetFlowBattle())
    {
        const std::uint32_t stepTerm = STEP_WEIGHT * static_cast<std::uint32_t>(battle->GetStepCount());
        for (std::int32_t i = 0; i < CActorBattle::MAX_WARBANDS; ++i)
        {
            const CActorWarband* warband = battle->GetWarband(i);
            if (warband == nullptr)
                continue;
            sum += warband->IsCalm() ? CALM_TERM : BUSY_TERM;
            for (std::uint32_t j = 0; j < warband->NumUnits(); ++j)
            {
                const CActorUnit* unit = warband->GetUnitByIndex(j);
                if (unit == nullptr)
                    continue;
                const Math::LocalVector3& position = unit->GetPosition();
                // The raw bits are added, so even the smallest difference in a coordinate shows up
                // in the sum.
                sum += std::bit_cast<std::uint32_t>(position.x);
                sum += std::bit_cast<std::uint32_t>(position.y);
                sum += std::bit_cast<std::uint32_t>(position.z);
                const auto life = static_cast<std::uint32_t>(TruncatedLife(unit->GetLife()));
                // Fractions of a life are dropped: 99.7 counts as 99, and at index 2 it adds (99 +
                // 1) * (2 + 22) = 2400. A skipped null unit still uses up its index, so the later
                // weights stay put.
                sum += (life + 1) * (j + UNIT_WEIGHT_BASE);
                sum += stepTerm;
            }
        }
    }
    // Drawn on both peers at the same turn, so the generator stays the same on both.
    sum += SfmtNext32() % DRAW_MODULUS + 1;
    return static_cast<std::int32_t>(sum);
}

// Sends this turn's checksum and keeps it in the ring, because the peer's check of the same turn
// may come later.
void CNetManager::SendSyncCheck(std::int32_t turn)
{
    if (m_playerIndex == PLAYER_NONE)
        return;
    const std::int32_t checksum = ComputeChecksum();
    SendPacket(PvpPackets::WriteSyncCheck(turn, checksum));
    m_lastSyncSent = SyncEntry{checksum, turn};
    m_syncRing[static_cast<std::size_t>(m_syncIndex)] = m_lastSyncSent;
    // Wrapping by mask needs SYNC_RING_SIZE to be a power of two; with a size of 8, (7 + 1) & 7
    // gives 0.
    m_syncIndex = (m_syncIndex + 1) & static_cast<std::int32_t>(SYNC_RING_SIZE - 1);
    m_lastLocalSyncTurn = turn;
    // The peer's check of this turn may have come first; it is compared now, once.
    for (SyncEntry& early : m_earlyChecks)
    {
        // A checksum of 0 marks an empty slot, which is why OnSyncCheck does not store a received
        // 0.
        if (early.checksum == 0 || early.turn != turn)
            continue;
        const std::int32_t received = early.checksum;
        // The slot is emptied before comparing, so the same check cannot be counted again; its
        // checksum was copied out first.
        early = SyncEntry{};
        CompareSyncCheck(m_lastSyncSent, received);
    }
}

// Compares the peer's check with the local one of the same turn. If this side last checked turn
// 12, a check of turn 14 waits and is compared when SendSyncCheck reaches 14. A turn that has
// already left the ring finds no match and is not compared.
void CNetManager::OnSyncCheck(std::int32_t turn, std::int32_t checksum)
{
    if (checksum == 0)
        return;
    // Either peer may be a turn ahead: a check of a turn this side has not checked yet waits for the local one, so
    // that both sides compare every turn and both see a desync at the same turn.
    if (turn > m_lastLocalSyncTurn)
    {
        // When more checks wait than the array holds, the oldest is overwritten and that turn goes
        // uncompared.
        m_earlyChecks[static_cast<std::size_t>(m_earlyIndex)] = SyncEntry{checksum, turn};
        m_earlyIndex = (m_earlyIndex + 1) & static_cast<std::int32_t>(SYNC_RING_SIZE - 1);
        return;
    }
    for (const SyncEntry& entry : m_syncRing)
    {
        if (entry.turn == turn && entry.checksum != 0)
            CompareSyncCheck(entry, checksum);
    }
}

// Counts the comparison and, on a mismatch, reacts in steps: the first of a round writes the
// replay and pauses, the second logs one notice, and later ones are counted.
void CNetManager::CompareSyncCheck(const SyncEntry& local, std::int32_t received)
{
    ++m_syncCompared;
    if (local.checksum == received)
        return;
    ++m_syncMismatches;
    // Negative means that no desync has been seen. StartSyncRound does not clear it, so it keeps
    // the first desync over several rounds.
    if (m_firstDesyncTurn < 0)
        m_firstDesyncTurn = local.turn;
    if (!m_desyncReplayWritten)
    {
        Common::DebugPrint("CNetManager: desync at turn %d (checksum %d here, %d from the opponent); the replay is "
                           "written and the battle paused\n",
            local.turn, local.checksum, received);
        // Set before the replay is written and even if there is no battle, so the attempt is made
        // once per round.
        m_desyncReplayWritten = true;
        if (CActorBattle* battle = GetFlowBattle())
        {
            battle->DumpDesyncReplay();
            battle->SetPause(true, false);
        }
    }
    else if (!m_laterDesyncLogged)
    {
        // A peer sending mismatching checks would otherwise have this side write the replay per packet.
        Common::DebugPrint("CNetManager: desync at turn %d again; further mismatches of this battle are counted, "
                           "no replay written\n",
            local.turn);
        m_laterDesyncLogged = true;
    }
}
