/*
 * Joins a transport, a chain of message stages and a list of message processors into one network
 * node. Outgoing data enters the chain, and Pump hands what comes out to the transport. Incoming
 * messages take the same chain the other way; Dispatch then offers them to the processors and puts
 * what is left in the inbox that PopMessage empties one by one. Start creates the transport and
 * attaches the default service, and Stop undoes both.
 */
#include "QelNet/Node.h"

#include "Qelnet/Core/LibraryRandom.h"
#include "QelNet/Buffer.h"
#include "QelNet/Clock.h"
#include "QelNet/Log.h"
#include "QelNet/MessageProcessor.h"
#include "QelNet/ReliableChannel.h"
#include "QelNet/ServicePinger.h"
#include "QelNet/StagedMessageProcessor.h"
#include "QelNet/TransportMessages.h"

#include <algorithm>

namespace QelNet
{
Node::Node() : m_defaultService(std::make_unique<ServicePinger>()), m_stageChain(std::make_unique<StageChain>())
{
    const std::uint64_t clock = GetMicroseconds();
    // Widened to 64 bits so that the shift can place the draw in the upper half of the id; the
    // lower half comes from the clock alone.
    const std::uint64_t high = LibraryRand32();
    m_id = clock ^ (high << 32);
}

Node::~Node()
{
    // A processor may outlive its node: it must find no node rather than a dangling one. Its OnDetach is not
    // called, as it could reach back into a node being destroyed.
    for (MessageProcessor* processor : m_services)
    {
        processor->DropListenerLinks();
        processor->node = nullptr;
    }
    m_services.clear();
    // The transport's destructor ends its thread (without Stop's pause).
    m_transport.reset();
}

bool Node::Start(std::uint16_t port)
{
    // A node that already has a transport must be stopped before it can start again.
    if (m_transport != nullptr)
        return false;
    m_inbox.clear();
    m_transport = std::make_unique<Transport>();
    m_transport->SetSocketSettings(m_socketSettings);
    if (!m_transport->Start(this, port, m_threaded))
        return false;
    m_transport->SetTimeOut(m_timeOut);
    AddService(m_defaultService.get());
    return true;
}

bool Node::Stop()
{
    // Removing a service that is not attached does nothing and the transport is checked for null,
    // so Stop may also be called on a node that never started.
    RemoveService(m_defaultService.get());
    if (m_transport != nullptr)
    {
        m_transport->Stop();
        m_transport.reset();
    }
    m_inbox.clear();
    return true;
}

void Node::AddService(MessageProcessor* processor)
{
    if (processor == nullptr)
        return;
    m_services.push_back(processor);
    // Set before OnAttach, because a processor may already use its node there, as
    // P2PSessionManager does.
    processor->node = this;
    processor->OnAttach();
}

void Node::RemoveService(MessageProcessor* processor)
{
    auto found = std::find(m_services.begin(), m_services.end(), processor);
    if (found == m_services.end())
        return;
    // Called while the processor still has its node and its place in the list. It must not add or
    // remove services, since the iterator found above is used again for the erase.
    processor->OnDetach();
    // Listener links hold only between processors of one node, whatever OnDetach did.
    processor->DropListenerLinks();
    processor->node = nullptr;
    m_services.erase(found);
}

void Node::ForgetDestroyedService(MessageProcessor* processor)
{
    // Called from the processor's base destructor, when its derived part is already gone, so the
    // pointer is dropped without OnDetach.
    std::erase(m_services, processor);
}

void Node::RemoveAllServices()
{
    // Takes the front each time, since every removal shifts the list.
    while (!m_services.empty())
        RemoveService(m_services.front());
}

namespace
{
std::unique_ptr<MessageOutgoingData> Outgoing(const Endpoint& destination, const void* bytes, std::uint32_t length)
{
    auto message = std::make_unique<MessageOutgoingData>();
    message->destination = destination;
    message->data = std::make_unique<Buffer>(static_cast<const std::uint8_t*>(bytes), length, true, true);
    return message;
}
}

bool Node::SendData(const Endpoint& destination, const void* bytes, std::uint32_t length, float reportStep,
    const std::string& token)
{
    if (m_stageChain == nullptr)
        return false;
    if (length > ReliableChannel::MAX_MESSAGE_SIZE)
    {
        Log::Error("Transport", "SendData refused - message of %u bytes above the limit of %u", length,
            ReliableChannel::MAX_MESSAGE_SIZE);
        return false;
    }
    auto message = Outgoing(destination, bytes, length);
    message->reliable = true;
    message->outOfBand = false;
    message->channel = 0;
    message->reportStep = reportStep;
    message->token = token;
    m_stageChain->PushOutgoing(std::move(message));
    Pump();
    // Without a transport thread nothing else drives the transport here, so it is ticked at once
    // instead of at the next PopMessage.
    if (!m_threaded && m_transport != nullptr)
        m_transport->Tick();
    return true;
}

bool Node::SendOutOfBand(const Endpoint& destination, const void* bytes, std::uint32_t length)
{
    if (m_stageChain == nullptr)
        return false;
    auto message = Outgoing(destination, bytes, length);
    message->reliable = false;
    message->outOfBand = true;
    m_stageChain->PushOutgoing(std::move(message));
    Pump();
    return true;
}

void Node::Pump()
{
    // Without a transport, queued messages stay in the chain until a later Pump finds one.
    if (m_transport == nullptr)
        return;
    MessageList ready;
    m_transport->PopMessages(ready);
    for (auto& message : ready)
        m_stageChain->PushIncoming(std::move(message));
    m_stageChain->Process();
    while (!m_stageChain->outgoingOut.empty())
    {
        std::unique_ptr<Message> message = std::move(m_stageChain->outgoingOut.front());
        m_stageChain->outgoingOut.pop_front();
        // Only outgoing data can go to the transport; another kind of message coming out of this
        // side is dropped.
        if (!IsA<MessageOutgoingData>(*message))
            continue;
        auto& outgoing = static_cast<MessageOutgoingData&>(*message);
        Buffer empty;
        Buffer& bytes = outgoing.data != nullptr ? *outgoing.data : empty;
        bytes.SetPosition(0);
        if (outgoing.outOfBand)
            m_transport->SendOutOfBand(outgoing.destination, bytes);
        else
            m_transport->Send(outgoing.destination, bytes, outgoing.channel, outgoing.reliable, outgoing.reportStep,
                outgoing.token);
    }
}

void Node::Dispatch()
{
    // Emptied into a local list first: a handler that calls SendData runs Pump again, and the
    // messages this brings in wait in the chain for the next Dispatch.
    MessageList working;
    while (!m_stageChain->incomingOut.empty())
    {
        working.push_back(std::move(m_stageChain->incomingOut.front()));
        m_stageChain->incomingOut.pop_front();
    }
    for (MessageProcessor* processor : m_services)
    {
        if (working.empty())
            break;
        for (auto it = working.begin(); it != working.end();)
        {
            // Processors are asked in the order they were added, and the first to return true
            // consumes the message; later ones do not see it.
            if (processor->OnMessage(**it))
                it = working.erase(it);
            else
                ++it;
        }
    }
    for (MessageProcessor* processor : m_services)
    {
        // Runs even when no message came in, so that timers advance. Output that this step causes
        // in a processor earlier in the list is collected at the next Dispatch.
        processor->Update();
        CollectProcessorOutput(*processor, working);
    }
    while (!working.empty())
    {
        m_inbox.push_back(std::move(working.front()));
        working.pop_front();
    }
}

std::unique_ptr<Message> Node::PopMessage()
{
    if (m_transport == nullptr)
        return nullptr;
    if (!m_threaded)
        m_transport->Tick();
    // New messages are fetched, and processors updated, only once the inbox is empty. A caller has
    // to keep popping until it gets null for the services to keep running.
    if (m_inbox.empty())
    {
        Pump();
        Dispatch();
    }
    if (m_inbox.empty())
        return nullptr;
    std::unique_ptr<Message> message = std::move(m_inbox.front());
    m_inbox.pop_front();
    return message;
}

void Node::GetConnectedEndpoints(std::vector<Endpoint>& outEndpoints) const
{
    if (m_transport != nullptr)
        m_transport->GetConnectedEndpoints(outEndpoints);
}

bool Node::IsConnected(const Endpoint& endpoint) const
{
    // A node the transport knows but that is in another state counts as not connected.
    RemoteNode record;
    return m_transport != nullptr && m_transport->GetRemoteNode(&record, endpoint) &&
           record.state == RemoteNode::STATE_CONNECTED;
}

bool Node::IsConnected(std::uint64_t nodeId) const
{
    RemoteNode record;
    return m_transport != nullptr && m_transport->GetRemoteNode(&record, nodeId) &&
           record.state == RemoteNode::STATE_CONNECTED;
}
}
