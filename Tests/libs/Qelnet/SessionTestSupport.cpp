/*
 * Gives session tests a way to watch what a node sends and to feed it made-up input. SendRecorder
 * sits in a node's stage chain, notes each outgoing data message and passes it on. The other
 * functions build incoming messages and members, or put a peer in session without any network
 * traffic.
 */
#include "SessionTestSupport.h"

#include "QelNet/P2PSessionManagerPeer.h"
#include "QelNet/TaskJoinSession.h"

namespace NetTest
{
void SendRecorder::ProcessOutgoing(std::unique_ptr<QelNet::Message> message)
{
    if (QelNet::IsA<QelNet::MessageOutgoingData>(*message))
    {
        const auto& outgoing = static_cast<const QelNet::MessageOutgoingData&>(*message);
        SentMessage record;
        record.destination = outgoing.destination;
        // The bytes are copied because the message itself is given away below.
        if (outgoing.data != nullptr)
            record.payload = BufferBytes(*outgoing.data);
        // A payload of 5, 2, 7 gives service 5 and kind 2 and is kept whole. One shorter than two
        // bytes leaves both at 0.
        if (record.payload.size() >= 2)
        {
            record.service = record.payload[0];
            record.kind = record.payload[1];
        }
        // Runs before the message is passed on, so it captures the state at the moment of sending.
        if (probe)
            record.probe = probe();
        sent.push_back(std::move(record));
    }
    StagedMessageProcessor::ProcessOutgoing(std::move(message));
}

// Returns copies, which stay valid when later sends make the list grow.
std::vector<SentMessage> SendRecorder::Of(std::uint8_t service, std::uint8_t kind) const
{
    std::vector<SentMessage> found;
    for (const SentMessage& message : sent)
    {
        if (message.service == service && message.kind == kind)
            found.push_back(message);
    }
    return found;
}

SendRecorder& RecordSends(QelNet::Node& node)
{
    auto recorder = std::make_unique<SendRecorder>();
    // Taken before the move; the recorder stays at the same address when the chain takes
    // ownership.
    SendRecorder& kept = *recorder;
    node.GetStageChain().AppendStage(std::move(recorder));
    return kept;
}

std::unique_ptr<QelNet::MessageIncomingData> IncomingFrom(std::uint64_t nodeId, const QelNet::Endpoint& from,
    const QelNet::Buffer& payload)
{
    // The payload is copied, so the caller can reuse its buffer.
    return std::make_unique<QelNet::MessageIncomingData>(from, nodeId, std::make_unique<QelNet::Buffer>(payload));
}

std::unique_ptr<QelNet::MessageIncomingOfflineData> OfflineFrom(std::uint64_t nodeId, const QelNet::Endpoint& from,
    const QelNet::Buffer& payload)
{
    return std::make_unique<QelNet::MessageIncomingOfflineData>(from, nodeId,
        std::make_unique<QelNet::Buffer>(payload));
}

QelNet::SessionMember MakeMember(std::uint32_t memberId, std::uint64_t nodeId, std::uint16_t port,
    const std::string& name, bool host)
{
    QelNet::SessionMember member;
    member.memberId = memberId;
    member.nodeId = nodeId;
    member.endpoint = QelNet::Endpoint::Loopback(port);
    member.name = name;
    member.host = host;
    member.connected = true;
    member.state = QelNet::SessionMember::STATE_IN_SESSION;
    return member;
}

void EnterSession(QelNet::P2PSessionManagerPeer& peer, std::uint64_t hostNodeId, const QelNet::Endpoint& host,
    const std::vector<QelNet::SessionMember>& members, std::int32_t mode)
{
    // The task is never run: its results are filled in by hand and given to the peer's success
    // handler.
    auto join = std::make_unique<QelNet::TaskJoinSession>(&peer, QelNet::TaskJoinSession::JOIN_BY_NODE_ID);
    join->hostNodeId = hostNodeId;
    join->hostEndpoint = host;
    join->members = members;
    join->mode = mode;
    join->result = QelNet::RESULT_OK;
    peer.OnTaskSucceeded(std::move(join));
    // Must come last, so that a test sees only what the peer puts out after entering the session.
    peer.output.clear();
}
}
