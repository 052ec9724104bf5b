#pragma once  // Src/libs/Qelnet/Sessions/SessionConnectivity.h
#include <cstdint>
#include <string>

namespace QelNet
{
class Endpoint;
class MessageProcessor;
class Node;

// What the session code asks of its node's connectivity client (the first attached service of that class). Each
// call does nothing (or answers false) for a null node or a node without a client. Main thread only.
namespace SessionConnectivity
{
bool HasClient(const Node* node);
// True when the client's link to the connectivity server is established.
bool IsServerLinkUp(const Node* node);
void ConnectToServer(Node* node);
// Closes the server link when it is not established yet (a connection still being made).
void DropPendingServerLink(Node* node);
void ResolveAlias(Node* node, const std::string& alias);
void ConnectToNode(Node* node, std::uint64_t nodeId);
void ConnectToEndpoint(Node* node, const Endpoint& endpoint);
// Adds the processor to the client's listeners, once.
void Listen(Node* node, MessageProcessor& listener);
}
}
