/*
 * Checks that a session member record and the messages around it keep an exact wire form and an
 * exact text form. One sample member is written into a buffer and compared with bytes laid out by
 * hand, then read back, cut short at different lengths, and written where it cannot fit. Both
 * failure paths are judged by the return value together with the captured log lines. Context data
 * gets the same treatment on a smaller scale, and the last test pins the text that the session
 * messages print.
 */
#include "NetTestSupport.h"

#include "QelNet/Buffer.h"
#include "QelNet/SessionMember.h"
#include "QelNet/SessionMessages.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using QelNet::Buffer;
using QelNet::Endpoint;
using QelNet::SessionMember;
using NetTest::BufferBytes;

// Shared sample for the tests below. The byte image and the expected text are both derived from
// these values, so a change here has to be carried into both.
SessionMember Ana()
{
    SessionMember member;
    member.memberId = 2;
    member.connected = true;
    member.nodeId = 5;
    member.endpoint = Endpoint::Loopback(41005);
    member.state = SessionMember::STATE_IN_SESSION;
    member.name = "Ana";
    return member;
}

const std::vector<std::uint8_t> ANA_IMAGE = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x2D, 0xA0, 0x7F, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x41, 0x6E, 0x61, 0x00,
    0x00, 0x00, 0x00};

TEST(QelNetSessionMember, WritesTheHandMadeImage)
{
    ASSERT_EQ(ANA_IMAGE.size(), 33u);
    SessionMember member = Ana();
    member.started = 777;  // neither of the two kept fields travels
    member.reported = true;
    Buffer buffer;
    ASSERT_TRUE(member.Write(&buffer));
    EXPECT_EQ(BufferBytes(buffer), ANA_IMAGE);
}

TEST(QelNetSessionMember, ReadsItsWireFormBackWithData)
{
    SessionMember source = Ana();
    source.host = true;
    source.local = true;
    ASSERT_TRUE(source.data.WriteString("payload"));
    Buffer buffer;
    ASSERT_TRUE(source.Write(&buffer));
    ASSERT_TRUE(buffer.SetPosition(0));

    SessionMember read;
    // Set before the read to show that reading leaves this local field alone, since the record has
    // no bytes for it.
    read.started = 99;
    ASSERT_TRUE(read.Read(&buffer));
    EXPECT_EQ(buffer.GetRemaining(), 0u);
    EXPECT_EQ(read.memberId, 2u);
    EXPECT_TRUE(read.host);
    EXPECT_TRUE(read.local);
    EXPECT_TRUE(read.connected);
    EXPECT_EQ(read.nodeId, 5u);
    EXPECT_EQ(read.endpoint, Endpoint::Loopback(41005));
    EXPECT_EQ(read.state, SessionMember::STATE_IN_SESSION);
    EXPECT_EQ(read.name, "Ana");
    EXPECT_EQ(read.data.ToString(), source.data.ToString());
    EXPECT_EQ(read.started, 99u);
}

TEST(QelNetSessionMember, ARecordCutAnywhereFailsAndChangesNothing)
{
    // Runs from 0 to 32 bytes, so the cut falls inside every field once, and the complete record
    // is left out.
    for (std::size_t length = 0; length < ANA_IMAGE.size(); ++length)
    {
        const std::vector<std::uint8_t> cut(ANA_IMAGE.begin(), ANA_IMAGE.begin() + static_cast<long>(length));
        Buffer source(cut.data(), static_cast<std::uint32_t>(cut.size()), true, true);
        SessionMember read;
        // Values that differ from Ana's, so that a field taken over before the failure was noticed
        // would show up below.
        read.memberId = 9;
        read.state = SessionMember::STATE_PENDING;
        read.name = "before";
        read.endpoint = Endpoint::Loopback(1);
        NetTest::CapturedLog log;
        EXPECT_FALSE(read.Read(&source)) << length;
        EXPECT_EQ(log.CountContaining("[Error - P2PSession ] Buffer Read error"), 1u) << length << log.Joined();
        // One failed read gives one line in total; the fields after the cut must not add lines of
        // their own.
        EXPECT_EQ(log.lines.size(), 1u) << length << log.Joined();
        EXPECT_EQ(read.memberId, 9u);
        EXPECT_EQ(read.state, SessionMember::STATE_PENDING);
        EXPECT_EQ(read.name, "before");
        EXPECT_EQ(read.endpoint, Endpoint::Loopback(1));
    }
}

TEST(QelNetSessionMember, AFailedWriteIsReported)
{
    // Eight bytes hold the member id, the flags and one byte of the node id, far short of 33.
    std::uint8_t storage[8] = {};
    Buffer fixed(storage, sizeof(storage), false, false);
    NetTest::CapturedLog log;
    EXPECT_FALSE(Ana().Write(&fixed));
    EXPECT_FALSE(Ana().Write(nullptr));
    EXPECT_EQ(log.CountContaining("[Error - P2PSession ] Buffer write error"), 2u) << log.Joined();
}

TEST(QelNetContextData, WritesItsLengthAndTheBytesItRefersTo)
{
    const char bytes[] = {'a', 'b', 'c'};
    const QelNet::ContextData data(bytes, 3);
    Buffer buffer;
    ASSERT_TRUE(data.Write(&buffer));
    EXPECT_EQ(BufferBytes(buffer), (std::vector<std::uint8_t>{3, 0, 0, 0, 'a', 'b', 'c'}));

    Buffer empty;
    ASSERT_TRUE(QelNet::ContextData().Write(&empty));
    EXPECT_EQ(BufferBytes(empty), (std::vector<std::uint8_t>{0, 0, 0, 0}));

    // Two bytes cannot take even the four-byte length, and the failure is still logged a single
    // time.
    std::uint8_t storage[2] = {};
    Buffer fixed(storage, sizeof(storage), false, false);
    NetTest::CapturedLog log;
    EXPECT_FALSE(data.Write(&fixed));
    EXPECT_EQ(log.CountContaining("[Error - Buffer ] Error Writing to buffer"), 1u) << log.Joined();
}

TEST(QelNetSessionMessages, TextsNameTheClassAndEveryField)
{
    // State, data and the reported field have no place in this text.
    const std::string anaText = " Name   : Ana\n     Id Member : 2\n     Host      : 0\n     Local     : 0\n"
                                "     Connected : 1\n     Id Node   : 5\n     Endpoint  : 127.0.0.1:41005\n"
                                "     Started   : 0\n";
    EXPECT_EQ(Ana().ToString(), anaText);

    QelNet::MessageCreateMember created;
    created.member = Ana();
    EXPECT_EQ(created.ToString(), "Message Type : QelNet::MessageCreateMember Member : " + anaText);
    QelNet::MessageDestroyMember destroyed;
    destroyed.member = Ana();
    EXPECT_EQ(destroyed.ToString(), "Message Type : QelNet::MessageDestroyMember Member : " + anaText);

    QelNet::MessageResponseJoinSession response;
    response.result = 5;
    response.hostNodeId = 8;
    response.hostEndpoint = Endpoint::Loopback(41005);
    EXPECT_EQ(response.ToString(),
        "Message Type : QelNet::MessageResponseJoinSession Result     : 5 Host Infos : 8/127.0.0.1:41005");

    QelNet::MessageSessionData data;
    data.from = 3;
    // Size counts bytes, so one 32-bit value gives 4.
    ASSERT_TRUE(data.data.WriteU32(1));
    EXPECT_EQ(data.ToString(), "Message Type : QelNet::MessageSessionData From : 3 Size : 4");

    QelNet::MessageSessionEnd end;
    end.reason = QelNet::LEAVE_REMOVED_BY_HOST;
    EXPECT_EQ(end.ToString(), "Message Type : QelNet::MessageSessionEnd Reason : 1");

    EXPECT_EQ(QelNet::MessageEnumComplete().ToString(), "Message Type : QelNet::MessageEnumComplete");
}
}
