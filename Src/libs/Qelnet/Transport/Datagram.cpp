/*
 * Converts transport headers and connection records to and from wire bytes, and recycles datagram
 * objects through a pool. The build functions write a record into a Buffer, and Finish copies it
 * behind the header in a pooled datagram. Header integers are stored low byte first at fixed
 * offsets. Write, Read and GetWireSize of the connection record share one field layout, so a
 * change to one needs the same change in the others.
 */
#include "QelNet/Datagram.h"

#include "QelNet/Buffer.h"
#include "QelNet/Log.h"
#include "QelNet/ObjectPool.h"

#include <algorithm>

namespace QelNet
{
namespace
{
// Bytes that one endpoint takes in a connection record; Read uses it to bound the announced count.
constexpr std::uint32_t ENDPOINT_WIRE_SIZE = 6;

// The order does not depend on the host: 0x01020304 is stored as 04 03 02 01.
void PutU32(std::uint8_t* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* bytes)
{
    std::uint32_t value = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

ObjectPool<Datagram>& DatagramPool()
{
    // Looked up on first use only; later calls reuse the pointer.
    static ObjectPool<Datagram>* pool = ObjectPoolRegistry::GetInstance().GetPool<Datagram>();
    return *pool;
}
}

// Fills offsets 0 to 19. The caller must provide the room, as no length is passed in.
void DatagramHeader::WriteTo(std::uint8_t* bytes) const
{
    bytes[0] = type;
    bytes[1] = flags;
    bytes[2] = reserved;
    bytes[3] = channel;
    PutU32(bytes + 4, sequence);
    PutU32(bytes + 8, fragmentIndex);
    PutU32(bytes + 12, ack);
    PutU32(bytes + 16, headerLength);
}

// Null or short input returns false and leaves the fields untouched.
bool DatagramHeader::ReadFrom(const std::uint8_t* bytes, std::size_t length)
{
    if (bytes == nullptr || length < DATAGRAM_HEADER_SIZE)
        return false;
    type = bytes[0];
    flags = bytes[1];
    reserved = bytes[2];
    channel = bytes[3];
    sequence = GetU32(bytes + 4);
    fragmentIndex = GetU32(bytes + 8);
    ack = GetU32(bytes + 12);
    headerLength = GetU32(bytes + 16);
    return true;
}

// Tells a transport datagram by the header length stored at offset 16; the other fields are not
// looked at.
bool DatagramHeader::IsTransportDatagram(const std::uint8_t* bytes, std::size_t length)
{
    return bytes != nullptr && length >= DATAGRAM_HEADER_SIZE && GetU32(bytes + 16) == DATAGRAM_HEADER_SIZE;
}

// source may be null only when length is 0.
void Datagram::SetBytes(const std::uint8_t* source, std::size_t length)
{
    if (bytes.size() != length)
        bytes.resize(length);
    if (length > 0)
        std::copy(source, source + length, bytes.begin());
}

void Datagram::Reset()
{
    bytes.clear();
    endpoint = Endpoint();
}

void DatagramRelease::operator()(Datagram* datagram) const
{
    if (datagram == nullptr)
        return;
    // Emptied before it goes back, so the pool does not keep the old bytes or endpoint.
    datagram->Reset();
    DatagramPool().Free(datagram);
}

DatagramPtr AllocateDatagram()
{
    Datagram* datagram = DatagramPool().Allocate();
    datagram->Reset();
    return DatagramPtr(datagram);
}

// Stops at the first write that fails; whatever was written before it stays in target.
bool ConnectionInitiationData::Write(Buffer* target) const
{
    if (target == nullptr || !targetEndpoint.Write(target) || !target->WriteU64(nodeId) ||
        !target->WriteU16(localPort) || !target->WriteU32(static_cast<std::uint32_t>(localEndpoints.size())))
        return false;
    for (const Endpoint& local : localEndpoints)
    {
        if (!local.Write(target))
            return false;
    }
    return target->WriteU32(connectionId);
}

// After a false result the record may be partly overwritten, so its contents should not be used.
bool ConnectionInitiationData::Read(Buffer* source)
{
    std::uint32_t count = 0;
    // The count comes from the sender and is checked before the list is sized: with 20 bytes
    // remaining, at most 20 / 6 = 3 endpoints are accepted.
    if (source == nullptr || !targetEndpoint.Read(source) || !source->ReadU64(nodeId) || !source->ReadU16(localPort) ||
        !source->ReadU32(count) || count > source->GetRemaining() / ENDPOINT_WIRE_SIZE)
    {
        Log::Error("Buffer", "Error Reading from buffer");
        return false;
    }
    localEndpoints.assign(count, Endpoint());
    for (Endpoint& local : localEndpoints)
    {
        if (!local.Read(source))
        {
            Log::Error("Buffer", "Error Reading from buffer");
            return false;
        }
    }
    if (!source->ReadU32(connectionId))
    {
        Log::Error("Buffer", "Error Reading from buffer");
        return false;
    }
    return true;
}

// With two local endpoints this is 6 + 8 + 2 + 4 + 12 + 4 = 36 bytes.
std::uint32_t ConnectionInitiationData::GetWireSize() const
{
    return ENDPOINT_WIRE_SIZE + 8 + 2 + 4 + static_cast<std::uint32_t>(localEndpoints.size()) * ENDPOINT_WIRE_SIZE + 4;
}

namespace
{
DatagramPtr Finish(Buffer& bytes, const DatagramHeader& header)
{
    DatagramPtr datagram = AllocateDatagram();
    datagram->bytes.resize(DATAGRAM_HEADER_SIZE + bytes.GetSize());
    header.WriteTo(datagram->GetData());
    if (bytes.GetSize() > 0)
        std::copy(bytes.GetData(), bytes.GetData() + bytes.GetSize(), datagram->GetData() + DATAGRAM_HEADER_SIZE);
    return datagram;
}
}

DatagramPtr BuildConnectionRequest(const ConnectionInitiationData& record, std::uint32_t sequence,
    std::uint32_t probeSize)
{
    DatagramHeader header;
    header.type = TYPE_CONNECTION_REQUEST;
    header.flags = FLAG_RELIABLE;
    header.sequence = sequence;
    Buffer payload;
    record.Write(&payload);
    const std::uint32_t size = DATAGRAM_HEADER_SIZE + payload.GetSize();
    // probeSize includes the header. Padding brings the request up to that size, so its arrival
    // shows that a datagram this large gets through; a larger record is left as it is.
    if (size < probeSize)
        payload.Pad(probeSize - size);
    return Finish(payload, header);
}

DatagramPtr BuildConnectionResponse(const ConnectionInitiationData& record, std::uint32_t requestSequence,
    std::uint16_t requestLength, bool accepted)
{
    DatagramHeader header;
    header.type = TYPE_CONNECTION_RESPONSE;
    header.flags = FLAG_RELIABLE | FLAG_HAS_ACK;
    // The response itself acknowledges the request, so no separate acknowledgement packet is
    // needed.
    header.ack = requestSequence;
    Buffer payload;
    // A reader must take the acceptance byte and the request length before the record.
    payload.WriteU8(accepted ? 1 : 0);
    payload.WriteU16(requestLength);
    record.Write(&payload);
    return Finish(payload, header);
}
}
