/*
 * Introduces network nodes to one another: it keeps a list of the connected ones and answers their
 * requests to find a partner. Connection events come in through OnMessage and change the registry;
 * data messages are matched to a registered sender by endpoint and go on to HandleRequest, which
 * reads the fields, looks up the partner and sends the answers. The registry and the alias map are
 * joined by node id, so an alias leads to a node only through its id. A node must therefore be
 * registered before a request from it counts.
 */
#include "ConnectivityServer/ConnectivityService.h"

#include "QelNet/Buffer.h"
#include "QelNet/ConnectivityProtocol.h"
#include "QelNet/ConnectivityTarget.h"
#include "QelNet/Node.h"
#include "QelNet/TransportMessages.h"

#include <algorithm>

namespace ConnectivityServer
{
using namespace QelNet;
namespace Protocol = ConnectivityProtocol;

namespace
{
std::string Id(std::uint64_t nodeId)
{
    return std::to_string(nodeId);
}
}

CConnectivityService::CConnectivityService(LineSink sink)
    : Service(Protocol::SERVICE_ID, "ConnectivityServer"), m_sink(std::move(sink))
{
}

void CConnectivityService::Line(const std::string& line) const
{
    if (m_sink)
        m_sink(line);
}

// Returns false for connection events and for messages without this service's header, so the
// node's other consumers still see them, and true once a message is taken, even when it is then
// ignored.
bool CConnectivityService::OnMessage(Message& message)
{
    if (IsA<MessageIncomingConnection>(message))
    {
        Register(static_cast<const MessageIncomingConnection&>(message));
        return false;
    }
    if (IsA<MessageConnectionLost>(message) || IsA<MessageDisconnection>(message))
    {
        Forget(static_cast<const TransportMessage&>(message).endpoint);
        return false;
    }
    Buffer* payload = nullptr;
    std::uint16_t header = 0;
    if (!ReadServiceHeader(message, payload, header))
        return false;
    // The kind is the high byte of the header: 0x0B02 >> 8 gives 11, an alias registration.
    const auto kind = static_cast<std::uint8_t>(header >> 8);
    const auto& data = static_cast<const TransportMessage&>(message);
    const Registration* asker = FindByEndpoint(data.endpoint);
    if (!IsA<MessageIncomingData>(message) || asker == nullptr)
    {
        Line("kind " + std::to_string(kind) + " ignored: not reliable data from a registered node");
        return true;
    }
    const Registration copy = *asker;  // the registry may not change under a request, but keep nothing pointed at
    HandleRequest(copy, kind, *payload);
    return true;
}

// Replaces an entry that shares either the node id or the endpoint, which keeps both unique for
// the lookups. With (5, A) and (6, B) known, node 5 arriving from B removes both and is added at
// the end. Aliases are left alone, so a node that reconnects under its old id keeps them.
void CConnectivityService::Register(const MessageIncomingConnection& connection)
{
    Registration registration;
    registration.nodeId = connection.nodeId;
    registration.external = connection.endpoint;
    registration.internals = connection.remoteNode.localEndpoints;

    Protocol::NodeList before;
    std::erase_if(m_registrations, [&](const Registration& known) {
        return known.nodeId == registration.nodeId || known.external == registration.external;
    });
    // Collected before the push_back below, so the newcomer is not listed to itself.
    for (const Registration& known : m_registrations)
        before.emplace_back(known.nodeId, known.external);
    m_registrations.push_back(registration);
    Line("node " + Id(registration.nodeId) + " registered, " + std::to_string(before.size()) + " before it");
    Send(registration.external, Protocol::RegisteredNodes(before));
    Line("kind 7 to node " + Id(registration.nodeId));
}

void CConnectivityService::Forget(const Endpoint& endpoint)
{
    const auto found = std::find_if(m_registrations.begin(), m_registrations.end(),
        [&](const Registration& known) { return known.external == endpoint; });
    // A late loss of an endpoint that Register has already replaced ends here, leaving the newer
    // entry and its aliases in place.
    if (found == m_registrations.end())
        return;
    // Copied first because the erase invalidates the iterator, while the alias sweep and the line
    // still need the id.
    const std::uint64_t nodeId = found->nodeId;
    m_registrations.erase(found);
    std::erase_if(m_aliases, [nodeId](const auto& alias) { return alias.second == nodeId; });
    Line("node " + Id(nodeId) + " forgotten");
}

// The pointer goes into m_registrations and holds only until that vector changes; null means not
// registered.
const CConnectivityService::Registration* CConnectivityService::FindById(std::uint64_t nodeId) const
{
    for (const Registration& known : m_registrations)
    {
        if (known.nodeId == nodeId)
            return &known;
    }
    return nullptr;
}

const CConnectivityService::Registration* CConnectivityService::FindByEndpoint(const Endpoint& endpoint) const
{
    for (const Registration& known : m_registrations)
    {
        if (known.external == endpoint)
            return &known;
    }
    return nullptr;
}

ConnectivityTarget CConnectivityService::TargetOf(const Registration& registration, std::int32_t type) const
{
    ConnectivityTarget target;
    target.m_eTargetType = type;
    target.m_idNode = registration.nodeId;
    target.m_endpointExternalAddress = registration.external;
    target.m_vecInternalAddresses = registration.internals;
    return target;
}

void CConnectivityService::Send(const Endpoint& destination, const Buffer& payload)
{
    if (node != nullptr)
        node->SendData(destination, payload.GetData(), payload.GetSize());
}

// The caller builds notFound beforehand because its form depends on how the partner was named. If
// node 5 names node 6 by endpoint, 5 gets 6's target with type 1 and the connect flag set, and 6
// gets 5's target with type 0 and the flag clear.
void CConnectivityService::BrokerTo(const Registration& asker, const Registration* partner,
    std::int32_t askerTargetType, const Buffer& notFound)
{
    if (partner == nullptr)
    {
        Send(asker.external, notFound);
        // Byte 1 of a payload holds its kind, so the line shows 4 or 5 to match the answer sent.
        Line("kind " + std::to_string(notFound.GetData()[1]) + " (not found) to node " + Id(asker.nodeId));
        return;
    }
    Send(asker.external, Protocol::Partner(TargetOf(*partner, askerTargetType), true));
    Send(partner->external, Protocol::Partner(TargetOf(asker, ConnectivityTarget::TARGET_BY_NODE_ID), false));
    Line("kind 8 to node " + Id(asker.nodeId) + " and to node " + Id(partner->nodeId));
}

// Fields are read in the order they were sent, and a failed read ends the request before anything
// is changed or sent.
void CConnectivityService::HandleRequest(const Registration& asker, std::uint8_t kind, Buffer& payload)
{
    const std::string from = "kind " + std::to_string(kind) + " from node " + Id(asker.nodeId);
    const auto unreadable = [&] { Line(from + " does not parse, ignored"); };
    switch (kind)
    {
    case Protocol::KIND_CONNECT_TO_NODE:
    {
        std::uint64_t partnerId = 0;
        std::uint8_t always = 0;
        if (!payload.ReadU64(partnerId) || !payload.ReadU8(always))
            return unreadable();
        Line(from + " for node " + Id(partnerId));
        return BrokerTo(asker, FindById(partnerId), ConnectivityTarget::TARGET_BY_NODE_ID,
            Protocol::NodeAnswer(partnerId, false));
    }
    case Protocol::KIND_CONNECT_TO_ENDPOINT:
    {
        Endpoint wanted;
        std::uint8_t always = 0;
        if (!wanted.Read(&payload) || !payload.ReadU8(always))
            return unreadable();
        Line(from);
        return BrokerTo(asker, FindByEndpoint(wanted), ConnectivityTarget::TARGET_BY_ENDPOINT,
            Protocol::EndpointAnswer(wanted, false));
    }
    case Protocol::KIND_ALIAS_REGISTRATION:
    {
        std::uint8_t action = 0;
        std::string alias;
        // The alias is read only for a register action, so another action without one reaches the
        // "ignored" line below instead of counting as unreadable.
        if (!payload.ReadU8(action) || (action == Protocol::ACTION_REGISTER && !payload.ReadString(alias)))
            return unreadable();
        if (action != Protocol::ACTION_REGISTER)
        {
            Line(from + " with action " + std::to_string(action) + " ignored");
            return;
        }
        m_aliases[alias] = asker.nodeId;
        Send(asker.external, Protocol::AliasRegistered(action, 0, alias));
        Line(from + " registered an alias; kind 12 to node " + Id(asker.nodeId));
        return;
    }
    case Protocol::KIND_ALIAS_RESOLUTION:
    {
        std::string alias;
        if (!payload.ReadString(alias))
            return unreadable();
        const auto found = m_aliases.find(alias);
        const bool known = found != m_aliases.end();
        // An unknown alias is answered with id 0, so the flag, not the id, tells the asker whether
        // it was found.
        Send(asker.external, Protocol::AliasResolved(alias, known, known ? found->second : 0));
        Line(from + "; kind 14 (" + (known ? "node " + Id(found->second) : std::string("not found")) +
             ") to node " + Id(asker.nodeId));
        return;
    }
    case Protocol::KIND_CALL_BACK_REQUEST:
    {
        std::uint64_t partnerId = 0;
        std::uint16_t port = 0;
        if (!payload.ReadU64(partnerId) || !payload.ReadU16(port))
            return unreadable();
        const Registration* partner = FindById(partnerId);
        if (partner == nullptr)
        {
            Line(from + " names node " + Id(partnerId) + ", not registered; ignored");
            // Unlike the connect requests, this one sends the asker no answer when the partner is
            // unknown.
            return;
        }
        // Only the port comes from the request; the address is the one the asker's connection runs
        // on. An asker connected from port 50000 that gives 41005 is called back on 41005.
        Endpoint callBack(asker.external.address, port, false);
        Send(partner->external, Protocol::CallBackOrder(callBack));
        Line(from + "; kind 16 to node " + Id(partnerId));
        return;
    }
    default:
        Line(from + " ignored");
        return;
    }
}
}
