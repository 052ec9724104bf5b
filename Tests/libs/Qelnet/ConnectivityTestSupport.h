#pragma once  // Tests/libs/Qelnet/ConnectivityTestSupport.h
#include "TransportTestSupport.h"

#include "ConnectivityServer/ConnectivityService.h"
#include "QelNet/Buffer.h"
#include "QelNet/ClientConnectivity.h"
#include "QelNet/StagedMessageProcessor.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport
{
class ServerProcess;
}

namespace NetTest
{
// Starts VarnholdConnectivityServer on a free port of 127.0.0.1, bounded to 120 s, with its standard error on the
// pipe too, and reads the port from its first line. Set the loopback address list first: the process inherits it.
bool StartConnectivityServer(TestSupport::ServerProcess& server, std::uint16_t& outPort);

// A stage that keeps a copy of every outgoing data message (destination, out-of-band or not, bytes) and passes it
// on unchanged. The node's chain owns it; keep the pointer AttachRecorder returns.
class OutgoingRecorder : public QelNet::StagedMessageProcessor
{
public:
    struct Sent
    {
        QelNet::Endpoint destination;
        bool outOfBand = false;
        Bytes bytes;
    };

    void ProcessOutgoing(std::unique_ptr<QelNet::Message> message) override;
    // The sends whose payload starts with byte 2 and the kind.
    std::vector<Sent> OfKind(std::uint8_t kind) const;

    std::vector<Sent> sent;
};
OutgoingRecorder& AttachRecorder(QelNet::Node& node);

using MessageLog = std::vector<std::unique_ptr<QelNet::Message>>;
// A threaded node and where its messages go.
struct PolledNode
{
    QelNet::Node* node = nullptr;
    MessageLog* seen = nullptr;
};
// Pops the threaded nodes' messages, in turns, into their logs until `done` holds, sleeping a millisecond whenever
// no node had anything, for at most `deadline` of real time and `maxRounds` rounds. True when `done` held.
bool PollUntil(const std::vector<PolledNode>& nodes, const std::function<bool()>& done,
    std::chrono::milliseconds deadline = std::chrono::milliseconds(30000), std::size_t maxRounds = 1000000);
bool PollUntil(QelNet::Node& node, MessageLog& seen, const std::function<bool()>& done,
    std::chrono::milliseconds deadline = std::chrono::milliseconds(30000), std::size_t maxRounds = 1000000);
// The class names of the messages, joined by blanks, for failure messages.
std::string Names(const MessageLog& messages);

// Three unthreaded nodes on the fake clock: the connectivity server's service on `server`, a connectivity
// client on each of `a` and `b`, every node started on 127.0.0.1 and each client pointed at the server.
class ConnectivityRig
{
public:
    ConnectivityRig();
    ~ConnectivityRig();

    // Connects the client to the server and runs until the link is accepted (bounded); true when it was.
    bool Link(QelNet::ClientConnectivity& client);
    // Offers the client a data message from `from` with the bytes (reliable, or out of band); true when consumed.
    static bool Offer(QelNet::ClientConnectivity& client, const QelNet::Endpoint& from, const QelNet::Buffer& payload,
        bool outOfBand = false, std::uint64_t fromNodeId = 0);

    FakeNet net;
    TestNode server{"Server"};
    TestNode a{"A"};
    TestNode b{"B"};
    ConnectivityServer::CConnectivityService service;
    QelNet::ClientConnectivity clientA;
    QelNet::ClientConnectivity clientB;
    bool started = false;
};
}
