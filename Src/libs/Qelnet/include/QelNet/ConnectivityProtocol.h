#pragma once  // Src/libs/Qelnet/include/QelNet/ConnectivityProtocol.h
#include "QelNet/Buffer.h"
#include "QelNet/ConnectivityTarget.h"
#include "QelNet/Endpoint.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace QelNet
{
// The messages between connectivity clients and their server, and the probes between two clients, all under
// service byte 2. Each writer fills a fresh buffer: the service byte, the kind, then the kind's fields.
namespace ConnectivityProtocol
{
// The first byte of every one of these payloads.
constexpr std::uint8_t SERVICE_ID = 2;

enum Kind : std::uint8_t
{
    KIND_CONNECT_TO_NODE = 0,       // client → server: u64 node id, byte 1
    KIND_CONNECT_TO_ENDPOINT = 1,   // client → server: endpoint, byte 1
    KIND_NODE_ANSWER = 4,           // server → client: u64 node id, byte found
    KIND_ENDPOINT_ANSWER = 5,       // server → client: endpoint, byte found
    KIND_REGISTERED_NODES = 7,      // server → client: u32 count, (u64 node id, endpoint) pairs
    KIND_PARTNER = 8,               // server → client: target, byte connect
    KIND_PROBE = 9,                 // node → node: u64 node id probed, u32 sender's time
    KIND_PROBE_ANSWER = 10,         // node → node: u64 answering node id, u32 echoed time
    KIND_ALIAS_REGISTRATION = 11,   // client → server: byte action, text alias (action 0 only)
    KIND_ALIAS_REGISTERED = 12,     // server → client: byte action, byte result, text alias (action 0 only)
    KIND_ALIAS_RESOLUTION = 13,     // client → server: text alias
    KIND_ALIAS_RESOLVED = 14,       // server → client: text alias, byte success, u64 node id (success only)
    KIND_CALL_BACK_REQUEST = 15,    // client → server: u64 partner node id, u16 own transport port
    KIND_CALL_BACK_ORDER = 16,      // server → client: endpoint to connect to
};

// The one alias action there is: register.
constexpr std::uint8_t ACTION_REGISTER = 0;
// Wire bytes of one (node id, endpoint) pair of the registered list.
constexpr std::uint32_t NODE_PAIR_WIRE_SIZE = 8 + Endpoint::WIRE_SIZE;

using NodeList = std::vector<std::pair<std::uint64_t, Endpoint>>;

Buffer ConnectToNode(std::uint64_t nodeId);
Buffer ConnectToEndpoint(const Endpoint& endpoint);
Buffer NodeAnswer(std::uint64_t nodeId, bool found);
Buffer EndpointAnswer(const Endpoint& endpoint, bool found);
Buffer RegisteredNodes(const NodeList& nodes);
Buffer Partner(ConnectivityTarget target, bool connect);
Buffer Probe(std::uint64_t probedNodeId, std::uint32_t senderTime);
Buffer ProbeAnswer(std::uint64_t answeringNodeId, std::uint32_t echoedTime);
Buffer AliasRegistration(std::uint8_t action, const std::string& alias);
Buffer AliasRegistered(std::uint8_t action, std::uint8_t result, const std::string& alias);
Buffer AliasResolution(const std::string& alias);
Buffer AliasResolved(const std::string& alias, bool success, std::uint64_t nodeId);
Buffer CallBackRequest(std::uint64_t partnerNodeId, std::uint16_t ownPort);
Buffer CallBackOrder(const Endpoint& endpoint);

// Writes a node list as the registered-nodes and pre-join kinds carry it: a count, then each node id and endpoint.
void WriteNodeList(Buffer& buffer, const NodeList& nodes);
// Reads the registered list after its header. The count comes from the wire: room is reserved only for the
// pairs the remaining bytes can hold. False when the list is cut; `outNodes` then holds what was read.
bool ReadRegisteredNodes(Buffer& payload, NodeList& outNodes);
}
}
