/*
 * Keeps the members and state of a peer-to-peer session on top of a node and turns its traffic
 * into messages for the game. Packets for this service are matched to a member by the sender's
 * node id and queued in output as session data. Members joining or going and the end of the
 * session are reported through the same queue. Update drives the tasks and a periodic Tick, and
 * the member list stays sorted by member id.
 */
#include "QelNet/P2PSessionManager.h"

#include "Qelnet/Sessions/SessionConnectivity.h"
#include "QelNet/Clock.h"
#include "QelNet/Log.h"
#include "QelNet/Node.h"
#include "QelNet/SessionMessages.h"
#include "QelNet/SessionProtocol.h"
#include "QelNet/Transport.h"
#include "QelNet/TransportMessages.h"

#include <algorithm>
#include <memory>

namespace QelNet
{
QELNET_DEFINE_CLASS(P2PSessionManager, "QelNet::P2PSessionManager", Service)
QELNET_DEFINE_CLASS(HostMigrationHandler, "QelNet::HostMigrationHandler", MessageProcessor)

namespace
{
// The states and modes share the result codes' text table: modes at 15, states at 18.
constexpr std::uint32_t FIRST_MODE_TEXT = 15;
constexpr std::uint32_t FIRST_STATE_TEXT = 18;
}

P2PSessionManager::P2PSessionManager()
    : Service(SERVICE_ID, "ServiceP2PSessionManager"), m_lastTick(GetMilliseconds())
{
}

const char* P2PSessionManager::StateName(std::int32_t state)
{
    // A code beyond the table gives the unmatched text. The states must count up from 0 in the
    // table's order: state 1 reads entry 19, "Hosting".
    if (state < STATE_OFFLINE || state > STATE_IN_SESSION)
        return ResultCodeToString(0xFFFFFFFFu);
    return ResultCodeToString(FIRST_STATE_TEXT + static_cast<std::uint32_t>(state));
}

const char* P2PSessionManager::ModeName(std::int32_t mode)
{
    // Without this check a mode of 3 would read entry 18 and come out as the state "Offline".
    if (mode < MODE_UNSET || mode > MODE_ALL_TO_HOST)
        return ResultCodeToString(0xFFFFFFFFu);
    return ResultCodeToString(FIRST_MODE_TEXT + static_cast<std::uint32_t>(mode));
}

void P2PSessionManager::OnAttach()
{
    // Needs the node pointer, which Node::AddService sets before it calls OnAttach.
    SessionConnectivity::Listen(node, *this);
}

Transport* P2PSessionManager::GetLiveTransport() const
{
    // Null both for a service without a node and for a node that is not started.
    return node != nullptr ? node->GetTransport() : nullptr;
}

bool P2PSessionManager::Send(const Endpoint& destination, const Buffer& message)
{
    // A stopped node would keep the message in its chain and send it after the next start.
    if (GetLiveTransport() == nullptr)
        return false;
    // Goes out as reliable data on channel 0. True means that the node accepted the message, not
    // that it arrived.
    return node->SendData(destination, message.GetData(), message.GetSize());
}

void P2PSessionManager::DisconnectNode(std::uint64_t nodeId)
{
    if (Transport* transport = GetLiveTransport())
        transport->Disconnect(nodeId);
}

bool P2PSessionManager::OnMessage(Message& message)
{
    Buffer* payload = nullptr;
    std::uint16_t header = 0;
    if (!ReadServiceHeader(message, payload, header))
        return false;
    const std::uint8_t kind = static_cast<std::uint8_t>(header >> 8);
    if (kind == SessionProtocol::KIND_SESSION_DATA)
    {
        // A message of this kind counts as consumed even when the handler drops it.
        HandleSessionData(message, *payload);
        return true;
    }
    if (kind == SessionProtocol::KIND_RELAYED_DATA)
    {
        HandleRelayedData(message, *payload);
        return true;
    }
    // The header has been read by now; rewinding lets whoever tries the message next read it
    // again.
    payload->SetPosition(0);
    return false;
}

namespace
{
// The byte block that follows; a block that cannot be read leaves the data empty.
void ReadBlock(Buffer& payload, Buffer& outData)
{
    // Read into a separate buffer, so that a block that breaks off halfway does not reach the
    // caller.
    Buffer block;
    if (block.Read(&payload))
        outData = std::move(block);
}
}

void P2PSessionManager::HandleSessionData(Message& message, Buffer& payload)
{
    // The header check accepts offline data too, so it is turned away here before the node id is
    // used.
    if (!IsA<MessageIncomingData>(message))
        return;
    const auto& incoming = static_cast<const TransportMessage&>(message);
    const SessionMember* sender = FindMemberByNodeId(incoming.nodeId);
    if (sender == nullptr)
    {
        Log::Debug("P2PSession", "Skipping Session message from unknown member %s/%llu",
            incoming.endpoint.ToString().c_str(), static_cast<unsigned long long>(incoming.nodeId));
        return;
    }
    auto data = std::make_unique<MessageSessionData>();
    data->from = sender->memberId;
    ReadBlock(payload, data->data);
    output.push_back(std::move(data));
}

void P2PSessionManager::HandleRelayedData(Message& message, Buffer& payload)
{
    if (!IsA<MessageIncomingData>(message))
        return;
    const auto& incoming = static_cast<const TransportMessage&>(message);
    const SessionMember* sender = FindMemberByNodeId(incoming.nodeId);
    // The relaying member must be known and must be one whose relayed data this session takes.
    if (sender == nullptr || !TakesRelayedDataFrom(*sender))
        return;
    // The original sender's id travels as one byte, so only members 0 to 255 can be named in
    // relayed data.
    std::uint8_t firstSender = 0;
    if (!payload.ReadU8(firstSender))
    {
        Log::Error("P2PSession", "Buffer read");
        return;
    }
    if (FindMemberById(firstSender) == nullptr)
        return;
    auto data = std::make_unique<MessageSessionData>();
    // The game sees the original sender, not the member that passed the data on.
    data->from = firstSender;
    ReadBlock(payload, data->data);
    output.push_back(std::move(data));
}

void P2PSessionManager::Update()
{
    TaskManager::Update();
    const std::uint32_t now = GetMilliseconds();
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // Tick runs only once more than the full period has passed.
    if (now - m_lastTick > m_period)
    {
        Tick();
        m_lastTick = now;
        // Cleared after Tick, so the flag still has its value while Tick runs.
        m_connectionsChanged = false;
    }
}

bool P2PSessionManager::LeaveSession(std::int32_t reason)
{
    Log::Debug("P2PSession", "LeaveSession  with reason : %d", reason);
    // Queued before the member messages, so the game hears of the end of the session first.
    auto end = std::make_unique<MessageSessionEnd>();
    end->reason = reason;
    output.push_back(std::move(end));
    for (const SessionMember& member : m_members)
    {
        DisconnectNode(member.nodeId);
        // Every member is disconnected, but a local leave reports them as destroyed only when
        // m_announceMembersOnLeave is set; another reason always does.
        if (m_announceMembersOnLeave || reason != LEAVE_LOCAL)
        {
            auto destroyed = std::make_unique<MessageDestroyMember>();
            destroyed->member = member;
            output.push_back(std::move(destroyed));
        }
    }
    m_members.clear();
    SessionConnectivity::DropPendingServerLink(node);
    m_state = STATE_OFFLINE;
    return true;
}

std::string P2PSessionManager::ToString() const
{
    std::string text = std::string("State :") + StateName(m_state) + "\n";
    text += std::string("Connectivity Mode :") + ModeName(m_mode) + "\n";
    text += "Session Members :\n";
    for (const SessionMember& member : m_members)
        text += "  " + member.ToString() + "\n";
    text += "Connected Endpoints :\n";
    if (Transport* transport = GetLiveTransport())
    {
        std::vector<Endpoint> endpoints;
        transport->GetConnectedEndpoints(endpoints);
        for (const Endpoint& endpoint : endpoints)
            text += "  " + endpoint.ToString() + "\n";
    }
    return text;
}

SessionMember* P2PSessionManager::FindMemberByNodeId(std::uint64_t nodeId)
{
    // The result points into the member list and is null when nobody matches. It must not be kept
    // across AddMember or RemoveMember, which move the entries.
    auto found = std::find_if(m_members.begin(), m_members.end(),
        [nodeId](const SessionMember& member) { return member.nodeId == nodeId; });
    return found != m_members.end() ? &*found : nullptr;
}

SessionMember* P2PSessionManager::FindMemberById(std::uint32_t memberId)
{
    auto found = std::find_if(m_members.begin(), m_members.end(),
        [memberId](const SessionMember& member) { return member.memberId == memberId; });
    return found != m_members.end() ? &*found : nullptr;
}

bool P2PSessionManager::RemoveMember(std::uint64_t nodeId)
{
    auto found = std::find_if(m_members.begin(), m_members.end(),
        [nodeId](const SessionMember& member) { return member.nodeId == nodeId; });
    if (found == m_members.end())
        return false;
    // Matches AddMember, which likewise announces only a member that is in the session; others go
    // silently.
    if (found->state == SessionMember::STATE_IN_SESSION)
    {
        auto destroyed = std::make_unique<MessageDestroyMember>();
        // Filled in before the erase, after which the iterator is no longer valid.
        destroyed->member = *found;
        output.push_back(std::move(destroyed));
    }
    m_members.erase(found);
    return true;
}

void P2PSessionManager::AddMember(const SessionMember& member)
{
    m_members.push_back(member);
    // Keeps the order by id whatever the order of arrival: adding 2 to members 1 and 3 gives 1, 2,
    // 3. Entries with equal ids stay in the order they were added.
    std::stable_sort(m_members.begin(), m_members.end(),
        [](const SessionMember& a, const SessionMember& b) { return a.memberId < b.memberId; });
    if (member.state == SessionMember::STATE_IN_SESSION)
    {
        auto created = std::make_unique<MessageCreateMember>();
        // Uses the parameter, since the sort may have moved the new entry away from the end of the
        // list.
        created->member = member;
        output.push_back(std::move(created));
    }
}
}
