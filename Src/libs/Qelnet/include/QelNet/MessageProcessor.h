#pragma once  // Src/libs/Qelnet/include/QelNet/MessageProcessor.h
#include "QelNet/ClassInfo.h"
#include "QelNet/Message.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QelNet
{
class Buffer;
class Node;

// Anything inside a node that reacts to messages. Offered each incoming message in turn; what it produces for
// others goes into `output`, which the node collects at its next dispatch. Main thread only; no lock.
class MessageProcessor : public Described
{
public:
    QELNET_DECLARE_CLASS()

    MessageProcessor() = default;
    // Leaves its node's list (no OnDetach) and drops every listener link this processor is part of, on both sides.
    virtual ~MessageProcessor();
    MessageProcessor(const MessageProcessor&) = delete;
    MessageProcessor& operator=(const MessageProcessor&) = delete;

    // True: the processor consumed the message and the caller deletes it; false passes it on.
    virtual bool OnMessage(Message& message);
    // After the node has attached the processor and set `node`.
    virtual void OnAttach() {}
    // Before the node clears `node`; drops every listener link this processor is part of, on both sides (the node
    // drops them too after OnDetach, so an override need not call this one).
    virtual void OnDetach();
    // Once per node dispatch, after the incoming messages have been offered.
    virtual void Update() {}

    // Registers `listener` to be offered this processor's output before the game sees it. Only while both are
    // attached to the same node, and once: false (nothing changed) for itself, a listener already registered, or
    // two processors not attached to one node. The link lasts until either of the two is detached or destroyed,
    // which drops it on both sides, so neither ever follows a pointer to the other after that.
    bool AddListener(MessageProcessor& listener);
    // Drops the link on both sides; nothing when there is none.
    void RemoveListener(MessageProcessor& listener);
    bool HasListener(const MessageProcessor& listener) const;
    // True while this processor is a registered listener of `source`.
    bool IsListening(const MessageProcessor& source) const;
    // Drops every link this processor is part of, as listener and as source.
    void DropListenerLinks();

    Node* node = nullptr;  // null while detached; a detached processor must not send
    MessageList output;    // owned until the node collects it
    // Not owned: offered `output` before anyone else. Filled through AddListener, which keeps the back link.
    std::vector<MessageProcessor*> listeners;

private:
    std::vector<MessageProcessor*> m_listenedSources;  // the processors whose `listeners` hold this one
};

// A processor without a service id, talking to a service of another machine.
class ServiceClient : public MessageProcessor
{
public:
    QELNET_DECLARE_CLASS()
};

// A processor addressed on the wire by the first byte of every payload: the service-message envelope is the
// service id byte, a kind byte, then the kind's fields.
class Service : public MessageProcessor
{
public:
    QELNET_DECLARE_CLASS()

    Service(std::uint8_t id, const std::string& serviceName) : serviceId(id), name(serviceName) {}

    // True when the message is incoming (reliable or out-of-band) data of at least 2 bytes whose first byte is
    // this service's id. The payload's position is set to 0 first; after a success it is 2, `outPayload` is the
    // message's buffer and `outHeader` holds the id (low byte) and the kind (high byte).
    bool ReadServiceHeader(Message& message, Buffer*& outPayload, std::uint16_t& outHeader) const;

    const std::uint8_t serviceId;
    const std::string name;
};

// The envelope test with the connectivity server's fixed id 2, for its client, which has no id of its own.
bool ReadConnectivityHeader(Message& message, Buffer*& outPayload, std::uint16_t& outHeader);

// The node's collection of a processor's output, after its Update: the listeners, in the order they were added,
// are offered every message still in `output`; one that a listener accepts is deleted at once and the listeners
// after it never see it. What is left moves, in order, to the end of `forGame`.
void CollectProcessorOutput(MessageProcessor& processor, MessageList& forGame);
}
