/*
 * Counts packets and bytes per direction and turns them into per-second rates. RecordSent and
 * RecordReceived add the same packet to a node's block and to the transport's, so the transport's
 * totals cover its nodes together. Totals keep growing, while the interval counters collect until
 * Update converts them to rates, resets them and writes a snapshot into the caller's map. Update
 * handles one block, so each block needs its own calls.
 */
#include "QelNet/TransportStatistics.h"

#include "QelNet/Clock.h"
#include "QelNet/Datagram.h"

namespace QelNet
{
namespace
{
// Every packet counts towards the packet and byte totals, whatever its type. A 100-byte
// acknowledgement adds 1 to packetSent, 1 to ackSent and 100 to bytesSent, and leaves the data
// counters alone. Acknowledgements have no interval counter, hence no rate.
void CountSent(TransportStatistics& block, std::uint32_t length, std::uint8_t type)
{
    ++block.packetSent;
    ++block.packetSentInterval;
    if (type == TYPE_DATA)
    {
        ++block.dataPacketSent;
        ++block.dataPacketSentInterval;
    }
    else if (type == TYPE_ACK)
    {
        ++block.ackSent;
    }
    block.bytesSent += length;
    block.bytesSentInterval += length;
}

void CountReceived(TransportStatistics& block, std::uint32_t length, std::uint8_t type)
{
    ++block.packetReceived;
    ++block.packetReceivedInterval;
    if (type == TYPE_DATA)
    {
        ++block.dataPacketReceived;
        ++block.dataPacketReceivedInterval;
    }
    else if (type == TYPE_ACK)
    {
        ++block.ackReceived;
    }
    block.bytesReceived += length;
    block.bytesReceivedInterval += length;
}

// Converts an interval count to a per-second rate and starts the next interval: 3000 bytes over
// 1500 ms give 2000 per second. The maximum only rises here. The caller must pass a non-zero
// elapsed time, which Update's one-second minimum ensures.
void TakeRate(std::uint32_t& interval, float& rate, float& maximum, std::uint32_t elapsed)
{
    rate = static_cast<float>(interval) / static_cast<float>(elapsed) * 1000.0f;
    interval = 0;
    if (maximum < rate)
        maximum = rate;
}
}

void TransportStatistics::RecordSent(TransportStatistics& node, TransportStatistics& transport, std::uint32_t length,
    std::uint8_t type)
{
    CountSent(node, length, type);
    CountSent(transport, length, type);
}

void TransportStatistics::RecordReceived(TransportStatistics& node, TransportStatistics& transport,
    std::uint32_t length, std::uint8_t type)
{
    CountReceived(node, length, type);
    CountReceived(transport, length, type);
}

void TransportStatistics::Update(std::map<std::string, double>& outMap)
{
    const std::uint32_t now = GetMilliseconds();
    // Unsigned subtraction stays correct when the 32-bit clock wraps: from 4294967000 to 704 it
    // gives 1000.
    const std::uint32_t elapsed = now - lastUpdate;
    // An early call leaves the map, the rates and the interval counters as they were, so counting
    // simply goes on. With calls every 400 ms, the third one reports, dividing by the real 1200
    // ms.
    if (elapsed < 1000)
        return;
    TakeRate(packetSentInterval, packetSentThroughput, packetSentMaxThroughput, elapsed);
    TakeRate(dataPacketSentInterval, dataPacketSentThroughput, dataPacketSentMaxThroughput, elapsed);
    TakeRate(bytesSentInterval, bytesSentThroughput, bytesSentMaxThroughput, elapsed);
    TakeRate(packetReceivedInterval, packetReceivedThroughput, packetReceivedMaxThroughput, elapsed);
    TakeRate(dataPacketReceivedInterval, dataPacketReceivedThroughput, dataPacketReceivedMaxThroughput, elapsed);
    TakeRate(bytesReceivedInterval, bytesReceivedThroughput, bytesReceivedMaxThroughput, elapsed);

    // Entries the caller had put in the map are dropped. The key texts are what readers look
    // values up by, so they must stay unchanged even if a field is renamed.
    outMap.clear();
    outMap["m_uiPacketSent"] = packetSent;
    outMap["m_fPacketSentThroughPut"] = packetSentThroughput;
    outMap["m_fPacketSentMaxThroughPut"] = packetSentMaxThroughput;
    outMap["m_uiDataPacketSent"] = dataPacketSent;
    outMap["m_fDataPacketSentThroughPut"] = dataPacketSentThroughput;
    outMap["m_fDataPacketSentMaxThroughPut"] = dataPacketSentMaxThroughput;
    outMap["m_uiAckSent"] = ackSent;
    outMap["m_uiEAckSent"] = extendedAckSent;
    outMap["m_uiBytesSent"] = bytesSent;
    outMap["m_uiBytesSentSinceLastInterval"] = bytesSentInterval;
    outMap["m_fBytesSentThroughPut"] = bytesSentThroughput;
    outMap["m_fBytesSentMaxThroughPut"] = bytesSentMaxThroughput;
    outMap["m_uiPacketDelivered"] = packetDelivered;
    outMap["m_uiPacketReceived"] = packetReceived;
    outMap["m_fPacketReceivedThroughPut"] = packetReceivedThroughput;
    outMap["m_fPacketReceivedMaxThroughPut"] = packetReceivedMaxThroughput;
    outMap["m_uiDataPacketReceived"] = dataPacketReceived;
    outMap["m_fDataPacketReceivedThroughPut"] = dataPacketReceivedThroughput;
    outMap["m_fDataPacketReceivedMaxThroughPut"] = dataPacketReceivedMaxThroughput;
    outMap["m_uiAckReceived"] = ackReceived;
    outMap["m_uiEAckReceived"] = extendedAckReceived;
    outMap["m_uiBytesReceived"] = bytesReceived;
    outMap["m_uiBytesReceivedSinceLastInterval"] = bytesReceivedInterval;
    outMap["m_fBytesReceivedThroughPut"] = bytesReceivedThroughput;
    outMap["m_fBytesReceivedMaxThroughPut"] = bytesReceivedMaxThroughput;
    outMap["m_uiPacketLost"] = packetLost;
    outMap["m_uiAveragePing"] = averagePing;
    lastUpdate = now;
}
}
