/*
 * Splits the TCP byte stream into frames of a four-byte header length, an XML header and a
 * payload. On receipt OnMessage works as a state machine: m_phase says what the arriving block is,
 * and each phase requests exactly the bytes of the next one. A finished frame is posted as a
 * MessageXHMData, while the raw blocks are consumed and stay hidden from the caller of Poll. A
 * header that is refused closes the connection. SendFrame builds header and payload into one
 * buffer and queues it as a single transfer.
 */
#include "QelNet/XHMessageProtocol.h"

#include "BoundedXml.h"
#include "QelNet/Log.h"
#include "QelNet/TransportMessages.h"

#include <tinyxml.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <limits>

namespace QelNet
{
QELNET_DEFINE_CLASS(MessageXHMData, "MessageXHMData", Message)

namespace
{
constexpr const char* CATEGORY = "Services";

// Shared by every sender of the process.
std::atomic<std::int32_t> g_tokenCounter{0};

// Keeps a missing number apart from one that does not fit, because ReadXml tolerates the first and
// refuses the header for the second.
enum class NumberRead
{
    Absent,  // no attribute, or it does not begin with a number: the field stays
    Read,
    OutOfRange,
};

// A decimal integer as formatted extraction reads it: leading blanks, an optional sign, digits, and nothing
// looked at after the first non-digit.
NumberRead ReadInt32Attribute(const TiXmlElement& element, const char* name, std::int32_t& outValue)
{
    const char* text = element.Attribute(name);
    if (text == nullptr)
        return NumberRead::Absent;
    while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    // Text such as "abc" or a lone "-" counts as absent, while "12px" reads as 12.
    if (!std::isdigit(static_cast<unsigned char>(*text)))
        return NumberRead::Absent;
    // Summed in 64 bits and stopped once past 2147483648, so a long run of digits cannot overflow.
    // That limit is one above the int32 maximum because -2147483648 is valid; the check after the
    // sign is applied refuses the positive 2147483648.
    std::int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
    {
        value = value * 10 + (*text - '0');
        if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1)
            return NumberRead::OutOfRange;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min())
        return NumberRead::OutOfRange;
    outValue = static_cast<std::int32_t>(value);
    return NumberRead::Read;
}
}

std::string XHMHeader::ToXml() const
{
    TiXmlElement data("Data");
    data.SetAttribute("MessageName", MessageName);
    data.SetAttribute("MessageToken", MessageToken);
    data.SetAttribute("type", type);
    data.SetAttribute("size", size);
    data.SetAttribute("sizeBeforeCompression", sizeBeforeCompression);
    data.SetAttribute("zipped", zipped ? "yes" : "no");
    TiXmlElement root("Header");
    // TinyXML inserts a copy, so data must have all its attributes by now, and root its child
    // before it joins the document.
    root.InsertEndChild(data);
    TiXmlDocument document;
    document.InsertEndChild(root);
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    document.Accept(&printer);
    return printer.Str();
}

// Reads the attributes of the root's first child element without checking either element's name.
// An absent attribute keeps the value the object already had.
bool XHMHeader::ReadXml(const std::uint8_t* bytes, std::uint32_t length)
{
    if (bytes == nullptr)
        return false;
    // The text ends at the first zero byte, if there is one, so a terminator counted in length
    // does not reach the parser.
    const void* zero = std::memchr(bytes, 0, length);
    const std::size_t textLength = zero != nullptr ? static_cast<const std::uint8_t*>(zero) - bytes : length;
    TiXmlDocument document;
    if (!ParseBoundedXml(std::string(reinterpret_cast<const char*>(bytes), textLength), document))
        return false;
    const TiXmlElement* root = document.FirstChildElement();
    const TiXmlElement* element = root != nullptr ? root->FirstChildElement() : nullptr;
    if (element == nullptr)
        return false;

    // Changes go to a copy, so a header refused halfway leaves this object as it was.
    XHMHeader read = *this;
    if (const char* name = element->Attribute("MessageName"))
        read.MessageName = name;
    if (const char* kind = element->Attribute("type"))
        read.type = kind;
    if (ReadInt32Attribute(*element, "MessageToken", read.MessageToken) == NumberRead::OutOfRange ||
        ReadInt32Attribute(*element, "size", read.size) == NumberRead::OutOfRange ||
        ReadInt32Attribute(*element, "sizeBeforeCompression", read.sizeBeforeCompression) == NumberRead::OutOfRange)
        return false;
    // Only the exact text "yes" sets the flag; any other value clears it.
    if (const char* compressed = element->Attribute("zipped"))
        read.zipped = std::strcmp(compressed, "yes") == 0;
    *this = read;
    return true;
}

std::string XHMHeader::ToString() const
{
    return " Name : " + MessageName + " Type : " + type + " Token : " + std::to_string(MessageToken);
}

// A null pointer or a zero length leaves payload empty.
MessageXHMData::MessageXHMData(const XHMHeader& frameHeader, const std::uint8_t* bytes, std::uint32_t length)
    : header(frameHeader)
{
    if (bytes != nullptr && length > 0)
    {
        payload.assign(bytes, bytes + length);
        payloadLength = length;
    }
}

std::string MessageXHMData::GetPayload() const
{
    return std::string(payload.begin(), payload.end());
}

std::string MessageXHMData::ToString() const
{
    return Message::ToString() + " Header : " + header.ToString();
}

// Both sizes are equal because the payload goes out uncompressed. A null payload is accepted when
// length is 0. After a false result outFrame may already hold the header.
bool XHMessageProtocol::BuildFrame(const std::string& messageName, const void* payload, std::uint32_t length,
    std::int32_t token, Buffer& outFrame)
{
    outFrame.Clear();
    XHMHeader header;
    header.MessageName = messageName;
    header.type = "textxml";
    header.size = static_cast<std::int32_t>(length);
    header.sizeBeforeCompression = static_cast<std::int32_t>(length);
    header.zipped = false;
    header.MessageToken = token;
    if (!outFrame.WriteString(header.ToXml()))
        return false;
    return length == 0 || outFrame.WriteBytes(length, payload);
}

// The atomic increment gives each call its own token, even across threads. The token is returned
// whether or not the frame could be built.
std::int32_t XHMessageProtocol::SendFrame(const std::string& messageName, const void* payload, std::uint32_t length)
{
    const std::int32_t token = ++g_tokenCounter;
    Buffer frame;
    if (BuildFrame(messageName, payload, length, token, frame))
        Send(frame.GetSize(), frame.GetData());
    return token;
}

// The next SendFrame returns value + 1.
void XHMessageProtocol::SetTokenCounterForTesting(std::int32_t value)
{
    g_tokenCounter.store(value);
}

// The result is true so that OnMessage can return it directly and mark the block as consumed.
bool XHMessageProtocol::CloseWithError(const char* first, const char* second)
{
    if (first != nullptr)
        Log::Error(CATEGORY, "%s", first);
    Log::Error(CATEGORY, "%s", second);
    Disconnect();
    return true;
}

// Connection events set the phase here but still go on to the caller. Incoming blocks are consumed
// unless no frame is expected.
bool XHMessageProtocol::OnMessage(Message& event)
{
    if (IsA<MessageConnectionAccepted>(event))
    {
        m_phase = PHASE_LENGTH;
        RequestReceive(4);
    }
    else if (IsA<MessageConnectionLost>(event))
    {
        m_phase = PHASE_IDLE;
    }
    if (!IsA<MessageIncomingData>(event))
        return false;

    Buffer* data = static_cast<MessageIncomingData&>(event).GetData();
    const std::uint8_t* bytes = data != nullptr ? data->GetData() : nullptr;
    const std::uint32_t length = data != nullptr ? data->GetSize() : 0;
    switch (m_phase)
    {
    case PHASE_LENGTH:
    {
        std::uint32_t headerLength = 0;
        if (data != nullptr)
            data->ReadU32(headerLength);
        // The peer chooses this length, so it is checked before that many bytes are requested.
        if (headerLength > XHMHeader::MAX_HEADER_LENGTH)
        {
            Log::Error(CATEGORY, "Frame header length %u above %u", headerLength, XHMHeader::MAX_HEADER_LENGTH);
            return CloseWithError(nullptr, "Error Parsing Xml Data - Closing Connection");
        }
        RequestReceive(headerLength);
        m_phase = PHASE_HEADER;
        return true;
    }
    case PHASE_HEADER:
        if (!m_header.ReadXml(bytes, length))
            return CloseWithError("Error Parsing Xml Data", "Error Parsing Xml Data - Closing Connection");
        // size is signed, and the check must come before the cast below, which would turn -1 into
        // 4294967295.
        if (!m_header.HasAllowedSize())
        {
            Log::Error(CATEGORY, "Frame payload size %d outside 0 to %d", m_header.size, XHMHeader::MAX_PAYLOAD_SIZE);
            return CloseWithError(nullptr, "Error Parsing Xml Data - Closing Connection");
        }
        // A size of 0 works too: Poll completes an empty request without waiting for data, so the
        // payload phase still runs.
        RequestReceive(static_cast<std::uint32_t>(m_header.size));
        m_phase = PHASE_PAYLOAD;
        return true;
    case PHASE_PAYLOAD:
        if (m_header.zipped)
        {
            return CloseWithError(
                nullptr, "Received compressed data, compression lib is not available - closing connection");
        }
        // The message joins the back of the event queue and leaves through a later Poll. It passes
        // OnMessage again, which lets it through because it is not a MessageIncomingData.
        PostEvent(std::make_unique<MessageXHMData>(m_header, bytes, length));
        RequestReceive(4);
        m_phase = PHASE_LENGTH;
        return true;
    default:
        return false;
    }
}
}
