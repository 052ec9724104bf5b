#pragma once  // Src/Platform/Winsock/Winsock.h
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

// The Winsock subset the network library uses, over BSD sockets. Only the calls whose Linux answer differs from
// Winsock's, or that Winsock names differently, live here; socket, bind, listen, accept and the address
// conversions are the BSD calls themselves. Every function may be called from any thread.
namespace Winsock
{
using SOCKET = int;
using u_long = unsigned long;

constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;
constexpr long FIONBIO_COMMAND = 0x8004667E;  // the documented value of Winsock's FIONBIO

// The error codes WSAGetLastError reports, with their documented values.
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

struct WSADATA
{
    std::uint16_t wVersion = 0;
    std::uint16_t wHighVersion = 0;
};

// Always succeeds with version 2.2 (0x0202) whatever version is asked for, and returns 0.
int WSAStartup(std::uint16_t versionRequested, WSADATA* outData);
int WSACleanup();

// The Winsock code of the calling thread's last socket error: errno mapped to the WSA codes above (an errno
// without a Winsock counterpart is passed through unchanged; 0 stays 0).
int WSAGetLastError();
// The mapping itself, exposed for tests.
int ErrnoToWsaError(int error);

// socket as Winsock hands them out: never 0, so 0 can mean "no socket" to callers (a descriptor 0, possible when
// standard input is closed, is moved up).
SOCKET socket(int domain, int type, int protocol);
int closesocket(SOCKET socket);
// Only FIONBIO_COMMAND is supported (non-zero *argument switches non-blocking mode on); any other command fails
// with WSAEINVAL.
int ioctlsocket(SOCKET socket, long command, u_long* argument);

// connect as Winsock answers it for a non-blocking socket: a connection still in progress fails with
// WSAEWOULDBLOCK (Linux says EINPROGRESS).
int connect(SOCKET socket, const sockaddr* address, socklen_t length);
// send and sendto never raise SIGPIPE on a closed connection; they fail with the error instead.
long send(SOCKET socket, const void* bytes, std::size_t length, int flags);
long sendto(SOCKET socket, const void* bytes, std::size_t length, int flags, const sockaddr* to, socklen_t toLength);
// recv and recvfrom as Winsock answers them: a datagram longer than the buffer fails with WSAEMSGSIZE (its first
// bytes are in the buffer, the rest is lost), and ECONNREFUSED on a datagram socket reads as WSAECONNRESET.
long recv(SOCKET socket, void* bytes, std::size_t length, int flags);
long recvfrom(SOCKET socket, void* bytes, std::size_t length, int flags, sockaddr* from, socklen_t* fromLength);
// recvfrom for a socket the caller knows to be a datagram socket: the same answers, without the system call that
// asks the socket its type.
long recvfromDatagram(SOCKET socket, void* bytes, std::size_t length, int flags, sockaddr* from, socklen_t* fromLength);
// Reads up to `count` queued datagrams in one call (recvmmsg), each into the buffer its header names, without
// waiting. The number read, or SOCKET_ERROR when nothing could be read (WSAEWOULDBLOCK when nothing is queued;
// ECONNREFUSED reads as WSAECONNRESET, as in recvfrom). A datagram longer than its buffer has MSG_TRUNC set in its
// header's msg_flags, and msg_len is its real length.
int recvmmsgDatagrams(SOCKET socket, mmsghdr* messages, unsigned count);

// What select would report for one socket, through poll (so descriptors above 1023 work). A non-blocking connect
// that failed is an exception and not writable, as on Windows; an error on an established socket is an
// exception too (and readable when the receive call would report it). The pending error stays pending for
// GetPendingError.
struct SelectResult
{
    bool readable = false;
    bool writable = false;
    bool exception = false;
};
// Waits at most timeoutMs (0: does not wait). Returns the number of the three conditions that hold (0 when none),
// or SOCKET_ERROR (WSAGetLastError: WSAENOTSOCK for a descriptor that is not open, otherwise the mapped error).
int SelectSocket(SOCKET socket, int timeoutMs, SelectResult& outResult);
// The socket's pending error (SO_ERROR, which reading clears) as a Winsock code; 0 when none.
int GetPendingError(SOCKET socket);

// Manual-reset events a thread waits on together with a socket (on Windows: WSACreateEvent, WSAEventSelect with
// FD_READ and WSAWaitForMultipleEvents). Here an event is a descriptor of its own. Any thread may set or reset an
// event; only one closes it, once nothing uses it any more.
using WSAEVENT = int;
constexpr WSAEVENT WSA_INVALID_EVENT = -1;
// A new event, not signalled; WSA_INVALID_EVENT when the system has no descriptor left (WSAGetLastError tells
// why).
WSAEVENT WSACreateEvent();
bool WSACloseEvent(WSAEVENT event);
// The event stays signalled until reset; setting a signalled event changes nothing. False for an event that is
// not open.
bool WSASetEvent(WSAEVENT event);
bool WSAResetEvent(WSAEVENT event);

struct SocketOrEventResult
{
    bool readable = false;   // a datagram or a pending error waits to be read
    bool signalled = false;  // the event is set
};
// Waits at most timeoutMs (0: does not wait) for the socket to become readable or the event to be signalled.
// A socket of 0 or INVALID_SOCKET, or WSA_INVALID_EVENT, is left out of the wait. Returns the number of the two
// conditions that hold (0 when none, also when a signal cut the wait short), or SOCKET_ERROR (WSAENOTSOCK for a
// socket or event that is not open, otherwise the mapped error). Reading does not reset the event.
int WaitForSocketOrEvent(SOCKET socket, WSAEVENT event, int timeoutMs, SocketOrEventResult& outResult);

// The machine's host name (gethostname). False when it cannot be read (WSAGetLastError tells why).
bool GetHostName(std::string& outName);
// IPv4 addresses of a host name, in the order of the answer, each in network byte order (the in_addr value).
// The machine's own name is answered as Windows answers it: the addresses of the interfaces that are up, the
// loopback address only when there is no other. False (list empty, WSAGetLastError WSAHOST_NOT_FOUND or
// WSATRY_AGAIN) when the name has no IPv4 address.
bool LookUpHostIPv4(const std::string& name, std::vector<in_addr>& outAddresses);
// The interface addresses as above, for the machine's own name.
std::vector<in_addr> GetInterfaceAddressesIPv4();
}
