/*
 * Carries one channel of traffic to a remote node and gives packets flagged reliable ordering,
 * acknowledgement and resending. Receive notes the peer's acknowledgements and lists the packet;
 * ProcessReceived later sorts that list, advances m_cumulativeAck and delivers what is next in
 * order. SendAcks reports the state that pass left behind, and Transmit walks the send list to
 * send, resend and retire entries. Bytes held ahead of a gap or in reassembly are counted in the
 * transport, so what is added there must be given back when the data leaves.
 */
#include "QelNet/ReliableChannel.h"

#include "QelNet/Clock.h"
#include "QelNet/Log.h"
#include "QelNet/RemoteNodeImpl.h"
#include "QelNet/Transport.h"
#include "QelNet/TransportMessages.h"

#include <algorithm>
#include <iterator>

namespace QelNet
{
namespace
{
constexpr const char* CATEGORY = "Transport";
// The smallest fragment a peer can send (the smallest MTU less the header): a series announcing more fragments
// than this allows for MAX_MESSAGE_SIZE cannot be a message of the limit's size.
constexpr std::uint64_t SMALLEST_FRAGMENT = MIN_DATAGRAM_SIZE - DATAGRAM_HEADER_SIZE;

// Handshake packets stand outside the numbered order: they do not wait behind a gap or advance
// m_cumulativeAck.
bool IsHandshake(std::uint8_t type)
{
    return type == TYPE_CONNECTION_REQUEST || type == TYPE_CONNECTION_RESPONSE;
}

// The datagram must be at least a header long, or the length would wrap. Receive ensures this by
// refusing packets whose header cannot be read.
std::unique_ptr<Buffer> CopyPayload(const Datagram& datagram)
{
    const std::uint32_t length = datagram.GetLength() - DATAGRAM_HEADER_SIZE;
    return std::make_unique<Buffer>(datagram.GetData() + DATAGRAM_HEADER_SIZE, length, true, true);
}
}

ReliableChannel::ReliableChannel(Transport& owner, RemoteNodeImpl& remote, std::uint32_t channelIndex)
    : m_transport(owner), m_node(remote), m_index(channelIndex), m_nextSequence(FirstSequence())
{
}

// Both calls give held bytes back to the transport, so the transport must outlive the channel.
ReliableChannel::~ReliableChannel()
{
    ClearLists();
    ResetReassembly();
}

// An average of -1 means no round trip has been measured yet. Otherwise the wait is four round
// trips within limits: 50 ms gives 300, 100 ms gives 400 and 400 ms gives 1000.
std::uint32_t ReliableChannel::RetransmissionTimeout(std::int32_t averageRtt)
{
    if (averageRtt == -1)
        return 500;
    return static_cast<std::uint32_t>(std::clamp(4 * averageRtt, 300, 1000));
}

// The header is parsed into the entry here; Transmit changes that copy and writes it back into the
// datagram before each send.
void ReliableChannel::Enqueue(DatagramPtr datagram, bool atFront, std::shared_ptr<SendTracker> tracker)
{
    SendEntry entry;
    if (datagram != nullptr)
        entry.header.ReadFrom(datagram->GetData(), datagram->GetLength());
    const bool unsentData = datagram != nullptr && datagram->GetLength() >= DATAGRAM_HEADER_SIZE &&
                            entry.header.type == TYPE_DATA && entry.header.Has(FLAG_RELIABLE);
    entry.datagram = std::move(datagram);
    entry.tracker = std::move(tracker);
    if (atFront)
    {
        m_sendList.push_front(std::move(entry));
        return;
    }
    // Reliable data waits in a list of its own, so a closed window spares Transmit from walking
    // it.
    if (unsentData)
    {
        m_unsentData.push_back(std::move(entry));
        return;
    }
    // Whatever joins the back goes after the data queued before it.
    m_sendList.splice(m_sendList.end(), m_unsentData);
    m_sendList.push_back(std::move(entry));
}

bool ReliableChannel::IsDuplicate(std::uint32_t sequence) const
{
    // m_cumulativeAck is 0 both before anything reliable has come and after packet 0. m_received
    // tells the two apart, so a first packet numbered 0 is not refused.
    if (m_received && sequence <= m_cumulativeAck)
        return true;
    // Also before the first pass, when two copies of the first packet arrive in one tick. A packet numbered above
    // every listed one, the usual case, is not listed.
    if (!m_reliableListed || sequence > m_highestListed)
        return false;
    return std::any_of(m_receiveList.begin(), m_receiveList.end(), [sequence](const ReceivedEntry& entry) {
        return entry.header.Has(FLAG_RELIABLE) && entry.header.sequence == sequence;
    });
}

// Does only the work that cannot wait; delivery is left to ProcessReceived. Packets are ignored
// unless the node is connecting, accepting or connected.
void ReliableChannel::Receive(DatagramPtr datagram)
{
    if (m_node.state != RemoteNode::STATE_CONNECTING && m_node.state != RemoteNode::STATE_ACCEPTING &&
        m_node.state != RemoteNode::STATE_CONNECTED)
        return;
    ReceivedEntry entry;
    if (datagram == nullptr || !entry.header.ReadFrom(datagram->GetData(), datagram->GetLength()))
        return;
    const DatagramHeader& header = entry.header;
    const std::uint32_t now = GetMilliseconds();
    if (header.Has(FLAG_HAS_ACK))
    {
        m_peerAckValid = true;
        // Acknowledgements can arrive out of order, and an older one must not lower the mark.
        m_peerAck = std::max(m_peerAck, header.ack);
        m_congestion.OnAck(header.ack, now);
    }
    if (header.type == TYPE_ACK && header.Has(FLAG_EXTENDED_ACK) && datagram->GetLength() >= DATAGRAM_HEADER_SIZE + 4)
    {
        Buffer list(datagram->GetData() + DATAGRAM_HEADER_SIZE, datagram->GetLength() - DATAGRAM_HEADER_SIZE, false,
            false);
        std::uint32_t count = 0;
        list.ReadU32(count);
        // The announced count is cut to what the datagram really holds: 10 remaining bytes give 2
        // numbers.
        count = std::min(count, list.GetRemaining() / 4);
        std::vector<std::uint32_t> sequences(count);
        for (std::uint32_t& sequence : sequences)
            list.ReadU32(sequence);
        std::sort(sequences.begin(), sequences.end());
        for (SendEntry& sent : m_sendList)
        {
            // Marks packets the peer holds beyond a gap, so that Transmit retires them and does
            // not resend them.
            if (sent.sendCount > 0 && sent.header.Has(FLAG_RELIABLE) &&
                std::binary_search(sequences.begin(), sequences.end(), sent.header.sequence))
                sent.selectivelyAcknowledged = true;
        }
    }
    // Counted before the checks below, so packets dropped as duplicates or as too far ahead are
    // included.
    TransportStatistics::RecordReceived(m_node.counters, m_transport.GetTotals(), datagram->GetLength(), header.type);

    if (header.Has(FLAG_RELIABLE))
    {
        if (IsDuplicate(header.sequence))
        {
            Log::Debug(CATEGORY,
                "(%u) %s :Noooooot Queueing a packet - type(%d) - seq (%d) - ack(%d) - We're waiting seq:%d", now,
                m_transport.GetOwnerName().c_str(), header.type, header.sequence, header.ack, m_lastAckSent + 1);
            // A repeated packet suggests that the peer missed the acknowledgement, so SendAcks
            // sends one even though nothing new has arrived.
            m_duplicateSeen = true;
            return;
        }
        // Only packets ahead of a gap count as held. The next one in order skips both limits,
        // because its arrival is what lets the held ones go.
        if (!IsHandshake(header.type) && header.sequence != m_cumulativeAck + 1)
        {
            // A packet dropped here or below is neither listed nor acknowledged, so a peer that
            // resends unacknowledged packets offers it again.
            if (header.sequence - m_cumulativeAck > RECEIVE_WINDOW)
            {
                Log::Debug(CATEGORY, "(%u) %s :Dropping a packet too far ahead - seq (%u) - cumulative ack (%u)", now,
                    m_transport.GetOwnerName().c_str(), header.sequence, m_cumulativeAck);
                return;
            }
            if (!m_transport.CanHold(datagram->GetLength()))
            {
                Log::Debug(CATEGORY, "(%u) %s :Dropping a packet ahead of a gap, held data at its bound - seq (%u)",
                    now, m_transport.GetOwnerName().c_str(), header.sequence);
                return;
            }
            // The entry remembers the amount it added, so that ReleaseHeld gives back exactly that
            // much.
            entry.heldBytes = datagram->GetLength();
            m_transport.AddHeld(entry.heldBytes);
        }
    }
    entry.receiveTime = now;
    entry.datagram = std::move(datagram);
    NoteListed(entry);
    m_receiveList.push_back(std::move(entry));
}

// Setting heldBytes to zero keeps a second call from giving the same bytes back twice.
void ReliableChannel::ReleaseHeld(ReceivedEntry& entry)
{
    m_transport.RemoveHeld(entry.heldBytes);
    entry.heldBytes = 0;
}

// Tells whether the next packet in order has to stay listed because the transport cannot take more
// for now. Packets other than data do not wait, and neither do fragments of a series being
// discarded, since nothing of them is stored.
bool ReliableChannel::MustWait(const ReceivedEntry& entry) const
{
    if (entry.header.type != TYPE_DATA)
        return false;
    if (m_transport.IsAtMessageLimit())
        return true;
    if (!entry.header.Has(FLAG_FRAGMENT) || m_discardingSeries)
        return false;
    // Only growth beyond what the entry already holds needs room. A fragment held ahead of a gap
    // was counted with its header, which is more than its payload, so it does not wait here; one
    // that came in order needs room for its whole payload.
    const std::uint64_t growth = entry.datagram->GetLength() - DATAGRAM_HEADER_SIZE;
    return growth > entry.heldBytes && !m_transport.CanHold(growth - entry.heldBytes);
}

void ReliableChannel::ProcessReceived()
{
    // Sorting lets one pass deliver a whole run: with m_cumulativeAck at 4 and packets 5, 6 and 8
    // listed, 5 and 6 are consumed while 8 is kept and noted for the extended acknowledgement.
    // Packets with equal numbers stay in order of arrival.
    std::stable_sort(m_receiveList.begin(), m_receiveList.end(),
        [](const ReceivedEntry& a, const ReceivedEntry& b) { return a.header.sequence < b.header.sequence; });
    m_extendedAcks.clear();
    std::vector<ReceivedEntry> kept;
    for (ReceivedEntry& entry : m_receiveList)
    {
        const DatagramHeader& header = entry.header;
        const bool reliable = header.Has(FLAG_RELIABLE);
        const bool numbered = reliable && !IsHandshake(header.type);
        m_node.lastReceiveTime = std::max(m_node.lastReceiveTime, entry.receiveTime);
        // Handshake packets count too, and from here on outgoing packets carry an acknowledgement.
        if (reliable)
            m_received = true;
        if (numbered)
        {
            if (header.sequence == m_cumulativeAck + 1)
            {
                if (MustWait(entry))
                {
                    kept.push_back(std::move(entry));  // unacknowledged, so the peer resends it meanwhile
                    continue;
                }
                ++m_cumulativeAck;
            }
            else if (header.sequence > m_cumulativeAck)
            {
                m_extendedAcks.push_back(header.sequence);
            }
            // A packet accepted just above now equals m_cumulativeAck and goes on to Consume;
            // those beyond a gap stay listed.
            if (header.sequence > m_cumulativeAck)
            {
                kept.push_back(std::move(entry));
                continue;
            }
        }
        Consume(entry);
    }
    m_receiveList = std::move(kept);
    // The mark is rebuilt from what stays, since the highest packet may have been among those
    // consumed.
    m_reliableListed = false;
    for (const ReceivedEntry& entry : m_receiveList)
        NoteListed(entry);
}

void ReliableChannel::NoteListed(const ReceivedEntry& entry)
{
    if (!entry.header.Has(FLAG_RELIABLE))
        return;
    // The first reliable entry sets the mark outright, because m_highestListed may be left over
    // from earlier packets.
    if (!m_reliableListed || entry.header.sequence > m_highestListed)
        m_highestListed = entry.header.sequence;
    m_reliableListed = true;
}

void ReliableChannel::Consume(ReceivedEntry& entry)
{
    // The entry leaves the list here. TakeFragment counts the payload again if it stores it, so
    // keeping the old amount would count it twice.
    ReleaseHeld(entry);
    if (entry.header.type != TYPE_DATA)
        return;
    if (!entry.header.Has(FLAG_FRAGMENT))
    {
        m_transport.Report(std::make_unique<MessageIncomingData>(m_node.activeEndpoint, m_node.id,
            CopyPayload(*entry.datagram)));
        return;
    }
    // Unreliable fragments carry no message number: a lost one would splice two messages together.
    if (!entry.header.Has(FLAG_RELIABLE))
    {
        Log::Debug(CATEGORY, "%s :Ignoring an unreliable fragment", m_transport.GetOwnerName().c_str());
        return;
    }
    TakeFragment(entry);
}

// Joins fragments in the order they come: a message of three arrives with indexes 2, 1 and 0, and
// 0 completes it. m_reassemblyLowest is the index taken last, or NO_SERIES between messages.
void ReliableChannel::TakeFragment(ReceivedEntry& entry)
{
    const std::uint32_t index = entry.header.fragmentIndex;
    const char* owner = m_transport.GetOwnerName().c_str();
    // Reliable fragments arrive in order, so a correct series counts down by one to 0.
    if (m_reassemblyLowest != NO_SERIES && index != m_reassemblyLowest - 1)
    {
        Log::Debug(CATEGORY, "%s :Fragment (%u) breaks the series at (%u) - series dropped", owner, index,
            m_reassemblyLowest);
        // The current fragment is not lost: with the state cleared, the code below treats it as
        // the start of a new series.
        ResetReassembly();
    }
    // Tested on the first fragment only, whose index says how many follow. The 64-bit product
    // keeps a large index from wrapping past the limit.
    if (m_reassemblyLowest == NO_SERIES && static_cast<std::uint64_t>(index) * SMALLEST_FRAGMENT > MAX_MESSAGE_SIZE)
    {
        Log::Debug(CATEGORY, "%s :Fragmented data announces %u fragments, above the message limit - discarded",
            owner, index + 1);
        m_discardingSeries = true;
    }
    const std::uint32_t length = entry.datagram->GetLength() - DATAGRAM_HEADER_SIZE;
    if (!m_discardingSeries && m_reassembly.GetSize() + static_cast<std::uint64_t>(length) > MAX_MESSAGE_SIZE)
    {
        Log::Debug(CATEGORY, "%s :Fragmented data passes the message limit - discarded", owner);
        m_transport.RemoveHeld(m_reassembly.GetSize());
        m_reassembly.Clear();
        m_discardingSeries = true;
    }
    // Also updated while discarding, so that a break in the series is still noticed.
    m_reassemblyLowest = index;
    // Discarding lasts until index 0, so the remaining fragments are not mistaken for the start of
    // another message.
    if (m_discardingSeries)
    {
        if (index == 0)
            ResetReassembly();
        return;
    }
    if (length > 0)
    {
        m_reassembly.WriteBytes(length, entry.datagram->GetData() + DATAGRAM_HEADER_SIZE);
        m_transport.AddHeld(length);
    }
    if (index != 0)
        return;
    const std::uint32_t size = m_reassembly.GetSize();
    // The bytes are uncounted before the move, and the fresh buffer then keeps ResetReassembly
    // from giving them back a second time.
    m_transport.RemoveHeld(size);
    auto message = std::make_unique<Buffer>(std::move(m_reassembly));
    m_reassembly = Buffer();
    Log::Debug(CATEGORY, "%s :Received Fragmented data - Size(%d) Sequence : (%d)", owner, size,
        entry.header.sequence);
    m_transport.Report(std::make_unique<MessageIncomingData>(m_node.activeEndpoint, m_node.id, std::move(message)));
    ResetReassembly();
}

void ReliableChannel::ResetReassembly()
{
    // Has to come before Clear, because the amount to give back is the buffer's size.
    m_transport.RemoveHeld(m_reassembly.GetSize());
    m_reassembly.Clear();
    m_reassemblyLowest = NO_SERIES;
    m_discardingSeries = false;
}

// Queues an acknowledgement if there is something new to confirm, a duplicate was seen or the
// keep-alive is due. Channel 0 also waits until the peer has acknowledged something.
void ReliableChannel::SendAcks()
{
    if (m_node.state != RemoteNode::STATE_CONNECTED || !m_received || (!m_peerAckValid && m_index == 0))
        return;
    const std::uint32_t now = m_transport.GetNow();
    const bool keepAlive = now - m_lastKeepAliveTime > KEEP_ALIVE_MS;
    if (!(m_lastAckSent < m_cumulativeAck || keepAlive || m_duplicateSeen))
        return;
    DatagramHeader header;
    header.type = TYPE_ACK;
    header.flags = FLAG_HAS_ACK;
    if (!m_extendedAcks.empty())
        header.flags |= FLAG_EXTENDED_ACK;
    if (keepAlive)
    {
        // A reliable keep-alive is numbered by Transmit and resent until the peer answers, whereas
        // a plain acknowledgement is sent once and forgotten.
        header.flags |= FLAG_RELIABLE;
        m_lastKeepAliveTime = now;
    }
    header.channel = static_cast<std::uint8_t>(m_index);
    header.ack = m_cumulativeAck;
    m_lastAckSent = m_cumulativeAck;

    Buffer bytes;
    std::uint8_t headerBytes[DATAGRAM_HEADER_SIZE];
    header.WriteTo(headerBytes);
    bytes.WriteBytes(DATAGRAM_HEADER_SIZE, headerBytes);
    if (!m_extendedAcks.empty())
    {
        // The list is cut to one datagram: 1000 bytes left after the header and the count hold 250
        // numbers. They are in ascending order, so those nearest the gap are kept.
        const std::uint32_t room = (m_node.GetEffectiveMtu() - DATAGRAM_HEADER_SIZE - 4) / 4;
        const std::uint32_t count = std::min(room, static_cast<std::uint32_t>(m_extendedAcks.size()));
        bytes.WriteU32(count);
        for (std::uint32_t i = 0; i < count; ++i)
            bytes.WriteU32(m_extendedAcks[i]);
    }
    DatagramPtr datagram = AllocateDatagram();
    datagram->SetBytes(bytes.GetData(), bytes.GetSize());
    // Put at the front so that the next Transmit sends it ahead of waiting data.
    Enqueue(std::move(datagram), true);
    if (m_duplicateSeen)
        Log::Debug(CATEGORY, "Acking on duplicate :%u", m_lastAckSent);
    m_duplicateSeen = false;
}

// Makes one pass over the send list and decides for each entry whether to send it and then whether
// to retire it. The pass ends early when a send fails or when a sent packet times out behind a
// closed window.
void ReliableChannel::Transmit()
{
    const std::uint32_t now = m_transport.GetNow();
    const std::uint32_t timeOut = RetransmissionTimeout(m_congestion.averageRtt);
    std::uint64_t retiredWait = 0;
    std::uint32_t samples = 0;
    for (auto it = m_sendList.begin();;)
    {
        if (it == m_sendList.end())
        {
            // The unsent data follows the send list. While the window is closed none of it may go, and nothing
            // after it changes this pass, so the pass ends without walking it; otherwise its oldest joins the list.
            if (m_unsentData.empty() || !m_congestion.IsWindowOpen())
                break;
            m_sendList.splice(m_sendList.end(), m_unsentData, m_unsentData.begin());
            it = std::prev(m_sendList.end());
        }
        SendEntry& entry = *it;
        if (entry.datagram == nullptr || entry.datagram->GetLength() < DATAGRAM_HEADER_SIZE)
        {
            Log::Error(CATEGORY, "Command with NULL DATA");
            it = m_sendList.erase(it);
            continue;
        }
        DatagramHeader& header = entry.header;
        const bool reliable = header.Has(FLAG_RELIABLE);
        const bool neverSent = entry.sendCount == 0;
        // The unsigned difference stays right when the millisecond clock wraps around.
        bool timedOut = now - entry.lastSendTime > timeOut;
        // A packet the peer has not acknowledged yet; sequence 0 (the handshake) is unacknowledged until the
        // first acknowledgement arrives.
        if (header.type != TYPE_CONNECTION_REQUEST)
            timedOut = timedOut && (neverSent || !m_peerAckValid || m_peerAck < header.sequence);
        // The window holds back data only, so acknowledgements, handshakes and disconnects still
        // go out when it is closed.
        const bool windowOpen = m_congestion.IsWindowOpen() || header.type != TYPE_DATA;

        bool send = false;
        if (!reliable)
        {
            // An unreliable packet gets one attempt: it is retired further down in this same pass.
            send = true;
        }
        else if (!entry.selectivelyAcknowledged && windowOpen)
        {
            send = timedOut || neverSent;
        }
        else if (timedOut && !windowOpen && !neverSent)
        {
            // OnLoss clears the bytes counted as in flight, and any resending is left to a later
            // pass.
            m_congestion.OnLoss();
            break;
        }

        bool endPass = false;
        if (send)
        {
            header.headerLength = DATAGRAM_HEADER_SIZE;
            header.channel = static_cast<std::uint8_t>(m_index);
            // Outgoing packets carry the newest acknowledgement, and updating m_lastAckSent spares
            // SendAcks a separate one.
            if (m_received)
            {
                header.flags |= FLAG_HAS_ACK;
                header.ack = m_cumulativeAck;
                m_lastAckSent = m_cumulativeAck;
            }
            // Numbers are given at the first send, not on queueing, so a keep-alive placed at the
            // front is numbered in sending order. A resend keeps its number.
            if (reliable && neverSent && header.sequence == 0)
                header.sequence = m_nextSequence++;
            if (reliable && !neverSent)
            {
                Log::Debug(CATEGORY, "(%u) %s :Resending a packet - type(%d) - seq (%d) - ack(%d)", now,
                    m_transport.GetOwnerName().c_str(), header.type, header.sequence, header.ack);
                ++m_node.counters.packetLost;
                ++m_transport.GetTotals().packetLost;
                if (header.type == TYPE_CONNECTION_REQUEST)
                    m_transport.StepDownProbe(m_node, entry.datagram, entry.sendCount);
                else if (header.type == TYPE_DATA)
                    m_congestion.OnLoss();
            }
            // Bytes and length are taken only after StepDownProbe, which is handed the datagram
            // itself.
            header.WriteTo(entry.datagram->GetData());
            const std::uint32_t length = entry.datagram->GetLength();
            if (!m_transport.SendDatagram(m_node.activeEndpoint, entry.datagram->GetData(), length))
            {
                // sendCount and lastSendTime stay unchanged, so a reliable packet is tried again
                // on a later pass.
                endPass = true;
            }
            else
            {
                ++entry.sendCount;
                entry.lastSendTime = now;
                m_node.lastSendTime = now;
                TransportStatistics::RecordSent(m_node.counters, m_transport.GetTotals(), length, header.type);
                // The node goes idle as soon as the disconnect has been sent, without waiting for
                // an answer.
                if (header.type == TYPE_DISCONNECT)
                    m_node.state = RemoteNode::STATE_IDLE;
                // A reliable packet with an acknowledgement does the work of a keep-alive, so the
                // timer starts again.
                if (header.Has(FLAG_HAS_ACK) && reliable)
                    m_lastKeepAliveTime = now;
                if (reliable && header.type == TYPE_DATA)
                    m_congestion.OnSend(header.sequence, length, now);
                // Indexes count down, so the fragment sent first is the one whose index equals the
                // number that follow it. Its first send starts the clock for the reports in
                // RetireSent.
                if (entry.tracker != nullptr && entry.sendCount == 1 &&
                    header.fragmentIndex == entry.tracker->fragmentsAfterFirst)
                {
                    entry.tracker->firstSendTime = now;
                    entry.tracker->lastReportTime = now;
                }
            }
        }

        bool retire = !reliable;
        if (reliable && ((m_peerAckValid && entry.sendCount > 0 && header.sequence <= m_peerAck) ||
                            entry.selectivelyAcknowledged))
        {
            retire = true;
            // Measured from the last send of the packet, so time spent on earlier attempts is left
            // out.
            retiredWait += now - entry.lastSendTime;
            ++samples;
        }
        if (retire)
        {
            // Must run before the erase, which destroys the entry and releases its datagram and
            // its share of the tracker.
            RetireSent(entry);
            it = m_sendList.erase(it);
        }
        else
        {
            ++it;
        }
        if (endPass)
            break;
    }
    // Waits of 80 and 120 ms give 100. A non-zero sum means at least one sample, so the division
    // is defined; otherwise the previous average stays.
    if (retiredWait != 0)
        m_node.counters.averagePing = static_cast<std::uint32_t>(retiredWait / samples);
}

// Counts a retired data packet and, if a tracker is attached, tells the sender about it. Index 0
// brings the final report, while the other fragments add to the progress.
void ReliableChannel::RetireSent(SendEntry& entry)
{
    if (entry.header.type != TYPE_DATA)
        return;
    ++m_node.counters.packetDelivered;
    ++m_transport.GetTotals().packetDelivered;
    SendTracker* tracker = entry.tracker.get();
    if (tracker == nullptr)
        return;
    const std::uint32_t now = m_transport.GetNow();
    if (entry.header.fragmentIndex == 0)
    {
        auto sent = std::make_unique<MessageDataSent>(m_node.activeEndpoint, 0);
        sent->token = tracker->token;
        sent->size = tracker->totalSize;
        // For a message created at 100, first sent at 130 and retired at 200, timeTaken is 70 and
        // queueWait is 30.
        sent->timeTaken = now - tracker->firstSendTime;
        sent->queueWait = tracker->firstSendTime - tracker->creationTime;
        m_transport.Report(std::move(sent));
        return;
    }
    tracker->bytesAcknowledged += entry.datagram->GetLength() - DATAGRAM_HEADER_SIZE;
    const float percent =
        static_cast<float>(tracker->bytesAcknowledged) * 100.0f / static_cast<float>(tracker->totalSize);
    // With a step of 10 and 20 percent reported last, the next report comes only above 30 percent,
    // which limits how many progress messages are made.
    if (tracker->lastReportedPercent + tracker->reportStep < percent)
    {
        tracker->lastReportedPercent = percent;
        auto progress = std::make_unique<MessageDataSendProgress>(m_node.activeEndpoint, 0);
        progress->token = tracker->token;
        progress->totalSize = tracker->totalSize;
        progress->sentSize = tracker->bytesAcknowledged;
        progress->bytesSinceLastReport = tracker->bytesAcknowledged - tracker->bytesAtLastReport;
        progress->msSinceLastReport = now - tracker->lastReportTime;
        m_transport.Report(std::move(progress));
        // Moved up only after the report is filled in, as its two differences need the old values.
        tracker->bytesAtLastReport = tracker->bytesAcknowledged;
        tracker->lastReportTime = now;
    }
}

void ReliableChannel::ClearLists()
{
    // Each entry gives its bytes back first, or the transport would go on counting packets that no
    // longer exist.
    for (ReceivedEntry& entry : m_receiveList)
        ReleaseHeld(entry);
    m_receiveList.clear();
    m_reliableListed = false;
    m_sendList.clear();
    m_unsentData.clear();
    m_extendedAcks.clear();
}

// Prepares the channel for a new connection. m_received and m_cumulativeAck must be cleared
// together with the numbering, because IsDuplicate would otherwise refuse the new connection's
// first packets as old ones.
void ReliableChannel::Reset()
{
    ClearLists();
    m_nextSequence = FirstSequence();
    m_peerAckValid = false;
    m_peerAck = 0;
    m_received = false;
    m_cumulativeAck = 0;
    m_lastAckSent = 0;
    m_lastKeepAliveTime = 0;
    m_duplicateSeen = false;
    ResetReassembly();
}
}
