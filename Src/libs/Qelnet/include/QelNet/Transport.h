#pragma once  // Src/libs/Qelnet/include/QelNet/Transport.h
#include "Common/Mutex.h"
#include "QelNet/Datagram.h"
#include "QelNet/Endpoint.h"
#include "QelNet/Message.h"
#include "QelNet/RemoteNode.h"
#include "QelNet/TransportStatistics.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QelNet
{
class Buffer;
class Node;
class RemoteNodeImpl;
class ReliableChannel;
class TransportMessage;
class UdpSocket;
class WorkerThread;
struct SendTracker;

// A request to the transport, queued by any thread and carried out by the next tick. Pooled: taken from and
// given back to GetUserCommandPool's pool, reset on the way back.
struct UserCommand
{
    enum Kind : std::uint32_t
    {
        NONE = 0,
        CONNECT = 1,
        DISCONNECT = 2,
        SEND = 3,
        SEND_OUT_OF_BAND = 4,
    };

    // Frees owned bytes and sets every field back.
    void Reset();

    std::uint32_t kind = NONE;
    Endpoint endpoint;
    bool reliable = true;
    std::uint32_t channel = 0;
    float reportStep = 0.0f;
    std::string token;
    std::uint8_t* data = nullptr;  // array new; freed by Reset when `ownsData`
    std::uint32_t size = 0;
    bool ownsData = false;
};

// Settings of the transport's socket, applied when it opens.
struct SocketSettings
{
    std::string bindAddress;  // dotted text; empty binds every local address
    float lossPercent = 0.0f;
    std::uint32_t addedLatency = 0;  // ms
};

// The reliable UDP transport: one socket, a table of remote nodes with three reliable channels each, the
// handshake, and two queues to the rest of the program. Callers on any thread queue commands (connect,
// disconnect, send, send out of band); Tick, on the transport's own thread or inside the owner's calls when
// started unthreaded, turns commands into datagrams and datagrams into transport messages, which the owner takes
// with PopMessages. Between two ticks the thread waits at most a millisecond: a datagram arriving or a command
// being queued wakes it at once, and a tick that carried out commands is followed at once by the tick whose
// transmit pass sends their datagrams.
//
// Locks: the table lock is held by Tick from its poll to its statistics and by the queries; inside it Tick takes
// the command lock or the statistics lock, never both; the message lock only after the table lock is released.
// The queue operations take one lock each.
//
// Bounds on what peers can make it hold: MAX_REMOTE_NODES nodes, MAX_PENDING_MESSAGES messages of at most
// MAX_PENDING_BYTES waiting for PopMessages (at that limit no more data is delivered and requests, out-of-band and
// unreliable datagrams are dropped), MAX_HELD_BYTES of datagrams held ahead of a gap and of reassembly.
class Transport
{
public:
    static constexpr std::uint32_t DEFAULT_TIME_OUT = 15000;
    static constexpr std::uint32_t CONNECT_TIME_OUT = 10000;
    static constexpr std::uint32_t STOP_PAUSE_MS = 75;
    static constexpr std::size_t MAX_REMOTE_NODES = 64;
    static constexpr std::uint32_t MAX_PENDING_MESSAGES = 4096;
    static constexpr std::uint64_t MAX_PENDING_BYTES = 16u * 1048576u;
    static constexpr std::uint64_t MAX_HELD_BYTES = 16u * 1048576u;
    // Datagrams sent between two yields of the sending thread.
    static constexpr std::uint32_t SENDS_PER_YIELD = 64;

    Transport();
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Opens the socket on the port (0: any) and, when threaded, starts the transport thread. False when already
    // started, or with "Transport Failed initialization - Could not open local port" when the socket does not
    // open or the thread does not start (the transport cannot be started again then). Lists the machine's
    // addresses once for the handshake.
    bool Start(Node* ownerNode, std::uint16_t port, bool runThreaded);
    // Waits 75 ms (a threaded transport keeps ticking meanwhile), then ends the thread. Returns true.
    bool Stop();
    // Before Start.
    void SetSocketSettings(const SocketSettings& settings) { m_socketSettings = settings; }
    void SetTimeOut(std::uint32_t milliseconds) { m_timeOut = milliseconds; }

    // Queue operations, any thread.
    void Connect(const Endpoint& endpoint);
    void Disconnect(const Endpoint& endpoint);
    // Queues a disconnect of the node with that id; nothing when no node has it.
    void Disconnect(std::uint64_t nodeId);
    // The command takes over the buffer's bytes (copied when the buffer does not own them). False, with an Error
    // line, for a message above MAX_MESSAGE_SIZE or a channel above 2.
    bool Send(const Endpoint& endpoint, Buffer& buffer, std::uint32_t channel, bool reliable, float reportStep,
        const std::string& token);
    bool SendOutOfBand(const Endpoint& endpoint, Buffer& buffer);
    // Appends the messages of completed ticks, in order; the caller owns them.
    void PopMessages(MessageList& outMessages);

    // Queries, any thread: copies of the record of a node (false, record untouched, when there is none).
    bool GetRemoteNode(RemoteNode* outRecord, const Endpoint& endpoint);
    bool GetRemoteNode(RemoteNode* outRecord, std::uint64_t nodeId);
    void GetConnectedEndpoints(std::vector<Endpoint>& outEndpoints);
    void GetConnectedNodes(std::list<std::pair<std::uint64_t, Endpoint>>& outNodes);
    // The transport's published statistics (27 keys once the first second has passed).
    std::map<std::string, double> GetStatistics();
    std::size_t GetRemoteNodeCount();
    std::uint16_t GetLocalPort() const { return m_localPort; }
    bool IsThreaded() const { return m_threaded; }

    // One transport step; the transport thread's body.
    void Tick();
    static void TickCallback(void* transport);
    // The transport thread's pause between ticks: none after a tick that carried out commands, otherwise at most
    // periodMs, ended by a datagram to read or the wake-up event, which it resets before the next tick reads the
    // commands.
    void WaitForWork(std::uint32_t periodMs);
    static void WaitCallback(void* transport, std::uint32_t periodMs);

    // For the handshake and the channels, transport thread only (inside the table lock).
    std::uint32_t GetNow() const { return m_now; }
    const std::string& GetOwnerName() const;
    std::uint64_t GetOwnerId() const;
    void Report(std::unique_ptr<TransportMessage> message);
    bool IsAtMessageLimit() const;
    bool CanHold(std::uint64_t bytes) const { return m_heldBytes + bytes <= MAX_HELD_BYTES; }
    void AddHeld(std::uint64_t bytes) { m_heldBytes += bytes; }
    void RemoveHeld(std::uint64_t bytes) { m_heldBytes -= bytes < m_heldBytes ? bytes : m_heldBytes; }
    std::uint64_t GetHeldBytes() const { return m_heldBytes; }
    bool SendDatagram(const Endpoint& endpoint, const std::uint8_t* bytes, std::uint32_t length);
    TransportStatistics& GetTotals() { return m_totals; }
    // Rebuilds a connection request for the next smaller probe size after every third send.
    void StepDownProbe(RemoteNodeImpl& node, DatagramPtr& datagram, std::uint32_t sendCount);
    // Hands a datagram read from the socket to its handler.
    void Dispatch(DatagramPtr datagram);

private:
    // A reset command from the pool.
    static UserCommand* NewCommand(std::uint32_t kind, const Endpoint& endpoint);
    static void ReleaseCommand(UserCommand* command);
    void Queue(UserCommand* command);
    // Under the command lock: true when the caller is to set the wake-up event, which is set at most once between
    // two command passes (never when unthreaded).
    bool TakeWakeUpUnsafe();
    // Ends the transport thread's current or next wait at once.
    void SignalWakeUp();
    RemoteNodeImpl* FindNode(const Endpoint& endpoint);
    RemoteNodeImpl* FindNode(std::uint64_t nodeId);
    void ProcessCommands();
    void Execute(UserCommand& command);
    void ExecuteConnect(const Endpoint& endpoint);
    void ExecuteDisconnect(const Endpoint& endpoint);
    void ExecuteSend(UserCommand& command);
    void SendOutOfBandNow(const Endpoint& endpoint, const std::uint8_t* bytes, std::uint32_t length);
    void TickNodes();
    void CheckTimeOuts(RemoteNodeImpl& node);
    DatagramPtr BuildRequest(const Endpoint& target, std::uint32_t sequence, std::uint32_t connectionId,
        std::uint32_t probeSize);
    void FillRecord(ConnectionInitiationData& record, const Endpoint& target, std::uint32_t connectionId) const;
    void AcceptRequest(RemoteNodeImpl* node, DatagramPtr datagram, const DatagramHeader& header);
    void HandleResponse(RemoteNodeImpl* node, DatagramPtr datagram, const DatagramHeader& header);
    void HandleDisconnect(RemoteNodeImpl& node);
    void AnswerPing(RemoteNodeImpl& node, DatagramPtr datagram);
    std::string Describe(RemoteNodeImpl& node) const;

    std::unique_ptr<UdpSocket> m_socket;
    Node* m_owner = nullptr;
    std::uint32_t m_timeOut = DEFAULT_TIME_OUT;
    std::vector<std::unique_ptr<RemoteNodeImpl>> m_nodes;
    MessageList m_internalMessages;
    MessageList m_userMessages;
    std::deque<UserCommand*> m_commands;
    std::uint32_t m_now = 0;
    std::uint32_t m_connectionCounter = 0;
    TransportStatistics m_totals;
    std::map<std::string, double> m_totalsMap;
    Common::CMutex m_commandLock;
    Common::CMutex m_messageLock;
    Common::CMutex m_statisticsLock;
    Common::CMutex m_tableLock;
    std::unique_ptr<WorkerThread> m_thread;
    // Created by a threaded Start before the thread, closed after the thread has ended; read by queuing threads.
    std::atomic<Winsock::WSAEVENT> m_wakeEvent{Winsock::WSA_INVALID_EVENT};
    bool m_wakeUpPending = false;  // under the command lock: the event is set or about to be
    bool m_commandsCarriedOut = false;  // by the last tick; the thread's only
    bool m_threaded = true;
    std::vector<std::uint32_t> m_probeSizes;
    SocketSettings m_socketSettings;
    std::uint16_t m_localPort = 0;
    std::vector<std::string> m_localAddresses;  // listed once by Start
    std::atomic<std::uint32_t> m_pendingMessages{0};
    std::atomic<std::uint64_t> m_pendingBytes{0};
    std::uint64_t m_heldBytes = 0;
    std::uint32_t m_sendsSinceYield = 0;
};
}
