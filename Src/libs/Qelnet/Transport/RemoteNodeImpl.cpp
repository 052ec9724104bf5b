/*
 * Gives a remote node its reliable channels, and clears its connection state, times, counters and
 * channels for a new attempt while leaving the id and endpoints as they stand.
 */
#include "QelNet/RemoteNodeImpl.h"

namespace QelNet
{
RemoteNodeImpl::RemoteNodeImpl(Transport& owner) : transport(&owner)
{
    for (std::uint32_t i = 0; i < CHANNEL_COUNT; ++i)
        channels[i] = std::make_unique<ReliableChannel>(owner, *this, i);
}

RemoteNodeImpl::~RemoteNodeImpl() = default;

void RemoteNodeImpl::Reset()
{
    lastSendTime = 0;
    lastReceiveTime = 0;
    connectStart = 0;
    connectionId = 0;
    state = STATE_IDLE;
    mtu = 0;
    probeIndex = 0;
    counters = TransportStatistics();
    for (auto& channel : channels)
        channel->Reset();
}
}
