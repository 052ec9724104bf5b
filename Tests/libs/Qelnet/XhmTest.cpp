/*
 * Tests a framed XML message protocol over TCP against a raw loopback peer. A frame is a 4-byte
 * header length, an XML header that names the payload size, and the payload; the client steps
 * through a phase for each and returns to the length phase after a complete frame. Each link test
 * starts from an accepted connection, lets the peer or the client send bytes, and polls for
 * events. Bad frames must close the link with exact log lines, and the last test parses a header
 * without any connection.
 */
#include "NetTestSupport.h"

#include "QelNet/Endpoint.h"
#include "QelNet/TransportMessages.h"
#include "QelNet/XHMessageProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace QelNet;

std::string LengthWord(std::uint32_t length)
{
    std::string word(4, '\0');
    // Lowest byte first: 142 becomes 8E 00 00 00.
    for (int i = 0; i < 4; ++i)
        word[i] = static_cast<char>(length >> (8 * i));
    return word;
}

std::string Frame(const std::string& header, const std::string& payload)
{
    // The length word counts the header alone. The payload length travels in the header's size
    // attribute, and this function does not compare the two.
    return LengthWord(static_cast<std::uint32_t>(header.size())) + header + payload;
}

// `size` is only what the header claims, and it is 64 bits wide so that tests can claim negative
// and too large values. `extra` has to begin with a space, because it is put right behind the last
// attribute.
std::string Header(const std::string& name, std::int64_t size, const std::string& extra = "")
{
    return "<Header><Data MessageName=\"" + name + "\" MessageToken=\"9\" type=\"textxml\" size=\"" +
           std::to_string(size) + "\" sizeBeforeCompression=\"" + std::to_string(size) + "\"" + extra +
           " /></Header>";
}

// A protocol object connected to a raw peer, with the events it handed out and the log lines written meanwhile.
class XhmLink : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(client.Connect(Endpoint::Loopback(peer.Port())));
        ASSERT_TRUE(peer.Accept(client, events));
        // The peer has to accept before the client can report the connection, and both steps need
        // the client to be polled.
        ASSERT_TRUE(NetTest::PollForEvents(client, 1, events));
        ASSERT_TRUE(IsA<MessageConnectionAccepted>(*events.front())) << NetTest::Names(events);
        EXPECT_EQ(client.GetPhase(), XHMessageProtocol::PHASE_LENGTH);
        // Drops the accept event, so that index 0 in the tests is the first event after the
        // connection.
        events.clear();
    }

    // Polls until `count` events came out, or the link was closed.
    void WaitFor(std::size_t count) { NetTest::PollForEvents(client, count, events); }

    const MessageXHMData* FrameAt(std::size_t index) const
    {
        // Null covers both a missing event and one of another type, so a test can assert on the
        // pointer before using it.
        if (index >= events.size() || !IsA<MessageXHMData>(*events[index]))
            return nullptr;
        return static_cast<const MessageXHMData*>(events[index].get());
    }

    // The log is declared before the client and so outlives it, and also captures what the client
    // writes while it is destroyed.
    NetTest::LoopbackOnly loopback;
    NetTest::CapturedLog log;
    NetTest::RawPeer peer;
    XHMessageProtocol client;
    MessageList events;
};

const char* const REQUEST_LOGIN_HEADER =
    "<Header>\n"
    "    <Data MessageName=\"RequestLogin\" MessageToken=\"1\" type=\"textxml\" size=\"123\" "
    "sizeBeforeCompression=\"123\" zipped=\"no\" />\n"
    "</Header>\n";

TEST_F(XhmLink, FramesHaveTheirGoldenBytesAndTokensCountAcrossReconnections)
{
    // The counter is shared by all protocol objects. Without the reset, frames sent by earlier
    // tests would shift the tokens and the golden bytes.
    XHMessageProtocol::SetTokenCounterForTesting(0);
    const std::string payload = NetTest::PatternPayload(123, 5);
    EXPECT_EQ(client.SendFrame("RequestLogin", payload.data(), 123), 1);
    std::string bytes;
    // 4 + 142 + 123 = 269 bytes, so the payload starts at offset 146.
    ASSERT_TRUE(peer.ReceiveExactly(client, 4 + 142 + 123, bytes, events));
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x8E\x00\x00\x00", 4));
    EXPECT_EQ(bytes.substr(4, 142), REQUEST_LOGIN_HEADER);
    EXPECT_EQ(std::string(REQUEST_LOGIN_HEADER).size(), 142u);
    EXPECT_EQ(bytes.substr(146), payload);

    // Null data is allowed with length 0. The header is 4 bytes shorter than before, 138 instead
    // of 142, since "123" became "0" in two places.
    EXPECT_EQ(client.SendFrame("RequestLogin", nullptr, 0), 2);
    const std::string emptyHeader = "<Header>\n"
                                    "    <Data MessageName=\"RequestLogin\" MessageToken=\"2\" type=\"textxml\" "
                                    "size=\"0\" sizeBeforeCompression=\"0\" zipped=\"no\" />\n"
                                    "</Header>\n";
    ASSERT_EQ(emptyHeader.size(), 138u);
    ASSERT_TRUE(peer.ReceiveExactly(client, 4 + 138, bytes, events));
    EXPECT_EQ(bytes, std::string("\x8A\x00\x00\x00", 4) + emptyHeader);
    // Nothing follows the empty frame: the next bytes on the link are the next frame.
    EXPECT_EQ(client.SendFrame("Next", "x", 1), 3);
    const std::string thirdHeader = XHMHeader{"Next", "textxml", 1, 1, false, 3}.ToXml();
    ASSERT_TRUE(peer.ReceiveExactly(client, 4 + thirdHeader.size() + 1, bytes, events));
    EXPECT_EQ(bytes, Frame(thirdHeader, "x"));

    // The same object connects again and continues with token 4: a new connection does not restart
    // the count.
    client.Disconnect();
    ASSERT_TRUE(client.Connect(Endpoint::Loopback(peer.Port())));
    ASSERT_TRUE(peer.Accept(client, events));
    EXPECT_EQ(client.SendFrame("Next", "y", 1), 4);
    const std::string fourthHeader = XHMHeader{"Next", "textxml", 1, 1, false, 4}.ToXml();
    ASSERT_TRUE(peer.ReceiveExactly(client, 4 + fourthHeader.size() + 1, bytes, events));
    EXPECT_EQ(bytes, Frame(fourthHeader, "y"));
}

TEST_F(XhmLink, EachFrameComesOutOfAPollAfterTheOneThatCompletedIt)
{
    const std::string payload = NetTest::PatternPayload(300, 6);
    ASSERT_TRUE(peer.SendAll(Frame(Header("ResponseLogin", 300), payload)));
    bool sawPayloadPhase = false;
    std::unique_ptr<Message> frame;
    // The bound only keeps a broken link from looping forever; the loop normally ends at the first
    // frame.
    for (int polls = 0; polls < 2000000 && frame == nullptr; ++polls)
    {
        // The phase is read before Poll so that the one call that finishes the payload can be
        // recognised by its step from payload back to length.
        const std::int32_t phaseBefore = client.GetPhase();
        std::unique_ptr<Message> event = client.Poll();
        if (phaseBefore == XHMessageProtocol::PHASE_PAYLOAD && client.GetPhase() == XHMessageProtocol::PHASE_LENGTH)
        {
            sawPayloadPhase = true;
            EXPECT_EQ(event, nullptr);  // the consumed data event
            // The finishing poll returns null and the frame is ready for the very next one,
            // without further bytes from the peer.
            frame = client.Poll();
            ASSERT_NE(frame, nullptr);
        }
        else
        {
            // The streamed text is evaluated only when the check fails, and then the event is not
            // null.
            EXPECT_EQ(event, nullptr) << event->GetClassName();
        }
    }
    ASSERT_TRUE(sawPayloadPhase);
    ASSERT_TRUE(IsA<MessageXHMData>(*frame));
    const auto& data = static_cast<const MessageXHMData&>(*frame);
    EXPECT_EQ(data.GetPayload(), payload);
    EXPECT_EQ(data.payloadLength, 300u);
    EXPECT_EQ(data.ToString(), "Message Type : MessageXHMData Header :  Name : ResponseLogin Type : textxml Token : 9");
}

TEST_F(XhmLink, TwoFramesInOneSegmentComeOutInOrder)
{
    // Both frames go out in one write, so bytes left over after the first must be kept as the
    // start of the second.
    ASSERT_TRUE(peer.SendAll(Frame(Header("First", 2), "ab") + Frame(Header("Second", 0), "")));
    WaitFor(2);
    ASSERT_NE(FrameAt(0), nullptr) << NetTest::Names(events);
    ASSERT_NE(FrameAt(1), nullptr) << NetTest::Names(events);
    EXPECT_EQ(FrameAt(0)->header.MessageName, "First");
    EXPECT_EQ(FrameAt(0)->GetPayload(), "ab");
    EXPECT_EQ(FrameAt(1)->header.MessageName, "Second");
    EXPECT_EQ(FrameAt(1)->GetPayload(), "");  // an empty payload is still a frame
    EXPECT_EQ(FrameAt(1)->payloadLength, 0u);
}

TEST_F(XhmLink, AnyRootNameAndAttributeOrderAndCapitalYesAreAccepted)
{
    const std::string header =
        "<Envelope><Fields zipped=\"YES\" size=\"3\" MessageToken=\"44\" type=\"textxml\" MessageName=\"Odd\" />"
        "</Envelope>";
    ASSERT_TRUE(peer.SendAll(Frame(header, "abc")));
    WaitFor(1);
    ASSERT_NE(FrameAt(0), nullptr) << NetTest::Names(events);
    EXPECT_EQ(FrameAt(0)->header.MessageName, "Odd");
    EXPECT_EQ(FrameAt(0)->header.MessageToken, 44);
    // Only the lowercase "yes" marks a frame as compressed. "YES" leaves zipped false, and the
    // payload passes as it is.
    EXPECT_FALSE(FrameAt(0)->header.zipped);
    EXPECT_EQ(FrameAt(0)->GetPayload(), "abc");

    // Absent attributes keep the previous frame's values.
    ASSERT_TRUE(peer.SendAll(Frame("<H><D MessageName=\"Short\" /></H>", "xyz")));
    // The first frame is still in the list, so 2 is the total. The second header has no size, and
    // the 3 of the previous frame is what lets "xyz" be read in full.
    WaitFor(2);
    ASSERT_NE(FrameAt(1), nullptr) << NetTest::Names(events);
    EXPECT_EQ(FrameAt(1)->header.MessageName, "Short");
    EXPECT_EQ(FrameAt(1)->header.MessageToken, 44);
    EXPECT_EQ(FrameAt(1)->GetPayload(), "xyz");
}

// One malformed input and the complete list of error lines it must cause, in order. The name
// becomes part of the test name, so it has to be unique and made of letters, digits or
// underscores.
struct ClosingCase
{
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};
const char* const CLOSING = "[Error - Services ] Error Parsing Xml Data - Closing Connection";
// Most inputs stop after the header or even after the length word, which shows that the refusal
// does not wait for more bytes: 4097 is rejected before any header byte exists. The size limits
// are tested one step outside, at -1 and 4194305. A size that does not fit 32 bits counts as a
// parsing error and not as a size out of range, hence the different line.
const std::vector<ClosingCase> CLOSING_CASES = {
    {"Compressed", Frame(Header("Zipped", 1, " zipped=\"yes\""), "z"),
        {"[Error - Services ] Received compressed data, compression lib is not available - closing connection"}},
    {"Unparsable", Frame("<Header><Data", ""), {"[Error - Services ] Error Parsing Xml Data", CLOSING}},
    {"NoInnerElement", Frame("<Header/>", ""), {"[Error - Services ] Error Parsing Xml Data", CLOSING}},
    {"EmptyHeader", LengthWord(0), {"[Error - Services ] Error Parsing Xml Data", CLOSING}},
    {"HeaderLengthAboveLimit", LengthWord(4097), {"[Error - Services ] Frame header length 4097 above 4096", CLOSING}},
    {"NegativeSize", Frame(Header("Negative", -1), ""),
        {"[Error - Services ] Frame payload size -1 outside 0 to 4194304", CLOSING}},
    {"SizeAboveLimit", Frame(Header("Huge", 4194305), ""),
        {"[Error - Services ] Frame payload size 4194305 outside 0 to 4194304", CLOSING}},
    {"SizeBeyond32Bits", Frame(Header("Wide", 99999999999), ""), {"[Error - Services ] Error Parsing Xml Data", CLOSING}},
    {"DeepNesting", Frame(std::string(200, '<') + "a>", ""), {"[Error - Services ] Error Parsing Xml Data", CLOSING}},
};
class XhmClosing : public XhmLink, public testing::WithParamInterface<ClosingCase> {};
TEST_P(XhmClosing, BadFrameClosesTheLinkWithItsLines)
{
    ASSERT_TRUE(peer.SendAll(GetParam().bytes));
    WaitFor(1);
    ASSERT_EQ(events.size(), 1u) << NetTest::Names(events);
    // The client closes by itself here and reports a disconnection; a close by the peer gives
    // MessageConnectionLost instead.
    EXPECT_TRUE(IsA<MessageDisconnection>(*events.front())) << NetTest::Names(events);
    EXPECT_EQ(client.GetState(), TcpClient::STATE_DISCONNECTED);
    std::vector<std::string> errors;
    for (const std::string& line : log.lines)
    {
        // Compares only lines that begin with "[Error", so messages of other levels do not disturb
        // the exact match.
        if (line.rfind("[Error", 0) == 0)
            errors.push_back(line);
    }
    EXPECT_EQ(errors, GetParam().lines);
}
INSTANTIATE_TEST_SUITE_P(QelNet, XhmClosing, testing::ValuesIn(CLOSING_CASES),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XhmLink, HeaderOfExactlyTheLimitIsAccepted)
{
    std::string header = Header("Limit", 1, " pad=\"\"");
    // The padding goes between the quotes of the pad attribute: 5 skips the characters pad=" and
    // the count is what is missing to 4096. The size is read before the insertion changes it.
    header.insert(header.find("pad=\"") + 5, std::string(4096 - header.size(), 'p'));
    ASSERT_EQ(header.size(), 4096u);
    ASSERT_TRUE(peer.SendAll(Frame(header, "!")));
    WaitFor(1);
    ASSERT_NE(FrameAt(0), nullptr) << NetTest::Names(events) << log.Joined();
    EXPECT_EQ(FrameAt(0)->GetPayload(), "!");
}

TEST_F(XhmLink, PeerClosingInsideAFrameLosesTheLinkAndTheFrame)
{
    ASSERT_TRUE(peer.SendAll(Frame(Header("Cut", 100), "only part")));
    // Only 9 of the 100 announced bytes were sent, so however often it is polled the client must
    // stay in the payload phase.
    NetTest::PollTimes(client, 500, events);
    EXPECT_EQ(client.GetPhase(), XHMessageProtocol::PHASE_PAYLOAD);
    peer.CloseConnection();
    WaitFor(1);
    // The lost link is the only event: the unfinished frame is not handed out.
    ASSERT_EQ(events.size(), 1u) << NetTest::Names(events);
    EXPECT_TRUE(IsA<MessageConnectionLost>(*events.front()));
    EXPECT_EQ(client.GetPhase(), XHMessageProtocol::PHASE_IDLE);
}

TEST(QelNetXhmHeader, ReadsOnlyUpToTheFirstZeroByte)
{
    XHMHeader header;
    const std::string text = "<a><b MessageName=\"N\" size=\"7\" /></a>";
    // The zero byte is added as a string of its own, because a literal would end at it. The size
    // passed below still includes the garbage, so the reader has to stop by itself.
    std::string withZero = text + std::string(1, '\0') + "<garbage";
    ASSERT_TRUE(header.ReadXml(reinterpret_cast<const std::uint8_t*>(withZero.data()),
        static_cast<std::uint32_t>(withZero.size())));
    EXPECT_EQ(header.MessageName, "N");
    EXPECT_EQ(header.size, 7);
    EXPECT_TRUE(header.HasAllowedSize());
    // The upper limit itself is still allowed.
    header.size = XHMHeader::MAX_PAYLOAD_SIZE;
    EXPECT_TRUE(header.HasAllowedSize());
    // No bytes at all is a failed read, the same outcome as the EmptyHeader case over the link.
    EXPECT_FALSE(header.ReadXml(nullptr, 0));
}
}
