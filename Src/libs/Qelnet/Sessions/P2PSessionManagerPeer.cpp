/*
 * Runs a peer's side of a session: it joins through a TaskJoinSession and then keeps its member
 * list in step with the host's announcements. The state goes from offline to pending when a join
 * starts, and on to in session or back to offline when the task ends. From then on, member changes
 * are accepted from the host's node only. Connection changes are noted in m_connectionsChanged and
 * reported to the host from Tick, which is what an all-to-all host bases admissions and removals
 * on.
 */
#include "QelNet/P2PSessionManagerPeer.h"

#include "QelNet/Log.h"
#include "QelNet/Node.h"
#include "QelNet/RemoteNode.h"
#include "QelNet/SessionMessages.h"
#include "QelNet/SessionProtocol.h"
#include "QelNet/TaskJoinSession.h"
#include "QelNet/Transport.h"
#include "QelNet/TransportMessages.h"

#include <list>

namespace QelNet
{
QELNET_DEFINE_CLASS(P2PSessionManagerPeer, "QelNet::P2PSessionManagerPeer", P2PSessionManager)

namespace
{
// The transport's active endpoint of that node; false when it has no record of it.
bool ActiveEndpointOf(Transport* transport, std::uint64_t nodeId, Endpoint& outEndpoint)
{
    RemoteNode record;
    if (transport == nullptr || !transport->GetRemoteNode(&record, nodeId))
        return false;
    outEndpoint = record.activeEndpoint;
    return true;
}
}

// Searches both the current and the new tasks, or a join present only among the new ones would be
// missed and a second could be started.
bool P2PSessionManagerPeer::HasJoinTask() const
{
    for (const auto& task : GetTasks())
    {
        if (IsA<TaskJoinSession>(*task))
            return true;
    }
    for (const auto& task : GetNewTasks())
    {
        if (IsA<TaskJoinSession>(*task))
            return true;
    }
    return false;
}

bool P2PSessionManagerPeer::JoinSession(const std::string& alias)
{
    // The running join is looked for first: while it runs the state is ConnectSessionPending, and the caller is
    // told why it must wait.
    if (HasJoinTask())
    {
        Log::Info("P2PSession", "Join Already Pending - Retry Later");
        return false;
    }
    if (m_state != STATE_OFFLINE)
        return false;
    // The state leaves offline before the task starts; OnTaskSucceeded or OnTaskFailed moves it
    // on, the latter also after a time-out.
    m_state = STATE_CONNECT_SESSION_PENDING;
    auto task = std::make_unique<TaskJoinSession>(this, TaskJoinSession::JOIN_BY_ALIAS);
    task->alias = alias;
    StartTask(std::move(task), JOIN_TIME_OUT);
    return true;
}

// Only the host relays. The test for 0 keeps a member with node id 0 from passing as the host
// while no host is known.
bool P2PSessionManagerPeer::TakesRelayedDataFrom(const SessionMember& sender) const
{
    return m_hostNodeId != 0 && sender.nodeId == m_hostNodeId;
}

// Returns true for a lost or closed connection, known member or not, to end the handling in
// OnMessage. A new connection is only noted and returns false, so the message goes on to the
// tasks.
bool P2PSessionManagerPeer::HandleConnectionEvent(Message& message)
{
    if (IsA<MessageConnectionLost>(message) || IsA<MessageDisconnection>(message))
    {
        const auto& event = static_cast<const TransportMessage&>(message);
        SessionMember* member = FindMemberByNodeId(event.nodeId);
        if (member == nullptr)
            return true;
        if (member->nodeId != m_hostNodeId)
        {
            member->connected = false;
            m_connectionsChanged = true;
            return true;
        }
        Log::Debug("P2PSession", "P2PSessionManagerPeer::OnMessage - Host is lost");
        // The session ends with its host unless the node has a HostMigrationHandler attached; then
        // the peer stays in session and the member list is kept.
        if (node == nullptr || node->FindService<HostMigrationHandler>() == nullptr)
            LeaveSession(LEAVE_HOST_LOST);
        return true;
    }
    if (IsA<MessageIncomingConnection>(message) || IsA<MessageConnectionAccepted>(message))
        m_connectionsChanged = true;
    return false;
}

// The order matters: base class, connection events, tasks, then host announcements. Outside a
// session a lost connection skips the event handling and is offered to the tasks, so a running
// join can learn of it.
bool P2PSessionManagerPeer::OnMessage(Message& message)
{
    if (P2PSessionManager::OnMessage(message))
        return true;
    // A lost or closed connection ends the handling here, never consumed.
    if (m_state == STATE_IN_SESSION && HandleConnectionEvent(message))
        return false;
    if (OfferMessage(message))
    {
        // Updates the tasks right away, so that one which took the message can act on it now.
        TaskManager::Update();
        return true;
    }
    Buffer* payload = nullptr;
    std::uint16_t header = 0;
    if (!ReadServiceHeader(message, payload, header))
        return false;
    const std::uint8_t kind = static_cast<std::uint8_t>(header >> 8);
    const auto& transportMessage = static_cast<const TransportMessage&>(message);
    // With no host known m_hostNodeId is 0, and the first test keeps a message with node id 0 from
    // passing as the host's.
    const bool fromHost = m_hostNodeId != 0 && transportMessage.nodeId == m_hostNodeId;
    if (fromHost && kind == SessionProtocol::KIND_MEMBER_CREATED)
    {
        HandleMemberCreated(*payload);
        return true;
    }
    if (fromHost && kind == SessionProtocol::KIND_MEMBER_DESTROYED)
    {
        HandleMemberDestroyed(*payload);
        return true;
    }
    payload->SetPosition(0);
    return false;
}

// Adds a member announced by the host, after refusing duplicates and anything beyond the size
// limit.
void P2PSessionManagerPeer::HandleMemberCreated(Buffer& payload)
{
    SessionMember member;
    if (!member.Read(&payload))
    {
        Log::Error("P2PSession", "Buffer write error");
        return;
    }
    // The host announces each member once; the list never grows past a full session at a sender's command.
    if (FindMemberByNodeId(member.nodeId) != nullptr)
    {
        Log::Debug("P2PSession", "Ignoring announcement of node %llu, already a member",
            static_cast<unsigned long long>(member.nodeId));
        return;
    }
    if (m_members.size() >= SessionProtocol::MAX_LISTED_MEMBERS)
    {
        Log::Debug("P2PSession", "Ignoring announcement of node %llu, the session is full",
            static_cast<unsigned long long>(member.nodeId));
        return;
    }
    // In all-to-all mode the host's address for the member is replaced by the one this transport
    // uses. With no record of that node the mesh can't be complete, so the peer leaves the whole
    // session and does not skip the member.
    if (m_mode == MODE_ALL_TO_ALL && !ActiveEndpointOf(GetLiveTransport(), member.nodeId, member.endpoint))
    {
        LeaveSession(LEAVE_UNREACHABLE_MEMBER);
        return;
    }
    auto created = std::make_unique<MessageCreateMember>();
    created->member = member;
    output.push_back(std::move(created));
    m_members.push_back(std::move(member));
}

void P2PSessionManagerPeer::HandleMemberDestroyed(Buffer& payload)
{
    std::uint32_t memberId = 0;
    if (!payload.ReadU32(memberId))
    {
        Log::Error("P2PSession", "Buffer write error");
        return;
    }
    const SessionMember* member = FindMemberById(memberId);
    if (member == nullptr)
        return;
    // Copied because the record the pointer leads to goes away in RemoveMember.
    const std::uint64_t nodeId = member->nodeId;
    // The host also sends the message to the member it removes, so finding its own id here tells
    // this peer that it is out.
    if (node != nullptr && nodeId == node->GetId())
    {
        LeaveSession(LEAVE_REMOVED_BY_HOST);
        return;
    }
    DisconnectNode(nodeId);
    RemoveMember(nodeId);
}

void P2PSessionManagerPeer::Tick()
{
    if (m_connectionsChanged)
        SendConnectionState();
}

// Sends the full list of connected nodes, even an empty one, because the host replaces its stored
// report with it.
void P2PSessionManagerPeer::SendConnectionState()
{
    Transport* transport = GetLiveTransport();
    if (transport == nullptr)
        return;
    std::list<std::pair<std::uint64_t, Endpoint>> connected;
    transport->GetConnectedNodes(connected);
    std::vector<std::uint64_t> nodeIds;
    for (const auto& entry : connected)
        nodeIds.push_back(entry.first);
    Send(m_hostEndpoint, SessionProtocol::ConnectionState(nodeIds));
    Log::Debug("P2PSession", "Sent connection State");
}

// Takes over the result of the join. Mode and host must be set before the members are walked,
// because the mode decides whether each needs a transport record.
void P2PSessionManagerPeer::OnTaskSucceeded(std::unique_ptr<Task> task)
{
    if (task == nullptr || !IsA<TaskJoinSession>(*task))
        return;
    const auto& join = static_cast<const TaskJoinSession&>(*task);
    auto response = std::make_unique<MessageResponseJoinSession>();
    response->result = RESULT_OK;
    response->hostNodeId = join.hostNodeId;
    response->hostEndpoint = join.hostEndpoint;
    m_hostNodeId = join.hostNodeId;
    m_hostEndpoint = join.hostEndpoint;
    m_state = STATE_IN_SESSION;
    m_mode = join.mode;

    bool complete = true;
    for (const SessionMember& listed : join.members)
    {
        SessionMember member = listed;
        const bool self = node != nullptr && member.nodeId == node->GetId();
        // The own record is exempt, as a node needs no link to itself.
        if (m_mode == MODE_ALL_TO_ALL && !self &&
            !ActiveEndpointOf(GetLiveTransport(), member.nodeId, member.endpoint))
        {
            complete = false;
            break;
        }
        auto created = std::make_unique<MessageCreateMember>();
        created->member = member;
        output.push_back(std::move(created));
        m_members.push_back(std::move(member));
    }
    // Queued after the member messages, so whoever reads output knows the members before learning
    // that the join succeeded. If a member is unreachable the response still goes out, and
    // LeaveSession follows it.
    output.push_back(std::move(response));
    if (complete)
        SendConnectionState();
    else
        LeaveSession(LEAVE_UNREACHABLE_MEMBER);
}

// Reports the task's result and goes back to offline, which lets JoinSession be called again.
void P2PSessionManagerPeer::OnTaskFailed(std::unique_ptr<Task> task)
{
    if (task == nullptr || !IsA<TaskJoinSession>(*task))
        return;
    const auto& join = static_cast<const TaskJoinSession&>(*task);
    auto response = std::make_unique<MessageResponseJoinSession>();
    response->result = join.result;
    response->hostNodeId = join.hostNodeId;
    response->hostEndpoint = join.hostEndpoint;
    output.push_back(std::move(response));
    m_state = STATE_OFFLINE;
}

void P2PSessionManagerPeer::OnTaskTimeOut(std::unique_ptr<Task> task)
{
    if (task == nullptr)
        return;
    Log::Error("P2PSession", "OnTaskTimeOut : Task : %s", task->GetClassName().c_str());
    // An enumeration ends by running out of time, so this counts as completion. Other tasks go to
    // OnTaskFailed, which acts on joins only.
    if (IsA<TaskEnum>(*task))
    {
        output.push_back(std::make_unique<MessageEnumComplete>());
        return;
    }
    OnTaskFailed(std::move(task));
}
}
