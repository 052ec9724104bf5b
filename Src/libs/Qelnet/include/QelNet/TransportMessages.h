#pragma once  // Src/libs/Qelnet/include/QelNet/TransportMessages.h
#include "QelNet/Buffer.h"
#include "QelNet/Endpoint.h"
#include "QelNet/Message.h"
#include "QelNet/RemoteNode.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QelNet
{
// Base of the transport's events and of outgoing data: the peer's endpoint, its node id (0 when no known node
// is named) and an owned data buffer or none.
class TransportMessage : public Message
{
public:
    QELNET_DECLARE_CLASS()

    TransportMessage() = default;
    TransportMessage(const Endpoint& peer, std::uint64_t peerNodeId, std::unique_ptr<Buffer> payload = nullptr)
        : endpoint(peer), nodeId(peerNodeId), data(std::move(payload))
    {
    }

    // Message text, then " ( node id / address:port ) ".
    std::string ToString() const override;
    // The data buffer with its read position back at 0, or null.
    Buffer* GetData();

    Endpoint endpoint;
    std::uint64_t nodeId = 0;
    std::unique_ptr<Buffer> data;
};

// Data the game hands to the node for sending.
class MessageOutgoingData : public TransportMessage
{
public:
    QELNET_DECLARE_CLASS()
    using TransportMessage::TransportMessage;

    Endpoint destination;
    bool reliable = true;
    bool outOfBand = false;
    std::uint8_t channel = 0;
    float reportStep = 0.0f;  // percent
    std::string token;
};

class MessageIncomingConnection : public TransportMessage
{
public:
    QELNET_DECLARE_CLASS()
    using TransportMessage::TransportMessage;
    RemoteNode remoteNode;
};

class MessageConnectionAccepted : public TransportMessage
{
public:
    QELNET_DECLARE_CLASS()
    using TransportMessage::TransportMessage;
    RemoteNode remoteNode;
};

class MessageConnectionFailed : public TransportMessage
{
public:
    QELNET_DECLARE_CLASS()
    using TransportMessage::TransportMessage;
};

class MessageConnectionRefused : public TransportMessage
{
public:
    QELNET_DECLARE_CLASS()
    using TransportMessage::TransportMessage;
};

class MessageConnectionLost : public TransportMessage
{
public:
    QELNET_DECLARE_CLASS()
    using TransportMessage::TransportMessage;
};

class MessageDisconnection : public TransportMessage
{
public:
    QELNET_DECLARE_CLASS()
    using TransportMessage::TransportMessage;
};

class MessageIncomingData : public TransportMessage
{
public:
    QELNET_DECLARE_CLASS()
    using TransportMessage::TransportMessage;
};

class MessageIncomingOfflineData : public TransportMessage
{
public:
    QELNET_DECLARE_CLASS()
    using TransportMessage::TransportMessage;
};

// A tracked message was acknowledged completely.
class MessageDataSent : public TransportMessage
{
public:
    QELNET_DECLARE_CLASS()
    using TransportMessage::TransportMessage;

    // Adds the token, the size, the time taken and the throughput in KB/s, divided in floating point (a time of 0
    // prints an infinite or undefined throughput).
    std::string ToString() const override;

    std::string token;
    std::uint32_t size = 0;
    std::uint32_t timeTaken = 0;  // ms
    std::uint32_t queueWait = 0;  // ms
};

// A tracked message passed its next report step. Answers with MessageDataSent's descriptor: its name in texts
// is "QelNet::MessageDataSent" and a test for MessageDataSent holds for it.
class MessageDataSendProgress : public TransportMessage
{
public:
    QELNET_DECLARE_CLASS()
    using TransportMessage::TransportMessage;

    std::string ToString() const override;

    std::string token;
    std::uint32_t totalSize = 0;
    std::uint32_t sentSize = 0;
    std::uint32_t bytesSinceLastReport = 0;
    std::uint32_t msSinceLastReport = 0;
};
}
