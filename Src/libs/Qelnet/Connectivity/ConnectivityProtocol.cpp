/*
 * Builds the binary messages of the connectivity service and reads back the one that lists
 * registered nodes. The builders get a fresh buffer from Start, which writes the service id and
 * the kind, and then append the fields in wire order. Fields carry no names or tags, so a reader
 * must take them in exactly the order written here. Some fields are present only for certain
 * values of an earlier byte.
 */
#include "QelNet/ConnectivityProtocol.h"

#include <algorithm>

namespace QelNet
{
namespace ConnectivityProtocol
{
namespace
{
Buffer Start(Kind kind)
{
    // ConnectivityTask reads these two bytes back as one little-endian 16-bit value, with the
    // service id in the low byte and the kind in the high byte, so their order matters.
    Buffer buffer;
    buffer.WriteU8(SERVICE_ID);
    buffer.WriteU8(kind);
    return buffer;
}

// A probe and its answer share one layout: a node id and a time.
Buffer NodeAndTime(Kind kind, std::uint64_t nodeId, std::uint32_t time)
{
    Buffer buffer = Start(kind);
    buffer.WriteU64(nodeId);
    buffer.WriteU32(time);
    return buffer;
}
}

Buffer ConnectToNode(std::uint64_t nodeId)
{
    Buffer buffer = Start(KIND_CONNECT_TO_NODE);
    buffer.WriteU64(nodeId);
    buffer.WriteU8(1);
    return buffer;
}

Buffer ConnectToEndpoint(const Endpoint& endpoint)
{
    Buffer buffer = Start(KIND_CONNECT_TO_ENDPOINT);
    endpoint.Write(&buffer);
    buffer.WriteU8(1);
    return buffer;
}

Buffer NodeAnswer(std::uint64_t nodeId, bool found)
{
    Buffer buffer = Start(KIND_NODE_ANSWER);
    buffer.WriteU64(nodeId);
    buffer.WriteU8(found ? 1 : 0);
    return buffer;
}

Buffer EndpointAnswer(const Endpoint& endpoint, bool found)
{
    Buffer buffer = Start(KIND_ENDPOINT_ANSWER);
    endpoint.Write(&buffer);
    buffer.WriteU8(found ? 1 : 0);
    return buffer;
}

void WriteNodeList(Buffer& buffer, const NodeList& nodes)
{
    // The count goes first because the list has no end marker. An empty list is just four zero
    // bytes.
    buffer.WriteU32(static_cast<std::uint32_t>(nodes.size()));
    for (const auto& [nodeId, endpoint] : nodes)
    {
        buffer.WriteU64(nodeId);
        endpoint.Write(&buffer);
    }
}

Buffer RegisteredNodes(const NodeList& nodes)
{
    Buffer buffer = Start(KIND_REGISTERED_NODES);
    WriteNodeList(buffer, nodes);
    return buffer;
}

// The target is taken by value because Serialize is not const; the caller's object stays out of
// reach.
Buffer Partner(ConnectivityTarget target, bool connect)
{
    Buffer buffer = Start(KIND_PARTNER);
    target.Serialize(SerializationContext{&buffer, 0});
    buffer.WriteU8(connect ? 1 : 0);
    return buffer;
}

Buffer Probe(std::uint64_t probedNodeId, std::uint32_t senderTime)
{
    return NodeAndTime(KIND_PROBE, probedNodeId, senderTime);
}

Buffer ProbeAnswer(std::uint64_t answeringNodeId, std::uint32_t echoedTime)
{
    return NodeAndTime(KIND_PROBE_ANSWER, answeringNodeId, echoedTime);
}

Buffer AliasRegistration(std::uint8_t action, const std::string& alias)
{
    Buffer buffer = Start(KIND_ALIAS_REGISTRATION);
    buffer.WriteU8(action);
    // The alias follows only for ACTION_REGISTER, so a reader must look at the action before it
    // tries to read a string.
    if (action == ACTION_REGISTER)
        buffer.WriteString(alias);
    return buffer;
}

Buffer AliasRegistered(std::uint8_t action, std::uint8_t result, const std::string& alias)
{
    Buffer buffer = Start(KIND_ALIAS_REGISTERED);
    buffer.WriteU8(action);
    buffer.WriteU8(result);
    if (action == ACTION_REGISTER)
        buffer.WriteString(alias);
    return buffer;
}

Buffer AliasResolution(const std::string& alias)
{
    Buffer buffer = Start(KIND_ALIAS_RESOLUTION);
    buffer.WriteString(alias);
    return buffer;
}

Buffer AliasResolved(const std::string& alias, bool success, std::uint64_t nodeId)
{
    Buffer buffer = Start(KIND_ALIAS_RESOLVED);
    buffer.WriteString(alias);
    buffer.WriteU8(success ? 1 : 0);
    // The id is present only after a success byte of 1. With a 5-byte alias the message takes 2 +
    // 4 + 5 + 1 = 12 bytes on failure and 20 on success.
    if (success)
        buffer.WriteU64(nodeId);
    return buffer;
}

Buffer CallBackRequest(std::uint64_t partnerNodeId, std::uint16_t ownPort)
{
    Buffer buffer = Start(KIND_CALL_BACK_REQUEST);
    buffer.WriteU64(partnerNodeId);
    buffer.WriteU16(ownPort);
    return buffer;
}

Buffer CallBackOrder(const Endpoint& endpoint)
{
    Buffer buffer = Start(KIND_CALL_BACK_ORDER);
    endpoint.Write(&buffer);
    return buffer;
}

// Expects the read position behind the two header bytes, at the pair count. On false, outNodes may
// hold the pairs read before the cut, so only a true result means a full list.
bool ReadRegisteredNodes(Buffer& payload, NodeList& outNodes)
{
    outNodes.clear();
    std::uint32_t count = 0;
    if (!payload.ReadU32(count))
        return false;
    // The count comes from the sender, so the bytes really left cap the reservation: a count of
    // 1000 with room for 3 pairs reserves 3.
    outNodes.reserve(std::min<std::uint32_t>(count, payload.GetRemaining() / NODE_PAIR_WIRE_SIZE));
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint64_t nodeId = 0;
        Endpoint endpoint;
        if (payload.GetRemaining() < NODE_PAIR_WIRE_SIZE || !payload.ReadU64(nodeId) || !endpoint.Read(&payload))
            return false;
        outNodes.emplace_back(nodeId, endpoint);
    }
    return true;
}
}
}
