#pragma once  // Tests/libs/Qelnet/TransportTestSupport.h
#include "NetTestSupport.h"

#include "QelNet/Node.h"
#include "QelNet/TransportMessages.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport
{
class UdpRelay;
}

namespace NetTest
{
using Bytes = std::vector<std::uint8_t>;

// A plain UDP socket on 127.0.0.1 that plays a peer byte by byte (hostile and hand-made datagrams).
class RawUdp
{
public:
    RawUdp();
    ~RawUdp();
    RawUdp(const RawUdp&) = delete;
    RawUdp& operator=(const RawUdp&) = delete;

    std::uint16_t Port() const { return m_port; }
    bool SendTo(std::uint16_t port, const Bytes& bytes);
    // Every datagram waiting now, in order.
    std::vector<Bytes> Drain();

private:
    int m_socket = -1;
    std::uint16_t m_port = 0;
};

// A node started unthreaded on 127.0.0.1:0, and every message it handed out.
class TestNode
{
public:
    explicit TestNode(const std::string& name);
    bool Start();
    std::uint16_t Port() const;
    QelNet::Endpoint Address() const { return QelNet::Endpoint::Loopback(Port()); }
    // Pops until the node returns null (bounded).
    void Poll();
    template <typename T>
    std::size_t Count() const
    {
        std::size_t count = 0;
        for (const auto& message : messages)
            count += QelNet::IsA<T>(*message) ? 1 : 0;
        return count;
    }
    // The delivered payloads of MessageIncomingData, in order.
    std::vector<Bytes> Received() const;
    std::string Names() const;

    QelNet::Node node;
    std::vector<std::unique_ptr<QelNet::Message>> messages;
};

// The fake clock, the loopback address list, and the loop that drives unthreaded nodes and a relay.
class FakeNet
{
public:
    FakeNet();
    std::uint32_t Now() const { return m_now; }
    void SetNow(std::uint32_t now);
    // Advances the clock by `stepMs` and polls each node (and pumps the relay) once, `steps` times.
    void Run(std::uint32_t steps, std::uint32_t stepMs = 1);
    // Runs steps until `done` holds or `maxMs` of fake time have passed; true when it held.
    bool RunUntil(const std::function<bool()>& done, std::uint32_t maxMs, std::uint32_t stepMs = 1);

    std::vector<TestNode*> nodes;
    TestSupport::UdpRelay* relay = nullptr;

private:
    void Step();

    FakeClock m_clock;
    LoopbackOnly m_loopback;
    std::uint32_t m_now = 0;
};

// A raw transport datagram: the 20-byte header, then the payload.
Bytes MakeDatagram(std::uint8_t type, std::uint8_t flags, std::uint8_t channel, std::uint32_t sequence,
    std::uint32_t fragmentIndex, std::uint32_t ack, const Bytes& payload = {}, std::uint32_t headerLength = 20);
void PutU32(Bytes& bytes, std::uint32_t value);
}

namespace NetTest
{
// A connection request from a raw peer on `fromPort` to `toPort` (127.0.0.1), one local endpoint.
Bytes RawRequest(std::uint16_t fromPort, std::uint16_t toPort, std::uint64_t nodeId, std::uint32_t connectionId,
    std::uint32_t size = 1200, std::uint32_t sequence = 0);
// The same record in a response, accepting a request of `requestLength` bytes.
Bytes RawResponse(std::uint16_t fromPort, std::uint16_t toPort, std::uint64_t nodeId, std::uint32_t connectionId,
    std::uint16_t requestLength = 1200);
// The messages of class T among the node's messages, in order.
template <typename T>
std::vector<const T*> All(const TestNode& node)
{
    std::vector<const T*> found;
    for (const auto& message : node.messages)
    {
        if (QelNet::IsA<T>(*message))
            found.push_back(static_cast<const T*>(message.get()));
    }
    return found;
}
}
