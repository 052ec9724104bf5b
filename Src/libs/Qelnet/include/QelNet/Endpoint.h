#pragma once  // Src/libs/Qelnet/include/QelNet/Endpoint.h
#include "Platform/Winsock/Winsock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QelNet
{
class Buffer;

// The library's network address: the host text as given, the dotted IPv4 text it stands for, the numeric
// address and the port. A plain value, copied between threads.
class Endpoint
{
public:
    enum Status : std::uint32_t
    {
        STATUS_UNSET = 0,
        STATUS_VALID = 1,
        STATUS_UNRESOLVED = 2,  // the name could not be resolved, or the text is not an address
    };

    // The bytes of the wire form: u16 port and four address bytes.
    static constexpr std::uint32_t WIRE_SIZE = 6;

    Endpoint() = default;
    Endpoint(const std::string& hostText, std::uint16_t portNumber, bool resolve);

    // A dotted text is taken as it stands. With `resolve` a name is looked up (blocking); a failed lookup leaves
    // `address` empty, `ip` 0 and the status unresolved. Without `resolve` a name is kept as `address` but gets
    // `ip` 0 and the status unresolved, so nothing is ever sent to an address the text does not name.
    void SetAddress(const std::string& text, bool resolve);
    // Sets `ip`, its dotted text and the status valid; `host` stays.
    void SetIp(std::uint32_t numericAddress);

    // "address:port", for example "192.168.0.4:41005".
    std::string ToString() const;
    // Equal `address` texts and ports; `host` and `status` are not compared.
    bool operator==(const Endpoint& other) const { return address == other.address && port == other.port; }

    // The wire form: u16 port, then the four address bytes in dotted order (a.b.c.d gives a, b, c, d). False with
    // one Error line under "Services" for no buffer ("No buffer pointer") or a failed write ("Buffer Read error").
    virtual bool Write(Buffer* target) const;
    // Reads that form back; a short buffer fails with "Buffer Read error" and leaves every field as it was (the
    // port bytes, when present, are consumed).
    virtual bool Read(Buffer* source);

    static Endpoint Broadcast(std::uint16_t portNumber);
    static Endpoint Loopback(std::uint16_t portNumber);

    std::string host;
    std::string address;
    // The address bytes in dotted order in memory (network byte order), as in an in_addr.
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    std::uint32_t status = STATUS_UNSET;
};

// Starts the socket interface (version 2.2) once per process; a failed start is tried again at the next call.
bool InitWinsock();
// The first IPv4 address of the name by the system's lookup, as dotted text. False when there is none.
bool ResolveHostName(const std::string& name, std::string& outDotted);
// True when the text splits on "." into exactly four parts that each read as a decimal integer 0 to 255 with
// formatted extraction (leading blanks skipped, reading stops at the first non-digit: "12a" reads 12).
bool IsDottedAddress(const std::string& text);
// The one conversion of a dotted text, reading the parts as IsDottedAddress does. False, `outIp` 0, for a text
// that is not a dotted address.
bool ParseDottedAddress(const std::string& text, std::uint32_t& outIp);
// The machine's IPv4 addresses as dotted texts, appended to the list. The environment variable
// VARNHOLD_NET_LOCAL_ADDRESSES (dotted addresses separated by commas) replaces what the lookup of the host name
// finds. False with one Error line under "Sockets" when the host name cannot be read or has no address.
bool GetLocalAddresses(std::vector<std::string>& outAddresses);
std::string AddressToString(std::uint32_t numericAddress);
// Port from network order, `host` and `address` the dotted text, `ip` from it, status valid.
void EndpointFromSockAddr(const sockaddr_in& socketAddress, Endpoint& outEndpoint);
// The socket address of an endpoint with a dotted address. False with one Error line under "Sockets" when its
// text is not one.
bool EndpointToSockAddr(const Endpoint& endpoint, sockaddr_in& outSocketAddress);
// Closes the socket if one is held and sets the holder to none (0).
void CloseSocket(Winsock::SOCKET& socket);
}
