#include "QelNet/UdpSocket.h"

#include "Qelnet/Core/LibraryRandom.h"
#include "QelNet/Clock.h"
#include "QelNet/Log.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace QelNet
{
namespace
{
constexpr const char* CATEGORY = "Sockets";
}

bool UdpSocket::Open(std::uint16_t port)
{
    Close();
    InitWinsock();
    m_handle = Winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_handle == Winsock::INVALID_SOCKET)
    {
        m_handle = 0;
        Log::Error(CATEGORY, "Socket error : %d", Winsock::WSAGetLastError());
        return false;
    }
    Winsock::u_long nonBlocking = 1;
    if (Winsock::ioctlsocket(m_handle, Winsock::FIONBIO_COMMAND, &nonBlocking) != 0)
    {
        Log::Error(CATEGORY, "Udp - SocketNonBlocking - Socket error : %d Descriptor :%d", Winsock::WSAGetLastError(),
            m_handle);
        Close();
        return false;
    }
    const int broadcast = 1;
    if (::setsockopt(m_handle, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof(broadcast)) != 0)
    {
        Log::Error(CATEGORY, "Udp - setsockopt - Socket error : %d Descriptor :%d", Winsock::WSAGetLastError(),
            m_handle);
        Close();
        return false;
    }
    const int bufferBytes = BUFFER_BYTES;
    if (::setsockopt(m_handle, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof(bufferBytes)) != 0)
        Log::Error(CATEGORY, "Error setting socket Recv buffer");
    if (::setsockopt(m_handle, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof(bufferBytes)) != 0)
        Log::Error(CATEGORY, "Error setting socket Snd buffer");

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!m_bindAddress.empty())
    {
        std::uint32_t ip = 0;
        if (!ParseDottedAddress(m_bindAddress, ip))
        {
            Log::Error(CATEGORY, "Udp - bind - not a dotted address : %s", m_bindAddress.c_str());
            Close();
            return false;
        }
        local.sin_addr.s_addr = ip;
    }
    if (::bind(m_handle, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0)
    {
        const int error = Winsock::WSAGetLastError();
        std::printf("Socket error :%d\n", error);
        // Standard output into a file or pipe is block-buffered: unflushed, the line showed when the program quit,
        // long after the bind it reports.
        std::fflush(stdout);
        Log::Error(CATEGORY, "Udp - bind - Socket error :%d - Descriptor :%d", error, m_handle);
        Close();
        return false;
    }
    if (port != 0)
    {
        m_localPort = port;
        return true;
    }
    sockaddr_in bound{};
    socklen_t boundLength = sizeof(bound);
    if (::getsockname(m_handle, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0)
    {
        Log::Error(CATEGORY, "Udp - getsockname - Socket error :%d - Descriptor : %d", Winsock::WSAGetLastError(),
            m_handle);
        Close();
        return false;
    }
    m_localPort = ntohs(bound.sin_port);
    return true;
}

void UdpSocket::Close()
{
    CloseSocket(m_handle);
    m_received.clear();
    m_delayed.clear();
}

bool UdpSocket::SendTo(const Endpoint& endpoint, const std::uint8_t* bytes, std::uint32_t length)
{
    if (m_handle == 0)
        return false;
    sockaddr_in destination{};
    // The channels send runs of datagrams to one peer: its dotted text is converted once for the run.
    if (m_destinationValid && endpoint.address == m_destinationText)
    {
        destination.sin_family = AF_INET;
        destination.sin_addr.s_addr = m_destinationIp;
        destination.sin_port = htons(endpoint.port);
    }
    else
    {
        m_destinationValid = false;
        if (!EndpointToSockAddr(endpoint, destination))
            return false;
        m_destinationText = endpoint.address;
        m_destinationIp = destination.sin_addr.s_addr;
        m_destinationValid = true;
    }
    const long sent = Winsock::sendto(m_handle, bytes, length, 0, reinterpret_cast<const sockaddr*>(&destination),
        sizeof(destination));
    if (sent >= 0)
        return true;
    const int error = Winsock::WSAGetLastError();
    if (error == Winsock::WSAEWOULDBLOCK)
        return false;
    Log::Error(CATEGORY, "Socket error :%d", error);
    return false;
}

bool UdpSocket::ReceiveFrom(std::uint32_t& outLength, std::uint8_t* buffer, Endpoint& outEndpoint, bool& outMore)
{
    outMore = true;
    outLength = 0;
    sockaddr_in from{};
    socklen_t fromLength = sizeof(from);
    const long received = Winsock::recvfromDatagram(m_handle, buffer, MAX_DATAGRAM_SIZE, 0,
        reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received >= 0)
    {
        outLength = static_cast<std::uint32_t>(received);
        SourceOf(from, outEndpoint);
        return true;
    }
    const int error = Winsock::WSAGetLastError();
    if (error == Winsock::WSAEWOULDBLOCK)
    {
        outMore = false;
        return true;
    }
    if (error == Winsock::WSAECONNRESET)
        return true;
    Log::Error(CATEGORY, "Socket error :%d", error);
    // An oversized datagram is consumed by the failed read: drop it and read on, or one such datagram a
    // millisecond would stall the transport.
    return error == Winsock::WSAEMSGSIZE;
}

void UdpSocket::SourceOf(const sockaddr_in& from, Endpoint& outEndpoint)
{
    // Most datagrams come from the address of the one before: its texts are reused, not formatted again.
    if (m_lastSource.status != Endpoint::STATUS_VALID || m_lastSource.ip != from.sin_addr.s_addr)
        EndpointFromSockAddr(from, m_lastSource);
    m_lastSource.port = ntohs(from.sin_port);
    outEndpoint = m_lastSource;
}

void UdpSocket::Take(const std::uint8_t* bytes, std::uint32_t length, const sockaddr_in& from, std::uint32_t now)
{
    if (length == 0)
        return;
    if (m_lossPercent > 0.0f)
    {
        // A draw of the generator's largest value gives exactly 100, which a loss of 100 % must drop too.
        const float draw = static_cast<float>(LibraryRand()) / 32767.0f * 100.0f;
        if (m_lossPercent >= 100.0f || m_lossPercent > draw)
        {
            Log::Debug(CATEGORY, "Packet Dropped");
            return;
        }
    }
    DatagramPtr datagram = AllocateDatagram();
    SourceOf(from, datagram->endpoint);
    datagram->SetBytes(bytes, length);
    if (m_addedLatency > 0)
        m_delayed.push_back(Delayed{now + m_addedLatency, std::move(datagram)});
    else
        m_received.push_back(std::move(datagram));
}

void UdpSocket::Poll()
{
    if (m_handle == 0)
        return;
    const std::uint32_t now = GetMilliseconds();
    // The datagrams waiting are read READ_BATCH to a system call; each is copied out of its buffer before the
    // next call reuses it.
    std::uint8_t buffers[READ_BATCH][MAX_DATAGRAM_SIZE];
    sockaddr_in sources[READ_BATCH];
    iovec vectors[READ_BATCH];
    mmsghdr headers[READ_BATCH];
    for (std::uint32_t reads = 0; reads < MAX_DATAGRAMS_PER_POLL;)
    {
        const std::uint32_t batch = std::min(READ_BATCH, MAX_DATAGRAMS_PER_POLL - reads);
        for (std::uint32_t i = 0; i < batch; ++i)
        {
            vectors[i].iov_base = buffers[i];
            vectors[i].iov_len = MAX_DATAGRAM_SIZE;
            headers[i] = mmsghdr{};
            headers[i].msg_hdr.msg_name = &sources[i];
            headers[i].msg_hdr.msg_namelen = sizeof(sources[i]);
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        const int count = Winsock::recvmmsgDatagrams(m_handle, headers, batch);
        if (count == Winsock::SOCKET_ERROR)
        {
            const int error = Winsock::WSAGetLastError();
            if (error == Winsock::WSAEWOULDBLOCK)
                break;
            ++reads;
            // A refusal of an earlier send: the datagrams behind it are still to read.
            if (error == Winsock::WSAECONNRESET)
                continue;
            Log::Error(CATEGORY, "Socket error :%d", error);
            break;
        }
        reads += static_cast<std::uint32_t>(count);
        for (int i = 0; i < count; ++i)
        {
            // An oversized datagram is consumed by the read: it is dropped and the others are taken.
            if ((headers[i].msg_hdr.msg_flags & MSG_TRUNC) != 0)
            {
                Log::Error(CATEGORY, "Socket error :%d", Winsock::WSAEMSGSIZE);
                continue;
            }
            Take(buffers[i], headers[i].msg_len, sources[i], now);
        }
        // A short batch emptied the queue (or stopped at an error the next read reports): what arrives now is
        // the next tick's, and the thread's wait returns at once for it.
        if (static_cast<std::uint32_t>(count) < batch)
            break;
    }
    // Released strictly after their time, in the order they were held.
    for (auto it = m_delayed.begin(); it != m_delayed.end();)
    {
        if (static_cast<std::int32_t>(it->releaseTime - now) < 0)
        {
            m_received.push_back(std::move(it->datagram));
            it = m_delayed.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

bool UdpSocket::WaitForData(std::uint32_t timeoutMs, Winsock::WSAEVENT wake, bool& outSignalled) const
{
    Winsock::SocketOrEventResult result;
    const int timeout = static_cast<int>(std::min<std::uint32_t>(timeoutMs, std::numeric_limits<int>::max()));
    const bool waited = Winsock::WaitForSocketOrEvent(m_handle, wake, timeout, result) != Winsock::SOCKET_ERROR;
    outSignalled = !waited || result.signalled;
    return waited;
}

DatagramPtr UdpSocket::PopReceived()
{
    if (m_received.empty())
        return nullptr;
    DatagramPtr datagram = std::move(m_received.front());
    m_received.pop_front();
    return datagram;
}
}
