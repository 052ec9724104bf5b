/*
 * Covers Endpoint as text, as six wire bytes and as a socket address, and RemoteNode's judgement
 * of whether it sits behind a NAT. A table drives the dotted-address check, and the other tests
 * build endpoints directly and compare fields, text and log lines. Numeric addresses are usable at
 * once, while a name that was not resolved keeps its text but cannot become a socket address.
 */
#include "NetTestSupport.h"

#include "QelNet/Buffer.h"
#include "QelNet/Endpoint.h"
#include "QelNet/RemoteNode.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <vector>

namespace
{
using QelNet::Buffer;
using QelNet::Endpoint;

struct DottedCase
{
    const char* text;
    bool dotted;
};
// The accepted rows show how lenient the parser is: a leading blank passes, and so does a part
// with trailing letters. An empty part is refused even when the dots would give four parts, as in
// 1..2.3.
const DottedCase DOTTED_CASES[] = {
    {"1.2.3.4", true},
    {" 1.2.3.4", true},
    {"255.255.255.255", true},
    {"12a.0.0.1", true},  // a part is read up to its first non-digit
    {"256.1.1.1", false},
    {"1.2.3", false},
    {"1..2.3", false},
    {"1.2.3.4.5", false},
    {"a.b.c.d", false},
    {"server", false},
    {"", false},
};
class QelNetDottedAddress : public testing::TestWithParam<DottedCase> {};
TEST_P(QelNetDottedAddress, NeedsFourPartsOfZeroTo255)
{
    EXPECT_EQ(QelNet::IsDottedAddress(GetParam().text), GetParam().dotted) << GetParam().text;
}
INSTANTIATE_TEST_SUITE_P(QelNet, QelNetDottedAddress, testing::ValuesIn(DOTTED_CASES));

TEST(QelNetEndpoint, DottedTextIsTakenWithoutLookupAndWrittenPortFirst)
{
    const Endpoint endpoint("10.1.2.3", 41005, true);
    EXPECT_EQ(endpoint.status, Endpoint::STATUS_VALID);
    EXPECT_EQ(endpoint.address, "10.1.2.3");
    EXPECT_EQ(endpoint.ToString(), "10.1.2.3:41005");
    // inet_pton yields the address in network byte order, so equality shows that `ip` is held in
    // that order too and is not a host-order number.
    in_addr expected{};
    ASSERT_EQ(::inet_pton(AF_INET, "10.1.2.3", &expected), 1);
    EXPECT_EQ(endpoint.ip, expected.s_addr);

    Buffer buffer;
    ASSERT_TRUE(endpoint.Write(&buffer));
    // The port goes low byte first (41005 is 0xA02D), but the address keeps its written order,
    // 10.1.2.3.
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize()),
        (std::vector<std::uint8_t>{0x2D, 0xA0, 0x0A, 0x01, 0x02, 0x03}));

    ASSERT_TRUE(buffer.SetPosition(0));
    Endpoint read;
    ASSERT_TRUE(read.Read(&buffer));
    EXPECT_EQ(read, endpoint);
    EXPECT_EQ(read.ip, endpoint.ip);
    EXPECT_EQ(read.status, Endpoint::STATUS_VALID);
}

TEST(QelNetEndpoint, ShortReadFailsWithTheFieldsUnchanged)
{
    NetTest::CapturedLog log;
    // The port is whole but the address has three of its four bytes. The port is read, which
    // leaves the position at 2, yet it must not reach the endpoint: port 80 stays.
    const std::uint8_t bytes[5] = {0x2D, 0xA0, 10, 1, 2};
    Buffer buffer(bytes, 5, true, true);
    Endpoint endpoint("192.168.0.4", 80, false);
    EXPECT_FALSE(endpoint.Read(&buffer));
    EXPECT_EQ(endpoint.ToString(), "192.168.0.4:80");
    EXPECT_EQ(buffer.GetPosition(), 2u);
    EXPECT_FALSE(endpoint.Read(nullptr));
    EXPECT_FALSE(endpoint.Write(nullptr));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"[Error - Services ] Buffer Read error",
                             "[Error - Services ] No buffer pointer", "[Error - Services ] No buffer pointer"}));
}

TEST(QelNetEndpoint, EqualityComparesAddressAndPortOnly)
{
    Endpoint first("10.0.0.1", 5, false);
    Endpoint second("10.0.0.1", 5, false);
    // A different host text does not make endpoints unequal, so one reached by name matches the
    // same address given as numbers.
    second.host = "server.example";
    EXPECT_EQ(first, second);
    second.port = 6;
    EXPECT_FALSE(first == second);
}

TEST(QelNetEndpoint, UnresolvedNameKeepsItsTextButNoAddress)
{
    const Endpoint endpoint("server", 41005, false);
    EXPECT_EQ(endpoint.host, "server");
    EXPECT_EQ(endpoint.address, "server");
    EXPECT_EQ(endpoint.ip, 0u);
    EXPECT_EQ(endpoint.status, Endpoint::STATUS_UNRESOLVED);

    NetTest::CapturedLog log;
    sockaddr_in address{};
    // The conversion works on the dotted text, so a name fails and is logged instead of turning
    // into address 0.
    EXPECT_FALSE(QelNet::EndpointToSockAddr(endpoint, address));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"[Error - Sockets ] Not a dotted address : server"}));
}

TEST(QelNetEndpoint, BroadcastLoopbackAndSocketAddresses)
{
    EXPECT_EQ(Endpoint::Broadcast(41005).ToString(), "255.255.255.255:41005");
    EXPECT_EQ(Endpoint::Loopback(7).ToString(), "127.0.0.1:7");

    sockaddr_in address{};
    ASSERT_TRUE(QelNet::EndpointToSockAddr(Endpoint::Loopback(8007), address));
    // Socket addresses hold port and address in network order, hence the conversions before
    // comparing with host-order values.
    EXPECT_EQ(ntohs(address.sin_port), 8007);
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
    Endpoint back;
    QelNet::EndpointFromSockAddr(address, back);
    EXPECT_EQ(back.host, "127.0.0.1");
    EXPECT_EQ(back.ToString(), "127.0.0.1:8007");
    EXPECT_EQ(back.status, Endpoint::STATUS_VALID);
}

TEST(QelNetEndpoint, LocalAddressesComeFromTheSettingWhenItIsSet)
{
    NetTest::LoopbackOnly loopback;
    std::vector<std::string> addresses;
    ASSERT_TRUE(QelNet::GetLocalAddresses(addresses));
    EXPECT_EQ(addresses, (std::vector<std::string>{"127.0.0.1"}));
    EXPECT_TRUE(QelNet::InitWinsock());
}

TEST(QelNetRemoteNode, BehindNatUnlessLocalOrListedAndCachedUntilReset)
{
    QelNet::RemoteNode local;
    // The loopback address counts as local by itself, even with no local endpoints listed.
    local.activeEndpoint = Endpoint("127.0.0.1", 41005, false);
    EXPECT_FALSE(local.IsBehindNat());

    QelNet::RemoteNode unlisted;
    unlisted.activeEndpoint = Endpoint("10.0.0.2", 41005, false);
    unlisted.localEndpoints = {Endpoint("192.168.1.2", 41005, false)};
    EXPECT_TRUE(unlisted.IsBehindNat());
    // The active endpoint is now listed, but the answer from the first query is kept. Code that
    // changes the endpoints must call Reset to get a new answer.
    unlisted.localEndpoints.push_back(Endpoint("10.0.0.2", 41005, false));
    EXPECT_TRUE(unlisted.IsBehindNat());  // cached
    unlisted.Reset();
    EXPECT_EQ(unlisted.activeEndpoint.ToString(), ":0");
    // Reset cleared the active endpoint, so it is set again. The local list is not refilled, and
    // the false below shows that the entry added above survived the reset.
    unlisted.activeEndpoint = Endpoint("10.0.0.2", 41005, false);
    EXPECT_FALSE(unlisted.IsBehindNat());

    QelNet::RemoteNode otherPort;
    otherPort.activeEndpoint = Endpoint("10.0.0.2", 41005, false);
    // Address and port must both match: the same address with port 41006 does not count as listed.
    otherPort.localEndpoints = {Endpoint("10.0.0.2", 41006, false)};
    EXPECT_TRUE(otherPort.IsBehindNat());
}

TEST(QelNetRemoteNode, ShortAndLongTexts)
{
    QelNet::RemoteNode node;
    node.id = 5;
    node.activeEndpoint = Endpoint("10.0.0.2", 41005, false);
    std::string text;
    node.ToString(text, true);
    EXPECT_EQ(text, "Id : 5 Active endpoint : 10.0.0.2:41005");

    node.localEndpoints = {Endpoint("10.0.0.2", 41005, false), Endpoint("192.168.0.3", 41005, false)};
    node.mtu = 1200;
    node.addressAsSeenByPeer = Endpoint("1.2.3.4", 41005, false);
    // The text still holds the short form, and the exact match below shows that it is replaced,
    // not appended to. Local endpoints follow one another without a separator, and the NAT flag is
    // 0 because the active endpoint is among them.
    node.ToString(text, false);
    EXPECT_EQ(text, "Id : 5 Active endpoint : 10.0.0.2:41005 Local endpoints :10.0.0.2:41005192.168.0.3:41005"
                    " Behind Nat: 0 Mtu : 1200 Our address as he sees it : 1.2.3.4:41005");
}
}
