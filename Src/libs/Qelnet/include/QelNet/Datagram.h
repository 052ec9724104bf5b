#pragma once  // Src/libs/Qelnet/include/QelNet/Datagram.h
#include "QelNet/Endpoint.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QelNet
{
class Buffer;

// Sizes of the transport's datagrams.
constexpr std::uint32_t DATAGRAM_HEADER_SIZE = 20;
constexpr std::uint32_t MAX_DATAGRAM_SIZE = 1200;
constexpr std::uint32_t MIN_DATAGRAM_SIZE = 576;  // the smallest probe size and the smallest MTU accepted
// An out-of-band datagram (header included) may not exceed this.
constexpr std::uint32_t MAX_OUT_OF_BAND_SIZE = 592;

enum DatagramType : std::uint8_t
{
    TYPE_CONNECTION_REQUEST = 0,
    TYPE_CONNECTION_RESPONSE = 1,
    TYPE_DISCONNECT = 2,
    TYPE_PING_REQUEST = 3,
    TYPE_PING_REPLY = 4,
    TYPE_ACK = 5,
    TYPE_DATA = 6,
    TYPE_PROBE_START = 7,
    TYPE_PROBE_END = 8,
};

enum DatagramFlag : std::uint8_t
{
    FLAG_RELIABLE = 0x01,
    FLAG_OUT_OF_BAND = 0x02,
    FLAG_HAS_ACK = 0x04,
    FLAG_FRAGMENT = 0x08,
    FLAG_EXTENDED_ACK = 0x10,
};

// The fixed 20-byte header at offset 0 of every transport datagram, written and read byte by byte
// (little-endian words).
struct DatagramHeader
{
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::uint8_t reserved = 0;
    std::uint8_t channel = 0;
    std::uint32_t sequence = 0;
    std::uint32_t fragmentIndex = 0;  // fragments that follow this one; 0 for the last and for unfragmented data
    std::uint32_t ack = 0;            // meaningful with FLAG_HAS_ACK only
    std::uint32_t headerLength = DATAGRAM_HEADER_SIZE;

    bool Has(std::uint8_t flag) const { return (flags & flag) != 0; }
    // Writes the 20 bytes at `bytes` (the caller owns at least 20).
    void WriteTo(std::uint8_t* bytes) const;
    // False (header untouched) when fewer than 20 bytes are given. Does not judge headerLength.
    bool ReadFrom(const std::uint8_t* bytes, std::size_t length);
    // True when `length` holds a header whose headerLength is 20.
    static bool IsTransportDatagram(const std::uint8_t* bytes, std::size_t length);
};

// One datagram on its way in or out: the peer's endpoint and the bytes. Pooled: objects come from
// GetDatagramPool and go back there, keeping their byte array for the next use.
class Datagram
{
public:
    // Copies the bytes; the array is reallocated only when the length differs.
    void SetBytes(const std::uint8_t* source, std::size_t length);
    // Empties the bytes (keeping the allocation) and the endpoint.
    void Reset();

    std::uint8_t* GetData() { return bytes.data(); }
    const std::uint8_t* GetData() const { return bytes.data(); }
    std::uint32_t GetLength() const { return static_cast<std::uint32_t>(bytes.size()); }

    Endpoint endpoint;
    std::vector<std::uint8_t> bytes;
};

// Gives a datagram back to its pool.
struct DatagramRelease
{
    void operator()(Datagram* datagram) const;
};
using DatagramPtr = std::unique_ptr<Datagram, DatagramRelease>;

// A reset datagram from the pool. Any thread.
DatagramPtr AllocateDatagram();

// The handshake record of connection requests and responses. Wire form: the target endpoint, the u64 node id,
// the u16 local port, a u32 count of local endpoints and the endpoints, the u32 connection id.
class ConnectionInitiationData
{
public:
    virtual ~ConnectionInitiationData() = default;
    // False when the buffer cannot take the record.
    virtual bool Write(Buffer* target) const;
    // False, with an Error line, when the record is not whole (a count of endpoints the remaining bytes cannot
    // hold included); the fields are then unspecified.
    virtual bool Read(Buffer* source);
    // The record's size on the wire.
    std::uint32_t GetWireSize() const;

    Endpoint targetEndpoint;
    std::uint64_t nodeId = 0;
    std::uint16_t localPort = 0;
    std::vector<Endpoint> localEndpoints;
    std::uint32_t connectionId = 0;
};

// A connection request: the header (type 0, reliable, the sequence), the record, then "x" bytes until the
// datagram holds `probeSize` bytes (more when the record alone is larger).
DatagramPtr BuildConnectionRequest(const ConnectionInitiationData& record, std::uint32_t sequence,
    std::uint32_t probeSize);
// A connection response: the header (type 1, reliable, acknowledging the request's sequence), the accepted byte,
// the request's length as received, the record.
DatagramPtr BuildConnectionResponse(const ConnectionInitiationData& record, std::uint32_t requestSequence,
    std::uint16_t requestLength, bool accepted);
}
