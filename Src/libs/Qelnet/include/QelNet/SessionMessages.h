#pragma once  // Src/libs/Qelnet/include/QelNet/SessionMessages.h
#include "QelNet/Buffer.h"
#include "QelNet/Endpoint.h"
#include "QelNet/Message.h"
#include "QelNet/SessionMember.h"

#include <cstdint>
#include <string>

namespace QelNet
{
// Why a node is no longer in a session.
enum LeaveReason : std::int32_t
{
    LEAVE_LOCAL = 0,             // this side left or closed the session
    LEAVE_REMOVED_BY_HOST = 1,
    LEAVE_HOST_LOST = 2,
    LEAVE_UNREACHABLE_MEMBER = 3,  // a member the host announced cannot be reached
};

// The outcome of a join: a result code of the session table and the host that was found.
class MessageResponseJoinSession : public Message
{
public:
    QELNET_DECLARE_CLASS()
    std::string ToString() const override;

    std::int32_t result = 0;
    std::uint64_t hostNodeId = 0;
    Endpoint hostEndpoint;
};

class MessageCreateMember : public Message
{
public:
    QELNET_DECLARE_CLASS()
    std::string ToString() const override;

    SessionMember member;
};

class MessageDestroyMember : public Message
{
public:
    QELNET_DECLARE_CLASS()
    std::string ToString() const override;

    SessionMember member;
};

class MessageSessionData : public Message
{
public:
    QELNET_DECLARE_CLASS()
    std::string ToString() const override;

    std::uint32_t from = 0;  // the sender's member id, 0 = none
    Buffer data;
};

class MessageSessionEnd : public Message
{
public:
    QELNET_DECLARE_CLASS()
    std::string ToString() const override;

    std::int32_t reason = LEAVE_LOCAL;
};

class MessageEnumComplete : public Message
{
public:
    QELNET_DECLARE_CLASS()
};
}
