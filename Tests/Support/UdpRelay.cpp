/*
 * Forwards datagrams between two loopback ports through one socket, telling the two sides apart by
 * source port. Pump drains the socket into Schedule, which decides on drops, copies and release
 * times, and then sends the copies that are due. Both directions share one waiting list and one
 * random generator, so traffic one way shifts the draws the other way gets.
 */
#include "Support/UdpRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace TestSupport
{
namespace
{
sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}
}

UdpRelay::UdpRelay(std::uint16_t portA, std::uint16_t portB, std::uint32_t seed)
    : m_ports{portA, portB}, m_random(seed)
{
    m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back. The socket must
    // be non-blocking, or Pump would hang on its last read.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    if (m_socket < 0 || ::fcntl(m_socket, F_SETFL, O_NONBLOCK) != 0 ||
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    const int bufferBytes = 4 * 1048576;
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof(bufferBytes));
    // Set last, so that a failure in any step above leaves the port at 0.
    m_port = ntohs(address.sin_port);
}

UdpRelay::~UdpRelay()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

void UdpRelay::Schedule(Direction direction, const std::vector<std::uint8_t>& bytes, std::uint32_t now)
{
    const Impairment& impairment = m_impairment[direction];
    std::uniform_real_distribution<double> percent(0.0, 100.0);
    // A distribution's upper bound may not lie below its lower one: with minDelay 50 and maxDelay
    // 20, every copy waits 50.
    std::uniform_int_distribution<std::uint32_t> delay(impairment.minDelay,
        std::max(impairment.minDelay, impairment.maxDelay));
    // Counted before the drop decision, so dropped datagrams use up a number too.
    const std::uint32_t number = m_seen[direction]++;
    // The draw lies in [0, 100), so 0 percent drops nothing and 100 drops everything. A datagram
    // the filter drops takes no draw from the generator.
    if ((m_filter && m_filter(direction, number, bytes)) || percent(m_random) < impairment.dropPercent)
    {
        ++m_dropped[direction];
        return;
    }
    int copies = 1;
    if (percent(m_random) < impairment.duplicatePercent)
    {
        copies = 2;
        ++m_duplicated[direction];
    }
    // Each copy draws its own delay, so a duplicate can leave well apart from its twin.
    for (int i = 0; i < copies; ++i)
        m_waiting.push_back(Held{now + delay(m_random), m_order++, direction, bytes});
}

void UdpRelay::Pump(std::uint32_t now, std::size_t maxReads)
{
    if (m_socket < 0)
        return;
    std::vector<std::uint8_t>& buffer = m_buffer;
    for (std::size_t reads = 0; reads < maxReads; ++reads)
    {
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t received = ::recvfrom(m_socket, buffer.data(), buffer.size(), 0,
            reinterpret_cast<sockaddr*>(&from), &fromLength);
        // An empty socket ends the loop here. A result of 0 is a valid empty datagram and is
        // passed on.
        if (received < 0)
            break;
        const std::uint16_t sourcePort = ntohs(from.sin_port);
        if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
            continue;
        if (sourcePort == m_ports[A_TO_B])
            Schedule(A_TO_B, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + received), now);
        else if (sourcePort == m_ports[B_TO_A])
            Schedule(B_TO_A, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + received), now);
    }
    // Copies released at the same time leave in the order they were scheduled.
    std::stable_sort(m_waiting.begin(), m_waiting.end(), [](const Held& a, const Held& b) {
        return a.releaseTime != b.releaseTime ? a.releaseTime < b.releaseTime : a.order < b.order;
    });
    std::size_t due = 0;
    // The unsigned difference is read as signed: release 120 at time 100 gives 20 and waits, at
    // time 125 it gives -5 and goes out.
    while (due < m_waiting.size() && static_cast<std::int32_t>(m_waiting[due].releaseTime - now) <= 0)
    {
        const Held& held = m_waiting[due];
        const sockaddr_in to = Loopback(held.direction == A_TO_B ? m_ports[B_TO_A] : m_ports[A_TO_B]);
        ::sendto(m_socket, held.bytes.data(), held.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
            sizeof(to));
        ++due;
    }
    m_waiting.erase(m_waiting.begin(), m_waiting.begin() + static_cast<std::ptrdiff_t>(due));
}
}
