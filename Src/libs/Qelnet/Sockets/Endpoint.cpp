/*
 * Converts IPv4 endpoints between text, numeric address, socket structure and wire form, and finds
 * host and local addresses. The numeric address keeps its four bytes in the order they are written
 * in dotted text, which is also network order, so it moves to and from sockaddr_in without
 * swapping. Ports are held in host order and swapped only at the socket structure. SetAddress and
 * SetIp keep the address text, the number and the status in step.
 */
#include "QelNet/Endpoint.h"

#include "QelNet/Buffer.h"
#include "QelNet/Clock.h"
#include "QelNet/Log.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace QelNet
{
namespace
{
constexpr const char* LOCAL_ADDRESSES_VARIABLE = "VARNHOLD_NET_LOCAL_ADDRESSES";

std::uint32_t IpFromBytes(const std::uint8_t bytes[4])
{
    std::uint32_t ip = 0;
    std::memcpy(&ip, bytes, 4);
    return ip;
}

// Formatted extraction of one part: blanks skipped, a number, anything after it ignored.
bool ReadAddressPart(const std::string& part, std::uint8_t& outValue)
{
    std::istringstream stream(part);
    long value = -1;
    if (!(stream >> value) || value < 0 || value > 255)
        return false;
    outValue = static_cast<std::uint8_t>(value);
    return true;
}
}

Endpoint::Endpoint(const std::string& hostText, std::uint16_t portNumber, bool resolve)
{
    SetAddress(hostText, resolve);
    port = portNumber;
}

// Dotted text is taken as it is and never looked up, whatever resolve says. Other text is looked
// up only if resolve is set; otherwise it is kept as the address with STATUS_UNRESOLVED.
void Endpoint::SetAddress(const std::string& text, bool resolve)
{
    host = text;
    address.clear();
    ip = 0;
    if (IsDottedAddress(text))
    {
        address = text;
        ParseDottedAddress(address, ip);
        status = STATUS_VALID;
        return;
    }
    if (!resolve)
    {
        address = text;
        status = STATUS_UNRESOLVED;
        return;
    }
    std::string dotted;
    if (ResolveHostName(text, dotted))
    {
        address = dotted;
        ParseDottedAddress(address, ip);
        status = STATUS_VALID;
        return;
    }
    // After a failed lookup the address is empty and the number 0, while host still holds the name
    // that was asked for.
    status = STATUS_UNRESOLVED;
}

void Endpoint::SetIp(std::uint32_t numericAddress)
{
    ip = numericAddress;
    address = AddressToString(numericAddress);
    status = STATUS_VALID;
}

std::string Endpoint::ToString() const
{
    // The address is printed, not the host, so an endpoint whose lookup failed shows only a colon
    // and the port.
    return address + ":" + std::to_string(port);
}

bool Endpoint::Write(Buffer* target) const
{
    if (target == nullptr)
    {
        Log::Error("Services", "No buffer pointer");
        return false;
    }
    std::uint8_t bytes[4];
    // The address goes out as raw bytes in dotted order, after the port. Read depends on this
    // layout.
    std::memcpy(bytes, &ip, 4);
    if (!target->WriteU16(port) || !target->WriteBytes(4, bytes))
    {
        Log::Error("Services", "Buffer Read error");
        return false;
    }
    return true;
}

bool Endpoint::Read(Buffer* source)
{
    if (source == nullptr)
    {
        Log::Error("Services", "No buffer pointer");
        return false;
    }
    std::uint16_t readPort = 0;
    std::uint32_t littleEndian = 0;
    if (!source->ReadU16(readPort) || !source->ReadU32(littleEndian))
    {
        Log::Error("Services", "Buffer Read error");
        return false;
    }
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(littleEndian), static_cast<std::uint8_t>(littleEndian >> 8),
        static_cast<std::uint8_t>(littleEndian >> 16), static_cast<std::uint8_t>(littleEndian >> 24)};
    const std::uint32_t readIp = IpFromBytes(bytes);
    host.clear();
    SetIp(readIp);
    host = address;
    // The members are assigned only after both reads succeeded, so a short buffer leaves the
    // endpoint as it was.
    port = readPort;
    return true;
}

Endpoint Endpoint::Broadcast(std::uint16_t portNumber)
{
    return Endpoint("255.255.255.255", portNumber, false);
}

Endpoint Endpoint::Loopback(std::uint16_t portNumber)
{
    return Endpoint("127.0.0.1", portNumber, false);
}

bool InitWinsock()
{
    static std::atomic<bool> started{false};
    if (started.load())
        return true;
    Winsock::WSADATA data;
    if (Winsock::WSAStartup(0x0202, &data) != 0)
        return false;
    // The flag is set only after a successful start, so a failed one is tried again on the next
    // call.
    started.store(true);
    return true;
}

bool ResolveHostName(const std::string& name, std::string& outDotted)
{
    std::vector<in_addr> addresses;
    if (!Winsock::LookUpHostIPv4(name, addresses) || addresses.empty())
        return false;
    // Only the first address found is used, even if the name has several.
    outDotted = AddressToString(addresses.front().s_addr);
    return true;
}

bool ParseDottedAddress(const std::string& text, std::uint32_t& outIp)
{
    outIp = 0;
    std::vector<std::string> parts;
    Split(text, ".", parts);
    if (parts.size() != 4)
        return false;
    std::uint8_t bytes[4];
    for (std::size_t i = 0; i < 4; ++i)
    {
        if (!ReadAddressPart(parts[i], bytes[i]))
            return false;
    }
    outIp = IpFromBytes(bytes);
    return true;
}

bool IsDottedAddress(const std::string& text)
{
    std::uint32_t ip = 0;
    return ParseDottedAddress(text, ip);
}

bool GetLocalAddresses(std::vector<std::string>& outAddresses)
{
    if (const char* listed = std::getenv(LOCAL_ADDRESSES_VARIABLE))
    {
        std::vector<std::string> entries;
        Split(listed, ",", entries);
        bool any = false;
        for (const std::string& entry : entries)
        {
            std::uint32_t ip = 0;
            if (!ParseDottedAddress(entry, ip))
            {
                Log::Error("Sockets", "%s holds %s, which is not a dotted address", LOCAL_ADDRESSES_VARIABLE,
                    entry.c_str());
                continue;
            }
            outAddresses.push_back(AddressToString(ip));
            any = true;
        }
        return any;
    }
    std::string hostName;
    if (!Winsock::GetHostName(hostName))
    {
        Log::Error("Sockets", "Socket error resolving local ip : %d", Winsock::WSAGetLastError());
        return false;
    }
    std::vector<in_addr> addresses;
    if (!Winsock::LookUpHostIPv4(hostName, addresses) || addresses.empty())
    {
        Log::Error("Sockets", "Socket error resolving local - got no response");
        return false;
    }
    for (const in_addr& address : addresses)
        outAddresses.push_back(AddressToString(address.s_addr));
    return true;
}

std::string AddressToString(std::uint32_t numericAddress)
{
    std::uint8_t bytes[4];
    std::memcpy(bytes, &numericAddress, 4);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

void EndpointFromSockAddr(const sockaddr_in& socketAddress, Endpoint& outEndpoint)
{
    outEndpoint.port = ntohs(socketAddress.sin_port);
    // The address is passed on unswapped because both sides hold it in network order; only the
    // port needs converting.
    outEndpoint.SetIp(socketAddress.sin_addr.s_addr);
    outEndpoint.host = outEndpoint.address;
}

bool EndpointToSockAddr(const Endpoint& endpoint, sockaddr_in& outSocketAddress)
{
    outSocketAddress = sockaddr_in{};
    std::uint32_t ip = 0;
    // The address text is parsed, not the stored number, so an endpoint that still holds an
    // unresolved name is refused here.
    if (!ParseDottedAddress(endpoint.address, ip))
    {
        Log::Error("Sockets", "Not a dotted address : %s", endpoint.address.c_str());
        return false;
    }
    outSocketAddress.sin_family = AF_INET;
    outSocketAddress.sin_port = htons(endpoint.port);
    outSocketAddress.sin_addr.s_addr = ip;
    return true;
}

void CloseSocket(Winsock::SOCKET& socket)
{
    if (socket > 0)
        Winsock::closesocket(socket);
    // Zero marks a closed socket, so closing the same variable twice does nothing the second time.
    socket = 0;
}
}
