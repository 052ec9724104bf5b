/*
 * Converts a member record and its context data to and from the form sent between host and peers.
 * Write and Read must handle the same fields in the same order, as nothing in the data names them.
 * The fields started and reported stay out of it.
 */
#include "QelNet/SessionMember.h"

#include "QelNet/Log.h"

#include <sstream>

namespace QelNet
{
namespace
{
// Any value but 0 counts as true, so 2 reads as true. A failed read leaves outFlag unchanged.
bool ReadFlag(Buffer& source, bool& outFlag)
{
    std::uint8_t value = 0;
    if (!source.ReadU8(value))
        return false;
    outFlag = value != 0;
    return true;
}
}

// Stops at the first field that fails, and the fields before it stay in the target; on false the
// caller should discard the buffer.
bool SessionMember::Write(Buffer* target) const
{
    const bool written = target != nullptr && target->WriteU32(memberId) && target->WriteU8(host ? 1 : 0)
        && target->WriteU8(local ? 1 : 0) && target->WriteU8(connected ? 1 : 0) && target->WriteU64(nodeId)
        && endpoint.Write(target) && target->WriteU8(static_cast<std::uint8_t>(state)) && target->WriteString(name)
        && data.Write(target);
    if (!written)
        Log::Error("P2PSession", "Buffer write error");
    return written;
}

bool SessionMember::Read(Buffer* source)
{
    // Read into a copy so that a record cut anywhere changes nothing.
    SessionMember read = *this;
    std::uint8_t readState = 0;
    // The remaining size is checked before the endpoint is read, so a record cut there fails as a
    // whole.
    const bool complete = source != nullptr && source->ReadU32(read.memberId) && ReadFlag(*source, read.host)
        && ReadFlag(*source, read.local) && ReadFlag(*source, read.connected) && source->ReadU64(read.nodeId)
        && source->GetRemaining() >= Endpoint::WIRE_SIZE && read.endpoint.Read(source) && source->ReadU8(readState)
        && source->ReadString(read.name) && read.data.Read(source);
    if (!complete)
    {
        Log::Error("P2PSession", "Buffer Read error");
        return false;
    }
    read.state = readState;
    *this = std::move(read);
    return true;
}

std::string SessionMember::ToString() const
{
    std::ostringstream text;
    text << " Name   : " << name << '\n'
         << "     Id Member : " << memberId << '\n'
         << "     Host      : " << (host ? 1 : 0) << '\n'
         << "     Local     : " << (local ? 1 : 0) << '\n'
         << "     Connected : " << (connected ? 1 : 0) << '\n'
         << "     Id Node   : " << nodeId << '\n'
         << "     Endpoint  : " << endpoint.ToString() << '\n'
         << "     Started   : " << started << '\n';
    return text.str();
}

// The length goes first; with length 0 it is all that is written and m_bytes is not used.
bool ContextData::Write(Buffer* target) const
{
    if (target == nullptr)
        return false;
    if (!target->WriteU32(m_length))
    {
        Log::Error("Buffer", "Error Writing to buffer");
        return false;
    }
    return m_length == 0 || target->WriteBytes(m_length, m_bytes);
}
}
