#pragma once  // Src/libs/Qelnet/include/QelNet/Node.h
#include "QelNet/Endpoint.h"
#include "QelNet/Message.h"
#include "QelNet/Transport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QelNet
{
class MessageProcessor;
class ServicePinger;
class StageChain;

// The library's front object for peer-to-peer traffic: owns the transport, a stage chain, the ping service and
// the list of attached processors. Sends go through the stage chain to the transport; what the transport
// produces goes through the chain and the processors, and what none of them consumes waits in the inbox for
// PopMessage. Owner's thread only (the main thread); the only exchange with the transport thread is through the
// transport's locked queues.
class Node
{
public:
    static constexpr std::uint32_t DEFAULT_TIME_OUT = 15000;

    // Draws the node id: the microsecond clock's low 32 bits, a random draw in the high 32.
    Node();
    // Processors still attached lose their node and listener links (no OnDetach); then the transport is stopped
    // and deleted.
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // False at once when a transport exists. A transport that does not start stays until Stop (false).
    bool Start(std::uint16_t port);
    // Detaches the ping service, stops and deletes the transport and discards the inbox. True.
    bool Stop();

    // Appends the processor (not owned; no test for duplicates), sets its node, calls OnAttach.
    void AddService(MessageProcessor* processor);
    // OnDetach, its listener links dropped on both sides, node cleared, removed; nothing when it is not attached.
    void RemoveService(MessageProcessor* processor);
    void RemoveAllServices();
    // Takes a processor being destroyed off the list, with no OnDetach; the processor's destructor calls it.
    void ForgetDestroyedService(MessageProcessor* processor);
    // The first attached processor of class T, or null.
    template <typename T>
    T* FindService() const
    {
        for (MessageProcessor* processor : m_services)
        {
            if (IsA<T>(*processor))
                return static_cast<T*>(processor);
        }
        return nullptr;
    }

    // Reliable send on channel 0. `reportStep` (percent, 0 for none) and `token` (empty: not tracked) ask for
    // send reports. False, with an Error line, for a message above 1 MiB or without a stage chain; transport
    // failures come back as messages.
    bool SendData(const Endpoint& destination, const void* bytes, std::uint32_t length, float reportStep = 0.0f,
        const std::string& token = std::string());
    // One connectionless datagram (at most 572 bytes of payload, else the transport drops it with a line).
    bool SendOutOfBand(const Endpoint& destination, const void* bytes, std::uint32_t length);
    // The next message for the game, owned by the caller; null when there is none. An empty inbox is refilled
    // (pump and dispatch) first.
    std::unique_ptr<Message> PopMessage();

    void GetConnectedEndpoints(std::vector<Endpoint>& outEndpoints) const;
    bool IsConnected(const Endpoint& endpoint) const;
    bool IsConnected(std::uint64_t nodeId) const;

    // Takes what the transport has ready through the chain and queues what the chain sends.
    void Pump();
    // Offers the chain's incoming output to the processors, runs their Update and fills the inbox.
    void Dispatch();

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    std::uint64_t GetId() const { return m_id; }
    std::uint32_t GetTimeOut() const { return m_timeOut; }
    void SetTimeOut(std::uint32_t milliseconds) { m_timeOut = milliseconds; }
    // True (the default): the transport runs its own thread. False: the node ticks it inside its calls.
    void SetThreaded(bool threaded) { m_threaded = threaded; }
    bool IsThreaded() const { return m_threaded; }
    // Settings of the transport's socket for the next Start.
    void SetSocketSettings(const SocketSettings& settings) { m_socketSettings = settings; }
    // Null while stopped.
    Transport* GetTransport() const { return m_transport.get(); }
    ServicePinger& GetDefaultService() { return *m_defaultService; }
    StageChain& GetStageChain() { return *m_stageChain; }
    std::size_t GetInboxSize() const { return m_inbox.size(); }

private:
    std::unique_ptr<Transport> m_transport;
    std::unique_ptr<ServicePinger> m_defaultService;
    std::string m_name;
    std::vector<MessageProcessor*> m_services;
    MessageList m_inbox;
    std::unique_ptr<StageChain> m_stageChain;
    std::uint64_t m_id = 0;
    std::uint32_t m_timeOut = DEFAULT_TIME_OUT;
    bool m_threaded = true;
    SocketSettings m_socketSettings;
};
}
