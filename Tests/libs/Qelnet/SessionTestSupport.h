#pragma once  // Tests/libs/Qelnet/SessionTestSupport.h
#include "ConnectivityTestSupport.h"
#include "TransportTestSupport.h"

#include "QelNet/Buffer.h"
#include "QelNet/Endpoint.h"
#include "QelNet/SessionMember.h"
#include "QelNet/StagedMessageProcessor.h"
#include "QelNet/TransportMessages.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QelNet
{
class P2PSessionManagerPeer;
}

namespace NetTest
{
// One reliable or out-of-band send a node made: the session kind (second payload byte), the destination, the
// payload, and what the test's probe said at that moment.
struct SentMessage
{
    std::uint8_t service = 0;
    std::uint8_t kind = 0;
    QelNet::Endpoint destination;
    Bytes payload;
    std::string probe;
};

// A stage that records every outgoing message of its node as the node sends it.
class SendRecorder : public QelNet::StagedMessageProcessor
{
public:
    void ProcessOutgoing(std::unique_ptr<QelNet::Message> message) override;
    // The sends of one service and kind, in order.
    std::vector<SentMessage> Of(std::uint8_t service, std::uint8_t kind) const;

    std::function<std::string()> probe;
    std::vector<SentMessage> sent;
};

// Appends a recorder to the node's stage chain; the chain owns it.
SendRecorder& RecordSends(QelNet::Node& node);

// Reliable data from a node, as the transport would hand it over.
std::unique_ptr<QelNet::MessageIncomingData> IncomingFrom(std::uint64_t nodeId, const QelNet::Endpoint& from,
    const QelNet::Buffer& payload);
std::unique_ptr<QelNet::MessageIncomingOfflineData> OfflineFrom(std::uint64_t nodeId, const QelNet::Endpoint& from,
    const QelNet::Buffer& payload);

QelNet::SessionMember MakeMember(std::uint32_t memberId, std::uint64_t nodeId, std::uint16_t port,
    const std::string& name, bool host = false);

// The messages of class T in a list of owned messages, in order.
template <typename T, typename TList>
std::vector<const T*> OfClass(const TList& messages)
{
    std::vector<const T*> found;
    for (const auto& message : messages)
    {
        if (QelNet::IsA<T>(*message))
            found.push_back(static_cast<const T*>(message.get()));
    }
    return found;
}

// Puts the peer in session as a successful join would, with that host and member list, and empties its output.
void EnterSession(QelNet::P2PSessionManagerPeer& peer, std::uint64_t hostNodeId, const QelNet::Endpoint& host,
    const std::vector<QelNet::SessionMember>& members, std::int32_t mode);
}
