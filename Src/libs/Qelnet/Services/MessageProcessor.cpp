#include "QelNet/MessageProcessor.h"

#include "QelNet/Buffer.h"
#include "QelNet/ConnectivityProtocol.h"
#include "QelNet/TransportMessages.h"

namespace QelNet
{
QELNET_DEFINE_ROOT_CLASS(MessageProcessor, "MessageProcessor")
QELNET_DEFINE_CLASS(ServiceClient, "ServiceClient", MessageProcessor)
QELNET_DEFINE_CLASS(Service, "Service", MessageProcessor)

namespace
{
bool ReadEnvelope(Message& message, std::uint8_t serviceId, Buffer*& outPayload, std::uint16_t& outHeader)
{
    if (!IsA<MessageIncomingData>(message) && !IsA<MessageIncomingOfflineData>(message))
        return false;
    Buffer* payload = static_cast<TransportMessage&>(message).GetData();
    if (payload == nullptr)
        return false;
    std::uint16_t header = 0;
    if (!payload->ReadU16(header) || (header & 0xFF) != serviceId)
        return false;
    outPayload = payload;
    outHeader = header;
    return true;
}
}

bool MessageProcessor::OnMessage(Message& /*message*/)
{
    return false;
}

void MessageProcessor::OnDetach()
{
    listeners.clear();
}

bool Service::ReadServiceHeader(Message& message, Buffer*& outPayload, std::uint16_t& outHeader) const
{
    return ReadEnvelope(message, serviceId, outPayload, outHeader);
}

bool ReadConnectivityHeader(Message& message, Buffer*& outPayload, std::uint16_t& outHeader)
{
    return ReadEnvelope(message, ConnectivityProtocol::SERVICE_ID, outPayload, outHeader);
}

void CollectProcessorOutput(MessageProcessor& processor, MessageList& forGame)
{
    for (MessageProcessor* listener : processor.listeners)
    {
        for (auto it = processor.output.begin(); it != processor.output.end();)
        {
            if (listener->OnMessage(**it))
                it = processor.output.erase(it);
            else
                ++it;
        }
    }
    while (!processor.output.empty())
    {
        forGame.push_back(std::move(processor.output.front()));
        processor.output.pop_front();
    }
}
}
