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

namespace NetTest
{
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

// Pops a threaded node's messages into `seen` until `done` holds, sleeping a millisecond whenever the node has
// nothing, for at most `deadline` of real time and `maxPolls` pops. True when `done` held.
bool PollUntil(QelNet::Node& node, std::vector<std::unique_ptr<QelNet::Message>>& seen,
    const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::milliseconds(30000),
    std::size_t maxPolls = 1000000);
// The class names of the messages, joined by blanks, for failure messages.
std::string Names(const std::vector<std::unique_ptr<QelNet::Message>>& messages);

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
