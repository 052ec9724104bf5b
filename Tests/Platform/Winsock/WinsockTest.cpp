/*
 * Runs a Winsock-style layer against real POSIX sockets on the loopback interface, and checks two
 * tick clocks against each other. Loopback and BoundPort let the kernel choose free ports, and
 * DatagramPair builds a receiver and a sender from them. The tests depend on the order of their
 * calls: datagrams are read in the order they were sent, and the last error is read straight after
 * the call that should have set it.
 */
#include "Platform/Win32/Timing.h"
#include "Platform/Winsock/Winsock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace
{
// Port 0 makes a later bind take a free port, which BoundPort then reads back.
sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Gives the port in host order. When getsockname fails the zeroed address stays, so the result is
// 0, which DatagramPair::IsOpen takes as not open.
std::uint16_t BoundPort(int socket)
{
    sockaddr_in address{};
    // In and out parameter: it must hold the buffer's size before the call.
    socklen_t length = sizeof(address);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A datagram socket bound on 127.0.0.1 and an unbound one that sends to it; both closed at the end.
struct DatagramPair
{
    // Both sockets are already made by their member initialisers when this body runs. If the bind
    // fails, address keeps port 0 and IsOpen reports it.
    DatagramPair()
    {
        sockaddr_in bound = Loopback(0);
        if (receiver > 0 && ::bind(receiver, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) == 0)
            address = Loopback(BoundPort(receiver));
    }
    ~DatagramPair()
    {
        Winsock::closesocket(receiver);
        Winsock::closesocket(sender);
    }
    bool IsOpen() const { return receiver > 0 && sender > 0 && address.sin_port != 0; }
    // The sender is never bound here; the kernel gives it a local port at its first send.
    long Send(const char* bytes, std::size_t length)
    {
        return Winsock::sendto(sender, bytes, length, 0, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    }

    const int receiver = Winsock::socket(AF_INET, SOCK_DGRAM, 0);
    const int sender = Winsock::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
};

TEST(Winsock, ErrnoValuesMapToTheirWinsockCodes)
{
    struct Case
    {
        int error;
        int wsa;
    };
    // Host errno on the left, Winsock number on the right. Zero maps to zero, so "no error"
    // survives the translation.
    const Case cases[] = {{0, 0}, {EAGAIN, 10035}, {EINPROGRESS, 10036}, {EMSGSIZE, 10040}, {ECONNRESET, 10054},
        {ECONNREFUSED, 10061}, {ENOTSOCK, 10038}, {ETIMEDOUT, 10060}, {EADDRINUSE, 10048}};
    for (const Case& c : cases)
        EXPECT_EQ(Winsock::ErrnoToWsaError(c.error), c.wsa) << c.error;
    Winsock::WSADATA data;
    // The request is for version 1.1, yet wVersion is expected to hold 2.2 (0x0202).
    EXPECT_EQ(Winsock::WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0202);
}

TEST(Winsock, LongDatagramReadsAsMessageSize)
{
    DatagramPair pair;
    ASSERT_TRUE(pair.IsOpen());
    const int receiver = pair.receiver;
    const char datagram[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // Both datagrams are queued before the first read: the 8-byte one does not fit the 4-byte
    // buffer below, the 3-byte one does.
    ASSERT_EQ(pair.Send(datagram, 8), 8);
    ASSERT_EQ(pair.Send(datagram, 3), 3);

    char buffer[4] = {};
    // The read fails, yet it fills the buffer with the first bytes and uses up the whole datagram.
    // The next read therefore returns the 3-byte one, not the remaining "efgh".
    EXPECT_EQ(Winsock::recvfrom(receiver, buffer, 4, 0, nullptr, nullptr), Winsock::SOCKET_ERROR);
    EXPECT_EQ(Winsock::WSAGetLastError(), Winsock::WSAEMSGSIZE);
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(Winsock::recvfrom(receiver, buffer, 4, 0, nullptr, nullptr), 3);

    Winsock::u_long nonBlocking = 1;
    // The queue is empty by now, so a blocking read would never return.
    ASSERT_EQ(Winsock::ioctlsocket(receiver, Winsock::FIONBIO_COMMAND, &nonBlocking), 0);
    EXPECT_EQ(Winsock::recvfrom(receiver, buffer, 4, 0, nullptr, nullptr), Winsock::SOCKET_ERROR);
    EXPECT_EQ(Winsock::WSAGetLastError(), Winsock::WSAEWOULDBLOCK);
    EXPECT_EQ(Winsock::ioctlsocket(receiver, 0x1234, &nonBlocking), Winsock::SOCKET_ERROR);
    EXPECT_EQ(Winsock::WSAGetLastError(), Winsock::WSAEINVAL);
}

TEST(Winsock, RefusedConnectIsAnExceptionWithTheRefusalPending)
{
    // A port that was bound and then closed is one where a connection should be refused.
    const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    address = Loopback(BoundPort(closed));
    ::close(closed);  // bound once, now nobody listens there

    const int socket = Winsock::socket(AF_INET, SOCK_STREAM, 0);
    Winsock::u_long nonBlocking = 1;
    // Non-blocking, so that connect need not wait and the outcome is collected through
    // SelectSocket.
    ASSERT_EQ(Winsock::ioctlsocket(socket, Winsock::FIONBIO_COMMAND, &nonBlocking), 0);
    if (Winsock::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 &&
        Winsock::WSAGetLastError() == Winsock::WSAECONNREFUSED)
    {
        Winsock::closesocket(socket);  // refused at once: nothing left to wait for
        return;
    }
    // A connect in progress must read as WSAEWOULDBLOCK, although the plain errno table above maps
    // EINPROGRESS to 10036.
    EXPECT_EQ(Winsock::WSAGetLastError(), Winsock::WSAEWOULDBLOCK);
    Winsock::SelectResult ready;
    ASSERT_GT(Winsock::SelectSocket(socket, 5000, ready), 0);
    // POSIX select shows a failed connect as writable, whereas Winsock puts it in the exception
    // set; the layer has to turn one into the other.
    EXPECT_TRUE(ready.exception);
    EXPECT_FALSE(ready.writable);
    EXPECT_EQ(Winsock::GetPendingError(socket), Winsock::WSAECONNREFUSED);
    Winsock::closesocket(socket);

    // The descriptor is closed now, so the call must fail instead of reporting a time-out.
    EXPECT_EQ(Winsock::SelectSocket(socket, 0, ready), Winsock::SOCKET_ERROR);
    EXPECT_EQ(Winsock::WSAGetLastError(), Winsock::WSAENOTSOCK);
}

TEST(Winsock, EventStaysSignalledUntilResetAndWaitsWithTheSocket)
{
    DatagramPair pair;
    ASSERT_TRUE(pair.IsOpen());
    const int socket = pair.receiver;
    const Winsock::WSAEVENT event = Winsock::WSACreateEvent();
    ASSERT_NE(event, Winsock::WSA_INVALID_EVENT);
    Winsock::SocketOrEventResult result;

    // With a time-out of 0 the wait is a poll; 0 means that neither the socket nor the event was
    // ready.
    EXPECT_EQ(Winsock::WaitForSocketOrEvent(socket, event, 0, result), 0);
    EXPECT_TRUE(Winsock::WSAResetEvent(event));  // not signalled: nothing to reset
    EXPECT_TRUE(Winsock::WSASetEvent(event));
    EXPECT_TRUE(Winsock::WSASetEvent(event));
    for (int wait = 0; wait < 2; ++wait)  // waiting does not reset it
    {
        EXPECT_EQ(Winsock::WaitForSocketOrEvent(socket, event, 0, result), 1);
        EXPECT_TRUE(result.signalled);
        EXPECT_FALSE(result.readable);
    }
    EXPECT_TRUE(Winsock::WSAResetEvent(event));  // one reset after two sets
    EXPECT_EQ(Winsock::WaitForSocketOrEvent(socket, event, 0, result), 0);

    const char datagram[3] = {'a', 'b', 'c'};
    ASSERT_EQ(pair.Send(datagram, 3), 3);
    // The event was reset above, so only the datagram can end this wait.
    EXPECT_EQ(Winsock::WaitForSocketOrEvent(socket, event, 5000, result), 1);
    EXPECT_TRUE(result.readable);
    EXPECT_FALSE(result.signalled);
    // The datagram is still unread, so the result 0 shows that the socket was not looked at.
    EXPECT_EQ(Winsock::WaitForSocketOrEvent(0, event, 0, result), 0);  // the socket left out
    char buffer[8] = {};
    EXPECT_EQ(Winsock::recvfrom(socket, buffer, sizeof(buffer), 0, nullptr, nullptr), 3);
    // Without an event only the socket counts, and the read above has emptied it.
    EXPECT_EQ(Winsock::WaitForSocketOrEvent(socket, Winsock::WSA_INVALID_EVENT, 0, result), 0);

    // Set by another thread during a long wait: the wait ends with the event, not the time-out.
    std::thread setter([event] { EXPECT_TRUE(Winsock::WSASetEvent(event)); });
    // It does not matter whether the thread sets the event before or after this wait begins,
    // because the event stays signalled.
    EXPECT_EQ(Winsock::WaitForSocketOrEvent(socket, event, 30000, result), 1);
    EXPECT_TRUE(result.signalled);
    // Joined before the event is closed, so the thread cannot use a closed handle.
    setter.join();

    EXPECT_FALSE(Winsock::WSASetEvent(Winsock::WSA_INVALID_EVENT));
    EXPECT_FALSE(Winsock::WSAResetEvent(Winsock::WSA_INVALID_EVENT));
    EXPECT_TRUE(Winsock::WSACloseEvent(event));
}

TEST(Winsock, OwnHostNameIsAnsweredWithInterfaceAddresses)
{
    std::string name;
    ASSERT_TRUE(Winsock::GetHostName(name));
    std::vector<in_addr> addresses;
    ASSERT_TRUE(Winsock::LookUpHostIPv4(name, addresses));
    const std::vector<in_addr> interfaces = Winsock::GetInterfaceAddressesIPv4();
    // The look-up of the own name must give the interface list itself, in the same order.
    ASSERT_EQ(addresses.size(), interfaces.size());
    for (std::size_t i = 0; i < addresses.size(); ++i)
        EXPECT_EQ(addresses[i].s_addr, interfaces[i].s_addr);
    if (addresses.size() > 1 || ntohl(addresses.front().s_addr) != INADDR_LOOPBACK)
    {
        for (const in_addr& address : addresses)
            EXPECT_NE(ntohl(address.s_addr) >> 24, 127u);  // loopback only when there is no other
    }
    // The ".invalid" domain is reserved and never resolves. The vector still holds the earlier
    // answer, so the failed look-up has to clear it.
    EXPECT_FALSE(Winsock::LookUpHostIPv4("name.invalid", addresses));
    EXPECT_TRUE(addresses.empty());
}

// Reading the timer between two tick counts holds it to the same clock: another starting point
// would put it outside the two bounds.
TEST(Winsock, MultimediaTimerIsTheTickCount)
{
    const Win32::DWORD before = Win32::GetTickCount();
    const Win32::DWORD timer = Win32::timeGetTime();
    const Win32::DWORD after = Win32::GetTickCount();
    EXPECT_LE(before, timer);
    EXPECT_LE(timer, after);
}
}
