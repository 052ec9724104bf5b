#pragma once  // Src/libs/Qelnet/include/QelNet/CongestionControl.h
#include <cstdint>
#include <deque>

namespace QelNet
{
// The congestion window of one reliable channel: how many bytes of reliable data datagrams (headers included)
// may be unacknowledged at once. Slow start grows it by one 1200-byte datagram per acknowledged packet until it
// passes the threshold, congestion avoidance by one datagram per window's worth of acknowledged bytes; a loss
// collapses it to one datagram. The RTT samples of acknowledged packets give the average RTT that the channel's
// retransmission time-out is built on. Times are the library's milliseconds. Transport thread only.
class CongestionControl
{
public:
    static constexpr std::int32_t DATAGRAM_BYTES = 1200;
    static constexpr std::int32_t INITIAL_WINDOW = 2 * DATAGRAM_BYTES;
    static constexpr std::int32_t INITIAL_THRESHOLD = 256 * DATAGRAM_BYTES;
    static constexpr std::size_t MAX_RTT_SAMPLES = 64;

    enum Phase : std::int32_t
    {
        PHASE_SLOW_START = 0,
        PHASE_AVOIDANCE = 1,
    };

    // After a successful send of a reliable data packet; a sequence still tracked is not tracked twice.
    void OnSend(std::uint32_t sequence, std::uint32_t size, std::uint32_t now);
    // For every received packet that carries a cumulative acknowledgement.
    void OnAck(std::uint32_t ack, std::uint32_t now);
    // On a data retransmission, or a retransmission time-out with the window closed: back to slow start.
    void OnLoss();

    // A data packet may go out while this holds.
    bool IsWindowOpen() const { return inFlight < window; }

    struct InFlight
    {
        std::uint32_t sequence = 0;
        std::uint32_t size = 0;
        std::uint32_t sendTime = 0;
    };

    std::int32_t window = INITIAL_WINDOW;
    std::int32_t threshold = INITIAL_THRESHOLD;
    std::int32_t inFlight = 0;
    std::int32_t phase = PHASE_SLOW_START;
    std::deque<std::uint32_t> rttSamples;  // oldest first
    std::deque<InFlight> inFlightList;     // in send order
    // Kept by OnSend and OnAck for their walks: whether inFlightList is in ascending sequence order, and no
    // tracked sequence above highestTracked (meaningful while the list is not empty).
    bool ascending = true;
    std::uint32_t highestTracked = 0;
    std::int32_t avoidanceBytes = 0;
    std::int32_t averageRtt = -1;  // ms; -1 while there is no sample
};
}
