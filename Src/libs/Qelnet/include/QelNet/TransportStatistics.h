#pragma once  // Src/libs/Qelnet/include/QelNet/TransportStatistics.h
#include <cstdint>
#include <map>
#include <string>

namespace QelNet
{
// Traffic counters of one remote node or of a whole transport. Once a second Update turns the interval counters
// into per-second rates, keeps their maxima and republishes everything under its 27 names. Touched only inside
// the transport's locks.
class TransportStatistics
{
public:
    // Counts one channel datagram sent (`type` is its packet type) in both blocks.
    static void RecordSent(TransportStatistics& node, TransportStatistics& transport, std::uint32_t length,
        std::uint8_t type);
    static void RecordReceived(TransportStatistics& node, TransportStatistics& transport, std::uint32_t length,
        std::uint8_t type);
    // Nothing before 1000 ms have passed since the last update; then the rates, the maxima and `outMap` anew.
    void Update(std::map<std::string, double>& outMap);

    std::uint32_t lastUpdate = 0;
    std::uint32_t packetSent = 0;
    std::uint32_t packetSentInterval = 0;
    float packetSentThroughput = 0.0f;
    float packetSentMaxThroughput = 0.0f;
    std::uint32_t dataPacketSent = 0;
    std::uint32_t dataPacketSentInterval = 0;
    float dataPacketSentThroughput = 0.0f;
    float dataPacketSentMaxThroughput = 0.0f;
    std::uint32_t ackSent = 0;
    std::uint32_t extendedAckSent = 0;  // nothing counts it
    std::uint32_t bytesSent = 0;
    std::uint32_t bytesSentInterval = 0;
    float bytesSentThroughput = 0.0f;
    float bytesSentMaxThroughput = 0.0f;
    std::uint32_t packetDelivered = 0;
    std::uint32_t packetReceived = 0;
    std::uint32_t packetReceivedInterval = 0;
    float packetReceivedThroughput = 0.0f;
    float packetReceivedMaxThroughput = 0.0f;
    std::uint32_t dataPacketReceived = 0;
    std::uint32_t dataPacketReceivedInterval = 0;
    float dataPacketReceivedThroughput = 0.0f;
    float dataPacketReceivedMaxThroughput = 0.0f;
    std::uint32_t ackReceived = 0;
    std::uint32_t extendedAckReceived = 0;  // nothing counts it
    std::uint32_t bytesReceived = 0;
    std::uint32_t bytesReceivedInterval = 0;
    float bytesReceivedThroughput = 0.0f;
    float bytesReceivedMaxThroughput = 0.0f;
    std::uint32_t packetLost = 0;   // retransmissions
    std::uint32_t averagePing = 0;  // per node only, ms
};
}
