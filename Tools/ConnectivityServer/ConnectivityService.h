#pragma once  // Tools/ConnectivityServer/ConnectivityService.h
#include "QelNet/Endpoint.h"
#include "QelNet/MessageProcessor.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace QelNet
{
class Buffer;
class ConnectivityTarget;
class MessageIncomingConnection;
class TransportMessage;
}

namespace ConnectivityServer
{
// The project's test connectivity server, as a service of a node (service byte 2). Every node connected to the
// node is registered (its node id, the endpoint the connection runs on as its external address, the local
// endpoints it listed in the handshake as its internal addresses) and forgotten when the connection ends; each
// newly connected node is sent the nodes registered before it (kind 7). Requests:
//   11 (action 0) binds the alias to the asker (a later registration of the alias replaces it), answered by 12
//      with result 0;
//   13 is answered by 14;
//   0 and 1 name a partner by node id or endpoint: an unknown partner is answered by 4 or 5 with found 0,
//      otherwise the asker gets 8 with the partner's target (type 0 by node id, 1 by endpoint) and connect 1, and
//      the partner gets 8 with the asker's target (type 0) and connect 0;
//   15 sends the partner 16 with the asker's external address and the port given.
// Every answer goes as reliable data over the node's connection. A request that does not parse, comes from a
// node that is not registered or names nobody is ignored with a line. Lines name kinds and node ids only.
// The thread that pumps the node.
class CConnectivityService : public QelNet::Service
{
public:
    using LineSink = std::function<void(const std::string& line)>;

    struct Registration
    {
        std::uint64_t nodeId = 0;
        QelNet::Endpoint external;
        std::vector<QelNet::Endpoint> internals;
    };

    // An empty sink drops the lines.
    explicit CConnectivityService(LineSink sink = LineSink());

    // Connection events keep the registry and pass on; data under byte 2 is consumed.
    bool OnMessage(QelNet::Message& message) override;

    // In the order the nodes connected.
    const std::vector<Registration>& GetRegistrations() const { return m_registrations; }
    // Alias → node id.
    const std::map<std::string, std::uint64_t>& GetAliases() const { return m_aliases; }

private:
    void Register(const QelNet::MessageIncomingConnection& connection);
    void Forget(const QelNet::Endpoint& endpoint);
    void HandleRequest(const Registration& asker, std::uint8_t kind, QelNet::Buffer& payload);
    // Pairs the asker with the partner (kind 8 to both), or sends it `notFound` when there is no partner.
    void BrokerTo(const Registration& asker, const Registration* partner, std::int32_t askerTargetType,
        const QelNet::Buffer& notFound);
    const Registration* FindById(std::uint64_t nodeId) const;
    const Registration* FindByEndpoint(const QelNet::Endpoint& endpoint) const;
    QelNet::ConnectivityTarget TargetOf(const Registration& registration, std::int32_t type) const;
    void Send(const QelNet::Endpoint& destination, const QelNet::Buffer& payload);
    void Line(const std::string& line) const;

    LineSink m_sink;
    std::vector<Registration> m_registrations;
    std::map<std::string, std::uint64_t> m_aliases;
};
}
