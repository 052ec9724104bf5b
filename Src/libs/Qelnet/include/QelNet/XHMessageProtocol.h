#pragma once  // Src/libs/Qelnet/include/QelNet/XHMessageProtocol.h
#include "QelNet/Message.h"
#include "QelNet/TcpClient.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QelNet
{
// The header of an XHM frame. A frame is a u32 little-endian header length, the header as XML text (no
// terminating zero), then `size` payload bytes; frames follow each other with nothing between them.
struct XHMHeader
{
    // A header is three short lines; the cap also bounds the XML parser's recursion.
    static constexpr std::uint32_t MAX_HEADER_LENGTH = 4096;
    static constexpr std::int32_t MAX_PAYLOAD_SIZE = 4 * 1024 * 1024;

    // The header text as it is sent: "<Header>", four blanks and the empty element "Data" with the six fields as
    // attributes (MessageName, MessageToken, type, size, sizeBeforeCompression, zipped "yes"/"no"), "</Header>",
    // each line ended by a line feed.
    std::string ToXml() const;
    // Reads the fields from header text up to its first zero byte: the first element inside the document's first
    // element, whatever the names, attributes by name in any order. An absent attribute leaves its field as it
    // was; `zipped` is true exactly for "yes". False (fields as they were) when the text does not parse, has no
    // such element, or a number does not fit 32 bits.
    bool ReadXml(const std::uint8_t* bytes, std::uint32_t length);
    // 0 to MAX_PAYLOAD_SIZE.
    bool HasAllowedSize() const { return size >= 0 && size <= MAX_PAYLOAD_SIZE; }
    // " Name : " name " Type : " type " Token : " token.
    std::string ToString() const;

    std::string MessageName;
    std::string type;
    std::int32_t size = 0;
    std::int32_t sizeBeforeCompression = 0;
    bool zipped = false;
    std::int32_t MessageToken = 0;
};

// One received frame: a copy of its header and its payload.
class MessageXHMData : public Message
{
public:
    QELNET_DECLARE_CLASS()

    MessageXHMData(const XHMHeader& frameHeader, const std::uint8_t* bytes, std::uint32_t length);

    // A copy of the payload, exactly payload-length bytes.
    std::string GetPayload() const;
    // The base text, " Header : " and the header's text. Never the payload.
    std::string ToString() const override;

    XHMHeader header;
    std::vector<std::uint8_t> payload;
    std::uint32_t payloadLength = 0;
};

// The TCP client with XHM framing: SendFrame queues whole frames, and every frame received comes out of Poll as
// one MessageXHMData (from the poll after the one that completed it). A header that does not parse, a header
// length above MAX_HEADER_LENGTH, a payload size outside 0 to MAX_PAYLOAD_SIZE or a compressed frame closes
// the connection with Error lines under "Services". Owner's thread only.
class XHMessageProtocol : public TcpClient
{
public:
    enum Phase : std::int32_t
    {
        PHASE_IDLE = 0,
        PHASE_LENGTH = 1,
        PHASE_HEADER = 2,
        PHASE_PAYLOAD = 3,
    };

    // Queues one frame with the next token of the process-wide counter (the first frame of the process carries
    // 1) and returns that token. Works in any state; what is queued while disconnected is dropped by the next
    // Connect.
    std::int32_t SendFrame(const std::string& messageName, const void* payload, std::uint32_t length);

    // The bytes of one frame with the given token into `outFrame` (emptied first). False when the buffer cannot
    // take them.
    static bool BuildFrame(const std::string& messageName, const void* payload, std::uint32_t length,
        std::int32_t token, Buffer& outFrame);
    // Sets the process-wide token counter: the next frame carries value + 1. Tests only.
    static void SetTokenCounterForTesting(std::int32_t value);

    std::int32_t GetPhase() const { return m_phase; }
    const XHMHeader& GetCurrentHeader() const { return m_header; }

    // The receiver: turns the client's events into frames (see the class comment).
    bool OnMessage(Message& event) override;

private:
    bool CloseWithError(const char* first, const char* second);

    std::int32_t m_phase = PHASE_IDLE;
    XHMHeader m_header;  // reused from frame to frame, never cleared
};
}
