/*
 * Pins the byte layout of transport datagrams: the 20-byte header, the connection request and
 * response, and the connection record they carry. SampleRecord and SAMPLE_RECORD are the same
 * record as an object and as bytes, so a change to one requires the matching change to the other.
 * The builders are compared with images put together by hand, and the record is also read back
 * from whole, cut and falsified bytes.
 */
#include "TransportTestSupport.h"

#include "QelNet/Buffer.h"
#include "QelNet/Datagram.h"

#include <gtest/gtest.h>

namespace
{
using namespace QelNet;
using NetTest::Bytes;

Bytes BytesOf(const Datagram& datagram)
{
    return Bytes(datagram.GetData(), datagram.GetData() + datagram.GetLength());
}

// Target 127.0.0.1:41006, node id 5, local port 41005, one local endpoint 127.0.0.1:41005, connection id 7.
ConnectionInitiationData SampleRecord()
{
    ConnectionInitiationData record;
    record.targetEndpoint = Endpoint::Loopback(41006);
    record.nodeId = 5;
    record.localPort = 41005;
    record.localEndpoints.push_back(Endpoint::Loopback(41005));
    record.connectionId = 7;
    return record;
}

// Little-endian, 30 bytes: target endpoint at 0, node id at 6, local port at 14, endpoint count at
// 16, the one local endpoint at 20 and connection id at 26. The cuts and the altered count further
// down rely on these offsets.
const Bytes SAMPLE_RECORD = {0x2E, 0xA0, 0x7F, 0x00, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x2D, 0xA0, 0x01, 0x00, 0x00, 0x00, 0x2D, 0xA0, 0x7F, 0x00, 0x00, 0x01, 0x07, 0x00, 0x00, 0x00};

TEST(QelNetDatagram, HeaderOfReliableDataWithAckIsItsTwentyBytes)
{
    DatagramHeader header;
    header.type = TYPE_DATA;
    // The two flags together make the 5 in the second byte. The final word, 0x14, is the header's
    // own length of 20.
    header.flags = FLAG_RELIABLE | FLAG_HAS_ACK;
    header.sequence = 1;
    header.ack = 1;
    Bytes bytes(20);
    header.WriteTo(bytes.data());
    const Bytes expected = {0x06, 0x05, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
        0x00, 0x14, 0x00, 0x00, 0x00};
    EXPECT_EQ(bytes, expected);

    DatagramHeader read;
    ASSERT_TRUE(read.ReadFrom(bytes.data(), bytes.size()));
    EXPECT_EQ(read.type, TYPE_DATA);
    EXPECT_EQ(read.flags, 5);
    EXPECT_EQ(read.sequence, 1u);
    EXPECT_EQ(read.ack, 1u);
    // One byte less than a header is refused, even though the memory behind it is complete.
    EXPECT_FALSE(read.ReadFrom(bytes.data(), 19));
}

TEST(QelNetDatagram, OnlyTwentyBytesWithHeaderLengthTwentyAreTransportDatagrams)
{
    Bytes good = NetTest::MakeDatagram(TYPE_DATA, 0, 0, 0, 0, 0);
    EXPECT_TRUE(DatagramHeader::IsTransportDatagram(good.data(), good.size()));
    EXPECT_FALSE(DatagramHeader::IsTransportDatagram(good.data(), 19));
    // The last argument replaces the header length of 20 with 21. The datagram is long enough, so
    // only that field can cause the refusal.
    Bytes wrongLength = NetTest::MakeDatagram(TYPE_DATA, 0, 0, 0, 0, 0, {}, 21);
    EXPECT_FALSE(DatagramHeader::IsTransportDatagram(wrongLength.data(), wrongLength.size()));
}

TEST(QelNetDatagram, ConnectionRequestIsPaddedToItsProbeSize)
{
    DatagramPtr request = BuildConnectionRequest(SampleRecord(), 0, 1200);
    Bytes expected = {0x00, 0x01, 0x00, 0x00};
    NetTest::PutU32(expected, 0);
    NetTest::PutU32(expected, 0);
    NetTest::PutU32(expected, 0);
    NetTest::PutU32(expected, 20);
    expected.insert(expected.end(), SAMPLE_RECORD.begin(), SAMPLE_RECORD.end());
    // The probe size counts the whole datagram: 20 header bytes and 30 record bytes leave 1150 of
    // the 1200 to fill.
    expected.insert(expected.end(), 1150, 0x78);
    EXPECT_EQ(BytesOf(*request), expected);
}

TEST(QelNetDatagram, ConnectionResponseCarriesAcceptanceSizeAndRecord)
{
    DatagramPtr response = BuildConnectionResponse(SampleRecord(), 0, 1200, true);
    Bytes expected = {0x01, 0x05, 0x00, 0x00};
    NetTest::PutU32(expected, 0);
    NetTest::PutU32(expected, 0);
    NetTest::PutU32(expected, 0);
    NetTest::PutU32(expected, 20);
    // The acceptance byte is 1, then 1200 follows as 0x04B0 with its low byte first. The response
    // only states the size and is not padded to it: 20 + 3 + 30 = 53.
    expected.insert(expected.end(), {0x01, 0xB0, 0x04});
    expected.insert(expected.end(), SAMPLE_RECORD.begin(), SAMPLE_RECORD.end());
    ASSERT_EQ(expected.size(), 53u);
    EXPECT_EQ(BytesOf(*response), expected);
}

TEST(QelNetDatagram, RecordReadsBackAndRefusesWhatIsNotWhole)
{
    Buffer whole(SAMPLE_RECORD.data(), static_cast<std::uint32_t>(SAMPLE_RECORD.size()), false, false);
    ConnectionInitiationData record;
    ASSERT_TRUE(record.Read(&whole));
    EXPECT_EQ(record.targetEndpoint.ToString(), "127.0.0.1:41006");
    EXPECT_EQ(record.nodeId, 5u);
    EXPECT_EQ(record.localPort, 41005);
    ASSERT_EQ(record.localEndpoints.size(), 1u);
    EXPECT_EQ(record.localEndpoints[0].ToString(), "127.0.0.1:41005");
    EXPECT_EQ(record.connectionId, 7u);
    EXPECT_EQ(record.GetWireSize(), 30u);

    NetTest::CapturedLog log;
    // After the empty input, each cut drops just the last byte of a field: target endpoint, node
    // id, endpoint count, local endpoint and connection id.
    for (std::size_t cut : {0, 5, 13, 19, 25, 29})
    {
        Buffer truncated(SAMPLE_RECORD.data(), static_cast<std::uint32_t>(cut), false, false);
        ConnectionInitiationData partial;
        EXPECT_FALSE(partial.Read(&truncated)) << cut;
    }
    // With bytes 16 and 19 set, the count reads as 0xFF0000FF. Ten bytes follow it, enough for one
    // endpoint of six but not for a second, so the read must fail.
    Bytes hugeCount = SAMPLE_RECORD;
    hugeCount[16] = 0xFF;  // endpoint count 0xFF..01: far beyond the datagram
    hugeCount[19] = 0xFF;
    Buffer lying(hugeCount.data(), static_cast<std::uint32_t>(hugeCount.size()), false, false);
    ConnectionInitiationData refused;
    EXPECT_FALSE(refused.Read(&lying));
    EXPECT_TRUE(log.Contains("[Error - Buffer ] Error Reading from buffer")) << log.Joined();
}
}
