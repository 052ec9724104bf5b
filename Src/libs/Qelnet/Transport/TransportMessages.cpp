/*
 * Links the transport message classes to TransportMessage and through it to Message, so IsA
 * matches them by their own type or a parent's. ToString builds on the parent's text and adds
 * transfer figures. GetData hands out the payload rewound to its start.
 */
#include "QelNet/TransportMessages.h"

#include <sstream>

namespace QelNet
{
QELNET_DEFINE_CLASS(TransportMessage, "QelNet::TransportMessage", Message)
QELNET_DEFINE_CLASS(MessageOutgoingData, "QelNet::MessageOutgoingData", TransportMessage)
QELNET_DEFINE_CLASS(MessageIncomingConnection, "QelNet::MessageIncomingConnection", TransportMessage)
QELNET_DEFINE_CLASS(MessageConnectionAccepted, "QelNet::MessageConnectionAccepted", TransportMessage)
QELNET_DEFINE_CLASS(MessageConnectionFailed, "QelNet::MessageConnectionFailed", TransportMessage)
QELNET_DEFINE_CLASS(MessageConnectionRefused, "QelNet::MessageConnectionRefused", TransportMessage)
QELNET_DEFINE_CLASS(MessageConnectionLost, "QelNet::MessageConnectionLost", TransportMessage)
QELNET_DEFINE_CLASS(MessageDisconnection, "QelNet::MessageDisconnection", TransportMessage)
QELNET_DEFINE_CLASS(MessageIncomingData, "QelNet::MessageIncomingData", TransportMessage)
QELNET_DEFINE_CLASS(MessageIncomingOfflineData, "QelNet::MessageIncomingOfflineData", TransportMessage)
QELNET_DEFINE_CLASS(MessageDataSent, "QelNet::MessageDataSent", TransportMessage)

const ClassInfo& MessageDataSendProgress::GetStaticClassInfo()
{
    // Sharing MessageDataSent's descriptor means IsA, which compares descriptor addresses, cannot
    // tell a progress report from a finished send.
    return MessageDataSent::GetStaticClassInfo();
}

std::string TransportMessage::ToString() const
{
    return Message::ToString() + " ( " + std::to_string(nodeId) + " / " + endpoint.ToString() + " ) ";
}

Buffer* TransportMessage::GetData()
{
    if (data == nullptr)
        return nullptr;
    // The buffer has one cursor, so without this a second handler would start where the first
    // stopped reading. The message keeps ownership of the returned buffer.
    data->SetPosition(0);
    return data.get();
}

std::string MessageDataSent::ToString() const
{
    std::ostringstream text;
    // Milliseconds become seconds and bytes become KB: 2048 bytes in 500 ms give 2048 / 0.5 / 1024
    // = 4 KB/s.
    text << TransportMessage::ToString() << " User Token : " << token << " Sent Size : " << size
         << " Time taken (ms):   " << timeTaken << " Throughput (KB/s): "
         << static_cast<float>(size) / (static_cast<float>(timeTaken) / 1000.0f) / 1024.0f;
    return text.str();
}

std::string MessageDataSendProgress::ToString() const
{
    std::ostringstream text;
    // The percentage covers the whole transfer (512 of 2048 bytes is 25), the throughput just the
    // stretch since the last report.
    text << TransportMessage::ToString() << " User Token : " << token << " Sent Size : " << sentSize
         << " Sent % : " << static_cast<float>(sentSize) * 100.0f / static_cast<float>(totalSize) << "\n"
         << " Time since last report (ms):   " << msSinceLastReport << " Throughput since last report (KB/s): "
         << static_cast<float>(bytesSinceLastReport) / (static_cast<float>(msSinceLastReport) / 1000.0f) / 1024.0f;
    return text.str();
}
}
