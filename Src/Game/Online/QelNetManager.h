#pragma once  // Src/Game/Online/QelNetManager.h
#include "QelNet/Endpoint.h"
#include "QelNet/Transport.h"
#include "StateMachine/CFSM.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace QelNet
{
class ClientConnectivity;
class FileLogOutput;
class Message;
class MessageIncomingOfflineData;
class Node;
class P2PSessionManagerHost;
class P2PSessionManagerPeer;
}
class CNetManager;
class ClientLobby;
struct FoundServer;

// The game's owner of the network library's objects for PvP play: the node with its transport, the connectivity
// client, the host and peer session managers, a lobby service client and a file log output (the last two made and
// never attached). Opens the game port, hosts or joins, sends game packets and, once per frame, turns what the
// node received into reactions of its owner. No state of the machine is used. Main thread only.
class QelNetManager : public CFSM
{
public:
    static constexpr std::size_t SERVER_NAME_SIZE = 512;
    // A frame handles at most this many messages; the rest wait, in arrival order, for the next frames. A turn
    // brings two; the transport holds at most 4,096.
    static constexpr std::uint32_t MAX_MESSAGES_PER_FRAME = 256;
    // The one data byte a LAN client sends right after connecting; the game's packet reader ignores it.
    static constexpr std::uint8_t CONNECT_BYTE = 0x31;

    // Starts the socket interface.
    explicit QelNetManager(CNetManager& owner);
    ~QelNetManager() override;

    // Shutdown, then the node on "GamePort", or "GamePort" + 1 when that is taken; the connectivity client attached
    // and pointed at the configured server; out of session mode. False (one line, node stopped) when neither port
    // opens.
    bool OpenGamePort();
    // OpenGamePort, node named "Server Node", `name` (cut to 511 characters) answered to LAN queries.
    bool StartLanServer(const std::string& name);
    // Shutdown, then the node started on the game port as OpenGamePort does, named with the text; connects nowhere.
    bool StartServer(const std::string& name);
    // OpenGamePort, then a connection to the server's address on "GamePort" and the one byte CONNECT_BYTE.
    bool ConnectToServer(const FoundServer& server);
    // The node restarted on "GamePort" (or + 1) as the broadcast node, and the LAN query "g" broadcast to the
    // configured broadcast address on "GamePort". False (one line) when neither port opens.
    bool StartBroadcastNode();
    // PrepareHost, then the host session opened and the node named "Server Node".
    bool OpenHostSession();
    // Leave or close the sessions, OpenGamePort, then only the host (or peer) session manager attached; session
    // mode on. False when the game port does not open.
    bool PrepareHost();
    bool PrepareJoin();
    // Leaves and closes the sessions, detaches every service and stops the node. True.
    bool Shutdown();

    // Reliable send of a copy of the bytes: to the node of that id when one is given, else to the owner's recorded
    // opponent; with no opponent recorded, or not connected any more, the owner's opponent is marked lost.
    void Send(const std::uint8_t* bytes, std::uint32_t length, std::uint64_t nodeId = 0);
    // Handles at most MAX_MESSAGES_PER_FRAME messages of the node by their class, then deletes them.
    void PumpMessages();
    // LAN discovery: answers "g" while the owner listens, lists the server of an "f".
    void OnOfflineData(QelNet::MessageIncomingOfflineData& message);

    // Asks the transport to drop the connection of that node; nothing when stopped.
    void Disconnect(std::uint64_t nodeId);
    bool IsConnected(std::uint64_t nodeId) const;

    // Test seams, applied at the node's next start: the socket settings (loss, added latency, bind address) and
    // whether the transport runs its own thread.
    void SetNodeSettings(const QelNet::SocketSettings& settings, bool threaded);

    QelNet::Node& GetNode() { return *m_node; }
    QelNet::ClientConnectivity& GetConnectivity() { return *m_connectivity; }
    QelNet::P2PSessionManagerPeer& GetPeerSessions() { return *m_peerSessions; }
    QelNet::P2PSessionManagerHost& GetHostSessions() { return *m_hostSessions; }
    ClientLobby& GetLobbyClient() { return *m_lobbyClient; }
    const QelNet::Endpoint& GetPeerEndpoint() const { return m_peerEndpoint; }
    const QelNet::Endpoint& GetConnectivityServer() const { return m_connectivityServer; }
    bool IsSessionMode() const { return m_sessionMode; }
    const char* GetServerName() const { return m_serverName.data(); }
    // The port the node runs on; 0 while stopped.
    std::uint16_t GetLocalPort() const;

private:
    // Starts the node on the port, or on the next one; false (one line) when neither opens.
    bool StartNode(const char* operation);
    void Handle(QelNet::Message& message);
    bool IsConnectivityServer(const QelNet::Endpoint& endpoint) const;
    // A link to the connectivity server's endpoint that is neither the LAN host this side joins nor the opponent's:
    // with the shipped settings the server's endpoint is this computer's game port, where a LAN host may listen.
    bool IsConnectivityServerLink(const QelNet::Endpoint& endpoint, std::uint64_t nodeId) const;
    // The LAN join under way has failed: the lobby hears it with the result's text, once.
    void FailLanJoin();
    void SetServerName(const char* name);

    CNetManager& m_owner;
    std::unique_ptr<QelNet::Node> m_node;
    QelNet::Endpoint m_peerEndpoint;
    std::unique_ptr<QelNet::ClientConnectivity> m_connectivity;
    QelNet::Endpoint m_connectivityServer;
    bool m_sessionMode = false;
    // From ConnectToServer until the host accepts, the join fails or the port is opened again.
    bool m_lanJoinPending = false;
    // ConnectToServer's host: this side's opponent whatever endpoint the connectivity server has.
    bool m_lanJoined = false;
    std::unique_ptr<QelNet::P2PSessionManagerPeer> m_peerSessions;
    std::unique_ptr<QelNet::P2PSessionManagerHost> m_hostSessions;
    std::unique_ptr<QelNet::FileLogOutput> m_fileLog;
    std::unique_ptr<ClientLobby> m_lobbyClient;
    std::array<char, SERVER_NAME_SIZE> m_serverName{};
    QelNet::SocketSettings m_socketSettings;
    bool m_threaded = true;
};
