/*
 * Tracks sent packets until they are acknowledged and sizes the sending window from the outcome.
 * OnSend records a packet, OnAck removes everything up to a cumulative number while sampling round
 * trips and growing the window, and OnLoss forgets all tracked packets and shrinks the window to
 * one datagram. inFlight has to match the sizes held in inFlightList, so the two change together.
 */
#include "QelNet/CongestionControl.h"

#include "QelNet/Log.h"

#include <algorithm>
#include <numeric>

namespace QelNet
{
void CongestionControl::OnSend(std::uint32_t sequence, std::uint32_t size, std::uint32_t now)
{
    // A first send numbers above everything tracked: only a retransmission needs the walk.
    const bool listed = !inFlightList.empty() && sequence <= highestTracked;
    // A resent packet that is still tracked keeps its first entry, so its bytes are not counted
    // twice.
    if (listed && std::any_of(inFlightList.begin(), inFlightList.end(),
                      [sequence](const InFlight& entry) { return entry.sequence == sequence; }))
        return;
    // Adding 7 after 9, for example, breaks the order, and OnAck must then walk the whole list
    // until it empties.
    if (!inFlightList.empty() && sequence <= inFlightList.back().sequence)
        ascending = false;
    if (inFlightList.empty() || sequence > highestTracked)
        highestTracked = sequence;
    inFlightList.push_back(InFlight{sequence, size, now});
    inFlight += static_cast<std::int32_t>(size);
}

void CongestionControl::OnAck(std::uint32_t ack, std::uint32_t now)
{
    bool anyAcknowledged = false;
    for (auto it = inFlightList.begin(); it != inFlightList.end();)
    {
        if (it->sequence > ack)
        {
            // In ascending order everything after it numbers above the acknowledgement too.
            if (ascending)
                break;
            ++it;
            continue;
        }
        anyAcknowledged = true;
        // An acknowledgement time before the send time counts as 0, since the unsigned subtraction
        // would wrap to a huge sample.
        rttSamples.push_back(now > it->sendTime ? now - it->sendTime : 0);
        if (rttSamples.size() > MAX_RTT_SAMPLES)
            rttSamples.pop_front();
        // Slow start widens the window by one datagram per acknowledged packet; avoidance does so
        // once per full window of acknowledged bytes.
        if (phase == PHASE_SLOW_START)
        {
            window += DATAGRAM_BYTES;
            if (window > threshold)
            {
                Log::Debug("Transport", "Congestion Control - Slow END");
                phase = PHASE_AVOIDANCE;
                avoidanceBytes = 0;
            }
        }
        else
        {
            avoidanceBytes += static_cast<std::int32_t>(it->size);
            if (avoidanceBytes >= window)
            {
                window += DATAGRAM_BYTES;
                avoidanceBytes = 0;
            }
        }
        inFlight -= static_cast<std::int32_t>(it->size);
        it = inFlightList.erase(it);
    }
    if (inFlightList.empty())
        ascending = true;
    if (!anyAcknowledged)
        return;
    if (rttSamples.empty())
    {
        averageRtt = -1;
        return;
    }
    const std::uint64_t sum = std::accumulate(rttSamples.begin(), rttSamples.end(), std::uint64_t{0});
    averageRtt = static_cast<std::int32_t>(sum / rttSamples.size());
}

void CongestionControl::OnLoss()
{
    inFlightList.clear();
    ascending = true;
    avoidanceBytes = 0;
    // Has to be taken before inFlight is cleared: half of what was in flight becomes the new
    // threshold, with INITIAL_WINDOW as its floor.
    const std::int32_t half = inFlight / 2;
    threshold = static_cast<std::uint32_t>(half) > static_cast<std::uint32_t>(INITIAL_WINDOW) ? half : INITIAL_WINDOW;
    inFlight = 0;
    window = DATAGRAM_BYTES;
    if (phase == PHASE_AVOIDANCE)
    {
        phase = PHASE_SLOW_START;
        Log::Debug("Transport", "Congestion Control - Back to slow start");
    }
}
}
