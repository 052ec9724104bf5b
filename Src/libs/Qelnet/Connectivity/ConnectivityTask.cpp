/*
 * Looks for a working address to a partner node by sending probes to its known addresses until one
 * is answered or the partner connects by itself. A task may first wait for the server's
 * description of the partner; OnMessage then fills in the target and moves the phase to probing.
 * CheckTimeOut drives the sending, and OnMessage ends the search by storing the endpoint and ping
 * before it calls Succeed. Start must run first, because the probe and call-back times are counted
 * from startTime.
 */
#include "QelNet/ConnectivityTask.h"

#include "QelNet/Buffer.h"
#include "QelNet/Clock.h"
#include "QelNet/ClientConnectivity.h"
#include "QelNet/ConnectivityMessages.h"
#include "QelNet/ConnectivityProtocol.h"
#include "QelNet/Log.h"
#include "QelNet/Node.h"
#include "QelNet/Transport.h"
#include "QelNet/TransportMessages.h"

namespace QelNet
{
QELNET_DEFINE_CLASS(ConnectivityTask, "QelNet::ConnectivityTask", Task)

namespace Protocol = ConnectivityProtocol;

ConnectivityTask::ConnectivityTask(ClientConnectivity& client, const ConnectivityTarget& partner, bool connectAtEnd,
    Phase startPhase)
    : Task(&client), target(partner), connect(connectAtEnd), phase(startPhase), m_client(client)
{
}

void ConnectivityTask::Start(std::uint32_t timeOutMs)
{
    Task::Start(timeOutMs);
    // The first probe is due as soon as the clock moves past the start time, without waiting for a
    // full PROBE_INTERVAL.
    nextProbe = startTime;
    Log::Debug(ClientConnectivity::CATEGORY, "Starting Nat Traversal Sequence To : %s / %llu - Type : %d",
        target.m_endpointExternalAddress.ToString().c_str(), static_cast<unsigned long long>(target.m_idNode),
        static_cast<int>(target.m_eTargetType));
}

bool ConnectivityTask::CheckTimeOut(std::uint32_t now)
{
    // The base check comes first, so a task it has ended sends nothing more.
    if (!Task::CheckTimeOut(now))
        return false;

    // Asked at most once per task, and only when a connection is wanted at the end. The flag is
    // set before sending, so later ticks do not ask again.
    if (connect && !callbackAsked && now - startTime > CALL_BACK_DELAY)
    {
        callbackAsked = true;
        const Transport* transport = m_client.GetTransport();
        // Without a transport there is no local port to offer, and 0 goes out instead.
        const std::uint16_t ownPort = transport != nullptr ? transport->GetLocalPort() : 0;
        m_client.SendToServer(Protocol::CallBackRequest(target.m_idNode, ownPort));
        Log::Debug(ClientConnectivity::CATEGORY, "Asking Callback to : %s - %llu",
            target.m_endpointExternalAddress.ToString().c_str(), static_cast<unsigned long long>(target.m_idNode));
    }

    if (now > nextProbe && phase == PHASE_PROBING)
    {
        if (m_client.node == nullptr)
        {
            Log::Error(ClientConnectivity::CATEGORY, "%s", ClientConnectivity::NOT_ATTACHED_PROBE);
            return false;
        }
        SendProbes(now);
        nextProbe = now + PROBE_INTERVAL;
    }
    return true;
}

void ConnectivityTask::SendProbes(std::uint32_t now)
{
    // One buffer serves all addresses, so each probe carries the same time and the ping can be
    // computed whichever address answers.
    const Buffer probe = Protocol::Probe(target.m_idNode, now);
    for (const Endpoint& internal : target.m_vecInternalAddresses)
        m_client.SendOutOfBand(internal, probe);
    m_client.SendOutOfBand(target.m_endpointExternalAddress, probe);
    for (const Endpoint& fallback : target.m_vecFallbackAddresses)
        m_client.SendOutOfBand(fallback, probe);
}

bool ConnectivityTask::Claims(const ConnectivityTarget& described) const
{
    // A target given by endpoint is matched on its external address; otherwise the node id
    // decides.
    if (target.m_eTargetType == ConnectivityTarget::TARGET_BY_ENDPOINT)
        return described.m_endpointExternalAddress == target.m_endpointExternalAddress;
    return described.m_idNode == target.m_idNode;
}

bool ConnectivityTask::OnMessage(Message& message)
{
    if (state != STATE_RUNNING)
        return false;
    if (phase == PHASE_WAITING_FOR_SERVER)
    {
        if (!IsA<MessageConnectivityServerTop>(message))
            return false;
        const auto& top = static_cast<const MessageConnectivityServerTop&>(message);
        if (!Claims(top.target))
            return false;
        // The whole description is replaced, so later probes use the id and address lists sent by
        // the server. True is returned only here; the other paths return false, even when they
        // complete the task.
        target = top.target;
        phase = PHASE_PROBING;
        return true;
    }

    if (IsA<MessageIncomingConnection>(message))
    {
        const auto& incoming = static_cast<const MessageIncomingConnection&>(message);
        if (incoming.nodeId == target.m_idNode)
        {
            foundEndpoint = incoming.endpoint;
            // The partner reached this side by itself, so there is no probe time to measure from
            // and the ping is set to 0.
            ping = 0;
            Succeed();
        }
        return false;
    }
    if (!IsA<MessageIncomingOfflineData>(message))
        return false;
    auto& offline = static_cast<MessageIncomingOfflineData&>(message);
    Buffer* payload = offline.GetData();
    std::uint16_t header = 0;
    // The header is read as little-endian, so the service id written first by the protocol's Start
    // is the low byte and the kind is shifted up by 8.
    if (payload == nullptr || !payload->ReadU16(header) ||
        header != (Protocol::SERVICE_ID | (Protocol::KIND_PROBE_ANSWER << 8)))
        return false;
    std::uint64_t answeringId = 0;
    std::uint32_t echoedTime = 0;
    if (!payload->ReadU64(answeringId) || !payload->ReadU32(echoedTime))
    {
        Log::Error("Buffer", "Error Reading from buffer");
        return false;
    }
    if (answeringId == target.m_idNode)
    {
        // The partner echoes the time this side put in the probe, so only the local clock matters:
        // sent at 1000 and answered at 1045 gives 45 ms. The unsigned subtraction stays right when
        // the counter wraps.
        ping = static_cast<std::int32_t>(GetMilliseconds() - echoedTime);
        // The address that answered is kept, which may be an internal, external or fallback one.
        foundEndpoint = offline.endpoint;
        Succeed();
    }
    return false;
}
}
