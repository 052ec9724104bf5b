/*
 * Client side of the connectivity service: it asks a server to register or resolve aliases and to
 * broker connections to other nodes, and it answers probes from peers. Requests go out through the
 * node's transport, and those that need follow-up run as tasks with a time limit. Incoming
 * messages pass through OnMessage, which tracks the server link, decodes the service's envelope
 * and offers messages to the running tasks. Outcomes leave as messages on the output queue, either
 * straight from OnMessage or when a task ends. The object must be attached to a node before
 * requests have any effect.
 */
#include "QelNet/ClientConnectivity.h"

#include "QelNet/AliasRegTask.h"
#include "QelNet/Buffer.h"
#include "QelNet/Clock.h"
#include "QelNet/ConnectivityMessages.h"
#include "QelNet/ConnectivityProtocol.h"
#include "QelNet/ConnectivityTask.h"
#include "QelNet/Log.h"
#include "QelNet/Node.h"
#include "QelNet/Transport.h"
#include "QelNet/TransportMessages.h"

#include <algorithm>

namespace QelNet
{
QELNET_DEFINE_CLASS(ClientConnectivity, "QelNet::ClientConnectivity", ServiceClient)

namespace Protocol = ConnectivityProtocol;

namespace
{
constexpr const char* BUFFER_CATEGORY = "Buffer";

void LogReadError()
{
    Log::Error(BUFFER_CATEGORY, "Error Reading from buffer");
}

// What only the server may say; everything else under byte 2 is a probe or a client's request.
bool IsServerKind(std::uint8_t kind)
{
    switch (kind)
    {
    case Protocol::KIND_NODE_ANSWER:
    case Protocol::KIND_ENDPOINT_ANSWER:
    case Protocol::KIND_REGISTERED_NODES:
    case Protocol::KIND_PARTNER:
    case Protocol::KIND_ALIAS_REGISTERED:
    case Protocol::KIND_ALIAS_RESOLVED:
    case Protocol::KIND_CALL_BACK_ORDER:
        return true;
    default:
        return false;
    }
}
}

ClientConnectivity::ClientConnectivity() = default;

// The tasks go with the task-manager base; the listener links with the processor base.
ClientConnectivity::~ClientConnectivity() = default;

Transport* ClientConnectivity::GetTransport() const
{
    // Null both when no node is attached and when the node has no transport, so a non-null answer
    // also proves that node can be used.
    return node != nullptr ? node->GetTransport() : nullptr;
}

bool ClientConnectivity::IsFromServer(const Message& message) const
{
    // The type test must come first: the cast to TransportMessage is valid only for a message that
    // carries an endpoint.
    return IsA<MessageIncomingData>(message) &&
           static_cast<const TransportMessage&>(message).endpoint == m_serverEndpoint;
}

void ClientConnectivity::QueueOutput(std::unique_ptr<Message> message)
{
    if (message != nullptr)
        output.push_back(std::move(message));
}

bool ClientConnectivity::SendToServer(const Buffer& payload)
{
    if (GetTransport() == nullptr)
        return false;
    return node->SendData(m_serverEndpoint, payload.GetData(), payload.GetSize());
}

bool ClientConnectivity::SendOutOfBand(const Endpoint& destination, const Buffer& payload)
{
    if (GetTransport() == nullptr)
        return false;
    return node->SendOutOfBand(destination, payload.GetData(), payload.GetSize());
}

Transport* ClientConnectivity::TransportOrLog() const
{
    // Only a missing node is logged. A node without a transport gives null silently.
    if (node == nullptr)
        Log::Error(CATEGORY, "%s", NOT_ATTACHED);
    return GetTransport();
}

void ClientConnectivity::ConnectToServer()
{
    if (Transport* transport = TransportOrLog())
        transport->Connect(m_serverEndpoint);
}

void ClientConnectivity::DisconnectFromServer()
{
    if (Transport* transport = TransportOrLog())
        transport->Disconnect(m_serverEndpoint);
}

bool ClientConnectivity::IsConnectedToServer() const
{
    return TransportOrLog() != nullptr && node->IsConnected(m_serverEndpoint);
}

void ClientConnectivity::RegisterAlias(const std::string& alias)
{
    // Remembered when asked for, before the server has answered, so it does not show that the
    // registration succeeded.
    m_registeredAlias = alias;
    StartTask(std::make_unique<AliasRegTask>(*this, Protocol::ACTION_REGISTER, alias), TASK_TIME_OUT);
}

void ClientConnectivity::ResolveAlias(const std::string& alias)
{
    // No task follows this request. The answer comes back through the alias-resolved case of
    // OnMessage, and nothing is queued when the request is dropped here.
    if (node == nullptr || m_serverLinkDown)
        return;
    SendToServer(Protocol::AliasResolution(alias));
}

void ClientConnectivity::ConnectToNode(std::uint64_t nodeId)
{
    ConnectivityTarget target;
    // Only the type and the id are known at this point; the partner's addresses come later, in the
    // server's partner message.
    target.m_eTargetType = ConnectivityTarget::TARGET_BY_NODE_ID;
    target.m_idNode = nodeId;
    Broker(Protocol::ConnectToNode(nodeId), target);
}

void ClientConnectivity::ConnectToEndpoint(const Endpoint& endpoint)
{
    ConnectivityTarget target;
    target.m_eTargetType = ConnectivityTarget::TARGET_BY_ENDPOINT;
    target.m_endpointExternalAddress = endpoint;
    Broker(Protocol::ConnectToEndpoint(endpoint), target);
}

void ClientConnectivity::Broker(const Buffer& request, const ConnectivityTarget& target)
{
    if (TransportOrLog() == nullptr || m_serverLinkDown)
        return;
    SendToServer(request);
    // The task starts in the waiting phase because there is nothing to probe until the server
    // names the partner's addresses. Its connect flag is true, so a successful traversal goes on
    // to open the connection.
    StartTask(std::make_unique<ConnectivityTask>(*this, target, true, ConnectivityTask::PHASE_WAITING_FOR_SERVER),
        TASK_TIME_OUT);
}

void ClientConnectivity::Update()
{
    TaskManager::Update();
}

std::size_t ClientConnectivity::CountTraversals() const
{
    const auto count = [](const std::vector<std::unique_ptr<Task>>& tasks) {
        return static_cast<std::size_t>(std::count_if(tasks.begin(), tasks.end(),
            [](const std::unique_ptr<Task>& task) { return IsA<ConnectivityTask>(*task); }));
    };
    // Tasks just started sit in a list of their own. Counting both lists keeps several partner
    // messages handled in a row from passing MAX_TRAVERSALS.
    return count(GetTasks()) + count(GetNewTasks());
}

bool ClientConnectivity::TakeCallBack(const Endpoint& target)
{
    const std::uint32_t now = GetMilliseconds();
    // Entries past the connect time-out go first, so an attempt whose outcome was never seen
    // cannot hold its place for good. Comparing elapsed time also survives the wrap of the 32-bit
    // clock: a start at 0xFFFFFFF0 and a now of 0x10 differ by 0x20, or 32 ms.
    std::erase_if(m_callBacks,
        [now](const CallBack& callBack) { return now - callBack.started >= Transport::CONNECT_TIME_OUT; });
    const bool inFlight = std::any_of(m_callBacks.begin(), m_callBacks.end(),
        [&target](const CallBack& callBack) { return callBack.target == target; });
    if (inFlight)
        return true;  // the transport takes a second connect to a node it is connecting as nothing new
    if (m_callBacks.size() >= MAX_CALL_BACKS)
    {
        Log::Error(CATEGORY, "ClientConnectivity - call-back order to %s refused: %zu call-backs still connecting",
            target.ToString().c_str(), m_callBacks.size());
        return false;
    }
    m_callBacks.push_back({target, now});
    return true;
}

void ClientConnectivity::EndCallBack(const Message& message)
{
    if (m_callBacks.empty())
        return;
    // These are the messages that settle a connection attempt, whether it succeeded or not. Other
    // traffic from the same endpoint leaves the entry in place.
    if (!IsA<MessageConnectionAccepted>(message) && !IsA<MessageIncomingConnection>(message) &&
        !IsA<MessageConnectionFailed>(message) && !IsA<MessageConnectionRefused>(message) &&
        !IsA<MessageConnectionLost>(message) && !IsA<MessageDisconnection>(message))
        return;
    const Endpoint& from = static_cast<const TransportMessage&>(message).endpoint;
    std::erase_if(m_callBacks, [&from](const CallBack& callBack) { return callBack.target == from; });
}

// The steps, in order: the server link's state from connection events; out-of-band data to the tasks first (a
// probe answer); then the envelope of byte 2, decoded by kind; then the tasks are offered the message.
bool ClientConnectivity::OnMessage(Message& message)
{
    if (!IsA<TransportMessage>(message))
        return false;
    const Endpoint& from = static_cast<TransportMessage&>(message).endpoint;
    EndCallBack(message);

    if (IsA<MessageConnectionAccepted>(message) || IsA<MessageIncomingConnection>(message))
    {
        // The flag gates Broker and ResolveAlias, so an accepted server link opens them again.
        // Connections to other peers leave it alone.
        if (from == m_serverEndpoint)
            m_serverLinkDown = false;
        // A task waiting for the link, such as AliasRegTask, sends its request from here. The
        // task's answer is not used: the event is reported as unconsumed either way.
        OfferMessage(message);
        return false;
    }
    if ((IsA<MessageConnectionLost>(message) || IsA<MessageDisconnection>(message)) && from == m_serverEndpoint)
        m_serverLinkDown = true;

    // Kept for the end of the method, where it stops the same message from being offered to the
    // tasks twice.
    const bool outOfBand = IsA<MessageIncomingOfflineData>(message);
    if (outOfBand && OfferMessage(message))
        return true;

    Buffer* payload = nullptr;
    std::uint16_t header = 0;
    if (!ReadConnectivityHeader(message, payload, header))
        return false;
    if (node == nullptr)
    {
        Log::Error(CATEGORY, "%s", NOT_ATTACHED);
        return false;
    }
    // The kind is the high byte of the header: 0x0302, for example, is kind 3 of service 2.
    const auto kind = static_cast<std::uint8_t>(header >> 8);
    // Checked before any decoding, so another peer cannot pass off server answers or call-back
    // orders as the server's.
    if (IsServerKind(kind) && !IsFromServer(message))
    {
        Log::Debug(CATEGORY, "ClientConnectivity - kind %u from %s ignored: not the connectivity server's data",
            static_cast<unsigned>(kind), from.ToString().c_str());
        return false;
    }

    bool consumed = false;
    switch (kind)
    {
    case Protocol::KIND_NODE_ANSWER:
    case Protocol::KIND_ENDPOINT_ANSWER:
    {
        // The answer names the partner as it was asked for; found 0: the server does not know it.
        auto result = std::make_unique<MessageNatTraversalResult>();
        // Set in advance because this result is queued only for an unknown partner. When the
        // partner was found it is simply dropped.
        result->result = MessageNatTraversalResult::RESULT_NOT_REGISTERED;
        // The two kinds differ only in how the partner is named, by id or by endpoint; the found
        // byte follows in both.
        const bool named = kind == Protocol::KIND_NODE_ANSWER ? payload->ReadU64(result->peerNodeId)
                                                              : result->peerEndpoint.Read(payload);
        std::uint8_t found = 0;
        if (!named || !payload->ReadU8(found))
        {
            LogReadError();
            return false;
        }
        if (found == 0)
            QueueOutput(std::move(result));
        break;
    }
    case Protocol::KIND_REGISTERED_NODES:
    {
        auto nodes = std::make_unique<MessageConnectivityRegisteredNodes>();
        // The list is queued only when it was read completely; a part-read one is discarded.
        if (Protocol::ReadRegisteredNodes(*payload, nodes->nodes))
            QueueOutput(std::move(nodes));
        else
            LogReadError();
        break;
    }
    case Protocol::KIND_PARTNER:
    {
        MessageConnectivityServerTop top;
        top.target.Deserialize(SerializationContext{payload, 0});  // a part-read target is used as read
        std::uint8_t connectFlag = 0;
        if (!payload->ReadU8(connectFlag))
        {
            LogReadError();
            return false;
        }
        // Every address is probed five times a second for up to ten seconds: a long list is refused whole.
        const std::size_t addresses =
            top.target.m_vecFallbackAddresses.size() + top.target.m_vecInternalAddresses.size();
        // Both lists count together, so 3 fallback and 2 internal addresses make 5. The external
        // address is not included.
        if (addresses > MAX_PARTNER_ADDRESSES)
        {
            Log::Error(CATEGORY, "ClientConnectivity - partner %llu refused: %zu addresses, at most %zu",
                static_cast<unsigned long long>(top.target.m_idNode), addresses, MAX_PARTNER_ADDRESSES);
            return false;
        }
        // A task that accepts the partner is one already running, so the traversal limit is not
        // applied to it and only the start is reported.
        if (OfferMessage(top))
        {
            auto started = std::make_unique<MessageConnectivityStarted>();
            started->externalEndpoint = top.target.m_endpointExternalAddress;
            started->nodeId = top.target.m_idNode;
            QueueOutput(std::move(started));
        }
        else if (CountTraversals() >= MAX_TRAVERSALS)
        {
            Log::Error(CATEGORY, "ClientConnectivity - partner %llu refused: %zu traversals already running",
                static_cast<unsigned long long>(top.target.m_idNode), CountTraversals());
        }
        else
        {
            // A partner that asked for this node: probe it straight away.
            StartTask(std::make_unique<ConnectivityTask>(*this, top.target, connectFlag != 0,
                          ConnectivityTask::PHASE_PROBING),
                TASK_TIME_OUT);
        }
        break;
    }
    case Protocol::KIND_PROBE:
    {
        std::uint64_t probedId = 0;
        std::uint32_t senderTime = 0;
        if (!payload->ReadU64(probedId) || !payload->ReadU32(senderTime))
        {
            LogReadError();
            return false;
        }
        // A probe meant for another node gets no answer. The sender's time goes back unchanged,
        // and the answer travels out of band because no connection to the prober need exist.
        if (probedId == node->GetId())
            SendOutOfBand(from, Protocol::ProbeAnswer(node->GetId(), senderTime));
        break;
    }
    case Protocol::KIND_ALIAS_RESOLVED:
    {
        auto resolution = std::make_unique<MessageAliasResolutionResult>();
        std::uint8_t success = 0;
        // The order of the tests is the order of the fields. The node id is read only after a
        // non-zero success byte, so a failed resolution ends there.
        if (!payload->ReadString(resolution->alias) || !payload->ReadU8(success) ||
            (success != 0 && !payload->ReadU64(resolution->nodeId)))
        {
            Log::Error(CATEGORY, "Buffer Read error");
            break;
        }
        resolution->success = success != 0;
        // The tasks see the resolution by reference first. Ownership moves to the output queue
        // only if none of them took it.
        if (!OfferMessage(*resolution))
            QueueOutput(std::move(resolution));
        break;
    }
    case Protocol::KIND_CALL_BACK_ORDER:
    {
        Endpoint target;
        if (!target.Read(payload))
        {
            LogReadError();
            return false;
        }
        Transport* transport = GetTransport();
        // The transport is tested first, so no call-back entry is recorded for a connect that
        // cannot be made.
        if (transport != nullptr && TakeCallBack(target))
            transport->Connect(target);
        // The order counts as handled even when it was refused or there was no transport.
        consumed = true;
        break;
    }
    default:
        // Kinds without a case here are still offered to the tasks below, which decide whether the
        // message is consumed.
        break;
    }

    // Out-of-band data was offered to the tasks above already.
    if (!outOfBand && OfferMessage(message))
        consumed = true;
    return consumed;
}

void ClientConnectivity::ReportTraversal(const ConnectivityTask& traversal, bool succeeded)
{
    Log::Debug(CATEGORY, "Nat Traversal %s to :%s / %llu", succeeded ? "SUCCEDED" : "FAILED",
        traversal.target.m_endpointExternalAddress.ToString().c_str(),
        static_cast<unsigned long long>(traversal.target.m_idNode));
    auto result = std::make_unique<MessageNatTraversalResult>();
    // The node id is given in both outcomes, so the receiver can match the result to its request.
    // The endpoint differs: on success the one that was found, on failure the external address
    // that was aimed for.
    result->peerNodeId = traversal.target.m_idNode;
    if (succeeded)
    {
        result->result = MessageNatTraversalResult::RESULT_SUCCEEDED;
        result->peerEndpoint = traversal.foundEndpoint;
        result->ping = traversal.ping;
    }
    else
    {
        result->result = MessageNatTraversalResult::RESULT_FAILED;
        result->peerEndpoint = traversal.target.m_endpointExternalAddress;
    }
    QueueOutput(std::move(result));
}

void ClientConnectivity::OnTaskSucceeded(std::unique_ptr<Task> task)
{
    if (!IsA<ConnectivityTask>(*task))
        return;
    const auto& traversal = static_cast<const ConnectivityTask&>(*task);
    // The result is queued before the connect is started. The task is owned by this call and is
    // destroyed on return, so whatever is needed from it must be copied out by then.
    ReportTraversal(traversal, true);
    if (traversal.connect)
    {
        if (Transport* transport = GetTransport())
            transport->Connect(traversal.foundEndpoint);
    }
}

// Turns a failed task into an output message, so the requester hears of failures as well as
// successes. Tasks of other types end silently.
void ClientConnectivity::OnTaskFailed(std::unique_ptr<Task> task)
{
    if (IsA<ConnectivityTask>(*task))
    {
        ReportTraversal(static_cast<const ConnectivityTask&>(*task), false);
    }
    else if (IsA<AliasRegTask>(*task))
    {
        const auto& registration = static_cast<const AliasRegTask&>(*task);
        Log::Debug(CATEGORY, "%u - AliasRegTaskl FAILED", GetMilliseconds());
        auto result = std::make_unique<MessageAliasRegistrationResult>();
        result->action = registration.action;
        // Every failed registration task is reported as timed out. An answer from the server, even
        // a negative one, arrives through AliasRegTask::OnMessage with the server's own result
        // code.
        result->result = MessageAliasRegistrationResult::RESULT_TIMED_OUT;
        result->alias = registration.alias;
        QueueOutput(std::move(result));
    }
}
}
