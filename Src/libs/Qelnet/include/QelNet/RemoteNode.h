#pragma once  // Src/libs/Qelnet/include/QelNet/RemoteNode.h
#include "QelNet/Endpoint.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QelNet
{
// What the library knows about a peer: its id, the address it is reached at, the addresses it reported for
// itself, whether it sits behind address translation, the datagram size and its published statistics. A plain
// record, copied by value into messages and queries.
class RemoteNode
{
public:
    enum State : std::int32_t
    {
        STATE_IDLE = 0,
        STATE_CONNECTING = 1,
        STATE_ACCEPTING = 2,
        STATE_CONNECTED = 3,
    };

    RemoteNode() = default;
    virtual ~RemoteNode() = default;
    RemoteNode(const RemoteNode&) = default;
    RemoteNode& operator=(const RemoteNode&) = default;

    // False for a peer on this machine (127.0.0.1) or one that listed the very address and port we see it at;
    // true otherwise. The answer is kept until Reset.
    virtual bool IsBehindNat();
    // Empties the active endpoint, forgets the translation answer and the datagram size.
    virtual void Reset();
    // "Id : 5 Active endpoint : 10.0.0.2:41005"; the long form adds the local endpoints, the translation answer,
    // the datagram size and our address as the peer sees it.
    virtual void ToString(std::string& outText, bool shortForm);

    Endpoint activeEndpoint;
    Endpoint addressAsSeenByPeer;
    std::vector<Endpoint> localEndpoints;
    std::int32_t state = STATE_IDLE;
    bool behindNat = false;
    bool behindNatKnown = false;
    std::map<std::string, double> statistics;
    std::uint64_t id = 0;
    std::uint32_t mtu = 0;
};
}
