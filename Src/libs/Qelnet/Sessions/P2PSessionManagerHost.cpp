/*
 * Runs the host's side of a session: it answers enumerations, admits joiners, relays data between
 * members and drops members that lose their links. Requests arrive through OnMessage and change
 * m_members and m_connectionMap, while Tick removes members later from what those two hold. In
 * all-to-host mode a joiner is admitted as soon as it asks. In all-to-all mode it first gets a
 * list of nodes to connect to and stays pending until Tick finds that the members' connection
 * reports name it, or until its time runs out. Whenever a member goes, its destroy message must be
 * sent while its record is still listed.
 */
#include "QelNet/P2PSessionManagerHost.h"

#include "Qelnet/Sessions/SessionConnectivity.h"
#include "QelNet/Clock.h"
#include "QelNet/Log.h"
#include "QelNet/Node.h"
#include "QelNet/ReliableChannel.h"
#include "QelNet/RemoteNode.h"
#include "QelNet/SessionMessages.h"
#include "QelNet/SessionProtocol.h"
#include "QelNet/Transport.h"
#include "QelNet/TransportMessages.h"

#include <algorithm>
#include <sstream>

namespace QelNet
{
QELNET_DEFINE_CLASS(P2PSessionManagerHost, "QelNet::P2PSessionManagerHost", P2PSessionManager)

namespace
{
const char* const CATEGORY = "P2PSession";

// The log formats use %llu, which needs exactly unsigned long long; std::uint64_t is a different
// type on some platforms.
unsigned long long Id(std::uint64_t nodeId)
{
    return static_cast<unsigned long long>(nodeId);
}
}

// Gives 0 while the manager is attached to no node, so callers that compare ids to skip the host's
// own record rely on being attached.
std::uint64_t P2PSessionManagerHost::OwnNodeId() const
{
    return node != nullptr ? node->GetId() : 0;
}

// The host is the one that relays, so it accepts relayed data from no member; what members send
// for everyone reaches it through HandleDataToAll.
bool P2PSessionManagerHost::TakesRelayedDataFrom(const SessionMember& /*sender*/) const
{
    return false;
}

// Opening twice keeps the running session and its members, and closing while offline does nothing.
// A fresh opening empties both the member list and the connection map, so no report from an
// earlier session can count in the new one.
void P2PSessionManagerHost::SetSessionOpen(bool open)
{
    if (open)
    {
        if (m_state == STATE_HOSTING)
            return;
        m_state = STATE_HOSTING;
        m_members.clear();
        m_connectionMap.clear();
        SessionMember self;
        // The host takes id 1, so with only this record in the list NextFreeMemberId gives the
        // first joiner id 2.
        self.memberId = 1;
        self.host = true;
        self.local = true;
        self.connected = true;
        self.nodeId = OwnNodeId();
        self.name = m_localName;
        self.state = SessionMember::STATE_IN_SESSION;
        AddMember(self);
        return;
    }
    if (m_state == STATE_OFFLINE)
        return;
    m_state = STATE_OFFLINE;
    LeaveSession(LEAVE_LOCAL);
    m_connectionMap.clear();
    SessionConnectivity::DropPendingServerLink(node);
}

// Returns true when the message is consumed. The base class sees each message first, and only what
// it leaves is examined here.
bool P2PSessionManagerHost::OnMessage(Message& message)
{
    if (P2PSessionManager::OnMessage(message))
        return true;
    if (IsA<MessageConnectionLost>(message) || IsA<MessageDisconnection>(message))
    {
        const auto& event = static_cast<const TransportMessage&>(message);
        if (SessionMember* member = FindMemberByNodeId(event.nodeId))
        {
            // The record is only marked here; the removal and the destroy message follow in the
            // next Tick. Returning false leaves the event for other handlers.
            member->connected = false;
            m_connectionsChanged = true;
        }
        return false;
    }
    Buffer* payload = nullptr;
    std::uint16_t header = 0;
    if (!ReadServiceHeader(message, payload, header))
        return false;
    // The high byte of the header holds the kind: a header of 0x1234 gives kind 0x12.
    switch (static_cast<std::uint8_t>(header >> 8))
    {
    case SessionProtocol::KIND_ENUMERATE:
        HandleEnumeration(message);
        return true;
    case SessionProtocol::KIND_REQUEST_JOIN:
        HandleJoinRequest(message, *payload);
        return true;
    case SessionProtocol::KIND_CONNECTION_STATE:
        HandleConnectionState(message, *payload);
        return true;
    case SessionProtocol::KIND_DATA_TO_MEMBER:
        HandleDataToMember(message, *payload);
        return true;
    case SessionProtocol::KIND_DATA_TO_ALL:
        HandleDataToAll(message, *payload);
        return true;
    default:
        // Rewinds the payload, so that whoever handles the message next reads it from its start
        // and not from behind the header.
        payload->SetPosition(0);
        return false;
    }
}

// Only connectionless data is answered, and the answer goes to the sender's endpoint, as the asker
// need not be a member or have a connection.
void P2PSessionManagerHost::HandleEnumeration(Message& message)
{
    if (!IsA<MessageIncomingOfflineData>(message))
        return;
    Send(static_cast<const TransportMessage&>(message).endpoint,
        SessionProtocol::EnumerationAnswer(m_localName, m_sessionData));
}

// Finds the lowest unused id, counting from 1, and needs m_members in ascending id order. With ids
// 1, 2, 4 the third entry gives 4 > 3, so 3 is returned; with 1, 2, 3 there is no gap and the
// result is 4. Ids of removed members are therefore given out again.
std::uint32_t P2PSessionManagerHost::NextFreeMemberId() const
{
    for (std::size_t i = 0; i < m_members.size(); ++i)
    {
        if (m_members[i].memberId > i + 1)
            return static_cast<std::uint32_t>(i + 1);
    }
    return static_cast<std::uint32_t>(m_members.size() + 1);
}

// Lets a node that lost its connection join again without being listed twice. The pointer leads
// into the member list, so everything needed from the record is used before RemoveMember.
void P2PSessionManagerHost::RemoveEarlierRecord(std::uint64_t nodeId)
{
    const SessionMember* earlier = FindMemberByNodeId(nodeId);
    if (earlier == nullptr)
        return;
    Log::Debug(CATEGORY, "Removing earlier record of rejoining member :%s/%llu ", earlier->endpoint.ToString().c_str(),
        Id(nodeId));
    // A pending member was never announced, so the others have nothing to destroy.
    if (earlier->state == SessionMember::STATE_IN_SESSION)
        SendDestroyMember(earlier->memberId);
    // The old report describes links of the earlier connection and would otherwise count in the
    // checks on the new one.
    m_connectionMap.erase(nodeId);
    RemoveMember(nodeId);
}

// Admits the joiner at once in all-to-host mode, or records it as pending in all-to-all mode for
// TickAllToAll to decide. In any other mode the request gets no answer.
void P2PSessionManagerHost::HandleJoinRequest(Message& message, Buffer& payload)
{
    const auto& request = static_cast<const TransportMessage&>(message);
    Log::Debug(CATEGORY, "Received RequestJoinSession from %s/%llu", request.endpoint.ToString().c_str(),
        Id(request.nodeId));
    // A joiner always asks over its connection; a datagram from anyone would add a member no one connected.
    if (!IsA<MessageIncomingData>(message))
    {
        Log::Debug(CATEGORY, "Ignoring RequestJoinSession sent without a connection");
        return;
    }
    SessionMember joiner;
    if (!joiner.Read(&payload))
    {
        Log::Error("Buffer", "Error Reading from buffer");
        return;
    }
    // A node that claims this host's own id would replace the host's record.
    if (request.nodeId == OwnNodeId())
    {
        Log::Debug(CATEGORY, "Ignoring RequestJoinSession naming this host's node id");
        return;
    }
    if (m_mode != MODE_ALL_TO_ALL && m_mode != MODE_ALL_TO_HOST)
        return;
    RemoveEarlierRecord(request.nodeId);

    // Everything the host must decide is overwritten after the read, so of the joiner's own record
    // only the name and the context data count. Node id and endpoint come from the connection, and
    // a joiner can't declare itself host.
    joiner.state = SessionMember::STATE_PENDING;
    joiner.memberId = NextFreeMemberId();
    joiner.nodeId = request.nodeId;
    joiner.endpoint = request.endpoint;
    // TickAllToAll measures the admission time-out from this moment.
    joiner.started = GetMilliseconds();
    joiner.connected = true;
    joiner.local = false;
    joiner.host = false;
    if (m_mode == MODE_ALL_TO_ALL)
    {
        SessionProtocol::NodeList others;
        const std::uint64_t self = OwnNodeId();
        // The list leaves out the host, to which the joiner is already connected. Members still
        // pending are included, because their connection reports count in
        // CheckConnectedwithEveryOne as well.
        for (const SessionMember& member : m_members)
        {
            if (member.nodeId != self && member.nodeId != joiner.nodeId)
                others.emplace_back(member.nodeId, member.endpoint);
        }
        Send(joiner.endpoint, SessionProtocol::PreJoinList(others));
        AddMember(joiner);
        return;
    }
    joiner.state = SessionMember::STATE_IN_SESSION;
    // Built before the member is added, so a joiner that cannot be answered is neither admitted nor announced.
    const Buffer answer = MakeJoinResponse(joiner.endpoint, RESULT_OK, &joiner);
    if (!FitsOrRefuse(answer, joiner.endpoint))
        return;
    AddMember(joiner);
    Send(joiner.endpoint, answer);
    AnnounceMember(joiner);
}

// Answers without a joining member, as for a refusal. False means the answer was too large and a
// refusal went out in its place.
bool P2PSessionManagerHost::SendResponseJoinSession(const Endpoint& destination, std::uint8_t result)
{
    const Buffer answer = MakeJoinResponse(destination, result, nullptr);
    if (!FitsOrRefuse(answer, destination))
        return false;
    Send(destination, answer);
    return true;
}

// Join answers grow with the member list and must fit one reliable message. The refusal sent
// instead always lists nobody, since MakeJoinResponse fills the list for RESULT_OK only.
bool P2PSessionManagerHost::FitsOrRefuse(const Buffer& answer, const Endpoint& destination)
{
    if (answer.GetSize() <= ReliableChannel::MAX_MESSAGE_SIZE)
        return true;
    Log::Error(CATEGORY, "SendResponseJoinSession - the member list for %s takes %u bytes, above the message limit "
        "of %u: join refused", destination.ToString().c_str(), answer.GetSize(), ReliableChannel::MAX_MESSAGE_SIZE);
    Send(destination, MakeJoinResponse(destination, RESULT_REFUSED_BY_HOST, nullptr));
    return false;
}

// Builds the answer from the view of its receiver, working on copies so that the host's own
// records stay as they are. The joining member may be in m_members already, still pending, or not
// yet added; either way it appears once.
Buffer P2PSessionManagerHost::MakeJoinResponse(const Endpoint& destination, std::uint8_t result,
    const SessionMember* joining)
{
    RemoteNode record;
    Transport* transport = GetLiveTransport();
    const bool hasRecord = transport != nullptr && transport->GetRemoteNode(&record, destination);
    if (!hasRecord)
        Log::Error(CATEGORY, "Cannot get remote node info for :%s", destination.ToString().c_str());
    Log::Debug(CATEGORY, "SendResponseJoinSession :%d  To : %s ", result, destination.ToString().c_str());
    std::vector<SessionMember> listed;
    if (result == RESULT_OK)
    {
        std::vector<const SessionMember*> members;
        for (const SessionMember& member : m_members)
        {
            // Other pending members are left out, as they may still be refused. The joining one is
            // recognised by its address, so the caller must pass the element of m_members itself
            // if it has been added.
            if (member.state == SessionMember::STATE_IN_SESSION || &member == joining)
                members.push_back(&member);
        }
        if (joining != nullptr && std::find(members.begin(), members.end(), joining) == members.end())
        {
            // Keeps the list in ascending id order: a joiner with id 3 goes between members 2 and
            // 4.
            const auto place = std::find_if(members.begin(), members.end(),
                [joining](const SessionMember* member) { return member->memberId > joining->memberId; });
            members.insert(place, joining);
        }
        const std::uint64_t self = OwnNodeId();
        for (const SessionMember* member : members)
        {
            SessionMember copy = *member;
            if (member == joining)
            {
                // The stored record may still say pending, because the caller changes it only once
                // the answer is known to fit.
                copy.state = SessionMember::STATE_IN_SESSION;
                copy.host = false;
                copy.connected = true;
            }
            // Local means local to the receiver here, so the flag is set on the receiver's own
            // entry and cleared on the host's.
            copy.local = member->endpoint == destination;
            // The host's record is created without an endpoint, so the receiver is given the
            // address under which it sees the host. Without a transport record the endpoint stays
            // a default one.
            if (copy.nodeId == self)
                copy.endpoint = hasRecord ? record.addressAsSeenByPeer : Endpoint();
            listed.push_back(std::move(copy));
        }
    }
    return SessionProtocol::JoinResponse(result, static_cast<std::uint8_t>(m_mode), listed);
}

// Tells the members in session about a new one. The newcomer is skipped because its join answer
// already lists it, and pending members are skipped because they get the whole list when admitted.
void P2PSessionManagerHost::AnnounceMember(const SessionMember& member)
{
    const Buffer announcement = SessionProtocol::MemberCreated(member);
    const std::uint64_t self = OwnNodeId();
    for (const SessionMember& other : m_members)
    {
        if (other.state == SessionMember::STATE_IN_SESSION && other.nodeId != member.nodeId && other.nodeId != self)
            Send(other.endpoint, announcement);
    }
}

// Goes to each listed member but the host, including the one being removed if its record is still
// there. A peer that finds its own node in this message leaves the session, so callers send it
// before RemoveMember.
void P2PSessionManagerHost::SendDestroyMember(std::uint32_t memberId)
{
    Log::Debug(CATEGORY, "Send Destroy member : %llu", static_cast<unsigned long long>(memberId));
    const Buffer destroyed = SessionProtocol::MemberDestroyed(memberId);
    const std::uint64_t self = OwnNodeId();
    for (const SessionMember& member : m_members)
    {
        if (member.nodeId != self)
            Send(member.endpoint, destroyed);
    }
}

// Stores which nodes a member says it is connected to. A report is a full list and replaces the
// previous one; a report that can't be read leaves the old one in force.
void P2PSessionManagerHost::HandleConnectionState(Message& message, Buffer& payload)
{
    const auto& report = static_cast<const TransportMessage&>(message);
    const std::string sender = report.endpoint.ToString();
    Log::Debug(CATEGORY, "Received connection state from (%s / %llu)", sender.c_str(), Id(report.nodeId));
    std::vector<std::uint64_t> connected;
    if (!SessionProtocol::ReadNodeIds(payload, connected))
    {
        Log::Error(CATEGORY, "Buffer read");
        return;
    }
    for (std::uint64_t nodeId : connected)
        Log::Debug(CATEGORY, "%s/%llu has connection with %llu", sender.c_str(), Id(report.nodeId), Id(nodeId));
    SessionMember* member = FindMemberByNodeId(report.nodeId);
    if (member == nullptr)
    {
        Log::Debug(CATEGORY, "Not member any more");
        return;
    }
    // Set for good once a first report arrives. TickAllToAll ignores the view of members that have
    // not reported yet, so a newcomer does not count as missing everyone.
    member->reported = true;
    m_connectionMap[report.nodeId] = std::move(connected);
    Log::Debug(CATEGORY, "Current Connection Map state is now:\n%s", ConnectionMapToString().c_str());
}

std::string P2PSessionManagerHost::ConnectionMapToString() const
{
    std::ostringstream text;
    text << "Host connection map : \n";
    for (const auto& [nodeId, connected] : m_connectionMap)
    {
        text << nodeId << " : ";
        for (std::uint64_t other : connected)
            text << other << " ";
        text << '\n';
    }
    return text.str();
}

// Tells whether a pending member has all the links it needs. Each stored report except the
// candidate's own must name it: with reports B: C and D: B, candidate C fails because D does not
// list it.
bool P2PSessionManagerHost::CheckConnectedwithEveryOne(std::uint64_t candidateNodeId)
{
    const auto inSession = std::count_if(m_members.begin(), m_members.end(),
        [](const SessionMember& member) { return member.state == SessionMember::STATE_IN_SESSION; });
    // The host counts as one member in session, so below two nobody else is there to report and
    // the transport's own connection state decides.
    if (inSession < 2)
    {
        RemoteNode record;
        Transport* transport = GetLiveTransport();
        return transport != nullptr && transport->GetRemoteNode(&record, candidateNodeId) &&
               record.state == RemoteNode::STATE_CONNECTED;
    }
    // Others are in session but none has reported yet, so the candidate waits for a later Tick.
    if (m_connectionMap.empty())
        return false;
    for (const auto& [nodeId, connected] : m_connectionMap)
    {
        const bool lists = std::find(connected.begin(), connected.end(), candidateNodeId) != connected.end();
        if (nodeId != candidateNodeId && !lists)
            return false;
    }
    Log::Debug(CATEGORY, "CheckConnectedwithEveryOne :%llu Is connected with all session members", Id(candidateNodeId));
    return true;
}

void P2PSessionManagerHost::Tick()
{
    if (m_mode == MODE_ALL_TO_ALL)
        TickAllToAll();
    else if (m_mode == MODE_ALL_TO_HOST)
        TickAllToHost();
}

// Works in two passes: it first settles pending and disconnected members, then looks for gaps in
// the mesh among those left. The order matters, as a member already removed must not count in the
// second pass.
void P2PSessionManagerHost::TickAllToAll()
{
    const std::uint32_t now = GetMilliseconds();
    const std::uint64_t self = OwnNodeId();
    std::vector<std::uint64_t> removals;
    // By index: admitting a member announces it, which reads the list but never changes it.
    for (std::size_t i = 0; i < m_members.size(); ++i)
    {
        SessionMember& member = m_members[i];
        if (member.local)
            continue;
        const std::string where = member.endpoint.ToString();
        if (member.state == SessionMember::STATE_PENDING)
        {
            // The time-out is tested before the links, so an overdue member is refused even if its
            // last link has just come up.
            if (member.started + ADMISSION_TIME_OUT < now)
            {
                Log::Debug(CATEGORY, "Sending Negative response to pending member :%s/%llu ", where.c_str(),
                    Id(member.nodeId));
                SendResponseJoinSession(member.endpoint, RESULT_COULD_NOT_CONNECT_ALL_MEMBERS);
                removals.push_back(member.nodeId);
            }
            else if (CheckConnectedwithEveryOne(member.nodeId))
            {
                // A pending member that cannot be answered goes as a refused one does, unannounced.
                const Buffer answer = MakeJoinResponse(member.endpoint, RESULT_OK, &member);
                if (!FitsOrRefuse(answer, member.endpoint))
                {
                    // Removal waits until the loop is over, since erasing now would shift the
                    // entries and upset both the index and the reference.
                    removals.push_back(member.nodeId);
                    continue;
                }
                // The state changes before the announcement, and the joiner's answer is sent ahead
                // of it. The queued MessageCreateMember tells the host's own side of the new
                // member.
                member.state = SessionMember::STATE_IN_SESSION;
                member.local = false;
                member.host = false;
                member.connected = true;
                Send(member.endpoint, answer);
                auto created = std::make_unique<MessageCreateMember>();
                created->member = member;
                output.push_back(std::move(created));
                AnnounceMember(member);
                Log::Debug(CATEGORY, "Accepted pending member :%s/%llu ", where.c_str(), Id(member.nodeId));
            }
        }
        else if (member.state == SessionMember::STATE_IN_SESSION && !member.connected)
        {
            Log::Debug(CATEGORY, "Removing host disconnected member :%s/%llu ", where.c_str(), Id(member.nodeId));
            removals.push_back(member.nodeId);
            SendDestroyMember(member.memberId);
        }
    }
    for (std::uint64_t nodeId : removals)
    {
        // The report goes with the member, or CheckConnectedwithEveryOne would keep waiting for a
        // departed node to name new candidates.
        m_connectionMap.erase(nodeId);
        RemoveMember(nodeId);
    }

    // Members that others in session report no link with; the one with the fewest such reports goes first.
    std::string missing;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> partial;
    for (const SessionMember& member : m_members)
    {
        if (member.state != SessionMember::STATE_IN_SESSION || member.nodeId == self)
            continue;
        std::uint32_t count = 0;
        for (const SessionMember& other : m_members)
        {
            // Only members that have sent a report are asked, and the host is no witness because
            // it stores no report of its own.
            if (other.state != SessionMember::STATE_IN_SESSION || other.nodeId == member.nodeId ||
                other.nodeId == self || !other.reported)
                continue;
            auto entry = m_connectionMap.find(other.nodeId);
            const bool lists = entry != m_connectionMap.end() &&
                std::find(entry->second.begin(), entry->second.end(), member.nodeId) != entry->second.end();
            if (!lists)
            {
                ++count;
                missing += "No Connection between " + std::to_string(other.nodeId) + " and " +
                           std::to_string(member.nodeId) + "\n";
            }
        }
        if (count > 0)
            partial.emplace_back(member.nodeId, count);
    }
    if (!missing.empty())
        Log::Debug(CATEGORY, "%s", missing.c_str());
    if (partial.empty())
        return;
    // The sort is stable, so among equal counts the member listed first goes. If A and B don't
    // report C, and C doesn't report B, then B has count 1 and C has 2, and B is removed.
    std::stable_sort(partial.begin(), partial.end(),
        [](const auto& a, const auto& b) { return a.second < b.second; });
    const std::uint64_t nodeId = partial.front().first;
    const SessionMember* member = FindMemberByNodeId(nodeId);
    if (member == nullptr)
        return;
    Log::Debug(CATEGORY, "Removing partially disconnected member :%s/%llu ", member->endpoint.ToString().c_str(),
        Id(nodeId));
    // One member at most is removed here per Tick, because its going lowers the counts of others;
    // the next Tick counts afresh.
    SendDestroyMember(member->memberId);
    Log::Debug(CATEGORY, "%s", ConnectionMapToString().c_str());
    m_connectionMap.erase(nodeId);
    RemoveMember(nodeId);
}

// Members need a link to the host only, so the connected flag alone decides. Removals are gathered
// first because the loop walks the list that RemoveMember changes.
void P2PSessionManagerHost::TickAllToHost()
{
    std::vector<std::uint64_t> removals;
    for (const SessionMember& member : m_members)
    {
        if (member.state != SessionMember::STATE_IN_SESSION || member.connected)
            continue;
        Log::Debug(CATEGORY, "Removing host disconnected member :%s/%llu ", member.endpoint.ToString().c_str(),
            Id(member.nodeId));
        SendDestroyMember(member.memberId);
        removals.push_back(member.nodeId);
    }
    for (std::uint64_t nodeId : removals)
        RemoveMember(nodeId);
}

void P2PSessionManagerHost::HandleDataToMember(Message& message, Buffer& payload)
{
    if (!IsA<MessageIncomingData>(message))
        return;
    // The sender is known by the node id of its connection, not by anything in the payload, and a
    // node that is not a member can't use the relay.
    const SessionMember* sender = FindMemberByNodeId(static_cast<const TransportMessage&>(message).nodeId);
    if (sender == nullptr)
        return;
    std::uint8_t addresseeId = 0;
    if (!payload.ReadU8(addresseeId))
    {
        Log::Error(CATEGORY, "Buffer read");
        return;
    }
    const SessionMember* addressee = FindMemberById(addresseeId);
    if (addressee == nullptr)
        return;
    Buffer block;
    if (!block.Read(&payload))
    {
        Log::Error(CATEGORY, "Buffer read");
        return;
    }
    // The addressee's id is replaced by the sender's, so the receiver learns whom the data is
    // from.
    Send(addressee->endpoint, SessionProtocol::RelayedData(static_cast<std::uint8_t>(sender->memberId), block));
}

// Relays a block to each member but the host, the sender included, and then hands the same block
// to the host's own side through output.
void P2PSessionManagerHost::HandleDataToAll(Message& message, Buffer& payload)
{
    if (!IsA<MessageIncomingData>(message))
        return;
    const SessionMember* sender = FindMemberByNodeId(static_cast<const TransportMessage&>(message).nodeId);
    if (sender == nullptr)
        return;
    Buffer block;
    if (!block.Read(&payload))
    {
        Log::Error(CATEGORY, "Buffer read");
        return;
    }
    const Buffer relayed = SessionProtocol::RelayedData(static_cast<std::uint8_t>(sender->memberId), block);
    const std::uint64_t self = OwnNodeId();
    for (const SessionMember& member : m_members)
    {
        if (member.nodeId != self)
            Send(member.endpoint, relayed);
    }
    auto data = std::make_unique<MessageSessionData>();
    data->from = sender->memberId;
    // The block is moved out last, after the relayed message has been built from it.
    data->data = std::move(block);
    output.push_back(std::move(data));
}
}
