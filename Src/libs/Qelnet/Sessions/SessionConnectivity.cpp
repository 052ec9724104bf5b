/*
 * Forwards requests to the node's ClientConnectivity service, looking it up afresh on each call,
 * so no pointer is kept that could outlive the service and callers need no null checks of their
 * own.
 */
#include "Qelnet/Sessions/SessionConnectivity.h"

#include "QelNet/ClientConnectivity.h"
#include "QelNet/Node.h"

namespace QelNet
{
namespace SessionConnectivity
{
namespace
{
ClientConnectivity* Find(const Node* node)
{
    return node != nullptr ? node->FindService<ClientConnectivity>() : nullptr;
}
}

bool HasClient(const Node* node)
{
    return Find(node) != nullptr;
}

bool IsServerLinkUp(const Node* node)
{
    const ClientConnectivity* client = Find(node);
    return client != nullptr && client->IsConnectedToServer();
}

void ConnectToServer(Node* node)
{
    if (ClientConnectivity* client = Find(node))
        client->ConnectToServer();
}

// P2PSessionManagerHost calls this when a session closes, to abandon a connection attempt that is
// no longer needed. A link already established is left alone, so other users of the client keep
// it.
void DropPendingServerLink(Node* node)
{
    ClientConnectivity* client = Find(node);
    if (client != nullptr && !client->IsConnectedToServer())
        client->DisconnectFromServer();
}

void ResolveAlias(Node* node, const std::string& alias)
{
    if (ClientConnectivity* client = Find(node))
        client->ResolveAlias(alias);
}

void ConnectToNode(Node* node, std::uint64_t nodeId)
{
    if (ClientConnectivity* client = Find(node))
        client->ConnectToNode(nodeId);
}

void ConnectToEndpoint(Node* node, const Endpoint& endpoint)
{
    if (ClientConnectivity* client = Find(node))
        client->ConnectToEndpoint(endpoint);
}

void Listen(Node* node, MessageProcessor& listener)
{
    if (ClientConnectivity* client = Find(node))
        client->AddListener(listener);
}
}
}
