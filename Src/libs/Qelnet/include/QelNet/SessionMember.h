#pragma once  // Src/libs/Qelnet/include/QelNet/SessionMember.h
#include "QelNet/Buffer.h"
#include "QelNet/Endpoint.h"

#include <cstdint>
#include <string>

namespace QelNet
{
// One member of a peer-to-peer session as every node of it keeps it. Its wire form: u32 memberId, host, local
// and connected bytes, u64 node id, the endpoint, the state as a byte, the name as a text and the data as a byte
// block. `started` and `reported` stay on the node that holds the record.
class SessionMember
{
public:
    enum State : std::uint32_t
    {
        STATE_NONE = 0,
        STATE_PENDING = 1,  // waiting for admission
        STATE_IN_SESSION = 2,
    };

    SessionMember() = default;
    SessionMember(const SessionMember&) = default;
    SessionMember& operator=(const SessionMember&) = default;
    virtual ~SessionMember() = default;

    // False with "Buffer write error" (category "P2PSession") when a field cannot be written.
    virtual bool Write(Buffer* target) const;
    // False with "Buffer Read error" (category "P2PSession") when the record cannot be read whole; the record is
    // then left exactly as it was.
    virtual bool Read(Buffer* source);

    // " Name   : " and the name, then one line per field for the session messages' texts.
    std::string ToString() const;

    std::uint32_t memberId = 0;  // 0 = none; the host's own member is 1
    bool host = false;
    bool local = false;
    bool connected = false;
    std::uint64_t nodeId = 0;
    Endpoint endpoint;
    std::uint32_t state = STATE_NONE;
    std::uint32_t started = 0;  // library milliseconds when the host made the record
    std::string name;
    bool reported = false;  // the host has had a connection-state report from the member
    Buffer data;
};

// Bytes the owner hands to a session manager to be sent as they stand. The manager only refers to them: it never
// copies, keeps beyond the owner's say or frees them.
class ContextData
{
public:
    ContextData() = default;
    ContextData(const void* bytes, std::uint32_t length) : m_bytes(bytes), m_length(length) {}

    // u32 length, then the bytes. A length that cannot be written logs "Error Writing to buffer" (category
    // "Buffer"); false for no target or any failed write.
    bool Write(Buffer* target) const;

    const void* GetBytes() const { return m_bytes; }
    std::uint32_t GetLength() const { return m_length; }

private:
    const void* m_bytes = nullptr;
    std::uint32_t m_length = 0;
};
}
