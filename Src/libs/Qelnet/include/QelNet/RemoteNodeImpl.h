#pragma once  // Src/libs/Qelnet/include/QelNet/RemoteNodeImpl.h
#include "Common/Mutex.h"
#include "QelNet/ReliableChannel.h"
#include "QelNet/RemoteNode.h"
#include "QelNet/TransportStatistics.h"

#include <array>
#include <cstdint>
#include <memory>

namespace QelNet
{
class Transport;

// A peer in the transport's connection table: the record handed out by copy, plus the connection machinery
// (three reliable channels, the handshake's times and ids, the traffic counters). Transport thread only, inside
// the transport's connection-table lock.
class RemoteNodeImpl : public RemoteNode
{
public:
    static constexpr std::uint32_t CHANNEL_COUNT = 3;

    explicit RemoteNodeImpl(Transport& owner);
    ~RemoteNodeImpl() override;

    // Clears times, ids, state (to idle), the MTU, the probe index, the counters and every channel; keeps the
    // endpoints, the translation answer, the id and the published statistics.
    void Reset() override;

    ReliableChannel& GetChannel(std::uint32_t index) { return *channels[index]; }
    // The MTU that cuts messages: the connection's, or the smallest probe size while it is not known yet.
    std::uint32_t GetEffectiveMtu() const { return mtu != 0 ? mtu : MIN_DATAGRAM_SIZE; }

    std::array<std::unique_ptr<ReliableChannel>, CHANNEL_COUNT> channels;
    std::uint32_t lastSendTime = 0;
    std::uint32_t lastReceiveTime = 0;
    std::uint32_t connectStart = 0;
    std::uint32_t probeIndex = 0;
    std::uint32_t connectionId = 0;
    TransportStatistics counters;
    Transport* transport;
    Common::CMutex lock;  // the node's own critical section; the transport's table lock covers all of its use
};
}
