/*
 * Runs the joining side of a session as a state machine. StartJoin picks the first step from
 * joinType, and incoming messages then move joinState from the connectivity server, through alias
 * resolution and the host connection, to the host's answer. The server and alias steps call
 * StartJoin again once they are done, so it has to work from whatever is known by then.
 * CheckTimeOut ends a join that takes too long and repeats alias requests. OnFailed turns the
 * state that was reached into a result, unless one was already set.
 */
#include "QelNet/TaskJoinSession.h"

#include "Qelnet/Sessions/SessionConnectivity.h"
#include "QelNet/Clock.h"
#include "QelNet/ConnectivityMessages.h"
#include "QelNet/Log.h"
#include "QelNet/Node.h"
#include "QelNet/P2PSessionManager.h"
#include "QelNet/RemoteNode.h"
#include "QelNet/Transport.h"
#include "QelNet/TransportMessages.h"

#include <algorithm>

namespace QelNet
{
QELNET_DEFINE_CLASS(TaskJoinSession, "QelNet::TaskJoinSession", Task)
QELNET_DEFINE_CLASS(TaskEnum, "QelNet::TaskEnum", Task)

namespace
{
const char* const CATEGORY = "P2PSession";
}

TaskJoinSession::TaskJoinSession(P2PSessionManager* manager, std::int32_t type)
    : Task(manager), joinType(type), result(RESULT_PENDING), m_manager(manager)
{
}

void TaskJoinSession::Start(std::uint32_t timeOutMs)
{
    Task::Start(timeOutMs);
    StartJoin();
}

// Skips the connection step when the node is already linked to the host, since no new acceptance
// message would then be needed to go on. It returns false without changing the task if the link or
// its record is not available. The caller must have checked that the node exists, because it is
// used here before any test.
bool TaskJoinSession::TakeExistingHostConnection(bool byNodeId)
{
    Node* node = m_manager->node;
    Transport* transport = m_manager->GetLiveTransport();
    RemoteNode record;
    const bool connected = byNodeId ? node->IsConnected(hostNodeId) : node->IsConnected(hostEndpoint);
    if (!connected || transport == nullptr ||
        !(byNodeId ? transport->GetRemoteNode(&record, hostNodeId) : transport->GetRemoteNode(&record, hostEndpoint)))
        return false;
    Log::Debug(CATEGORY, "TaskJoinSession::StartJoin - Already connected to host - Ask member list");
    // The record supplies both the id and the endpoint, whichever one the join began with: replies
    // are matched by id, while the request is sent to the endpoint.
    hostNodeId = record.id;
    hostEndpoint = record.activeEndpoint;
    joinState = JOIN_CONNECTED_TO_HOST;
    SendJoinRequest();
    return true;
}

void TaskJoinSession::StartJoin()
{
    Node* node = m_manager->node;
    Log::Debug(CATEGORY, "TaskJoinSession::StartJoin - Type : %d", joinType);
    const bool hasClient = SessionConnectivity::HasClient(node);
    // This is true only with a client attached. Without one there is no server to wait for, and a
    // join by endpoint can go straight to the transport.
    const bool serverLinkDown = hasClient && !SessionConnectivity::IsServerLinkUp(node);
    switch (joinType)
    {
    case JOIN_BY_ALIAS:
        Log::Debug(CATEGORY, "TaskJoinSession::StartJoin by alias : %s", alias.c_str());
        if (!hasClient)
        {
            Log::Error(CATEGORY, "TaskJoinSession::StartJoin by alias - Will fail - no connectivity client attached ");
            // No message handler leaves this state, so the task stays in it until it ends, and
            // OnFailed then reports RESULT_ERROR_IN_PROCESS.
            joinState = JOIN_FAILING;
        }
        else if (serverLinkDown)
        {
            Log::Debug(CATEGORY, "TaskJoinSession::StartJoin - connecting to co server");
            SessionConnectivity::ConnectToServer(node);
            joinState = JOIN_CONNECTING_TO_CO_SERVER;
        }
        else
        {
            Log::Debug(CATEGORY, "TaskJoinSession::StartJoin - going to resolve alias");
            // Nothing is sent here. CheckTimeOut sends the request when nextResolve has passed,
            // and repeats it while this state lasts.
            joinState = JOIN_RESOLVING_ALIAS;
        }
        break;
    case JOIN_BY_NODE_ID:
    case JOIN_BY_ENDPOINT:
    {
        const bool byNodeId = joinType == JOIN_BY_NODE_ID;
        if (byNodeId)
            Log::Debug(CATEGORY, "TaskJoinSession::StartJoin by idnode : %llu",
                static_cast<unsigned long long>(hostNodeId));
        else
            Log::Debug(CATEGORY, "TaskJoinSession::StartJoin by endpoint : %s", hostEndpoint.ToString().c_str());
        if (serverLinkDown)
        {
            Log::Debug(CATEGORY, "TaskJoinSession::StartJoin - connecting to co server");
            SessionConnectivity::ConnectToServer(node);
            joinState = JOIN_CONNECTING_TO_CO_SERVER;
            break;
        }
        if (node != nullptr && TakeExistingHostConnection(byNodeId))
            break;
        Log::Debug(CATEGORY, "TaskJoinSession::StartJoin - Connecting to host");
        // The state is set before the connection is requested, so that an acceptance is handled by
        // ConnectHostPendingOnMessage.
        joinState = JOIN_CONNECT_HOST_PENDING;
        if (byNodeId)
            SessionConnectivity::ConnectToNode(node, hostNodeId);
        else if (hasClient)
            SessionConnectivity::ConnectToEndpoint(node, hostEndpoint);
        else if (Transport* transport = m_manager->GetLiveTransport())
            transport->Connect(hostEndpoint);
        break;
    }
    default:
        break;
    }
}

// Returns true while the task may go on. The deadline itself still counts as in time: with a
// deadline of 5000, a call at 5000 continues and one at 5001 times out.
bool TaskJoinSession::CheckTimeOut(std::uint32_t now)
{
    if (state != STATE_RUNNING)
        return false;
    if (deadline < now)
    {
        state = STATE_TIMED_OUT;
        return false;
    }
    if (joinState == JOIN_RESOLVING_ALIAS && nextResolve < now)
    {
        SendAliasResolution();
        // The next attempt is scheduled even if SendAliasResolution sent nothing because the
        // server link was down, so the retry comes one interval later.
        nextResolve = now + RESOLVE_INTERVAL;
    }
    return true;
}

void TaskJoinSession::SendAliasResolution()
{
    Node* node = m_manager->node;
    if (SessionConnectivity::IsServerLinkUp(node))
        SessionConnectivity::ResolveAlias(node, alias);
}

void TaskJoinSession::SendJoinRequest()
{
    SessionMember request;
    // The joiner has no member number of its own yet, so it sends 0. The members it ends up with
    // are those listed in the host's response.
    request.memberId = 0;
    request.host = true;
    request.local = true;
    request.connected = false;
    request.nodeId = m_manager->node != nullptr ? m_manager->node->GetId() : 0;
    request.name = m_manager->GetLocalName();
    const ContextData& data = m_manager->GetMemberData();
    // Empty member data leaves the request's buffer as constructed, so no buffer is built from a
    // null pointer.
    if (data.GetLength() > 0 && data.GetBytes() != nullptr)
        request.data = Buffer(static_cast<const std::uint8_t*>(data.GetBytes()), data.GetLength(), true, true);
    m_manager->Send(hostEndpoint, SessionProtocol::JoinRequest(request));
}

// Starts a connection to each peer in the pre-join list, by node id through the server if a client
// is attached, otherwise directly by endpoint. It doesn't wait for the outcome: the join ends with
// the host's response, not with these connections.
void TaskJoinSession::ConnectAllMembers()
{
    Node* node = m_manager->node;
    const bool hasClient = SessionConnectivity::HasClient(node);
    for (const auto& [nodeId, endpoint] : preJoinList)
    {
        if (hasClient)
        {
            Log::Debug(CATEGORY,
                "TaskJoinSession::ConnectAllMembers - Connecting to : %llu through connectivity server",
                static_cast<unsigned long long>(nodeId));
            SessionConnectivity::ConnectToNode(node, nodeId);
        }
        else
        {
            Log::Debug(CATEGORY, "TaskJoinSession::ConnectAllMembers - Connecting to endpoint: %s",
                endpoint.ToString().c_str());
            if (Transport* transport = m_manager->GetLiveTransport())
                transport->Connect(endpoint);
        }
    }
}

// Returns true only when the join used the message. The first three stages merely observe it and
// return false, even when it moves the join forward.
bool TaskJoinSession::OnMessage(Message& message)
{
    switch (joinState)
    {
    case JOIN_CONNECTING_TO_CO_SERVER:
        ConnectingToCoServerOnMessage(message);
        return false;
    case JOIN_RESOLVING_ALIAS:
        ResolvingAliasOnMessage(message);
        return false;
    case JOIN_CONNECT_HOST_PENDING:
        ConnectHostPendingOnMessage(message);
        return false;
    case JOIN_CONNECTED_TO_HOST:
    case JOIN_CONNECTING_ALL_MEMBERS:
        return ConnectedToHostOnMessage(message);
    default:
        return false;
    }
}

void TaskJoinSession::ConnectingToCoServerOnMessage(Message& message)
{
    if (!IsA<MessageConnectionAccepted>(message))
        return;
    Log::Debug(CATEGORY, "TaskJoinSession::ConnectingToCoServerOnMessage - Co server accepted connection");
    // The accepted connection may belong to another peer, so the server link itself is checked
    // before the join is started again. joinType is unchanged, and StartJoin now passes the server
    // step.
    if (SessionConnectivity::IsServerLinkUp(m_manager->node))
    {
        joinState = JOIN_START;
        StartJoin();
    }
}

void TaskJoinSession::ResolvingAliasOnMessage(Message& message)
{
    if (!IsA<MessageAliasResolutionResult>(message))
        return;
    const auto& answer = static_cast<const MessageAliasResolutionResult&>(message);
    // Another join's answer (or a forged one) must not send this one to a different host.
    if (answer.alias != alias)
        return;
    Log::Debug(CATEGORY, "TaskJoinSession::ResolvingAliasOnMessage - Got alias resolution response: %d",
        answer.success ? 1 : 0);
    // A negative answer doesn't end the join. The state stays the same, so CheckTimeOut keeps
    // asking until the deadline.
    if (!answer.success)
        return;
    deadline += ALIAS_FOUND_EXTENSION;
    hostNodeId = answer.nodeId;
    // From here the join continues by node id. If StartJoin finds the server link down again, it
    // reconnects and resumes with this id instead of resolving the alias a second time.
    joinType = JOIN_BY_NODE_ID;
    joinState = JOIN_CONNECT_HOST_PENDING;
    result = RESULT_PENDING;
    StartJoin();
}

void TaskJoinSession::ConnectHostPendingOnMessage(Message& message)
{
    if (IsA<MessageConnectivityStarted>(message))
    {
        Log::Debug(CATEGORY, "TaskJoinSession::ConnectHostPendingOnMessage - MessageConnectivityStarted");
        const auto& started = static_cast<const MessageConnectivityStarted&>(message);
        // Once the server has named the node behind the endpoint, the host is matched by id. Its
        // connection is then recognised even if it arrives from an endpoint other than the one
        // asked for.
        if (joinType == JOIN_BY_ENDPOINT && started.externalEndpoint == hostEndpoint)
        {
            hostNodeId = started.nodeId;
            joinType = JOIN_BY_NODE_ID;
        }
        return;
    }
    // An incoming connection counts as well as an accepted one, since the link can be opened from
    // the host's side.
    if (!IsA<MessageConnectionAccepted>(message) && !IsA<MessageIncomingConnection>(message))
        return;
    const auto& connection = static_cast<const TransportMessage&>(message);
    const bool fromHost = joinType == JOIN_BY_ENDPOINT ? connection.endpoint == hostEndpoint
                                                       : connection.nodeId == hostNodeId;
    if (!fromHost)
        return;
    Log::Debug(CATEGORY,
        "TaskJoinSession::ConnectHostPendingOnMessage - Host Accepted connection - Waiting member list");
    // Both fields are overwritten with those of the real connection: ConnectedToHostOnMessage
    // filters on the id and SendJoinRequest uses the endpoint.
    hostNodeId = connection.nodeId;
    hostEndpoint = connection.endpoint;
    joinState = JOIN_CONNECTED_TO_HOST;
    // Gives the host at least HOST_ANSWER_TIME from now to answer, and never shortens a deadline
    // that is already later.
    deadline = std::max(deadline, GetMilliseconds() + HOST_ANSWER_TIME);
    SendJoinRequest();
}

// Handles the host's pre-join list and its final response, in both connected states, so a host may
// answer without sending a list first. When it returns false after reading the header, it sets the
// payload back to position 0 so that the message can be read again from the start.
bool TaskJoinSession::ConnectedToHostOnMessage(Message& message)
{
    if (!IsA<TransportMessage>(message) || static_cast<const TransportMessage&>(message).nodeId != hostNodeId)
        return false;
    Buffer* payload = nullptr;
    std::uint16_t header = 0;
    if (!m_manager->ReadServiceHeader(message, payload, header))
        return false;
    // The kind was written second and sits in the upper byte: a header of 0x0305 gives kind 0x03.
    const std::uint8_t kind = static_cast<std::uint8_t>(header >> 8);
    if (kind == SessionProtocol::KIND_PRE_JOIN_LIST)
    {
        Log::Debug(CATEGORY, "TaskJoinSession::ConnectedToHostOnMessage - Got Member list to connect to:");
        if (!SessionProtocol::ReadPreJoinList(*payload, preJoinList))
        {
            Log::Error(CATEGORY, "Buffer Read error");
            payload->SetPosition(0);
            return false;
        }
        ConnectAllMembers();
        joinState = JOIN_CONNECTING_ALL_MEMBERS;
        return true;
    }
    if (kind != SessionProtocol::KIND_JOIN_RESPONSE)
    {
        payload->SetPosition(0);
        return false;
    }
    std::uint8_t response = 0;
    std::uint8_t hostMode = 0;
    if (!payload->ReadU8(response) || !payload->ReadU8(hostMode))
    {
        Log::Error(CATEGORY, "Buffer Read error");
        payload->SetPosition(0);
        return false;
    }
    mode = hostMode;
    Log::Debug(CATEGORY, "TaskJoinSession::ConnectedToHostOnMessage - Got Host Join Response : %d", response);
    if (response != RESULT_OK)
    {
        // The result is stored before Fail, because OnFailed replaces only RESULT_PENDING and
        // would otherwise lose the host's reason.
        result = response;
        Fail();
        return true;
    }
    if (!SessionProtocol::ReadMemberList(*payload, members))
    {
        Log::Error(CATEGORY, "Buffer Read error");
        // By now the host has accepted, so an unreadable list ends the join at once, whereas a
        // response cut off before its mode byte leaves it waiting.
        result = RESULT_ERROR_IN_PROCESS;
        Fail();
        return true;
    }
    result = RESULT_OK;
    joinState = JOIN_DONE;
    Succeed();
    return true;
}

void TaskJoinSession::OnFailed()
{
    Log::Debug(CATEGORY, "TaskJoinSession::OnFailed - State : %d", joinState);
    // A result the host sent, or an unreadable member list, is what the join ended with.
    if (result == RESULT_PENDING)
    {
        switch (joinState)
        {
        case JOIN_CONNECTING_TO_CO_SERVER:
            result = RESULT_CANNOT_CONNECT_CONNECTIVITY_SERVER;
            break;
        case JOIN_RESOLVING_ALIAS:
            result = RESULT_NO_ALIAS_RESOLUTION_RESPONSE;
            break;
        case JOIN_CONNECT_HOST_PENDING:
            result = RESULT_COULD_NOT_CONNECT_HOST;
            break;
        case JOIN_CONNECTED_TO_HOST:
            result = RESULT_NO_RESPONSE_FROM_HOST;
            break;
        case JOIN_FAILING:
            result = RESULT_ERROR_IN_PROCESS;
            break;
        default:
            break;
        }
    }
    // The peers from the pre-join list are disconnected, as they were contacted only for this
    // join. The loop does nothing if no list was received.
    if (Transport* transport = m_manager->GetLiveTransport())
    {
        for (const auto& entry : preJoinList)
            transport->Disconnect(entry.second);
    }
}
}
