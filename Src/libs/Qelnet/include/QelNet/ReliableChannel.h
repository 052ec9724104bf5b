#pragma once  // Src/libs/Qelnet/include/QelNet/ReliableChannel.h
#include "QelNet/Buffer.h"
#include "QelNet/CongestionControl.h"
#include "QelNet/Datagram.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace QelNet
{
class RemoteNodeImpl;
class Transport;

// Progress of one tracked user message, shared by all its fragments.
struct SendTracker
{
    std::string token;
    std::uint32_t totalSize = 0;
    std::uint32_t fragmentsAfterFirst = 0;
    std::uint32_t bytesAcknowledged = 0;
    std::uint32_t creationTime = 0;
    std::uint32_t firstSendTime = 0;
    std::uint32_t lastReportTime = 0;
    float reportStep = 0.0f;  // percent
    float lastReportedPercent = 0.0f;
    std::uint32_t bytesAtLastReport = 0;
};

// One of the three reliable channels of a remote node: numbers the reliable packets it sends and resends them
// until the peer acknowledges them, acknowledges what it receives (cumulatively, and selectively for packets
// ahead of a gap), drops duplicates, delivers data in sequence order, cuts messages into fragments and puts them
// together again, and keeps a quiet link alive. Its reliable data is paced by its congestion window.
//
// What a peer can make a channel hold is bounded: a reliable packet more than RECEIVE_WINDOW sequence numbers
// ahead is dropped, a reassembled message may not pass MAX_MESSAGE_SIZE, and the transport bounds the bytes
// held ahead of a gap and in reassembly together, and the messages waiting for its owner.
//
// Transport thread only, inside the transport's connection-table lock.
class ReliableChannel
{
public:
    static constexpr std::uint32_t RECEIVE_WINDOW = 1024;
    static constexpr std::uint32_t MAX_MESSAGE_SIZE = 1048576;
    static constexpr std::uint32_t KEEP_ALIVE_MS = 5000;
    static constexpr std::uint32_t NO_SERIES = 0xFFFFFFFFu;

    struct ReceivedEntry
    {
        std::uint32_t receiveTime = 0;
        DatagramHeader header;
        DatagramPtr datagram;
        std::uint32_t heldBytes = 0;  // counted against the transport's bound while held ahead of a gap
    };
    struct SendEntry
    {
        std::uint32_t lastSendTime = 0;  // 0: never sent
        std::uint32_t sendCount = 0;
        bool selectivelyAcknowledged = false;
        DatagramHeader header;  // written into the datagram's first bytes at every send
        DatagramPtr datagram;
        std::shared_ptr<SendTracker> tracker;
    };

    ReliableChannel(Transport& owner, RemoteNodeImpl& remote, std::uint32_t channelIndex);
    ~ReliableChannel();
    ReliableChannel(const ReliableChannel&) = delete;
    ReliableChannel& operator=(const ReliableChannel&) = delete;

    // Queues a datagram whose first 20 bytes are its header.
    void Enqueue(DatagramPtr datagram, bool atFront, std::shared_ptr<SendTracker> tracker = nullptr);
    // Takes one received channel packet.
    void Receive(DatagramPtr datagram);
    // The received-packet pass: delivers what is in order.
    void ProcessReceived();
    // The acknowledgement pass.
    void SendAcks();
    // The transmit pass.
    void Transmit();
    bool IsDuplicate(std::uint32_t sequence) const;
    void ResetReassembly();
    // Back to a fresh channel (the congestion state stays); queued datagrams go back to the pool.
    void Reset();

    // 500 ms without an estimate, else four times the average clamped to 300..1000 ms.
    static std::uint32_t RetransmissionTimeout(std::int32_t averageRtt);

    std::uint32_t GetIndex() const { return m_index; }
    std::uint32_t GetCumulativeAck() const { return m_cumulativeAck; }
    std::uint32_t GetNextSequence() const { return m_nextSequence; }
    std::uint32_t GetPeerAck() const { return m_peerAck; }
    bool HasReceived() const { return m_received; }
    // The entries sent at least once, and those that are not reliable data; the reliable data never sent waits
    // behind them, apart.
    const std::list<SendEntry>& GetSendList() const { return m_sendList; }
    const std::vector<ReceivedEntry>& GetReceiveList() const { return m_receiveList; }
    CongestionControl& GetCongestion() { return m_congestion; }
    const CongestionControl& GetCongestion() const { return m_congestion; }

private:
    std::uint32_t FirstSequence() const { return m_index == 0 ? 0 : 1; }
    void ReleaseHeld(ReceivedEntry& entry);
    // Keeps m_highestListed for an entry that joins the receive list.
    void NoteListed(const ReceivedEntry& entry);
    // A packet at cumulativeAck + 1 that must wait: the owner's queue is full, or its fragment would grow a
    // reassembly past the transport's bound.
    bool MustWait(const ReceivedEntry& entry) const;
    void Consume(ReceivedEntry& entry);
    void TakeFragment(ReceivedEntry& entry);
    void RetireSent(SendEntry& entry);
    void ClearLists();

    Transport& m_transport;
    RemoteNodeImpl& m_node;
    const std::uint32_t m_index;
    std::uint32_t m_nextSequence = 0;
    bool m_peerAckValid = false;
    std::uint32_t m_peerAck = 0;
    bool m_received = false;
    std::uint32_t m_cumulativeAck = 0;
    std::uint32_t m_lastAckSent = 0;
    std::uint32_t m_lastKeepAliveTime = 0;
    bool m_duplicateSeen = false;
    CongestionControl m_congestion;
    std::uint32_t m_reassemblyLowest = NO_SERIES;
    Buffer m_reassembly;
    bool m_discardingSeries = false;  // the open series passed MAX_MESSAGE_SIZE: its fragments are consumed
    std::vector<ReceivedEntry> m_receiveList;
    bool m_reliableListed = false;      // the receive list holds a reliable packet
    std::uint32_t m_highestListed = 0;  // the highest sequence among them
    std::list<SendEntry> m_sendList;
    // Reliable data never sent, behind m_sendList: a long queue of it waiting for the congestion window is not
    // walked by every transmit pass.
    std::list<SendEntry> m_unsentData;
    std::vector<std::uint32_t> m_extendedAcks;
};
}
