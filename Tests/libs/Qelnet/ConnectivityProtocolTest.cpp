/*
 * Compares the bytes written by ConnectivityProtocol with images made by hand, and reads some
 * messages back. Each image opens with 0x02 and a byte for the kind of message, which the reading
 * tests step over before they parse. Numbers go out low byte first, and a text follows its length
 * in four bytes without a terminator.
 */
#include "NetTestSupport.h"

#include "QelNet/Buffer.h"
#include "QelNet/ConnectivityProtocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using QelNet::Buffer;
using QelNet::Endpoint;
using NetTest::BufferBytes;
namespace Protocol = QelNet::ConnectivityProtocol;

TEST(QelNetConnectivityProtocol, WritesTheHandMadeImages)
{
    EXPECT_EQ(BufferBytes(Protocol::Probe(5, 1000)),
        (std::vector<std::uint8_t>{0x02, 0x09, 0x05, 0, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0}));
    EXPECT_EQ(BufferBytes(Protocol::AliasRegistration(Protocol::ACTION_REGISTER, "demo")),
        (std::vector<std::uint8_t>{0x02, 0x0B, 0x00, 0x04, 0, 0, 0, 'd', 'e', 'm', 'o'}));
    EXPECT_EQ(BufferBytes(Protocol::AliasResolved("demo", true, 5)),
        (std::vector<std::uint8_t>{0x02, 0x0E, 0x04, 0, 0, 0, 'd', 'e', 'm', 'o', 0x01, 0x05, 0, 0, 0, 0, 0, 0, 0}));
    // Without success, and for another action, the trailing fields are left out.
    EXPECT_EQ(BufferBytes(Protocol::AliasResolved("a", false, 5)), (std::vector<std::uint8_t>{0x02, 0x0E, 1, 0, 0, 0, 'a', 0}));
    EXPECT_EQ(BufferBytes(Protocol::AliasRegistered(1, 0, "demo")), (std::vector<std::uint8_t>{0x02, 0x0C, 0x01, 0x00}));
    EXPECT_EQ(BufferBytes(Protocol::CallBackRequest(5, 41005)),
        (std::vector<std::uint8_t>{0x02, 0x0F, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x2D, 0xA0}));
    // Port 41005 is 0xA02D and so appears as 2D A0. The four address bytes keep their reading
    // order, and the last byte is the false flag.
    EXPECT_EQ(BufferBytes(Protocol::EndpointAnswer(Endpoint::Loopback(41005), false)),
        (std::vector<std::uint8_t>{0x02, 0x05, 0x2D, 0xA0, 0x7F, 0, 0, 1, 0}));
}

TEST(QelNetConnectivityProtocol, APartnerCarriesTheTargetThenTheConnectFlag)
{
    QelNet::ConnectivityTarget target;
    target.m_eTargetType = QelNet::ConnectivityTarget::TARGET_BY_NODE_ID;
    target.m_idNode = 7;
    Buffer partner = Protocol::Partner(target, true);
    // Two leading bytes, 26 for the target and one for the flag, 29 in all.
    ASSERT_EQ(partner.GetSize(), 2u + 4 + 8 + 6 + 4 + 4 + 1);
    ASSERT_TRUE(partner.SetPosition(2));
    QelNet::ConnectivityTarget read;
    // Must consume exactly the target's 26 bytes, or the read of the flag below would hit the
    // wrong byte.
    read.Deserialize(QelNet::SerializationContext{&partner, 0});
    EXPECT_EQ(read.m_idNode, 7u);
    std::uint8_t connect = 0;
    ASSERT_TRUE(partner.ReadU8(connect));
    EXPECT_EQ(connect, 1);
}

TEST(QelNetConnectivityProtocol, TheRegisteredListReadsBackAndRefusesACutOrHugeCount)
{
    const Protocol::NodeList nodes = {{3, Endpoint::Loopback(1)}, {4, Endpoint::Loopback(2)}};
    Buffer written = Protocol::RegisteredNodes(nodes);
    ASSERT_TRUE(written.SetPosition(2));
    Protocol::NodeList read;
    ASSERT_TRUE(Protocol::ReadRegisteredNodes(written, read));
    EXPECT_EQ(read, nodes);

    std::vector<std::uint8_t> cut = BufferBytes(Protocol::RegisteredNodes(nodes));
    // One byte less leaves the second node incomplete while the count still says two.
    cut.resize(cut.size() - 1);
    Buffer cutReader(cut.data() + 2, static_cast<std::uint32_t>(cut.size() - 2), true, true);
    EXPECT_FALSE(Protocol::ReadRegisteredNodes(cutReader, read));
    // The list held both nodes from the read above, so the call replaces old content. It keeps the
    // nodes read before the cut, which means a caller has to heed the returned false.
    EXPECT_EQ(read, (Protocol::NodeList{{3, Endpoint::Loopback(1)}}));

    // A count of 4294967295 with no node behind it.
    const std::uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF};
    Buffer hugeReader(huge, sizeof(huge), true, true);
    Protocol::NodeList none;
    EXPECT_FALSE(Protocol::ReadRegisteredNodes(hugeReader, none));
    // A capacity of 0 shows that no memory was reserved on the word of the count.
    EXPECT_EQ(none.capacity(), 0u);
}
}
