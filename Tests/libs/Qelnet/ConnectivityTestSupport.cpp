/*
 * Provides the helpers that connectivity tests use to watch and drive nodes. Threaded nodes are
 * drained by PollUntil, which moves their messages into logs the caller owns, while
 * ConnectivityRig wires a service and two clients to nodes advanced through its FakeNet.
 * OutgoingRecorder sits in a node's stage chain and notes data messages on their way out.
 */
#include "ConnectivityTestSupport.h"

#include "Support/ServerProcess.h"

#include "QelNet/TransportMessages.h"

#include <thread>

namespace NetTest
{
// The copy is taken before the base class call, because that call takes the message away. A data
// message without a buffer is still recorded, with empty bytes.
void OutgoingRecorder::ProcessOutgoing(std::unique_ptr<QelNet::Message> message)
{
    if (QelNet::IsA<QelNet::MessageOutgoingData>(*message))
    {
        const auto& outgoing = static_cast<const QelNet::MessageOutgoingData&>(*message);
        Sent copy;
        copy.destination = outgoing.destination;
        copy.outOfBand = outgoing.outOfBand;
        if (outgoing.data != nullptr)
            copy.bytes = BufferBytes(*outgoing.data);
        sent.push_back(std::move(copy));
    }
    StagedMessageProcessor::ProcessOutgoing(std::move(message));
}

std::vector<OutgoingRecorder::Sent> OutgoingRecorder::OfKind(std::uint8_t kind) const
{
    std::vector<Sent> found;
    for (const Sent& one : sent)
    {
        // The size test comes first so that empty or one-byte payloads are skipped rather than
        // indexed.
        if (one.bytes.size() >= 2 && one.bytes[0] == 2 && one.bytes[1] == kind)
            found.push_back(one);
    }
    return found;
}

OutgoingRecorder& AttachRecorder(QelNet::Node& node)
{
    auto recorder = std::make_unique<OutgoingRecorder>();
    // Moving the unique_ptr hands over ownership but leaves the object where it is, so this
    // reference holds until the chain destroys the stage.
    OutgoingRecorder& kept = *recorder;
    node.GetStageChain().AppendStage(std::move(recorder));
    return kept;
}

bool StartConnectivityServer(TestSupport::ServerProcess& server, std::uint16_t& outPort)
{
    outPort = 0;
    return server.Start(VARNHOLD_CONNECTIVITY_SERVER_PATH, {"--port", "0", "--exit-after", "120"}, true) &&
           server.ReadListeningPort(outPort);
}

// The condition is tested before the clock, so one that holds at the deadline still counts as
// success. A round takes at most one message from each node, which keeps a busy node from starving
// the others.
bool PollUntil(const std::vector<PolledNode>& nodes, const std::function<bool()>& done,
    std::chrono::milliseconds deadline, std::size_t maxRounds)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (std::size_t round = 0; round < maxRounds; ++round)
    {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        bool any = false;
        for (const PolledNode& polled : nodes)
        {
            std::unique_ptr<QelNet::Message> message = polled.node->PopMessage();
            if (message != nullptr)
            {
                polled.seen->push_back(std::move(message));
                any = true;
            }
        }
        if (!any)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The last round may have delivered the message that was awaited, so the condition gets one
    // more look.
    return done();
}

bool PollUntil(QelNet::Node& node, MessageLog& seen, const std::function<bool()>& done,
    std::chrono::milliseconds deadline, std::size_t maxRounds)
{
    return PollUntil({{&node, &seen}}, done, deadline, maxRounds);
}

std::string Names(const MessageLog& messages)
{
    std::string names;
    for (const auto& message : messages)
        names += message->GetClassName() + " ";
    return names;
}

ConnectivityRig::ConnectivityRig()
{
    // The chain stops at the first failure, yet the wiring below runs regardless; tests must check
    // `started` before relying on the rig.
    started = QelNet::InitWinsock() && server.Start() && a.Start() && b.Start();
    net.nodes = {&server, &a, &b};
    server.node.AddService(&service);
    clientA.SetServerEndpoint(server.Address());
    clientB.SetServerEndpoint(server.Address());
    a.node.AddService(&clientA);
    b.node.AddService(&clientB);
}

// Members are destroyed in reverse order, so the clients and the service go before the nodes.
// Removing them here keeps the nodes from holding pointers to dead services.
ConnectivityRig::~ConnectivityRig()
{
    a.node.RemoveService(&clientA);
    b.node.RemoveService(&clientB);
    server.node.RemoveService(&service);
}

bool ConnectivityRig::Link(QelNet::ClientConnectivity& client)
{
    client.ConnectToServer();
    return net.RunUntil([&] { return !client.IsServerLinkDown() && client.IsConnectedToServer(); }, 2000);
}

bool ConnectivityRig::Offer(QelNet::ClientConnectivity& client, const QelNet::Endpoint& from,
    const QelNet::Buffer& payload, bool outOfBand, std::uint64_t fromNodeId)
{
    // The message takes ownership of its buffer, so it gets a copy and the caller can offer the
    // same payload again. The client is called directly, without passing through a node.
    auto copy = std::make_unique<QelNet::Buffer>(payload.GetData(), payload.GetSize(), true, true);
    if (outOfBand)
    {
        QelNet::MessageIncomingOfflineData message(from, fromNodeId, std::move(copy));
        return client.OnMessage(message);
    }
    QelNet::MessageIncomingData message(from, fromNodeId, std::move(copy));
    return client.OnMessage(message);
}
}
