/*
 * Gives Linux sockets, events and host lookups the results and error codes Winsock would give.
 * Errors travel through errno: a failing wrapper leaves the system's value there, or rewrites it
 * where Winsock reports another, and WSAGetLastError translates it when asked. A caller must
 * therefore ask before another call on the same thread changes errno. The receive calls for single
 * messages meet in ReceiveAs, and events are eventfd descriptors, so one poll can watch a socket
 * and an event together.
 */
#include "Platform/Winsock/Winsock.h"

#include <cerrno>
#include <cstring>
#include <strings.h>

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Winsock
{
namespace
{
// One row of the mapping. Two errno values may share a code (EMFILE and ENFILE both give
// WSAEMFILE), so the table cannot be read backwards.
struct ErrnoEntry
{
    int error;
    int wsaError;
};

// EINPROGRESS keeps its own code here: the one place Winsock says "would block" for it (connect) sets errno
// to EWOULDBLOCK itself.
constexpr ErrnoEntry ERRNO_TABLE[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAEBADF},
    {EACCES, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EPIPE, WSAECONNRESET},  // a send after the peer's reset: Winsock reports the reset
    {ENOBUFS, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

// Host lookup failures are not errno values; they are stored as negative numbers so that they cannot collide.
constexpr int LOOKUP_NOT_FOUND = -1;
constexpr int LOOKUP_TRY_AGAIN = -2;

// Compares the whole name, ignoring case. When the host name cannot be read the answer is false,
// and LookUpHostIPv4 goes on to the resolver.
bool IsOwnHostName(const std::string& name)
{
    std::string own;
    return GetHostName(own) && ::strcasecmp(own.c_str(), name.c_str()) == 0;
}
}

int WSAStartup(std::uint16_t /*versionRequested*/, WSADATA* outData)
{
    if (outData != nullptr)
    {
        outData->wVersion = 0x0202;
        outData->wHighVersion = 0x0202;
    }
    return 0;
}

int WSACleanup()
{
    return 0;
}

int ErrnoToWsaError(int error)
{
    if (error == 0)
        return 0;
    if (error == LOOKUP_NOT_FOUND)
        return WSAHOST_NOT_FOUND;
    if (error == LOOKUP_TRY_AGAIN)
        return WSATRY_AGAIN;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so the EAGAIN row also serves the value
    // connect stores: both give 10035.
    for (const ErrnoEntry& entry : ERRNO_TABLE)
    {
        if (entry.error == error)
            return entry.wsaError;
    }
    return error;
}

int WSAGetLastError()
{
    // Reading does not clear errno, and a successful call need not reset it, so the result means
    // something only after a call that reported failure.
    return ErrnoToWsaError(errno);
}

SOCKET socket(int domain, int type, int protocol)
{
    const int made = ::socket(domain, type, protocol);
    if (made != 0)
        return made;
    // The copy gets the lowest free descriptor from 1 upwards and refers to the same socket, so
    // closing descriptor 0 afterwards does not end it.
    const int moved = ::fcntl(made, F_DUPFD_CLOEXEC, 1);
    // close may change errno, which must still explain a failed fcntl. In that case moved is -1,
    // the same value as INVALID_SOCKET, and descriptor 0 is closed all the same.
    const int saved = errno;
    ::close(made);
    errno = saved;
    return moved;
}

int closesocket(SOCKET socket)
{
    return ::close(socket) == 0 ? 0 : SOCKET_ERROR;
}

int ioctlsocket(SOCKET socket, long command, u_long* argument)
{
    if (command != FIONBIO_COMMAND || argument == nullptr)
    {
        errno = EINVAL;
        return SOCKET_ERROR;
    }
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return SOCKET_ERROR;
    // F_SETFL replaces the whole set of status flags, so the new value is built from the current
    // ones to keep the others.
    const int wanted = *argument != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(socket, F_SETFL, wanted) == 0 ? 0 : SOCKET_ERROR;
}

int connect(SOCKET socket, const sockaddr* address, socklen_t length)
{
    if (::connect(socket, address, length) == 0)
        return 0;
    // A caller that sees WSAEWOULDBLOCK can wait with SelectSocket for writable or exception, then
    // get the reason for a failure from GetPendingError.
    if (errno == EINPROGRESS)
        errno = EWOULDBLOCK;
    return SOCKET_ERROR;
}

long send(SOCKET socket, const void* bytes, std::size_t length, int flags)
{
    // Without MSG_NOSIGNAL a send on a broken stream connection would raise SIGPIPE, which ends
    // the process by default. With it the call fails with EPIPE, which the table turns into
    // WSAECONNRESET.
    const ssize_t sent = ::send(socket, bytes, length, flags | MSG_NOSIGNAL);
    return sent < 0 ? SOCKET_ERROR : static_cast<long>(sent);
}

long sendto(SOCKET socket, const void* bytes, std::size_t length, int flags, const sockaddr* to, socklen_t toLength)
{
    const ssize_t sent = ::sendto(socket, bytes, length, flags | MSG_NOSIGNAL, to, toLength);
    return sent < 0 ? SOCKET_ERROR : static_cast<long>(sent);
}

long recv(SOCKET socket, void* bytes, std::size_t length, int flags)
{
    return recvfrom(socket, bytes, length, flags, nullptr, nullptr);
}

namespace
{
// MSG_TRUNC makes a datagram socket return the datagram's real length, so a short buffer can be told apart.
long ReceiveAs(SOCKET socket, bool datagram, void* bytes, std::size_t length, int flags, sockaddr* from,
    socklen_t* fromLength)
{
    // The flag must stay off for streams: on a Linux TCP socket MSG_TRUNC discards the received
    // bytes instead of storing them. recvfromDatagram skips the type check, so it must never be
    // given a stream socket.
    const ssize_t received = ::recvfrom(socket, bytes, length, flags | (datagram ? MSG_TRUNC : 0), from, fromLength);
    if (received < 0)
    {
        if (datagram && errno == ECONNREFUSED)
            errno = ECONNRESET;
        return SOCKET_ERROR;
    }
    // With a 512-byte buffer and a 700-byte datagram, received is 700 and the call fails with
    // EMSGSIZE.
    if (datagram && static_cast<std::size_t>(received) > length)
    {
        errno = EMSGSIZE;
        return SOCKET_ERROR;
    }
    return static_cast<long>(received);
}
}

long recvfrom(SOCKET socket, void* bytes, std::size_t length, int flags, sockaddr* from, socklen_t* fromLength)
{
    int type = 0;
    socklen_t typeLength = sizeof(type);
    // If the type cannot be read, the socket is treated as a stream and the receive call itself
    // reports what is wrong with the descriptor.
    const bool datagram = ::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_DGRAM;
    return ReceiveAs(socket, datagram, bytes, length, flags, from, fromLength);
}

long recvfromDatagram(SOCKET socket, void* bytes, std::size_t length, int flags, sockaddr* from, socklen_t* fromLength)
{
    return ReceiveAs(socket, true, bytes, length, flags, from, fromLength);
}

int recvmmsgDatagrams(SOCKET socket, mmsghdr* messages, unsigned count)
{
    // A datagram that is too long does not fail the call here, unlike in ReceiveAs, because the
    // other datagrams of the batch are still good. The caller has to check each header.
    const int received = ::recvmmsg(socket, messages, count, MSG_TRUNC, nullptr);
    if (received >= 0)
        return received;
    if (errno == ECONNREFUSED)
        errno = ECONNRESET;
    return SOCKET_ERROR;
}

int SelectSocket(SOCKET socket, int timeoutMs, SelectResult& outResult)
{
    outResult = SelectResult{};
    pollfd entry{};
    entry.fd = socket;
    entry.events = POLLIN | POLLOUT | POLLPRI;
    int ready = 0;
    // A negative timeout would make poll wait without limit, so it counts as 0.
    do
        ready = ::poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return SOCKET_ERROR;
    if (ready == 0)
        return 0;
    // poll counts a descriptor that is not open as ready instead of failing, so this case needs
    // its own check.
    if ((entry.revents & POLLNVAL) != 0)
    {
        errno = ENOTSOCK;
        return SOCKET_ERROR;
    }
    // POLLERR and POLLHUP arrive without being requested. If POLLOUT, POLLERR and POLLHUP come
    // together, exception and readable are set, writable is not, and the result is 2.
    outResult.exception = (entry.revents & (POLLERR | POLLPRI)) != 0;
    outResult.readable = (entry.revents & (POLLIN | POLLHUP)) != 0;
    // Linux reports a refused connect as writable with an error; Windows reports only the exception.
    outResult.writable = (entry.revents & POLLOUT) != 0 && (entry.revents & POLLERR) == 0;
    return static_cast<int>(outResult.readable) + static_cast<int>(outResult.writable) +
           static_cast<int>(outResult.exception);
}

int GetPendingError(SOCKET socket)
{
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return WSAGetLastError();
    // The pending error arrives in the variable, not in errno, so it is mapped directly and
    // WSAGetLastError will not show it.
    return ErrnoToWsaError(error);
}

WSAEVENT WSACreateEvent()
{
    // WSAResetEvent depends on EFD_NONBLOCK: without it, resetting an event that is not set would
    // block the thread.
    const int made = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return made < 0 ? WSA_INVALID_EVENT : made;
}

bool WSACloseEvent(WSAEVENT event)
{
    return event != WSA_INVALID_EVENT && ::close(event) == 0;
}

bool WSASetEvent(WSAEVENT event)
{
    const std::uint64_t one = 1;
    // Each set adds 1 to the counter, and poll reports the descriptor readable while the counter
    // is above zero.
    if (::write(event, &one, sizeof(one)) == sizeof(one))
        return true;
    // The counter is full only when it has been set without a reset about 2^64 times: it is signalled.
    return errno == EAGAIN;
}

bool WSAResetEvent(WSAEVENT event)
{
    std::uint64_t count = 0;
    // One read returns the whole count and zeroes it, so a single reset is enough after three
    // sets.
    if (::read(event, &count, sizeof(count)) == sizeof(count))
        return true;
    return errno == EAGAIN;  // not signalled
}

int WaitForSocketOrEvent(SOCKET socket, WSAEVENT event, int timeoutMs, SocketOrEventResult& outResult)
{
    outResult = SocketOrEventResult{};
    // A negative descriptor is ignored by poll.
    pollfd entries[2]{};
    // Descriptor 0 would otherwise be polled as whatever is open there, usually standard input.
    entries[0].fd = socket != 0 ? socket : INVALID_SOCKET;
    entries[0].events = POLLIN;
    entries[1].fd = event;
    entries[1].events = POLLIN;
    const int ready = ::poll(entries, 2, timeoutMs < 0 ? 0 : timeoutMs);
    // An interrupted wait is not resumed, unlike in SelectSocket, so a result of 0 does not prove
    // that the timeout has passed.
    if (ready < 0)
        return errno == EINTR ? 0 : SOCKET_ERROR;
    if (((entries[0].revents | entries[1].revents) & POLLNVAL) != 0)
    {
        errno = ENOTSOCK;
        return SOCKET_ERROR;
    }
    // A pending error counts as readable so that the caller makes the receive call that collects
    // it.
    outResult.readable = (entries[0].revents & (POLLIN | POLLERR)) != 0;
    outResult.signalled = (entries[1].revents & POLLIN) != 0;
    return static_cast<int>(outResult.readable) + static_cast<int>(outResult.signalled);
}

bool GetHostName(std::string& outName)
{
    outName.clear();
    char name[256] = {};
    // The last byte of the zeroed buffer is held back, so the name is terminated even if it was
    // cut off.
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return false;
    outName = name;
    return true;
}

std::vector<in_addr> GetInterfaceAddressesIPv4()
{
    std::vector<in_addr> addresses;
    std::vector<in_addr> loopback;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        // An interface without an address has a null ifa_addr, so that test must come before the
        // family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_UP) == 0)
            continue;
        sockaddr_in address{};
        std::memcpy(&address, entry->ifa_addr, sizeof(address));
        ((entry->ifa_flags & IFF_LOOPBACK) != 0 ? loopback : addresses).push_back(address.sin_addr);
    }
    ::freeifaddrs(list);
    return addresses.empty() ? loopback : addresses;
}

bool LookUpHostIPv4(const std::string& name, std::vector<in_addr>& outAddresses)
{
    outAddresses.clear();
    // The resolver often answers the machine's own name with a loopback address from the hosts
    // file, which other machines cannot reach.
    if (IsOwnHostName(name))
    {
        outAddresses = GetInterfaceAddressesIPv4();
        if (outAddresses.empty())
            errno = LOOKUP_NOT_FOUND;
        return !outAddresses.empty();
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo would list the same address once for each type, giving
    // duplicates.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    const int result = ::getaddrinfo(name.c_str(), nullptr, &hints, &answer);
    if (result != 0)
    {
        // Only EAI_AGAIN is reported as worth retrying; every other resolver failure becomes
        // WSAHOST_NOT_FOUND.
        errno = result == EAI_AGAIN ? LOOKUP_TRY_AGAIN : LOOKUP_NOT_FOUND;
        return false;
    }
    for (const addrinfo* entry = answer; entry != nullptr; entry = entry->ai_next)
    {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr)
            continue;
        sockaddr_in address{};
        std::memcpy(&address, entry->ai_addr, sizeof(address));
        outAddresses.push_back(address.sin_addr);
    }
    ::freeaddrinfo(answer);
    // Set after freeaddrinfo so that the clean-up cannot overwrite it.
    if (outAddresses.empty())
        errno = LOOKUP_NOT_FOUND;
    return !outAddresses.empty();
}
}
