/*
 * Builds and parses the payloads that session peers exchange. Each builder begins with Start,
 * which puts the service id and the kind in front, and then appends its own fields. The readers
 * take a payload whose two leading bytes were already consumed, and they must read fields in the
 * order the builders wrote them. A reader fills its output only when the whole list was read.
 */
#include "QelNet/SessionProtocol.h"

#include "QelNet/ConnectivityProtocol.h"

#include <algorithm>

namespace QelNet
{
namespace SessionProtocol
{
// The order of the two bytes matters: TaskJoinSession reads them as one 16-bit header and takes
// the kind from its upper half.
Buffer Start(std::uint8_t kind)
{
    Buffer buffer;
    buffer.WriteU8(SERVICE_ID);
    buffer.WriteU8(kind);
    return buffer;
}

Buffer EnumerationAnswer(const std::string& hostName, const ContextData& sessionData)
{
    Buffer buffer = Start(KIND_ENUMERATION_ANSWER);
    buffer.WriteString(hostName);
    sessionData.Write(&buffer);
    return buffer;
}

Buffer JoinRequest(const SessionMember& joiner)
{
    Buffer buffer = Start(KIND_REQUEST_JOIN);
    joiner.Write(&buffer);
    return buffer;
}

Buffer JoinResponse(std::uint8_t result, std::uint8_t mode, const std::vector<SessionMember>& members)
{
    Buffer buffer = Start(KIND_JOIN_RESPONSE);
    buffer.WriteU8(result);
    buffer.WriteU8(mode);
    // A refusal ends after the mode byte. The joiner stops reading there for a non-zero result, so
    // the two sides must agree on this condition.
    if (result == 0)
    {
        buffer.WriteU32(static_cast<std::uint32_t>(members.size()));
        for (const SessionMember& member : members)
            member.Write(&buffer);
    }
    return buffer;
}

Buffer PreJoinList(const NodeList& nodes)
{
    Buffer buffer = Start(KIND_PRE_JOIN_LIST);
    ConnectivityProtocol::WriteNodeList(buffer, nodes);
    return buffer;
}

Buffer ConnectionState(const std::vector<std::uint64_t>& nodeIds)
{
    Buffer buffer = Start(KIND_CONNECTION_STATE);
    buffer.WriteU32(static_cast<std::uint32_t>(nodeIds.size()));
    for (std::uint64_t nodeId : nodeIds)
        buffer.WriteU64(nodeId);
    return buffer;
}

Buffer MemberCreated(const SessionMember& member)
{
    Buffer buffer = Start(KIND_MEMBER_CREATED);
    member.Write(&buffer);
    return buffer;
}

Buffer MemberDestroyed(std::uint32_t memberId)
{
    Buffer buffer = Start(KIND_MEMBER_DESTROYED);
    buffer.WriteU32(memberId);
    return buffer;
}

Buffer RelayedData(std::uint8_t fromMemberId, const Buffer& block)
{
    Buffer buffer = Start(KIND_RELAYED_DATA);
    buffer.WriteU8(fromMemberId);
    block.Write(&buffer);
    return buffer;
}

bool ReadMemberList(Buffer& payload, std::vector<SessionMember>& outMembers)
{
    outMembers.clear();
    std::uint32_t count = 0;
    // The limit is checked before anything is reserved or looped over, because the count comes
    // from the sender.
    if (!payload.ReadU32(count) || count > MAX_LISTED_MEMBERS)
        return false;
    std::vector<SessionMember> members;
    // The reservation is also bounded by what the remaining bytes could hold, so a large count in
    // a short payload allocates little.
    members.reserve(std::min<std::uint32_t>(count, payload.GetRemaining() / MEMBER_MIN_WIRE_SIZE));
    for (std::uint32_t i = 0; i < count; ++i)
    {
        SessionMember member;
        if (!member.Read(&payload))
            return false;
        members.push_back(std::move(member));
    }
    outMembers = std::move(members);
    return true;
}

bool ReadPreJoinList(Buffer& payload, NodeList& outNodes)
{
    outNodes.clear();
    NodeList nodes;
    if (!ConnectivityProtocol::ReadRegisteredNodes(payload, nodes) || nodes.size() > MAX_LISTED_NODES)
        return false;
    outNodes = std::move(nodes);
    return true;
}

bool ReadNodeIds(Buffer& payload, std::vector<std::uint64_t>& outNodeIds)
{
    outNodeIds.clear();
    std::uint32_t count = 0;
    if (!payload.ReadU32(count) || count > MAX_LISTED_NODES)
        return false;
    std::vector<std::uint64_t> nodeIds;
    // An id takes 8 bytes: a count of 5 with 24 bytes left reserves 3 entries, then the fourth
    // read fails and the output stays empty.
    nodeIds.reserve(std::min<std::uint32_t>(count, payload.GetRemaining() / 8));
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint64_t nodeId = 0;
        if (!payload.ReadU64(nodeId))
            return false;
        nodeIds.push_back(nodeId);
    }
    outNodeIds = std::move(nodeIds);
    return true;
}
}
}
