#pragma once  // Src/libs/Qelnet/include/QelNet/ClientConnectivity.h
#include "QelNet/Endpoint.h"
#include "QelNet/MessageProcessor.h"
#include "QelNet/Task.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QelNet
{
class Buffer;
class ConnectivityTarget;
class ConnectivityTask;
class Transport;

// The node's client of a connectivity server (service byte 2): registers an alias, resolves one, asks the server
// to broker a connection by node id or by endpoint (an address-translation traversal on both sides, see
// ConnectivityTask), answers the traversal probes of other nodes and reports the server's list of registered
// nodes. Its results go to its output as the connectivity messages; the session managers of the same node
// listen to that output (MessageProcessor::AddListener) before the game sees it.
//
// What the server sends (kinds 4, 5, 7, 8, 12, 14, 16) is taken only as reliable data from serverEndpoint's
// address and port: the same bytes from any other sender, or out of band, are not handled, not offered to the
// tasks and not consumed. Probes (kinds 9, 10) are connectionless and come from anyone.
//
// Operations that reach the network do nothing while the client is detached (with the "Not attached" line) or
// while its node is stopped (no transport). Main thread only (the thread that pumps the node); no lock.
class ClientConnectivity : public ServiceClient, public TaskManager
{
public:
    QELNET_DECLARE_CLASS()

    // Time-out of alias registrations and traversals.
    static constexpr std::uint32_t TASK_TIME_OUT = 10000;
    // What the server may make this node send. A partner description lists the partner's own addresses (those
    // its handshake reports, a few per machine) and fallbacks: one with more than MAX_PARTNER_ADDRESSES besides
    // its external address is refused. A partner description that no task claims starts a traversal only while
    // fewer than MAX_TRAVERSALS run, and a call-back order is obeyed only while fewer than MAX_CALL_BACKS earlier
    // ones are still connecting (each counts until its connection is accepted, fails or is lost, for at most
    // Transport::CONNECT_TIME_OUT). Each refusal logs one Error line and changes nothing.
    static constexpr std::size_t MAX_PARTNER_ADDRESSES = 16;
    static constexpr std::size_t MAX_TRAVERSALS = 8;
    static constexpr std::size_t MAX_CALL_BACKS = 4;
    // The error line of a detached client's operations, and the spelling of the probe paths.
    static constexpr const char* NOT_ATTACHED = "ClientConnectivity -Not attached To Node";
    static constexpr const char* NOT_ATTACHED_PROBE = "ClientConnectivity - Not attached To Node";
    static constexpr const char* CATEGORY = "NatTraversal";

    ClientConnectivity();
    ~ClientConnectivity() override;

    // Transport messages only (anything else is not consumed). Connection events from the server's endpoint set the
    // link's state and are offered to the tasks, never consumed; out-of-band data goes to the tasks first; then a
    // byte-2 payload is decoded by its kind and offered to the tasks. True when consumed: a call-back order obeyed,
    // or a message a task took.
    bool OnMessage(Message& message) override;
    // Runs the task manager's Update (both bases' Update is this one).
    void Update() override;

    // Turn a finished traversal or registration into its result message; the task is deleted.
    void OnTaskSucceeded(std::unique_ptr<Task> task) override;
    void OnTaskFailed(std::unique_ptr<Task> task) override;

    // The connectivity server; set by the owner before the first use.
    void SetServerEndpoint(const Endpoint& endpoint) { m_serverEndpoint = endpoint; }
    const Endpoint& GetServerEndpoint() const { return m_serverEndpoint; }
    // True at construction and after the server link was lost or closed; false once it is accepted.
    bool IsServerLinkDown() const { return m_serverLinkDown; }
    const std::string& GetRegisteredAlias() const { return m_registeredAlias; }

    // Asks the transport to connect to / close the connection to the server.
    void ConnectToServer();
    void DisconnectFromServer();
    // The transport holds a connected record of the server's endpoint. False while detached or stopped.
    bool IsConnectedToServer() const;
    // Remembers the alias and starts a registration (10,000 ms); it waits for the server link when that is down.
    void RegisterAlias(const std::string& alias);
    // Sends a resolution request (kind 13); the answer comes as MessageAliasResolutionResult. Nothing while
    // detached or while the server link is down.
    void ResolveAlias(const std::string& alias);
    // Asks the server to broker a connection (kind 0 / kind 1) and starts a traversal task (10,000 ms) that ends in
    // a MessageNatTraversalResult. Nothing while the server link is down (no request, no task).
    void ConnectToNode(std::uint64_t nodeId);
    void ConnectToEndpoint(const Endpoint& endpoint);

    // For the tasks. Each answers false, sending nothing, while detached or stopped.
    bool SendToServer(const Buffer& payload);
    bool SendOutOfBand(const Endpoint& destination, const Buffer& payload);
    // Queues a result message on the output (the node collects it at its next dispatch).
    void QueueOutput(std::unique_ptr<Message> message);
    // Reliable data whose endpoint has the address text and port of the server.
    bool IsFromServer(const Message& message) const;
    // The attached node's transport, or null while detached or stopped.
    Transport* GetTransport() const;

private:
    // GetTransport, with the "Not attached" line when the client is detached (a stopped node answers null quietly).
    Transport* TransportOrLog() const;
    // The log line and the MessageNatTraversalResult of a finished traversal.
    void ReportTraversal(const ConnectivityTask& traversal, bool succeeded);
    // Sends the brokering request and starts its traversal, unless detached, stopped or without the server link.
    void Broker(const Buffer& request, const ConnectivityTarget& target);
    // Whether a call-back towards the endpoint may start now; counts it when it does.
    bool TakeCallBack(const Endpoint& target);
    // An outcome of a connection (accepted, failed, refused, lost, closed) ends a call-back to that endpoint.
    void EndCallBack(const Message& message);
    std::size_t CountTraversals() const;

    struct CallBack
    {
        Endpoint target;
        std::uint32_t started = 0;  // library milliseconds
    };
    std::vector<CallBack> m_callBacks;
    Endpoint m_serverEndpoint;
    bool m_serverLinkDown = true;
    std::string m_registeredAlias;
};
}
