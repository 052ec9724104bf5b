#pragma once  // Src/libs/Qelnet/include/QelNet/ConnectivityMessages.h
#include "QelNet/ConnectivityTarget.h"
#include "QelNet/Endpoint.h"
#include "QelNet/Message.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace QelNet
{
// The outcome of a traversal: 0 succeeded (ping set), 1 the partner is not registered with the server, 3 failed.
class MessageNatTraversalResult : public Message
{
public:
    QELNET_DECLARE_CLASS()
    enum Result : std::int32_t
    {
        RESULT_SUCCEEDED = 0,
        RESULT_NOT_REGISTERED = 1,
        RESULT_FAILED = 3,
    };
    std::string ToString() const override;

    std::int32_t result = RESULT_FAILED;
    Endpoint peerEndpoint;
    std::uint64_t peerNodeId = 0;
    std::int32_t ping = 0;
};

// The server's answer to an alias registration; result 4 when no answer came in time.
class MessageAliasRegistrationResult : public Message
{
public:
    QELNET_DECLARE_CLASS()
    static constexpr std::uint8_t RESULT_TIMED_OUT = 4;
    std::string ToString() const override;

    std::uint8_t action = 0;
    std::uint8_t result = 0;
    std::string alias;
};

class MessageAliasResolutionResult : public Message
{
public:
    QELNET_DECLARE_CLASS()
    std::string ToString() const override;

    std::string alias;
    bool success = false;
    std::uint64_t nodeId = 0;  // only when success
};

class MessageConnectionByAliasResult : public Message
{
public:
    QELNET_DECLARE_CLASS()
    std::string ToString() const override;

    std::int32_t result = 0;
    std::string alias;
    std::uint64_t nodeId = 0;
    Endpoint endpoint;
};

// The server took up a traversal this node asked for.
class MessageConnectivityStarted : public Message
{
public:
    QELNET_DECLARE_CLASS()
    std::string ToString() const override;

    Endpoint externalEndpoint;
    std::uint64_t nodeId = 0;
};

// The nodes the server had registered, in the order it listed them.
class MessageConnectivityRegisteredNodes : public Message
{
public:
    QELNET_DECLARE_CLASS()
    std::string ToString() const override;

    std::vector<std::pair<std::uint64_t, Endpoint>> nodes;
};

// The server's description of a traversal partner. Only offered to the client's tasks, never queued.
class MessageConnectivityServerTop : public Message
{
public:
    QELNET_DECLARE_CLASS()

    ConnectivityTarget target;
};
}
