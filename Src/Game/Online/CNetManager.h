#pragma once  // Src/Game/Online/CNetManager.h
#include "Battle/BattleInit.h"
#include "Battle/IBattleNetwork.h"
#include "Common/Containers/CList.h"
#include "Database/DataSheet_Color.h"
#include "Online/ILobbyPvp.h"
#include "Online/PvpBattleInfo.h"
#include "Online/PvpPackets.h"
#include "QelNet/Endpoint.h"
#include "StateMachine/CFSM.h"

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>

namespace QelNet
{
class MessageIncomingData;
class TransportMessage;
}
class CActorBattle;
class CActorControllerNetwork;
class CDataSheetManager;
class CSaveManager;
class IPvpGameFlow;
class IPvpLobby;
class QelNetManager;
struct ConfigNetwork;

// The network settings the game's network objects use.
struct OnlineSettings
{
    static constexpr const char* DEFAULT_BROADCAST_ADDRESS = "255.255.255.255";
    static constexpr const char* BROADCAST_VARIABLE = "VARNHOLD_LAN_BROADCAST_ADDRESS";

    std::string lobbyAddress;
    std::int32_t lobbyPort = 8007;
    std::int32_t gamePort = 41005;
    std::string connectivityServerAddress;
    std::int32_t connectivityServerPort = 41005;
    // Where LAN queries go; the environment variable, a dotted address, replaces the default.
    std::string lanBroadcastAddress = DEFAULT_BROADCAST_ADDRESS;
};

// The configuration's "Network" section, and the broadcast address from the environment (a value that is not a
// dotted address is logged and the default kept).
OnlineSettings MakeOnlineSettings(const ConfigNetwork& network);

// A LAN server that answered a query.
struct FoundServer
{
    std::array<char, 256> address{};
    std::int32_t port = 0;
    std::array<char, 512> name{};
    std::int32_t id = 0;  // 0 .. 32767
};

// A server as the LAN screen lists it.
struct ServerListEntry
{
    std::int32_t id = 0;
    std::array<char, 128> address{};
    std::int32_t port = 0;
    std::array<char, 512> name{};
};

// One side's unit selection: its warband file and four 1-based unit numbers, 0 for none.
struct PvpSelection
{
    std::array<char, 256> warbandFile{};
    std::array<std::int32_t, 4> selectedUnits{};
};

// The game's PvP session manager: hosts or joins a game (LAN or through the lobby), tracks both sides' hand-shake
// states, exchanges the game packets that take both peers to the same battle and lists LAN servers. Owns the
// game's network object. One per run, updated first every frame. The game flow, the lobby and the data it needs
// are given through Services, SetFlow and SetLobby; without a flow the steps that need it do nothing (logged
// once), without a lobby the user is "", statistics 0 and notifications are dropped. Main thread only.
class CNetManager : public CFSM, public IBattleNetwork, public ILobbyPvp
{
public:
    static constexpr std::int32_t PLAYER_HOST = 0;
    static constexpr std::int32_t PLAYER_CLIENT = 1;
    static constexpr std::int32_t PLAYER_NONE = 2;
    static constexpr std::int32_t PVP_SEED = 12345678;
    static constexpr std::size_t NAME_SIZE = 256;
    static constexpr std::uint32_t MAX_SERVERS = 128;
    static constexpr std::size_t SYNC_RING_SIZE = 4;
    static constexpr std::int32_t BASE_UNIT_CAP = 6;
    static constexpr std::int32_t MAX_UNIT_CAP = 12;
    static constexpr const char* DEFAULT_ARENA_MAP = "Map_Chal01_Ringfield";
    static constexpr const char* DEFAULT_PVP_WARBAND = "PVP_Warband_Veskars.warband";

    // Hand-shake states, sent in PvpState packets.
    enum PvpState : std::int32_t
    {
        STATE_NONE = 0,
        STATE_INFO_EXCHANGED = 2,
        STATE_LEVEL_LOADED = 3,
        STATE_IN_SET_UP = 4,
        STATE_SELECTION_SENT = 5,
        STATE_BATTLE_STARTED = 8,
    };

    struct Services
    {
        OnlineSettings settings;
        CDataSheetManager* sheets = nullptr;  // [opt] without it no map or warband is known
        CSaveManager* saves = nullptr;       // [opt] without it the army colours stay unset
        std::uint32_t* seedInUse = nullptr;  // [opt] the game's seed in use; a field of its own otherwise
    };

    struct OpponentConnection
    {
        bool valid = false;
        std::array<char, NAME_SIZE> address{};
        std::int32_t reserved = 0;
        std::uint64_t nodeId = 0;
        QelNet::Endpoint endpoint;
    };

    struct SyncEntry
    {
        std::int32_t checksum = 0;
        std::int32_t turn = 0;
    };

    // Builds the network object (which starts the socket interface), the battle record, then Reset.
    explicit CNetManager(Services services);
    ~CNetManager() override;

    void SetFlow(IPvpGameFlow* flow) { m_flow = flow; }
    // The save manager, made after this manager.
    void SetSaveManager(CSaveManager* saves) { m_services.saves = saves; }
    void SetLobby(IPvpLobby* lobby) { m_lobby = lobby; }

    // LAN host: false when already listening or when the game port does not open. Takes the map, starts the LAN
    // server named after it, listens as player 0.
    bool InitServer(const char* mapName);
    // Lobby host: as InitServer with a host session, and the alias registered with the connectivity server.
    bool StartHosting(const char* mapName, const char* alias) override;
    // Hands the alias to the connectivity client. True.
    bool RegisterAlias(const char* alias);
    // Lobby client: false when the game port does not open, or while a session is active or a join pending.
    bool JoinSession(const char* alias) override;
    // LAN client: connects to the found server of that id; false when no server has it or the port does not open.
    bool JoinServerById(std::int32_t serverId);
    // Stops listening and the network objects, forgets the opponent, the sync ring and the found servers (the
    // display list stays), player index 2. True.
    bool StopServer() override;
    // The PvP warband file, into the manager, the local selection and the battle record.
    void SetWarbandFile(const char* fileName) override;
    // Stores the state and sends it.
    void SendPvpState(std::int32_t state);
    void Reset();
    // Reports the end to the lobby when it holds the opponent's session, closes the connection, resets; with
    // returnToMenu the flow goes back to the main menu.
    void EndPvpGame(bool returnToMenu);
    // The network messages, the peer's ready message, the local ready message once the battle fights, and the
    // set-up state once both levels are loaded.
    bool Update(const Common::Dt& dt) override;

    // The hand-shake.
    void StartBattle(const char* hostWarbandFile);
    void SendBattleInfo(std::uint64_t peerNodeId);
    void OnBattleInfo(const PvpPackets::BattleInfo& packet);
    void SendBattleReady();
    void OnBattleReady();
    void SendNewRound();
    void SendSelectedUnits(std::int32_t unit1, std::int32_t unit2, std::int32_t unit3, std::int32_t unit4);
    void ApplySelectedUnits();
    // A game packet from the opponent: its kind and the bytes after it.
    void OnGamePacket(std::span<const std::uint8_t> body, std::uint8_t kind);

    // LAN discovery: a server that answered. A new address and port is added with a fresh id (a full list drops
    // it); one already found gets the new name in its entries.
    void OnServerFound(const char* serverName, const char* address, std::int32_t port);
    void AddFoundServer(const FoundServer& server);
    void InsertFoundServer(const FoundServer& server, std::uint32_t position);
    void InsertServerListEntry(const ServerListEntry& entry, std::uint32_t position);
    void ClearFoundServers() { m_foundServers.Clear(); }
    void ClearServerListEntries() { m_serverList.Clear(); }

    // What the network object reports.
    // An incoming connection (on a listening side), an accepted one or a created session member: recorded as the
    // opponent unless one is recorded and still connected (then logged). True when recorded.
    bool OfferOpponent(const QelNet::Endpoint& endpoint, std::uint64_t nodeId, const char* what);
    // Data from a node: a game packet when it comes from the opponent; anything else is dropped, the first of each
    // node logged.
    void OnIncomingData(QelNet::MessageIncomingData& message);
    // A link was lost or closed (not the connectivity server's).
    void OnLinkLost(const QelNet::TransportMessage& message);
    void SetOpponentLost() { m_opponentLost = true; }
    void ClearOpponentLost() { m_opponentLost = false; }
    IPvpLobby* GetLobby() const { return m_lobby; }

    // The command stream of a running PvP battle (IBattleNetwork). Nothing is sent with player index 2.
    bool IsNetworkGame() const override { return m_inGame; }
    bool IsHost() const override { return m_listening; }
    std::int32_t GetPlayerIndex() const override { return m_playerIndex; }
    // The controller's list and the battle's commands of that turn built on this side (owner = the player index),
    // in one TurnCommands packet; sent every turn, empty lists too. [Limit: at most 255 commands in all; more are
    // left out with a line]
    void SendTurnCommands(std::span<const GPCommand* const> commands, std::int32_t warband,
        std::int32_t turn) override;
    // The checksum of the turn, sent and kept in the ring of the last four.
    void SendSyncCheck(std::int32_t turn) override;
    // The TurnCommands packet after its kind byte. The whole packet is checked before anything is filed: its bytes,
    // the warband (the one this side's network controller drives), each unit command's unit (of that warband or
    // none), the turn (the one after the controller's last), the battle commands (turn-delay only from the host,
    // owners the sender's player index). A packet that fails ends the session; a type outside the table ends the
    // list, the commands before it kept.
    void ReceiveTurnCommands(std::span<const std::uint8_t> body);
    // What both peers compare each turn, over the battle's warbands and units and its simulated step count, in
    // unsigned 32-bit arithmetic; draws one number of the shared generator per call, with or without a battle.
    std::int32_t ComputeChecksum();
    // The received checksum against the ring: a mismatch of the same turn (neither side 0) is a desync. The
    // battle's first desync writes the replay and pauses it; later ones are only counted. A check of a turn this
    // side has not checked yet in the round is held (the last four) and compared when the local check is made; one
    // whose ring entry is gone (four checks later) is not compared.
    void OnSyncCheck(std::int32_t turn, std::int32_t checksum);
    const std::array<SyncEntry, SYNC_RING_SIZE>& GetSyncRing() const { return m_syncRing; }
    std::int32_t GetSyncIndex() const { return m_syncIndex; }
    // The checksum of the last sync check sent, and its turn.
    const SyncEntry& GetLastSyncSent() const { return m_lastSyncSent; }
    // Counted since the manager was made: ring entries compared with a received check, mismatches among them.
    std::int32_t GetSyncChecksCompared() const { return m_syncCompared; }
    std::int32_t GetSyncMismatches() const { return m_syncMismatches; }
    // The turn of the first desync since the manager was made, -1 while none happened.
    std::int32_t GetFirstDesyncTurn() const { return m_firstDesyncTurn; }

    // The battle state the hand-shake reads and changes.
    static bool IsCurrentStateBattleFight(const CActorBattle& battle);
    static void ChangeStateToBattleFight(CActorBattle& battle);

    // What the screens and scripts read.
    QelNetManager& GetNet() { return *m_net; }
    const Services& GetServices() const { return m_services; }
    PvpBattleInfo& GetBattleInfo() { return *m_battleInfo; }
    const PvpBattleInfo& GetBattleInfo() const { return *m_battleInfo; }
    bool IsListening() const override { return m_listening; }
    const PvpBattleInfo* GetPvpBattleInfo() const override { return m_battleInfo.get(); }
    bool IsInGame() const { return m_inGame; }
    const OpponentConnection& GetOpponent() const { return m_opponent; }
    const char* GetMapName() const { return m_mapName.data(); }
    const char* GetLocalWarbandFile() const { return m_localWarbandFile.data(); }
    const DataSheet_ArmyColor& GetLocalColours() const { return m_localColours; }
    bool IsPeerReady() const { return m_peerReady; }
    bool IsReadySent() const { return m_readySent; }
    void SetReadySent(bool sent) { m_readySent = sent; }
    bool IsSelectionReceived() const { return m_selectionReceived; }
    bool IsOpponentLost() const { return m_opponentLost; }
    // Whether the last PvP game ended with its opponent lost; true once.
    bool TakeOpponentLeftNotice() { return std::exchange(m_endedWithOpponentLost, false); }
    std::int32_t GetLocalPvpState() const { return m_localPvpState; }
    void SetLocalPvpState(std::int32_t state) { m_localPvpState = state; }
    std::int32_t GetPeerPvpState() const { return m_peerPvpState; }
    const PvpSelection& GetLocalSelection() const { return m_localSelection; }
    const PvpSelection& GetOpponentSelection() const { return m_opponentSelection; }
    const CList<FoundServer, MAX_SERVERS>& GetFoundServers() const { return m_foundServers; }
    const CList<ServerListEntry, MAX_SERVERS>& GetServerList() const { return m_serverList; }
    std::uint32_t GetSeedInUse() const { return *m_seedInUse; }

private:
    // The flow, or null with one line the first time a step needs it and there is none.
    IPvpGameFlow* NeedFlow(const char* step);
    // The opponent's network controller in the flow's battle, or null.
    CActorControllerNetwork* GetOpponentController();
    // Sets the seed in use and seeds the generator with it.
    void UseSeed(std::uint32_t seed);
    // The local army colours from the lobby's scheme, copied into the battle record.
    void LoadLocalColours();
    // Ends the session for a packet the opponent should not have sent: one line, opponent lost and disconnected,
    // nothing more taken from it.
    void RefusePacket(const char* name, const std::string& reason);
    // Empty reason when the data holds the map and the warband (whose name fits a set-up's 31 characters).
    std::string CheckPlayable(const std::string& mapName, const std::string& warbandFile) const;
    // Both warband entries of a PvP set-up, the host's at 0.
    BattleInit MakeSetUp(const char* hostWarband, const char* clientWarband, bool hostIsLocal) const;
    void FillBattleInfo(const std::string& opponentWarband, const std::string& opponentName,
        const DataSheet_ArmyColor& opponentColours);
    void OnStartBattle(const PvpPackets::StartBattle& packet);
    void OnSelectedUnits(const PvpPackets::Selection& units);
    void OnNewRound();
    // The flow's battle, or none.
    CActorBattle* GetFlowBattle() const;
    // Why the packet's commands may not be filed, or empty.
    std::string CheckTurnCommands(const PvpPackets::TurnCommands& packet, CActorBattle& battle,
        CActorControllerNetwork*& outController) const;
    // A new battle round: no held checks, no local check yet, the replay not written.
    void StartSyncRound();
    // One local entry against the peer's checksum of its turn: counted, and a mismatch is a desync.
    void CompareSyncCheck(const SyncEntry& local, std::int32_t received);
    // The ready hand-shake's end: PvpState 8, the fight and play states, the selection flag cleared.
    void EnterFight(CActorBattle& battle);
    void ClearOpponent();
    void SendPacket(const PvpPackets::Bytes& bytes, std::uint64_t nodeId = 0);

    Services m_services;
    std::uint32_t m_ownSeed = 0;
    std::uint32_t* m_seedInUse = &m_ownSeed;
    IPvpGameFlow* m_flow = nullptr;
    IPvpLobby* m_lobby = nullptr;
    bool m_noFlowLogged = false;

    std::unique_ptr<QelNetManager> m_net;
    std::unique_ptr<PvpBattleInfo> m_battleInfo;
    bool m_listening = false;
    bool m_inGame = false;
    std::int32_t m_playerIndex = PLAYER_NONE;
    OpponentConnection m_opponent;
    bool m_opponentRefused = false;  // a bad packet ended the session: nothing more is taken from the opponent
    std::set<std::uint64_t> m_droppedDataLogged;
    std::array<char, NAME_SIZE> m_mapName{};
    std::array<char, NAME_SIZE> m_localWarbandFile{};
    DataSheet_ArmyColor m_localColours;
    bool m_peerReady = false;
    bool m_readySent = false;
    bool m_selectionReceived = false;
    bool m_opponentLost = false;
    bool m_endedWithOpponentLost = false;  // kept past the reset at the game's end, for the menu
    std::int32_t m_localPvpState = STATE_NONE;
    std::int32_t m_peerPvpState = STATE_NONE;
    PvpSelection m_localSelection;
    PvpSelection m_opponentSelection;
    std::array<SyncEntry, SYNC_RING_SIZE> m_syncRing{};
    std::int32_t m_syncIndex = 0;
    SyncEntry m_lastSyncSent;
    // The peer's checks that came before the local one of their turn (checksum 0: a free entry).
    std::array<SyncEntry, SYNC_RING_SIZE> m_earlyChecks{};
    std::int32_t m_earlyIndex = 0;
    std::int32_t m_lastLocalSyncTurn = -1;  // of this round
    std::int32_t m_syncCompared = 0;
    std::int32_t m_syncMismatches = 0;
    std::int32_t m_firstDesyncTurn = -1;
    // The replay of this battle is written: later mismatches are counted only.
    bool m_desyncReplayWritten = false;
    bool m_laterDesyncLogged = false;
    CList<FoundServer, MAX_SERVERS> m_foundServers;
    CList<ServerListEntry, MAX_SERVERS> m_serverList;
};
