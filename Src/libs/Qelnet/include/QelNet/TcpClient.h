#pragma once  // Src/libs/Qelnet/include/QelNet/TcpClient.h
#include "QelNet/Buffer.h"
#include "QelNet/Endpoint.h"
#include "QelNet/Message.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace QelNet
{
// One non-blocking TCP connection that its owner polls: a queue of byte blocks to send, a queue of receive
// requests of exact sizes, and a queue of events handed out one per poll. It knows no message boundaries; a
// subclass decides in OnMessage how many bytes to ask for next. The socket never blocks: a poll costs one
// readiness check when nothing is due. Owner's thread only (destructor included); InitWinsock first.
class TcpClient
{
public:
    enum State : std::int32_t
    {
        STATE_DISCONNECTED = 0,
        STATE_CONNECTING = 1,
        STATE_CONNECTED = 2,
    };

    // Every transfer goes through the scratch area in pieces of at most this many bytes.
    static constexpr std::uint32_t CHUNK_SIZE = 1024;

    TcpClient() = default;
    // Disconnects and releases the queues (events still queued are deleted).
    virtual ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Offered each event before the owner gets it: true means the hook consumed it and the client deletes it.
    virtual bool OnMessage(Message& event);

    // Closes any connection first (so the queues start empty), then starts one to the endpoint's dotted address
    // and port. True when it is under way (state 1) or made; false with one Error line under "Sockets" on any
    // failure (an address text that is not dotted, no socket, no non-blocking mode, a refused connect), the
    // client then disconnected.
    bool Connect(const Endpoint& endpoint);
    // Closes a connection open or under way (posting MessageDisconnection when it was established) and empties
    // both transfer queues.
    void Disconnect();
    // Queues a copy of the bytes. Not checked against the state: what is queued while disconnected is dropped by
    // the next Connect or Disconnect.
    void Send(std::uint32_t count, const void* bytes);
    // Queues a request for exactly `count` bytes; its MessageIncomingData carries them.
    void RequestReceive(std::uint32_t count);
    // Does the socket work due now and hands out at most one event, which the caller owns; null when none is
    // due or the hook consumed it. A transfer of 0 bytes completes at the next poll without a socket call.
    std::unique_ptr<Message> Poll();

    std::int32_t GetState() const { return m_state; }
    Winsock::SOCKET GetSocket() const { return m_socket; }
    const Endpoint& GetRemoteEndpoint() const { return m_remote; }
    std::size_t GetPendingSendCount() const { return m_sendQueue.size(); }
    std::size_t GetPendingReceiveCount() const { return m_receiveQueue.size(); }

protected:
    // Queues an event behind those already waiting.
    void PostEvent(std::unique_ptr<Message> event);

private:
    struct TransferItem
    {
        Buffer buffer;
        std::uint32_t size = 0;
        std::uint32_t done = 0;
    };

    void ReadStep();
    void WriteStep();
    void OnTransferError();
    void LossStep();
    void ResetRemote();
    void ClearTransfers();
    template <typename TEvent>
    void Post();

    Endpoint m_remote;
    std::deque<std::unique_ptr<TransferItem>> m_sendQueue;
    std::deque<std::unique_ptr<TransferItem>> m_receiveQueue;
    MessageList m_events;
    Winsock::SOCKET m_socket = 0;
    std::int32_t m_state = STATE_DISCONNECTED;
    std::uint8_t m_scratch[CHUNK_SIZE] = {};
};
}
