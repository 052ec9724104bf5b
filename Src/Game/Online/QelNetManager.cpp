/*
 * Runs the network side of PvP play: it opens the game port, hosts, joins or searches for a game,
 * and turns received messages into calls on the owning CNetManager and its lobby. OpenGamePort is
 * the common base of the LAN and session paths and shuts the old state down before it starts the
 * node. The LAN path leaves session mode off and takes its opponent from connection messages;
 * PrepareHost and PrepareJoin switch it on, and the opponent then comes from member messages.
 * PumpMessages takes messages from the node and Handle picks the reaction by class and mode. Send
 * without a node id relies on the opponent the owner holds.
 */
#include "Online/QelNetManager.h"

#include "Common/DebugOutput.h"
#include "Online/CNetManager.h"
#include "Online/ClientLobby.h"
#include "Online/IPvpLobby.h"
#include "QelNet/ClientConnectivity.h"
#include "QelNet/ConnectivityMessages.h"
#include "QelNet/Log.h"
#include "QelNet/Node.h"
#include "QelNet/P2PSessionManagerHost.h"
#include "QelNet/P2PSessionManagerPeer.h"
#include "QelNet/RemoteNode.h"
#include "QelNet/SessionMessages.h"
#include "QelNet/TransportMessages.h"

#include <cstdio>
#include <string>

namespace
{
constexpr std::size_t ADDRESS_TEXT_MAX = 255;

// The cast keeps the low 16 bits, so only 0 to 65535 come through unchanged; 65537 would become 1.
std::uint16_t ToPort(std::int32_t value)
{
    return static_cast<std::uint16_t>(value);
}
}

QelNetManager::QelNetManager(CNetManager& owner)
    : m_owner(owner), m_node(std::make_unique<QelNet::Node>()),
      m_connectivity(std::make_unique<QelNet::ClientConnectivity>()),
      m_peerSessions(std::make_unique<QelNet::P2PSessionManagerPeer>()),
      m_hostSessions(std::make_unique<QelNet::P2PSessionManagerHost>()),
      m_fileLog(std::make_unique<QelNet::FileLogOutput>()), m_lobbyClient(std::make_unique<ClientLobby>())
{
    // Winsock has to be initialised before a socket can be opened; the game port is opened later,
    // in StartNode.
    QelNet::InitWinsock();
}

QelNetManager::~QelNetManager()
{
    // The services are detached before the node and the processors go, so neither follows the other.
    if (m_node)
    {
        m_node->RemoveAllServices();
        m_node->Stop();
    }
    // The explicit resets set the order. Left to the language, members go in reverse order of
    // declaration, which would destroy the node after the processors instead of before them.
    m_node.reset();
    m_peerSessions.reset();
    m_hostSessions.reset();
    m_lobbyClient.reset();
    m_connectivity.reset();
    m_fileLog.reset();
}

void QelNetManager::SetNodeSettings(const QelNet::SocketSettings& settings, bool threaded)
{
    m_socketSettings = settings;
    m_threaded = threaded;
}

std::uint16_t QelNetManager::GetLocalPort() const
{
    QelNet::Transport* transport = m_node->GetTransport();
    return transport != nullptr ? transport->GetLocalPort() : 0;
}

bool QelNetManager::StartNode(const char* operation)
{
    const std::uint16_t port = ToPort(m_owner.GetServices().settings.gamePort);
    m_node->SetSocketSettings(m_socketSettings);
    m_node->SetThreaded(m_threaded);
    if (m_node->Start(port))
        return true;
    // Another program (or a host on this computer) holds the game port: the next one is tried once.
    m_node->Stop();
    // With port 65535 there is no second try, because port + 1 would be 65536 and the cast would
    // turn it into 0.
    if (port < 65535 && m_node->Start(static_cast<std::uint16_t>(port + 1)))
    {
        Common::DebugPrint("QelNetManager::%s: port %u is taken (another game on this computer?); the node runs on "
                           "port %u\n",
            operation, static_cast<unsigned>(port), static_cast<unsigned>(port + 1));
        return true;
    }
    // A failed start is followed by Stop on both tries, so false comes with a stopped node.
    m_node->Stop();
    Common::DebugPrint("QelNetManager::%s: neither port %u nor %u opens\n", operation, static_cast<unsigned>(port),
        static_cast<unsigned>(port + 1));
    return false;
}

bool QelNetManager::OpenGamePort()
{
    Shutdown();
    // Both flags belong to one ConnectToServer join, which sets them again after this call. If
    // they stayed set, a later host or session would still treat the old m_peerEndpoint as its LAN
    // host.
    m_lanJoinPending = false;
    m_lanJoined = false;
    if (!StartNode("OpenGamePort"))
        return false;
    m_node->AddService(m_connectivity.get());
    const OnlineSettings& settings = m_owner.GetServices().settings;
    const std::string& address = settings.connectivityServerAddress;
    m_connectivityServer =
        QelNet::Endpoint(address, ToPort(settings.connectivityServerPort), !QelNet::IsDottedAddress(address));
    m_connectivity->SetServerEndpoint(m_connectivityServer);
    // PrepareHost and PrepareJoin set this to true after the call returns; setting it earlier
    // would be undone here.
    m_sessionMode = false;
    return true;
}

void QelNetManager::SetServerName(const char* name)
{
    // snprintf cuts the text to the array and ends it with a zero, which the readers of the name
    // need. The "%s" format keeps percent signs in a name as plain text. `name` must not be null.
    std::snprintf(m_serverName.data(), m_serverName.size(), "%s", name);
}

bool QelNetManager::StartLanServer(const std::string& name)
{
    if (!OpenGamePort())
        return false;
    m_node->SetName("Server Node");
    // Set only once the port is open, so a failed start keeps the earlier name.
    SetServerName(name.c_str());
    return true;
}

bool QelNetManager::StartServer(const std::string& name)
{
    // This path does not go through OpenGamePort, so the connectivity client is not attached, and
    // the session and LAN flags keep their values.
    Shutdown();
    if (!StartNode("StartServer"))
        return false;
    m_node->SetName(name);
    return true;
}

bool QelNetManager::ConnectToServer(const FoundServer& server)
{
    if (!OpenGamePort())
    {
        // The lobby is told here because without an open port no connection message will arrive to
        // report the failure.
        FailLanJoin();
        return false;
    }
    m_peerEndpoint = QelNet::Endpoint(server.address.data(), ToPort(m_owner.GetServices().settings.gamePort),
        !QelNet::IsDottedAddress(server.address.data()));
    // Set after OpenGamePort, which clears both. The pending flag lets a later failure message
    // reach FailLanJoin; the joined flag keeps this host from being taken for the connectivity
    // server when both have the same endpoint.
    m_lanJoinPending = true;
    m_lanJoined = true;
    if (QelNet::Transport* transport = m_node->GetTransport())
        transport->Connect(m_peerEndpoint);
    const std::uint8_t connectByte = CONNECT_BYTE;
    m_node->SendData(m_peerEndpoint, &connectByte, 1);
    return true;
}

bool QelNetManager::StartBroadcastNode()
{
    // Stop detaches the default service, deletes the transport and discards what was waiting.
    m_node->Stop();
    if (!StartNode("StartBroadcastNode"))
        return false;
    m_node->SetName("Broadcast Node");
    const OnlineSettings& settings = m_owner.GetServices().settings;
    // The query goes to the configured port even when this node had to take the next one.
    const QelNet::Endpoint broadcast(settings.lanBroadcastAddress, ToPort(settings.gamePort), false);
    const std::uint8_t query = 'g';
    // Sent out of band because there is no connection to the receivers yet. A listening game
    // answers with "f" and its name, which OnOfflineData passes to the owner.
    m_node->SendOutOfBand(broadcast, &query, 1);
    return true;
}

bool QelNetManager::PrepareHost()
{
    if (m_peerSessions->GetState() != QelNet::P2PSessionManager::STATE_OFFLINE)
        m_peerSessions->LeaveSession(QelNet::LEAVE_LOCAL);
    m_hostSessions->SetSessionOpen(false);
    if (!OpenGamePort())
        return false;
    // Both managers are detached first, so that only the host manager is attached whichever one
    // was in use before.
    m_node->RemoveService(m_hostSessions.get());
    m_node->RemoveService(m_peerSessions.get());
    m_node->AddService(m_hostSessions.get());
    m_peerEndpoint = QelNet::Endpoint();
    // From here on Handle ignores accepted connections as a source of opponents and waits for
    // MessageCreateMember.
    m_sessionMode = true;
    return true;
}

bool QelNetManager::PrepareJoin()
{
    if (m_peerSessions->GetState() != QelNet::P2PSessionManager::STATE_OFFLINE)
        m_peerSessions->LeaveSession(QelNet::LEAVE_LOCAL);
    m_peerSessions->ClearTasks();
    m_hostSessions->SetSessionOpen(false);
    if (!OpenGamePort())
        return false;
    m_node->RemoveService(m_hostSessions.get());
    m_node->RemoveService(m_peerSessions.get());
    m_node->AddService(m_peerSessions.get());
    m_peerEndpoint = QelNet::Endpoint();
    m_sessionMode = true;
    return true;
}

bool QelNetManager::OpenHostSession()
{
    if (!PrepareHost())
        return false;
    // Opened last, since PrepareHost closes the session and restarts the node on its way.
    m_hostSessions->SetSessionOpen(true);
    m_node->SetName("Server Node");
    return true;
}

// OpenGamePort calls this even before the first start, so each step has to work on a node that is
// not running. The session is left before the services are detached and the node stops.
bool QelNetManager::Shutdown()
{
    if (m_peerSessions->GetState() != QelNet::P2PSessionManager::STATE_OFFLINE)
        m_peerSessions->LeaveSession(QelNet::LEAVE_LOCAL);
    m_peerSessions->ClearTasks();
    m_hostSessions->SetSessionOpen(false);
    m_node->RemoveService(m_hostSessions.get());
    m_node->RemoveService(m_peerSessions.get());
    m_node->RemoveAllServices();
    m_node->Stop();
    return true;
}

void QelNetManager::Send(const std::uint8_t* bytes, std::uint32_t length, std::uint64_t nodeId)
{
    QelNet::Transport* transport = m_node->GetTransport();
    if (nodeId != 0)
    {
        QelNet::RemoteNode record;
        if (transport == nullptr || !transport->GetRemoteNode(&record, nodeId))
        {
            // An unknown id only drops the bytes; unlike the path below, it does not mark the
            // opponent lost.
            Common::DebugPrint("QelNetManager::Send: no node %llu to send %u bytes to\n",
                static_cast<unsigned long long>(nodeId), length);
            return;
        }
        m_node->SendData(record.activeEndpoint, bytes, length);
        return;
    }
    // Not "the second connected node": once the opponent is connected after the connectivity server and that link
    // has gone, the second would be a stranger's.
    const CNetManager::OpponentConnection& opponent = m_owner.GetOpponent();
    if (!opponent.valid || !m_node->IsConnected(opponent.nodeId))
    {
        m_owner.SetOpponentLost();
        return;
    }
    m_node->SendData(opponent.endpoint, bytes, length);
}

void QelNetManager::Disconnect(std::uint64_t nodeId)
{
    if (QelNet::Transport* transport = m_node->GetTransport())
        transport->Disconnect(nodeId);
}

bool QelNetManager::IsConnected(std::uint64_t nodeId) const
{
    return m_node->IsConnected(nodeId);
}

bool QelNetManager::IsConnectivityServer(const QelNet::Endpoint& endpoint) const
{
    return endpoint.address == m_connectivityServer.address && endpoint.port == m_connectivityServer.port;
}

bool QelNetManager::IsConnectivityServerLink(const QelNet::Endpoint& endpoint, std::uint64_t nodeId) const
{
    if (!IsConnectivityServer(endpoint))
        return false;
    if (m_lanJoined && endpoint == m_peerEndpoint)
        return false;
    const CNetManager::OpponentConnection& opponent = m_owner.GetOpponent();
    return !(opponent.valid && nodeId != 0 && opponent.nodeId == nodeId);
}

void QelNetManager::FailLanJoin()
{
    // Cleared before the lobby is called, so a second failure message for the same join finds
    // nothing pending and is not reported again.
    m_lanJoinPending = false;
    const char* reason = QelNet::ResultCodeToString(QelNet::RESULT_COULD_NOT_CONNECT_HOST);
    Common::DebugPrint("QelNetManager: the LAN game could not be joined (%s)\n", reason);
    if (m_owner.GetLobby() != nullptr)
        m_owner.GetLobby()->OnOpponentConnectionFailed(reason);
}

void QelNetManager::PumpMessages()
{
    // With 300 messages waiting, 256 are handled now and the other 44 stay in the node for the
    // next call.
    for (std::uint32_t i = 0; i < MAX_MESSAGES_PER_FRAME; ++i)
    {
        std::unique_ptr<QelNet::Message> message = m_node->PopMessage();
        if (!message)
            break;
        // The message is destroyed at the end of this pass, so a handler must not keep a reference
        // to it.
        Handle(*message);
    }
}

void QelNetManager::Handle(QelNet::Message& message)
{
    using namespace QelNet;
    if (IsA<MessageIncomingOfflineData>(message))
    {
        OnOfflineData(static_cast<MessageIncomingOfflineData&>(message));
        return;
    }
    if (!m_sessionMode && IsA<MessageIncomingConnection>(message))
    {
        auto& incoming = static_cast<MessageIncomingConnection&>(message);
        const std::string address = incoming.endpoint.address.substr(0, ADDRESS_TEXT_MAX);
        Common::DebugPrint("Incoming Connection from system : %s\n", address.c_str());
        // Only a host takes an opponent from a connection it did not ask for.
        if (m_owner.IsListening())
            m_owner.OfferOpponent(incoming.endpoint, incoming.nodeId, "incoming connection");
        return;
    }
    if (IsA<MessageConnectionAccepted>(message))
    {
        auto& accepted = static_cast<MessageConnectionAccepted&>(message);
        // In session mode an accepted connection is not yet an opponent; the member message
        // decides that.
        if (IsConnectivityServerLink(accepted.endpoint, accepted.nodeId) || m_sessionMode)
            return;
        m_lanJoinPending = false;
        Common::DebugPrint("Accepted Connection from system : %s\n", accepted.endpoint.address.c_str());
        m_peerEndpoint = accepted.endpoint;
        // The joining side sends its battle info first, and only if the owner takes the offer.
        if (m_owner.OfferOpponent(accepted.endpoint, accepted.nodeId, "accepted connection"))
            m_owner.SendBattleInfo(accepted.nodeId);
        return;
    }
    if (IsA<MessageIncomingData>(message))
    {
        m_owner.OnIncomingData(static_cast<MessageIncomingData&>(message));
        return;
    }
    if (IsA<MessageConnectionFailed>(message) || IsA<MessageConnectionRefused>(message))
    {
        // The endpoint test keeps a failed link to some other endpoint from ending the LAN join.
        if (!m_sessionMode && m_lanJoinPending &&
            static_cast<const TransportMessage&>(message).endpoint == m_peerEndpoint)
            FailLanJoin();
        return;
    }
    if (IsA<MessageConnectivityRegisteredNodes>(message))
        return;
    if (m_sessionMode && IsA<MessageResponseJoinSession>(message))
    {
        const auto& response = static_cast<const MessageResponseJoinSession&>(message);
        // Only a refusal is reported here; after a success the opponent arrives as a
        // MessageCreateMember.
        if (response.result != RESULT_OK && m_owner.GetLobby() != nullptr)
            m_owner.GetLobby()->OnOpponentConnectionFailed(
                ResultCodeToString(static_cast<std::uint32_t>(response.result)));
        return;
    }
    if (m_sessionMode && IsA<MessageCreateMember>(message))
    {
        const SessionMember& member = static_cast<const MessageCreateMember&>(message).member;
        // This side's own member is announced too and must not be offered as the opponent.
        if (member.local)
            return;
        if (!m_owner.OfferOpponent(member.endpoint, member.nodeId, "session member"))
            return;
        if (!m_owner.IsListening())
        {
            m_peerEndpoint = member.endpoint;
            m_owner.SendBattleInfo(member.nodeId);
        }
        // With the opponent found, the server link is no longer needed. Should its loss be
        // reported, the IsConnectivityServerLink test below keeps it from reaching OnLinkLost.
        m_connectivity->DisconnectFromServer();
        if (m_owner.GetLobby() != nullptr)
            m_owner.GetLobby()->OnOpponentConnected();
        return;
    }
    if (IsA<MessageConnectionLost>(message) || IsA<MessageDisconnection>(message))
    {
        const auto& lost = static_cast<const TransportMessage&>(message);
        if (!IsConnectivityServerLink(lost.endpoint, lost.nodeId))
            m_owner.OnLinkLost(lost);
        return;
    }
    // Messages no branch took end here, among them incoming connections in session mode.
    Common::DebugPrint("Network layer Message : %s\n", message.ToString().c_str());
}

void QelNetManager::OnOfflineData(QelNet::MessageIncomingOfflineData& message)
{
    QelNet::Buffer* data = message.GetData();
    // Empty data has to be turned away before bytes[0] is read.
    if (data == nullptr || data->GetSize() == 0)
        return;
    const std::uint8_t* bytes = data->GetData();
    if (bytes[0] == 'g' && m_owner.IsListening())
    {
        // "f" and the name, without a terminating zero.
        std::string answer = "f";
        answer += m_serverName.data();
        m_node->SendData(message.endpoint, answer.data(), static_cast<std::uint32_t>(answer.size()));
        return;
    }
    if (bytes[0] == 'f')
    {
        const std::string address = message.endpoint.address.substr(0, ADDRESS_TEXT_MAX);
        // The name is the found server's; ours (what we answer "g" with) stays.
        const std::string name(reinterpret_cast<const char*>(bytes) + 1, data->GetSize() - 1);
        // The text "fAnna" has size 5 and gives the four characters "Anna"; a lone "f" gives an
        // empty name. Passed as a C string, the name ends at its first zero byte.
        m_owner.OnServerFound(name.c_str(), address.c_str(), message.endpoint.port);
    }
}
