/*
 * Forms the base for objects that receive a node's messages and queue output of their own, and
 * lets one processor listen to another's output. Each link is stored at both ends, so either side
 * can dissolve it. Services recognise their messages by a two-byte header, and a processor's
 * output is offered to its listeners before the rest goes on to the game.
 */
#include "QelNet/MessageProcessor.h"

#include "QelNet/Buffer.h"
#include "QelNet/ConnectivityProtocol.h"
#include "QelNet/Node.h"
#include "QelNet/TransportMessages.h"

#include <algorithm>

namespace QelNet
{
QELNET_DEFINE_ROOT_CLASS(MessageProcessor, "MessageProcessor")
QELNET_DEFINE_CLASS(ServiceClient, "ServiceClient", MessageProcessor)
QELNET_DEFINE_CLASS(Service, "Service", MessageProcessor)

namespace
{
bool ReadEnvelope(Message& message, std::uint8_t serviceId, Buffer*& outPayload, std::uint16_t& outHeader)
{
    // The cast below relies on this check: only these two types are read as received data.
    if (!IsA<MessageIncomingData>(message) && !IsA<MessageIncomingOfflineData>(message))
        return false;
    Buffer* payload = static_cast<TransportMessage&>(message).GetData();
    if (payload == nullptr)
        return false;
    std::uint16_t header = 0;
    // The low byte names the service and the high byte the kind: 0x0305 is kind 3 for service 5. A
    // payload too short for the header is refused as well.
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

MessageProcessor::~MessageProcessor()
{
    // A processor going before its node must not stay on the node's list, which the node walks at its end.
    if (node != nullptr)
        node->ForgetDestroyedService(this);
    DropListenerLinks();
}

void MessageProcessor::OnDetach()
{
    DropListenerLinks();
}

bool MessageProcessor::AddListener(MessageProcessor& listener)
{
    // A duplicate link would offer the same message twice, and a link to itself would make
    // DropListenerLinks change the list it is walking.
    if (&listener == this || node == nullptr || listener.node != node || HasListener(listener))
        return false;
    listeners.push_back(&listener);
    listener.m_listenedSources.push_back(this);
    return true;
}

void MessageProcessor::RemoveListener(MessageProcessor& listener)
{
    std::erase(listeners, &listener);
    std::erase(listener.m_listenedSources, this);
}

bool MessageProcessor::HasListener(const MessageProcessor& listener) const
{
    return std::find(listeners.begin(), listeners.end(), &listener) != listeners.end();
}

bool MessageProcessor::IsListening(const MessageProcessor& source) const
{
    return std::find(m_listenedSources.begin(), m_listenedSources.end(), &source) != m_listenedSources.end();
}

void MessageProcessor::DropListenerLinks()
{
    // Undoes the links where this is the source, then those where it is the listener. Each loop
    // changes only the lists at the far ends, so the list being walked stays intact.
    for (MessageProcessor* listener : listeners)
        std::erase(listener->m_listenedSources, this);
    listeners.clear();
    for (MessageProcessor* source : m_listenedSources)
        std::erase(source->listeners, this);
    m_listenedSources.clear();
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
    // By index over the live list: a listener may drop links while it handles a message.
    for (std::size_t i = 0; i < processor.listeners.size(); ++i)
    {
        MessageProcessor* listener = processor.listeners[i];
        for (auto it = processor.output.begin(); it != processor.output.end();)
        {
            // The first listener to return true consumes the message, so later listeners see only
            // what is left.
            if (listener->OnMessage(**it))
                it = processor.output.erase(it);
            else
                ++it;
        }
    }
    // What no listener took keeps its order.
    while (!processor.output.empty())
    {
        forGame.push_back(std::move(processor.output.front()));
        processor.output.pop_front();
    }
}
}
