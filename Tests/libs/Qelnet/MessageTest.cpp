/*
 * Checks the class descriptors, result texts and ToString output of the QelNet message and
 * processor types, and how a message gives out its payload. The messages are built by hand from an
 * endpoint, a node id and, where one is needed, a buffer. The class tests rely on each type having
 * one static descriptor, which links to its parent's descriptor and uses its own address as id.
 * The text tests compare whole strings, so a changed blank or field order fails them.
 */
#include "QelNet/MessageProcessor.h"
#include "QelNet/StagedMessageProcessor.h"
#include "QelNet/Task.h"
#include "QelNet/TransportMessages.h"
#include "QelNet/XHMessageProtocol.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace QelNet;

TEST(QelNetClassInfo, EveryTransportEventIsATransportMessageAndSiblingsAreNotEachOther)
{
    const MessageIncomingData incoming;
    const MessageIncomingOfflineData offline;
    const MessageConnectionLost lost;
    // This type sits beside TransportMessage, directly under Message, so it is the case that must
    // answer no to one and yes to the other. Only its class matters here, hence the null payload
    // of length 0.
    const MessageXHMData frame(XHMHeader{}, nullptr, 0);

    EXPECT_TRUE(IsA<TransportMessage>(incoming));
    EXPECT_TRUE(IsA<TransportMessage>(offline));
    EXPECT_TRUE(IsA<TransportMessage>(lost));
    EXPECT_TRUE(IsA<Message>(lost));
    EXPECT_FALSE(IsA<TransportMessage>(frame));
    EXPECT_TRUE(IsA<Message>(frame));
    EXPECT_FALSE(IsA<MessageIncomingData>(offline));
    // The cast gives the null a message type to be tested as. A null message belongs to no class,
    // so the answer is false and nothing may be read through it.
    EXPECT_FALSE(IsA<MessageIncomingData>(static_cast<const Message*>(nullptr)));
}

TEST(QelNetClassInfo, SendProgressAnswersAsDataSent)
{
    const MessageDataSendProgress progress;
    // The progress message is a C++ type of its own but reports the name and id of
    // MessageDataSent, so class info cannot tell the two apart.
    EXPECT_EQ(progress.GetClassName(), "QelNet::MessageDataSent");
    EXPECT_TRUE(IsA<MessageDataSent>(progress));
    EXPECT_EQ(progress.GetClassId(), MessageDataSent::GetStaticClassInfo().id);
}

TEST(QelNetClassInfo, EachGetterHandsOutOneDescriptorWhoseIdIsItsAddress)
{
    struct Expected
    {
        // Held by reference because the id check takes the descriptor's address; a copy would live
        // elsewhere and fail it.
        const ClassInfo& info;
        const char* name;
        // Null marks the root of a hierarchy, such as Message or Task.
        const ClassInfo* parent;
    };
    // The names must match exactly as registered: some carry the "QelNet::" prefix and others,
    // such as "Service", do not.
    const Expected table[] = {
        {Message::GetStaticClassInfo(), "QelNet::Message", nullptr},
        {TransportMessage::GetStaticClassInfo(), "QelNet::TransportMessage", &Message::GetStaticClassInfo()},
        {MessageOutgoingData::GetStaticClassInfo(), "QelNet::MessageOutgoingData", &TransportMessage::GetStaticClassInfo()},
        {MessageIncomingConnection::GetStaticClassInfo(), "QelNet::MessageIncomingConnection", &TransportMessage::GetStaticClassInfo()},
        {MessageConnectionAccepted::GetStaticClassInfo(), "QelNet::MessageConnectionAccepted", &TransportMessage::GetStaticClassInfo()},
        {MessageConnectionFailed::GetStaticClassInfo(), "QelNet::MessageConnectionFailed", &TransportMessage::GetStaticClassInfo()},
        {MessageConnectionRefused::GetStaticClassInfo(), "QelNet::MessageConnectionRefused", &TransportMessage::GetStaticClassInfo()},
        {MessageConnectionLost::GetStaticClassInfo(), "QelNet::MessageConnectionLost", &TransportMessage::GetStaticClassInfo()},
        {MessageDisconnection::GetStaticClassInfo(), "QelNet::MessageDisconnection", &TransportMessage::GetStaticClassInfo()},
        {MessageIncomingData::GetStaticClassInfo(), "QelNet::MessageIncomingData", &TransportMessage::GetStaticClassInfo()},
        {MessageIncomingOfflineData::GetStaticClassInfo(), "QelNet::MessageIncomingOfflineData", &TransportMessage::GetStaticClassInfo()},
        {MessageDataSent::GetStaticClassInfo(), "QelNet::MessageDataSent", &TransportMessage::GetStaticClassInfo()},
        {MessageXHMData::GetStaticClassInfo(), "MessageXHMData", &Message::GetStaticClassInfo()},
        {MessageProcessor::GetStaticClassInfo(), "MessageProcessor", nullptr},
        {ServiceClient::GetStaticClassInfo(), "ServiceClient", &MessageProcessor::GetStaticClassInfo()},
        {Service::GetStaticClassInfo(), "Service", &MessageProcessor::GetStaticClassInfo()},
        {StagedMessageProcessor::GetStaticClassInfo(), "StagedMessageProcessor", nullptr},
        {StageChain::GetStaticClassInfo(), "StageChain", &StagedMessageProcessor::GetStaticClassInfo()},
        {Task::GetStaticClassInfo(), "QelNet::Task", nullptr},
    };
    for (const Expected& expected : table)
    {
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(expected.info.name, expected.name);
        EXPECT_EQ(expected.info.parent, expected.parent);
        EXPECT_EQ(expected.info.id, reinterpret_cast<std::uintptr_t>(&expected.info));
    }
    // A getter that built a new descriptor for each call would break every comparison by address
    // or id.
    EXPECT_EQ(&MessageIncomingData::GetStaticClassInfo(), &MessageIncomingData::GetStaticClassInfo());
    const MessageIncomingData data;
    EXPECT_EQ(&data.GetRuntimeClassInfo(), &MessageIncomingData::GetStaticClassInfo());
}

TEST(QelNetClassInfo, ResultCodesHaveTheirTextsAndOthersAreUnmatched)
{
    EXPECT_STREQ(ResultCodeToString(0), "Ok");
    EXPECT_STREQ(ResultCodeToString(13), "SessionEstablishementError");
    EXPECT_STREQ(ResultCodeToString(21), "InSession");
    // 21 still has a text and 22 does not, so these two lines pin the upper edge of the known
    // codes.
    EXPECT_STREQ(ResultCodeToString(22), "UNMATCHED ENUM VALUE");
    EXPECT_STREQ(ResultCodeToString(std::numeric_limits<std::uint32_t>::max()), "UNMATCHED ENUM VALUE");
}

TEST(QelNetTransportMessages, TextsCarryTheirFieldsInOrder)
{
    const Endpoint peer("10.0.0.2", 41005, false);
    EXPECT_EQ(Message().ToString(), "Message Type : QelNet::Message");
    // The blank after the closing bracket belongs to the text. The longer messages below add their
    // fields after it, which is why two blanks precede "User Token".
    EXPECT_EQ(MessageConnectionLost(peer, 7).ToString(),
        "Message Type : QelNet::MessageConnectionLost ( 7 / 10.0.0.2:41005 ) ");

    MessageDataSent sent(peer, 7);
    sent.token = "t";
    sent.size = 2048;
    // 2048 bytes in 1000 ms is 2048 bytes per second, and divided by 1024 that gives the expected
    // 2 KB/s.
    sent.timeTaken = 1000;
    EXPECT_EQ(sent.ToString(), "Message Type : QelNet::MessageDataSent ( 7 / 10.0.0.2:41005 )  User Token : t"
                               " Sent Size : 2048 Time taken (ms):   1000 Throughput (KB/s): 2");

    MessageDataSendProgress progress(peer, 7);
    progress.token = "t";
    progress.totalSize = 4000;
    progress.sentSize = 1000;
    // The percentage comes from the totals, 1000 of 4000 or 25, but the rate covers the last
    // interval alone: 512 bytes in 500 ms is 1024 bytes per second, so 1 KB/s.
    progress.bytesSinceLastReport = 512;
    progress.msSinceLastReport = 500;
    EXPECT_EQ(progress.ToString(), "Message Type : QelNet::MessageDataSent ( 7 / 10.0.0.2:41005 )  User Token : t"
                                   " Sent Size : 1000 Sent % : 25\n Time since last report (ms):   500"
                                   " Throughput since last report (KB/s): 1");
}

TEST(QelNetTransportMessages, GetDataRewindsTheBufferAndIsNullWithoutOne)
{
    const std::uint8_t bytes[] = {1, 2, 3};
    MessageIncomingData data(Endpoint(), 0, std::make_unique<Buffer>(bytes, 3, true, true));
    std::uint8_t value = 0;
    // This read moves the position to 1. The next GetData call must set it back to 0, so a reader
    // cannot carry on from where an earlier one stopped.
    ASSERT_TRUE(data.GetData()->ReadU8(value));
    EXPECT_EQ(data.GetData()->GetPosition(), 0u);
    EXPECT_EQ(MessageConnectionLost().GetData(), nullptr);
}
}
