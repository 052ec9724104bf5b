#pragma once  // Src/libs/Qelnet/include/QelNet/SessionProtocol.h
#include "QelNet/Buffer.h"
#include "QelNet/Endpoint.h"
#include "QelNet/SessionMember.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace QelNet
{
// The messages between session managers, all under service byte 3: the service byte, the kind, then the kind's
// fields (integers little-endian, byte blocks as a u32 length and the bytes).
namespace SessionProtocol
{
constexpr std::uint8_t SERVICE_ID = 3;

enum Kind : std::uint8_t
{
    KIND_ENUMERATE = 0,           // any → host, out of band: nothing
    KIND_ENUMERATION_ANSWER = 1,  // host → asker: text host name, byte block session data
    KIND_REQUEST_JOIN = 2,        // joiner → host: the joiner's member record
    KIND_JOIN_RESPONSE = 3,       // host → joiner: byte result, byte mode, (result 0) u32 count and the records
    KIND_PRE_JOIN_LIST = 4,       // host → joiner: u32 count, (u64 node id, endpoint) pairs to connect to
    KIND_CONNECTION_STATE = 5,    // member → host: u32 count, the u64 ids of the nodes it is connected to
    KIND_MEMBER_CREATED = 6,      // host → members: the new member's record
    KIND_MEMBER_DESTROYED = 7,    // host → members: u32 member id
    KIND_SESSION_DATA = 8,        // member → member: byte block
    KIND_DATA_TO_MEMBER = 9,      // member → host: byte member id of the addressee, byte block
    KIND_DATA_TO_ALL = 10,        // member → host: byte block
    KIND_RELAYED_DATA = 11,       // host → member: byte member id of the first sender, byte block
};

// Lists from the wire are refused above these: the transport holds at most 64 other nodes, and a session is the
// host and one member per node.
constexpr std::uint32_t MAX_LISTED_NODES = 64;
constexpr std::uint32_t MAX_LISTED_MEMBERS = 65;
// The fewest bytes one member record takes on the wire (all texts and blocks empty).
constexpr std::uint32_t MEMBER_MIN_WIRE_SIZE = 4 + 3 + 8 + Endpoint::WIRE_SIZE + 1 + 4 + 4;

using NodeList = std::vector<std::pair<std::uint64_t, Endpoint>>;

// A fresh buffer holding the service byte and the kind.
Buffer Start(std::uint8_t kind);
Buffer EnumerationAnswer(const std::string& hostName, const ContextData& sessionData);
Buffer JoinRequest(const SessionMember& joiner);
Buffer JoinResponse(std::uint8_t result, std::uint8_t mode, const std::vector<SessionMember>& members);
Buffer PreJoinList(const NodeList& nodes);
Buffer ConnectionState(const std::vector<std::uint64_t>& nodeIds);
Buffer MemberCreated(const SessionMember& member);
Buffer MemberDestroyed(std::uint32_t memberId);
Buffer RelayedData(std::uint8_t fromMemberId, const Buffer& block);

// The readers of the lists, after the header. Each reserves room only for what the remaining bytes can hold and
// refuses a list longer than its bound. False when the list is cut or too long; the output is then left empty.
bool ReadMemberList(Buffer& payload, std::vector<SessionMember>& outMembers);
bool ReadPreJoinList(Buffer& payload, NodeList& outNodes);
bool ReadNodeIds(Buffer& payload, std::vector<std::uint64_t>& outNodeIds);
}
}
