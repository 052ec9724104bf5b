/*
 * Supplies the raw peer, the polled node and the fake time loop that the socket and transport
 * tests share. FakeNet moves the clock, then polls its nodes, which collect their messages, and
 * then pumps the relay if there is one. Raw datagrams are either laid out by hand or built by the
 * library's own connection builders and copied out as bytes. The sockets are real, so only time is
 * simulated, not delivery.
 */
#include "TransportTestSupport.h"

#include "Support/UdpRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace NetTest
{
RawUdp::RawUdp()
{
    // Port 0 in the zeroed address lets the system choose, and getsockname writes the chosen port
    // back into the same structure. If a call fails, Port() stays 0.
    m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_socket < 0 || ::fcntl(m_socket, F_SETFL, O_NONBLOCK) != 0 ||
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
}

RawUdp::~RawUdp()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

bool RawUdp::SendTo(std::uint16_t port, const Bytes& bytes)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    // An empty datagram counts as sent too, because sendto then returns 0 and the size is 0.
    return ::sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) ==
           static_cast<ssize_t>(bytes.size());
}

std::vector<Bytes> RawUdp::Drain()
{
    std::vector<Bytes> datagrams;
    // Larger than any UDP payload over IPv4, so a datagram is not cut off.
    Bytes buffer(65536);
    for (int i = 0; i < 100000; ++i)
    {
        const ssize_t received = ::recv(m_socket, buffer.data(), buffer.size(), 0);
        // The socket is non-blocking, so a negative result also means that the queue is empty.
        // Zero is an empty datagram and is kept.
        if (received < 0)
            break;
        datagrams.emplace_back(buffer.begin(), buffer.begin() + received);
    }
    return datagrams;
}

TestNode::TestNode(const std::string& name)
{
    node.SetName(name);
    node.SetThreaded(false);
    QelNet::SocketSettings settings;
    settings.bindAddress = "127.0.0.1";
    node.SetSocketSettings(settings);
}

bool TestNode::Start()
{
    return node.Start(0);
}

std::uint16_t TestNode::Port() const
{
    // Gives 0 as long as the node has no transport.
    return node.GetTransport() != nullptr ? node.GetTransport()->GetLocalPort() : 0;
}

void TestNode::Poll()
{
    for (int i = 0; i < 100000; ++i)
    {
        std::unique_ptr<QelNet::Message> message = node.PopMessage();
        if (message == nullptr)
            return;
        // The list takes ownership, so pointers obtained through All() are valid only while the
        // message stays in it.
        messages.push_back(std::move(message));
    }
}

std::vector<Bytes> TestNode::Received() const
{
    std::vector<Bytes> payloads;
    for (const auto& message : messages)
    {
        if (!QelNet::IsA<QelNet::MessageIncomingData>(*message))
            continue;
        const auto& data = static_cast<const QelNet::MessageIncomingData&>(*message);
        // A message without data still yields an empty payload, so the result has one entry for
        // each data message.
        if (data.data == nullptr)
            payloads.emplace_back();
        else
            payloads.emplace_back(data.data->GetData(), data.data->GetData() + data.data->GetSize());
    }
    return payloads;
}

std::string TestNode::Names() const
{
    std::string names;
    for (const auto& message : messages)
        names += message->GetClassName() + " ";
    return names;
}

FakeNet::FakeNet()
{
    FakeClock::SetMilliseconds(0);
}

void FakeNet::SetNow(std::uint32_t now)
{
    // m_now and the fake clock have to move together: the relay is given m_now, while the clock is
    // global state.
    m_now = now;
    FakeClock::SetMilliseconds(now);
}

void FakeNet::Step()
{
    // Nodes go before the relay, so what the relay sends in this step can reach a node in the next
    // one at the earliest.
    for (TestNode* node : nodes)
        node->Poll();
    if (relay != nullptr)
        relay->Pump(m_now);
}

void FakeNet::Run(std::uint32_t steps, std::uint32_t stepMs)
{
    for (std::uint32_t i = 0; i < steps; ++i)
    {
        // Time moves before the poll: Run(2) from 0 polls at 1 and 2 ms, not at 0.
        SetNow(m_now + stepMs);
        Step();
    }
}

bool FakeNet::RunUntil(const std::function<bool()>& done, std::uint32_t maxMs, std::uint32_t stepMs)
{
    // Polls once at the current time and tests `done` once more at the deadline. From 5 with maxMs
    // 2 and steps of 1 it polls at 5, 6 and 7, then gives up. A step of 0 would never reach the
    // end.
    const std::uint32_t end = m_now + maxMs;
    Step();
    while (!done())
    {
        if (m_now >= end)
            return false;
        SetNow(m_now + stepMs);
        Step();
    }
    return true;
}

void PutU32(Bytes& bytes, std::uint32_t value)
{
    // Lowest byte first: 1200 is 0x04B0 and becomes B0 04 00 00.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes MakeDatagram(std::uint8_t type, std::uint8_t flags, std::uint8_t channel, std::uint32_t sequence,
    std::uint32_t fragmentIndex, std::uint32_t ack, const Bytes& payload, std::uint32_t headerLength)
{
    // Four single bytes and four 32-bit words make the 20 bytes of the header. headerLength is
    // written as given and does not move the payload, so a test can state a wrong one.
    Bytes bytes = {type, flags, 0, channel};
    PutU32(bytes, sequence);
    PutU32(bytes, fragmentIndex);
    PutU32(bytes, ack);
    PutU32(bytes, headerLength);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}
}

namespace NetTest
{
namespace
{
QelNet::ConnectionInitiationData RawRecord(std::uint16_t fromPort, std::uint16_t toPort, std::uint64_t nodeId,
    std::uint32_t connectionId)
{
    QelNet::ConnectionInitiationData record;
    record.targetEndpoint = QelNet::Endpoint::Loopback(toPort);
    record.nodeId = nodeId;
    record.localPort = fromPort;
    record.localEndpoints.push_back(QelNet::Endpoint::Loopback(fromPort));
    record.connectionId = connectionId;
    return record;
}

Bytes BytesOf(const QelNet::Datagram& datagram)
{
    // Copies the bytes, so the caller may pass a datagram that dies at the end of the expression.
    return Bytes(datagram.GetData(), datagram.GetData() + datagram.GetLength());
}
}

Bytes RawRequest(std::uint16_t fromPort, std::uint16_t toPort, std::uint64_t nodeId, std::uint32_t connectionId,
    std::uint32_t size, std::uint32_t sequence)
{
    return BytesOf(*QelNet::BuildConnectionRequest(RawRecord(fromPort, toPort, nodeId, connectionId), sequence, size));
}

Bytes RawResponse(std::uint16_t fromPort, std::uint16_t toPort, std::uint64_t nodeId, std::uint32_t connectionId,
    std::uint16_t requestLength)
{
    // A response carries sequence 0 here, so the data that a raw peer sends after it starts at 1.
    return BytesOf(
        *QelNet::BuildConnectionResponse(RawRecord(fromPort, toPort, nodeId, connectionId), 0, requestLength, true));
}
}
