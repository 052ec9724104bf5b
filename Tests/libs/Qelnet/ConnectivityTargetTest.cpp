/*
 * Checks how a ConnectivityTarget goes to and from a Buffer. ByEndpointTarget supplies the sample,
 * Serialize and Deserialize move it through a SerializationContext, and ExpectSame compares the
 * outcome. The tests pin the default values, the field table and the byte image, then cut or
 * falsify the input and starve the output. In these cases both calls return true even when a field
 * fails, so the failure has to be read from the captured log and the field values.
 */
#include "NetTestSupport.h"

#include "QelNet/Buffer.h"
#include "QelNet/ConnectivityTarget.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using QelNet::Buffer;
using QelNet::ConnectivityTarget;
using QelNet::Endpoint;
using QelNet::SerializationContext;
using NetTest::BufferBytes;

// The id stays 0 and the fallback list stays empty, so the image compared below holds zeros for
// both. Changing a port here breaks that image: 41005 is 0xA02D, stored as 2D A0.
ConnectivityTarget ByEndpointTarget()
{
    ConnectivityTarget target;
    target.m_eTargetType = ConnectivityTarget::TARGET_BY_ENDPOINT;
    target.m_endpointExternalAddress = Endpoint::Loopback(41005);
    target.m_vecInternalAddresses.push_back(Endpoint::Loopback(41006));
    return target;
}

// A reader over a copy of the bytes; the copy owns them, so the test keeps nothing alive.
Buffer Reader(const std::vector<std::uint8_t>& bytes)
{
    return Buffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()), true, true);
}

// Compares field by field with EXPECT, so one failing run reports each field that differs. A field
// added to the class must be added here too, or a loss of it in the round trip goes unnoticed.
void ExpectSame(const ConnectivityTarget& actual, const ConnectivityTarget& expected)
{
    EXPECT_EQ(actual.m_eTargetType, expected.m_eTargetType);
    EXPECT_EQ(actual.m_idNode, expected.m_idNode);
    EXPECT_EQ(actual.m_endpointExternalAddress, expected.m_endpointExternalAddress);
    EXPECT_EQ(actual.m_vecFallbackAddresses, expected.m_vecFallbackAddresses);
    EXPECT_EQ(actual.m_vecInternalAddresses, expected.m_vecInternalAddresses);
}

TEST(QelNetConnectivityTarget, ANewTargetIsOfTheFreshKindWithNothingSet)
{
    const ConnectivityTarget target;
    EXPECT_EQ(target.m_eTargetType, ConnectivityTarget::TARGET_NEW);
    EXPECT_EQ(target.m_idNode, 0u);
    EXPECT_EQ(target.m_endpointExternalAddress.ToString(), ":0");
    EXPECT_TRUE(target.m_vecFallbackAddresses.empty());
    EXPECT_TRUE(target.m_vecInternalAddresses.empty());
}

TEST(QelNetConnectivityTarget, TableListsEveryFieldOnceInWireOrder)
{
    const auto& fields = ConnectivityTarget::GetFieldTable().GetFields();
    ASSERT_EQ(fields.size(), 5u);
    const char* const names[] = {
        "m_eTargetType", "m_idNode", "m_endpointExternalAddress", "m_vecFallbackAddresses", "m_vecInternalAddresses"};
    const char* const types[] = {"TargetType", "IdNode", "Endpoint", "VecEndpoint", "VecEndpoint"};
    for (std::size_t i = 0; i < fields.size(); ++i)
    {
        EXPECT_EQ(fields[i].memberName, names[i]);
        EXPECT_EQ(fields[i].typeName, types[i]);
    }

    // The member name is the key: a second m_idNode is refused although its type differs, and the
    // entry that came first keeps its type.
    QelNet::FieldTable table;
    EXPECT_TRUE(table.Add(fields[1]));
    EXPECT_FALSE(table.Add({"m_idNode", "TargetType", nullptr}));
    ASSERT_EQ(table.GetFields().size(), 1u);
    EXPECT_EQ(table.GetFields()[0].typeName, "IdNode");
}

TEST(QelNetConnectivityTarget, WritesTheHandMadeImageAndReadsItBack)
{
    // Integers are little-endian and nothing is padded: type in 4 bytes, id in 8, external
    // endpoint in 6 (port, then address), fallback count 0 in 4, internal count 1 in 4, and one
    // endpoint in 6, which makes 32.
    const std::vector<std::uint8_t> image = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x2D, 0xA0, 0x7F, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x2E, 0xA0, 0x7F, 0x00,
        0x00, 0x01};
    ASSERT_EQ(image.size(), 32u);
    ConnectivityTarget source = ByEndpointTarget();
    Buffer written;
    EXPECT_TRUE(source.Serialize(SerializationContext{&written, 0}));
    EXPECT_EQ(BufferBytes(written), image);

    Buffer reader = Reader(image);
    ConnectivityTarget read;
    NetTest::CapturedLog log;
    EXPECT_TRUE(read.Deserialize(SerializationContext{&reader, 0}));
    ExpectSame(read, source);
    // Nothing may be left over: a field read too short would leave bytes here even if the values
    // happened to match.
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_TRUE(log.lines.empty()) << log.Joined();

    const ConnectivityTarget copy = read;
    ExpectSame(copy, source);
}

TEST(QelNetConnectivityTarget, ACutInsideTheFallbackListKeepsWhatWasReadAndLaterFields)
{
    ConnectivityTarget source = ByEndpointTarget();
    source.m_idNode = 7;
    source.m_vecFallbackAddresses = {Endpoint::Loopback(5000), Endpoint::Loopback(5001)};
    Buffer written;
    source.Serialize(SerializationContext{&written, 0});
    // Type, id, external endpoint, count, the first fallback endpoint and two bytes of the second.
    std::vector<std::uint8_t> cut = BufferBytes(written);
    // The cut keeps 30 bytes. It ends after the port of the second fallback endpoint, so that
    // element is incomplete while the first one is whole.
    cut.resize(4 + 8 + 6 + 4 + 6 + 2);

    ConnectivityTarget read;
    // A marker value the sender never wrote. It must survive, which shows that reading stops at
    // the failed field instead of clearing the fields behind it.
    read.m_vecInternalAddresses = {Endpoint::Loopback(9999)};
    Buffer reader = Reader(cut);
    NetTest::CapturedLog log;
    EXPECT_TRUE(read.Deserialize(SerializationContext{&reader, 0}));
    EXPECT_EQ(log.CountContaining("Error reading field :m_vecFallbackAddresses"), 1u) << log.Joined();
    EXPECT_EQ(log.lines.size(), 1u) << log.Joined();
    EXPECT_EQ(read.m_idNode, 7u);
    EXPECT_EQ(read.m_eTargetType, ConnectivityTarget::TARGET_BY_ENDPOINT);
    EXPECT_EQ(read.m_endpointExternalAddress, Endpoint::Loopback(41005));
    EXPECT_EQ(read.m_vecFallbackAddresses, (std::vector<Endpoint>{Endpoint::Loopback(5000)}));
    EXPECT_EQ(read.m_vecInternalAddresses, (std::vector<Endpoint>{Endpoint::Loopback(9999)}));
}

TEST(QelNetConnectivityTarget, ThreeBytesNameTheFirstFieldAndChangeNothing)
{
    // The sample's type is not the default one, so a type overwritten from the three zero bytes
    // would show up in the comparison. The type needs four.
    const ConnectivityTarget before = ByEndpointTarget();
    ConnectivityTarget read = before;
    Buffer reader = Reader({0x00, 0x00, 0x00});
    NetTest::CapturedLog log;
    EXPECT_TRUE(read.Deserialize(SerializationContext{&reader, 0}));
    EXPECT_EQ(log.CountContaining("[Error - Buffer ] Error reading field :m_eTargetType"), 1u) << log.Joined();
    ExpectSame(read, before);
}

TEST(QelNetConnectivityTarget, AHugeCountReservesNothingAndFailsTheList)
{
    // Type 0, id 5, external endpoint, then a fallback count of 0xFFFFFFFF with no endpoints behind it.
    const std::vector<std::uint8_t> image = {0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x2D, 0xA0, 0x7F, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    ConnectivityTarget read;
    Buffer reader = Reader(image);
    NetTest::CapturedLog log;
    EXPECT_TRUE(read.Deserialize(SerializationContext{&reader, 0}));
    // Capacity, not size, is checked: reserving room for the announced count would leave the list
    // empty but with memory claimed.
    EXPECT_EQ(read.m_vecFallbackAddresses.capacity(), 0u);
    EXPECT_EQ(read.m_idNode, 5u);
    EXPECT_EQ(log.CountContaining("Error reading field :m_vecFallbackAddresses"), 1u) << log.Joined();
}

TEST(QelNetConnectivityTarget, ABufferThatCannotGrowLogsTheWriteFailureOnce)
{
    std::uint8_t storage[4] = {};
    // Four bytes have room for the type alone, so the eight-byte id already fails. The single log
    // line shows that the fields after it do not report again.
    Buffer fixed(storage, sizeof(storage), false, false);
    ConnectivityTarget target = ByEndpointTarget();
    NetTest::CapturedLog log;
    EXPECT_TRUE(target.Serialize(SerializationContext{&fixed, 0}));
    EXPECT_EQ(log.CountContaining("[Error - Buffer ] Error Writing to buffer"), 1u) << log.Joined();
    EXPECT_EQ(log.lines.size(), 1u) << log.Joined();

    // No buffer at all writes nothing and logs nothing.
    EXPECT_TRUE(target.Serialize(SerializationContext{nullptr, 0}));
    EXPECT_EQ(log.lines.size(), 1u) << log.Joined();
}
}
