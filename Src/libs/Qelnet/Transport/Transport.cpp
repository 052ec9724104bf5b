/*
 * Runs a UDP transport around one tick. Calls such as Connect and Send only queue commands; the
 * tick reads datagrams, dispatches them by source endpoint, runs each node's channels and
 * time-outs, and then carries out the commands. Results travel back as messages, gathered in an
 * internal list during the tick and moved at its end to the list that PopMessages empties. The
 * node table, commands, messages and statistics have separate locks. Start has to open the socket
 * before a tick does any work, and with runThreaded it also creates the thread that ticks.
 */
#include "QelNet/Transport.h"

#include "Qelnet/Core/LibraryRandom.h"
#include "QelNet/Buffer.h"
#include "QelNet/Clock.h"
#include "QelNet/Log.h"
#include "QelNet/Node.h"
#include "QelNet/ObjectPool.h"
#include "QelNet/RemoteNodeImpl.h"
#include "QelNet/TransportMessages.h"
#include "QelNet/UdpSocket.h"
#include "QelNet/WorkerThread.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace QelNet
{
namespace
{
constexpr const char* CATEGORY = "Transport";
constexpr const char* CONNECTIONS = "Connections";

ObjectPool<UserCommand>& CommandPool()
{
    // The registry is asked once, on the first call. The language guarantees a single
    // initialisation even when a user thread and the transport thread arrive together.
    static ObjectPool<UserCommand>* pool = ObjectPoolRegistry::GetInstance().GetPool<UserCommand>();
    return *pool;
}

std::uint64_t DataSize(const Message& message)
{
    // The cast holds because Report accepts nothing but TransportMessage. Report adds this size
    // and PopMessages subtracts it again, so a message's buffer must not change in between.
    const Buffer* data = static_cast<const TransportMessage&>(message).data.get();
    return data != nullptr ? data->GetSize() : 0;
}

void AppendHeader(Buffer& bytes, const DatagramHeader& header)
{
    std::uint8_t headerBytes[DATAGRAM_HEADER_SIZE];
    header.WriteTo(headerBytes);
    bytes.WriteBytes(DATAGRAM_HEADER_SIZE, headerBytes);
}

DatagramPtr ToDatagram(const Buffer& bytes)
{
    DatagramPtr datagram = AllocateDatagram();
    datagram->SetBytes(bytes.GetData(), bytes.GetSize());
    return datagram;
}

// The bytes of a datagram after its header, wrapped for reading.
Buffer PayloadOf(const Datagram& datagram)
{
    // The datagram must hold at least a whole header, since the unsigned length would wrap round
    // below that.
    return Buffer(datagram.GetData() + DATAGRAM_HEADER_SIZE, datagram.GetLength() - DATAGRAM_HEADER_SIZE, false,
        false);
}

bool IsValidMtu(std::uint32_t size)
{
    // Both bounds are inclusive, so the largest and smallest probe sizes pass. The test covers the
    // length of a request as well as the size quoted in a response, because either one becomes the
    // node's mtu.
    return size >= MIN_DATAGRAM_SIZE && size <= MAX_DATAGRAM_SIZE;
}
}

void UserCommand::Reset()
{
    // Runs when a command is taken from the pool and again when it goes back. Clearing ownsData
    // along with the pointer keeps the second run from freeing the bytes twice.
    if (ownsData)
        delete[] data;
    data = nullptr;
    size = 0;
    ownsData = false;
    kind = NONE;
    endpoint = Endpoint();
    reliable = true;
    channel = 0;
    reportStep = 0.0f;
    token.clear();
}

// AcceptRequest takes an equal connection id from the same endpoint for a repeat. A random start
// makes it unlikely that a restarted transport reuses an id its peer still remembers.
Transport::Transport() : m_connectionCounter(LibraryRand32())
{
}

Transport::~Transport()
{
    // The thread goes first, because its tick and its wait use the event, socket, nodes and
    // commands released below.
    if (m_thread != nullptr)
    {
        m_thread->Stop();
        m_thread.reset();
    }
    Winsock::WSACloseEvent(m_wakeEvent.exchange(Winsock::WSA_INVALID_EVENT));
    if (m_socket != nullptr)
        m_socket->Close();
    m_nodes.clear();
    // Commands that no tick has carried out still own their bytes; releasing them frees those and
    // returns the objects to the pool.
    for (UserCommand* command : m_commands)
        ReleaseCommand(command);
    m_commands.clear();
}

bool Transport::Start(Node* ownerNode, std::uint16_t port, bool runThreaded)
{
    // Stop leaves both members set, so one object serves for one start.
    if (m_socket != nullptr || m_owner != nullptr)
        return false;
    m_owner = ownerNode;
    m_socket = std::make_unique<UdpSocket>();
    m_socket->SetBindAddress(m_socketSettings.bindAddress);
    m_socket->SetLossPercent(m_socketSettings.lossPercent);
    m_socket->SetAddedLatency(m_socketSettings.addedLatency);
    if (!m_socket->Open(port))
    {
        Log::Error(CATEGORY, "Transport Failed initialization - Could not open local port");
        return false;
    }
    // Read back from the socket, because with port 0 the system picks the number. FillRecord later
    // announces this port to peers.
    m_localPort = m_socket->GetLocalPort();
    m_threaded = runThreaded;
    // StepDownProbe only moves its index upwards, so the order here is the order of attempts: the
    // largest size first, the smallest last. Each entry has to pass IsValidMtu at the peer.
    m_probeSizes = {MAX_DATAGRAM_SIZE, 1000, MIN_DATAGRAM_SIZE};
    // Listed once here: the lookup can block for seconds, which the transport thread must never do.
    m_localAddresses.clear();
    GetLocalAddresses(m_localAddresses);
    if (m_threaded)
    {
        // Without the event the thread still wakes for datagrams; queued commands then wait out the millisecond.
        const Winsock::WSAEVENT wake = Winsock::WSACreateEvent();
        if (wake == Winsock::WSA_INVALID_EVENT)
            Log::Error(CATEGORY, "Transport - no wake-up event (error %d) - commands wait for the next tick",
                Winsock::WSAGetLastError());
        // Stored before the thread exists, so that its first wait already finds the event.
        m_wakeEvent.store(wake);
        m_thread = std::make_unique<WorkerThread>(&Transport::TickCallback, this, 1, "QelNet::TransportThread",
            &Transport::WaitCallback);
        if (!m_thread->Start())
        {
            m_thread.reset();
            Log::Error(CATEGORY, "Transport Failed initialization - Could not start its thread");
            return false;
        }
    }
    return true;
}

bool Transport::Stop()
{
    // The pause comes before the thread is stopped, because a disconnect queued just now needs one
    // tick to be carried out and a further one to be transmitted. The socket and the node table
    // stay until the destructor.
    std::this_thread::sleep_for(std::chrono::milliseconds(STOP_PAUSE_MS));
    if (m_thread != nullptr)
    {
        m_thread->Stop();
        m_thread.reset();
    }
    return true;
}

void Transport::TickCallback(void* transport)
{
    static_cast<Transport*>(transport)->Tick();
}

void Transport::WaitCallback(void* transport, std::uint32_t periodMs)
{
    static_cast<Transport*>(transport)->WaitForWork(periodMs);
}

void Transport::WaitForWork(std::uint32_t periodMs)
{
    // The flag is used up here, so one wait is skipped for each tick that carried out commands. An
    // event left set on this path merely ends the following wait early.
    if (m_commandsCarriedOut)
    {
        m_commandsCarriedOut = false;
        return;
    }
    const Winsock::WSAEVENT wake = m_wakeEvent.load();
    // Starts as true, so that a wait which fails without writing it still leads to the reset
    // below.
    bool signalled = true;
    // Sleeping for the period when the wait reports failure keeps the thread from spinning.
    if (!m_socket->WaitForData(periodMs, wake, signalled))
        std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
    // Reset before the tick takes the commands. A command queued meanwhile either finds its wake-up still
    // pending, and this tick takes it, or sets the event again; none waits out the period. An event the wait did
    // not find set needs no reset: set since, it ends the next wait at once, for a tick with nothing new.
    if (wake != Winsock::WSA_INVALID_EVENT && signalled)
        Winsock::WSAResetEvent(wake);
}

bool Transport::TakeWakeUpUnsafe()
{
    // The caller must hold m_commandLock, which also guards the clearing of the flag in
    // ProcessCommands. The event is thus set once per batch: of three commands queued between two
    // ticks, the first gets true and the other two false.
    if (m_wakeUpPending || m_wakeEvent.load() == Winsock::WSA_INVALID_EVENT)
        return false;
    m_wakeUpPending = true;
    return true;
}

void Transport::SignalWakeUp()
{
    Winsock::WSASetEvent(m_wakeEvent.load());
}

void Transport::ReleaseCommand(UserCommand* command)
{
    if (command == nullptr)
        return;
    command->Reset();
    CommandPool().Free(command);
}

void Transport::Queue(UserCommand* command)
{
    bool signal = false;
    {
        Common::MT::CScopeLock<Common::CMutex> lock(m_commandLock);
        m_commands.push_back(command);
        signal = TakeWakeUpUnsafe();
    }
    // Signalled after the lock is released, so the woken thread does not run straight into a lock
    // this thread still holds.
    if (signal)
        SignalWakeUp();
}

UserCommand* Transport::NewCommand(std::uint32_t kind, const Endpoint& endpoint)
{
    // The command belongs to the caller until Queue takes it. From then on ProcessCommands
    // releases it, or the destructor if no tick gets that far.
    UserCommand* command = CommandPool().Allocate();
    command->Reset();
    command->kind = kind;
    command->endpoint = endpoint;
    return command;
}

void Transport::Connect(const Endpoint& endpoint)
{
    Queue(NewCommand(UserCommand::CONNECT, endpoint));
}

void Transport::Disconnect(const Endpoint& endpoint)
{
    Queue(NewCommand(UserCommand::DISCONNECT, endpoint));
}

void Transport::Disconnect(std::uint64_t nodeId)
{
    // Commands address a peer by endpoint, so the id is first translated through a copy of the
    // record. The table lock is free again before the command is queued, and an unknown id does
    // nothing.
    RemoteNode record;
    if (GetRemoteNode(&record, nodeId))
        Disconnect(record.activeEndpoint);
}

namespace
{
void TakeBytes(UserCommand& command, Buffer& buffer)
{
    // Moves the bytes into the command and leaves the caller's buffer empty in every case. Owned
    // memory changes hands without a copy, while borrowed memory is copied because it may be gone
    // before the tick runs. Either way the command later frees it with delete[], so owned buffers
    // must come from new[]. An empty buffer leaves the command with a null pointer and nothing to
    // free.
    command.size = buffer.GetSize();
    if (command.size == 0)
    {
        buffer.Clear();
        return;
    }
    if (buffer.OwnsData())
    {
        command.data = const_cast<std::uint8_t*>(buffer.GetData());
        buffer.ReleaseOwnership();
    }
    else
    {
        command.data = new std::uint8_t[command.size];
        std::copy(buffer.GetData(), buffer.GetData() + command.size, command.data);
    }
    command.ownsData = true;
    buffer.Clear();
}
}

bool Transport::Send(const Endpoint& endpoint, Buffer& buffer, std::uint32_t channel, bool reliable,
    float reportStep, const std::string& token)
{
    // Size and channel are checked on the calling thread, so a refusal comes back at once with the
    // buffer untouched. A return of true means queued, not delivered.
    if (buffer.GetSize() > ReliableChannel::MAX_MESSAGE_SIZE)
    {
        Log::Error(CATEGORY, "Send refused - message of %u bytes above the limit of %u", buffer.GetSize(),
            ReliableChannel::MAX_MESSAGE_SIZE);
        return false;
    }
    if (channel >= RemoteNodeImpl::CHANNEL_COUNT)
    {
        Log::Error(CATEGORY, "Send refused - no channel %u", channel);
        return false;
    }
    UserCommand* command = NewCommand(UserCommand::SEND, endpoint);
    command->channel = channel;
    command->reliable = reliable;
    command->reportStep = reportStep;
    command->token = token;
    TakeBytes(*command, buffer);
    Queue(command);
    return true;
}

bool Transport::SendOutOfBand(const Endpoint& endpoint, Buffer& buffer)
{
    // The size limit is applied when the command is carried out, in SendOutOfBandNow, so the
    // return value says only that the command was queued.
    UserCommand* command = NewCommand(UserCommand::SEND_OUT_OF_BAND, endpoint);
    TakeBytes(*command, buffer);
    Queue(command);
    return true;
}

void Transport::PopMessages(MessageList& outMessages)
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_messageLock);
    std::uint64_t bytes = 0;
    for (auto& message : m_userMessages)
    {
        // Measured before the move, which leaves the list entry null.
        bytes += DataSize(*message);
        outMessages.push_back(std::move(message));
    }
    // Only what is handed over is subtracted, because the counters also cover messages still in
    // the internal list. With three messages here and two reported by a running tick, the count
    // drops from 5 to 2.
    m_pendingMessages -= static_cast<std::uint32_t>(m_userMessages.size());
    m_pendingBytes -= bytes;
    m_userMessages.clear();
}

void Transport::Report(std::unique_ptr<TransportMessage> message)
{
    // Must run within the tick, since m_internalMessages is filled without m_messageLock. Counting
    // here rather than at the hand-over lets the limit take effect in the middle of a tick.
    ++m_pendingMessages;
    m_pendingBytes += DataSize(*message);
    m_internalMessages.push_back(std::move(message));
}

bool Transport::IsAtMessageLimit() const
{
    // Looks at what is already waiting, so the message accepted next may carry the byte total past
    // its limit. Report does not apply the limit itself, which is why news of lost or closed
    // connections gets through a full queue.
    return m_pendingMessages.load() >= MAX_PENDING_MESSAGES || m_pendingBytes.load() >= MAX_PENDING_BYTES;
}

const std::string& Transport::GetOwnerName() const
{
    // The function returns a reference, so the empty name has to outlive the call.
    static const std::string none;
    return m_owner != nullptr ? m_owner->GetName() : none;
}

std::uint64_t Transport::GetOwnerId() const
{
    return m_owner != nullptr ? m_owner->GetId() : 0;
}

RemoteNodeImpl* Transport::FindNode(const Endpoint& endpoint)
{
    // The caller must hold m_tableLock, and the pointer is good only until TickNodes erases the
    // node. Address text and port decide the match; the host and ip fields are not compared.
    for (auto& node : m_nodes)
    {
        if (node->activeEndpoint.address == endpoint.address && node->activeEndpoint.port == endpoint.port)
            return node.get();
    }
    return nullptr;
}

RemoteNodeImpl* Transport::FindNode(std::uint64_t nodeId)
{
    for (auto& node : m_nodes)
    {
        if (node->id == nodeId)
            return node.get();
    }
    return nullptr;
}

bool Transport::GetRemoteNode(RemoteNode* outRecord, const Endpoint& endpoint)
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_tableLock);
    RemoteNodeImpl* node = FindNode(endpoint);
    if (node == nullptr || outRecord == nullptr)
        return false;
    *outRecord = static_cast<const RemoteNode&>(*node);
    return true;
}

bool Transport::GetRemoteNode(RemoteNode* outRecord, std::uint64_t nodeId)
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_tableLock);
    RemoteNodeImpl* node = FindNode(nodeId);
    if (node == nullptr || outRecord == nullptr)
        return false;
    *outRecord = static_cast<const RemoteNode&>(*node);
    return true;
}

void Transport::GetConnectedEndpoints(std::vector<Endpoint>& outEndpoints)
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_tableLock);
    for (auto& node : m_nodes)
    {
        if (node->state == RemoteNode::STATE_CONNECTED)
            outEndpoints.push_back(node->activeEndpoint);
    }
}

void Transport::GetConnectedNodes(std::list<std::pair<std::uint64_t, Endpoint>>& outNodes)
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_tableLock);
    for (auto& node : m_nodes)
    {
        if (node->state == RemoteNode::STATE_CONNECTED)
            outNodes.emplace_back(node->id, node->activeEndpoint);
    }
}

std::map<std::string, double> Transport::GetStatistics()
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_statisticsLock);
    // A copy of the totals as the last tick wrote them.
    return m_totalsMap;
}

std::size_t Transport::GetRemoteNodeCount()
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_tableLock);
    return m_nodes.size();
}

bool Transport::SendDatagram(const Endpoint& endpoint, const std::uint8_t* bytes, std::uint32_t length)
{
    if (m_socket == nullptr || !m_socket->SendTo(endpoint, bytes, length))
        return false;
    // A peer on this machine may share the core: a long burst lets its thread read between runs of datagrams,
    // or the datagrams past its socket's buffer are lost and wait out a retransmission time-out.
    if (++m_sendsSinceYield >= SENDS_PER_YIELD)
    {
        m_sendsSinceYield = 0;
        std::this_thread::yield();
    }
    return true;
}

void Transport::Tick()
{
    if (m_socket == nullptr || !m_socket->IsOpen())
        return;
    {
        Common::MT::CScopeLock<Common::CMutex> table(m_tableLock);
        // Handlers share this one time instead of reading the clock for each datagram. It is read
        // again after the loop, because a long run of datagrams takes time that the time-out
        // checks should see.
        m_now = GetMilliseconds();
        m_socket->Poll();
        for (DatagramPtr datagram = m_socket->PopReceived(); datagram != nullptr; datagram = m_socket->PopReceived())
            Dispatch(std::move(datagram));
        m_now = GetMilliseconds();
        // Follows the dispatch so that a node closed by a datagram above is removed in the same
        // tick. Commands come last, so what they enqueue waits for the next tick.
        TickNodes();
        ProcessCommands();
        // Taken while m_tableLock is held, so code holding m_statisticsLock must not go on to take
        // the table lock.
        Common::MT::CScopeLock<Common::CMutex> statistics(m_statisticsLock);
        m_totals.Update(m_totalsMap);
    }
    // The table lock is already released here, so PopMessages never waits for a whole tick, just
    // for this hand-over. Messages keep the order in which they were reported.
    Common::MT::CScopeLock<Common::CMutex> messages(m_messageLock);
    while (!m_internalMessages.empty())
    {
        m_userMessages.push_back(std::move(m_internalMessages.front()));
        m_internalMessages.pop_front();
    }
}

void Transport::TickNodes()
{
    for (std::size_t i = 0; i < m_nodes.size();)
    {
        RemoteNodeImpl& node = *m_nodes[i];
        // Each step finishes for all channels before the next begins: received data is processed,
        // then acknowledged, and only then is new data sent. A node already idle still gets this
        // one pass before it is erased.
        for (auto& channel : node.channels)
            channel->ProcessReceived();
        for (auto& channel : node.channels)
            channel->SendAcks();
        for (auto& channel : node.channels)
            channel->Transmit();
        CheckTimeOuts(node);
        node.counters.Update(node.statistics);
        // Erasing moves the next node into the same slot, so the index stays. With nodes A, B and
        // C and B idle at index 1, C slides to 1 and is handled next instead of being skipped.
        if (node.state == RemoteNode::STATE_IDLE)
            m_nodes.erase(m_nodes.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void Transport::CheckTimeOuts(RemoteNodeImpl& node)
{
    // An attempt is timed from its start, an accepted or connected node from the last thing
    // received. Exactly reaching a limit does not expire it. The failure message carries id 0, as
    // the peer has not yet told its id. Setting the state to idle makes TickNodes erase the node
    // right after this call.
    if (node.state == RemoteNode::STATE_CONNECTING && m_now - node.connectStart > CONNECT_TIME_OUT)
    {
        Log::Debug(CONNECTIONS, "Connection failed with Remote peer (%s) ", Describe(node).c_str());
        Report(std::make_unique<MessageConnectionFailed>(node.activeEndpoint, 0));
        node.state = RemoteNode::STATE_IDLE;
    }
    else if ((node.state == RemoteNode::STATE_ACCEPTING || node.state == RemoteNode::STATE_CONNECTED) &&
             m_now - node.lastReceiveTime > m_timeOut)
    {
        Log::Debug(CONNECTIONS, "Connection lost with Remote peer (%s) ", Describe(node).c_str());
        Report(std::make_unique<MessageConnectionLost>(node.activeEndpoint, node.id));
        node.state = RemoteNode::STATE_IDLE;
    }
}

void Transport::ProcessCommands()
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_commandLock);
    // Commands queued from here on signal again. The datagrams of these commands leave in the next tick's transmit
    // pass, which then runs without the pause.
    m_wakeUpPending = false;
    m_commandsCarriedOut = !m_commands.empty();
    // The lock is held for the whole batch, so other threads calling Queue wait and cannot
    // lengthen it. With the table lock already held by Tick, the order is table first, commands
    // second.
    while (!m_commands.empty())
    {
        UserCommand* command = m_commands.front();
        m_commands.pop_front();
        Execute(*command);
        ReleaseCommand(command);
    }
}

void Transport::Execute(UserCommand& command)
{
    switch (command.kind)
    {
    case UserCommand::CONNECT:
        ExecuteConnect(command.endpoint);
        break;
    case UserCommand::DISCONNECT:
        ExecuteDisconnect(command.endpoint);
        break;
    case UserCommand::SEND:
        ExecuteSend(command);
        break;
    case UserCommand::SEND_OUT_OF_BAND:
        SendOutOfBandNow(command.endpoint, command.data, command.size);
        break;
    default:
        break;
    }
}

void Transport::ExecuteConnect(const Endpoint& endpoint)
{
    RemoteNodeImpl* node = FindNode(endpoint);
    // An attempt under way or a standing connection makes a further connect a no-op, without any
    // message.
    if (node != nullptr && node->state != RemoteNode::STATE_IDLE)
        return;
    if (node != nullptr)
    {
        node->Reset();
    }
    else
    {
        if (m_nodes.size() >= MAX_REMOTE_NODES)
        {
            Log::Debug(CONNECTIONS, "Connection to %s refused - %zu remote nodes already", endpoint.ToString().c_str(),
                m_nodes.size());
            Report(std::make_unique<MessageConnectionFailed>(endpoint, 0));
            return;
        }
        m_nodes.push_back(std::make_unique<RemoteNodeImpl>(*this));
        node = m_nodes.back().get();
    }
    node->activeEndpoint = endpoint;
    node->connectStart = m_now;
    node->state = RemoteNode::STATE_CONNECTING;
    // The node keeps the id so that StepDownProbe can rebuild the request under the same one. The
    // peer uses it to tell a repeated request from a new attempt.
    node->connectionId = m_connectionCounter++;
    node->GetChannel(0).Enqueue(BuildRequest(endpoint, 0, node->connectionId, m_probeSizes[node->probeIndex]), false);
}

void Transport::ExecuteDisconnect(const Endpoint& endpoint)
{
    RemoteNodeImpl* node = FindNode(endpoint);
    if (node == nullptr)
        return;
    DatagramHeader header;
    header.type = TYPE_DISCONNECT;
    header.flags = FLAG_RELIABLE;
    Buffer bytes;
    AppendHeader(bytes, header);
    // The state is left alone on purpose: an idle node would be erased after one more pass,
    // leaving no channel to resend this reliable datagram. The user is told at once, without
    // waiting for the peer.
    node->GetChannel(0).Enqueue(ToDatagram(bytes), false);
    Log::Debug(CONNECTIONS, "Disconnection to remote peer (%s) ", Describe(*node).c_str());
    Report(std::make_unique<MessageDisconnection>(node->activeEndpoint, node->id));
}

void Transport::ExecuteSend(UserCommand& command)
{
    RemoteNodeImpl* node = FindNode(command.endpoint);
    // Without a node there is no channel, so the bytes leave as one out-of-band datagram. The
    // channel, reliability and token of the command do not apply on this path, and the out-of-band
    // size limit does.
    if (node == nullptr)
    {
        SendOutOfBandNow(command.endpoint, command.data, command.size);
        return;
    }
    const std::uint32_t chunk = node->GetEffectiveMtu() - DATAGRAM_HEADER_SIZE;
    // Counts the fragments after the first. With a chunk of 1000, 2500 bytes give 2 and leave as
    // 1000, 1000 and 500. An exact multiple ends with an empty fragment: 2000 bytes also give 2
    // and leave as 1000, 1000 and 0. Unreliable data must therefore be smaller than one chunk.
    const std::uint32_t extra = command.size / chunk;
    if (!command.reliable && extra > 0)
    {
        Log::Error(CATEGORY, "Unreliable data of %u bytes does not fit one datagram - not sent", command.size);
        return;
    }
    // One tracker accompanies all fragments of a message. Without a token it stays null.
    std::shared_ptr<SendTracker> tracker;
    if (!command.token.empty())
    {
        tracker = std::make_shared<SendTracker>();
        tracker->token = command.token;
        tracker->totalSize = command.size;
        tracker->fragmentsAfterFirst = extra;
        tracker->creationTime = m_now;
        tracker->reportStep = command.reportStep;
    }
    ReliableChannel& channel = node->GetChannel(command.channel);
    std::uint32_t offset = 0;
    // Counts down to zero inclusive; the test before the decrement keeps the unsigned counter from
    // wrapping inside the loop. The first fragment's index thus equals the number still to follow,
    // and index 0 marks the last. The bytes themselves go out in ascending order.
    for (std::uint32_t k = extra + 1; k-- > 0;)
    {
        DatagramHeader header;
        header.type = TYPE_DATA;
        header.flags = static_cast<std::uint8_t>((extra > 0 ? FLAG_FRAGMENT : 0) | (command.reliable ? FLAG_RELIABLE : 0));
        header.channel = static_cast<std::uint8_t>(command.channel);
        header.fragmentIndex = extra > 0 ? k : 0;
        const std::uint32_t length = std::min(chunk, command.size - offset);
        DatagramPtr datagram = AllocateDatagram();
        datagram->bytes.resize(DATAGRAM_HEADER_SIZE + length);
        header.WriteTo(datagram->GetData());
        if (length > 0)
            std::copy(command.data + offset, command.data + offset + length, datagram->GetData() + DATAGRAM_HEADER_SIZE);
        offset += length;
        channel.Enqueue(std::move(datagram), false, tracker);
    }
}

void Transport::SendOutOfBandNow(const Endpoint& endpoint, const std::uint8_t* bytes, std::uint32_t length)
{
    // Added in 64 bits, because a length near the 32-bit maximum would otherwise wrap to a small
    // sum, pass the test and overrun the fixed array below.
    if (static_cast<std::uint64_t>(length) + DATAGRAM_HEADER_SIZE > MAX_OUT_OF_BAND_SIZE)
    {
        Log::Error(CATEGORY, "Out of band buffer exceed mtu");
        return;
    }
    std::uint8_t datagram[MAX_OUT_OF_BAND_SIZE];
    DatagramHeader header;
    header.type = TYPE_DATA;
    header.flags = FLAG_OUT_OF_BAND;
    header.WriteTo(datagram);
    if (length > 0)
        std::copy(bytes, bytes + length, datagram + DATAGRAM_HEADER_SIZE);
    // Goes straight to the socket rather than through a channel, so it leaves in this tick and is
    // not resent.
    SendDatagram(endpoint, datagram, DATAGRAM_HEADER_SIZE + length);
}

void Transport::FillRecord(ConnectionInitiationData& record, const Endpoint& target, std::uint32_t connectionId) const
{
    // The peer stores this as its own address as seen from here.
    record.targetEndpoint = target;
    record.nodeId = GetOwnerId();
    record.localPort = m_localPort;
    record.localEndpoints.clear();
    // Each local address is paired with the one bound port. The receiver compares these with the
    // source it observes, which is how its IsBehindNat reaches an answer.
    for (const std::string& address : m_localAddresses)
        record.localEndpoints.emplace_back(address, m_localPort, false);
    record.connectionId = connectionId;
}

DatagramPtr Transport::BuildRequest(const Endpoint& target, std::uint32_t sequence, std::uint32_t connectionId,
    std::uint32_t probeSize)
{
    ConnectionInitiationData record;
    FillRecord(record, target, connectionId);
    return BuildConnectionRequest(record, sequence, probeSize);
}

void Transport::StepDownProbe(RemoteNodeImpl& node, DatagramPtr& datagram, std::uint32_t sendCount)
{
    // Every third send moves to the next smaller probe: the third send goes to entry 1, the sixth
    // to entry 2, and from the ninth on the last entry is kept. The list end is never passed, so
    // the index remains usable.
    if (sendCount % 3 != 0 || node.probeIndex >= m_probeSizes.size())
        return;
    if (node.probeIndex + 1 < m_probeSizes.size())
        ++node.probeIndex;
    DatagramHeader header;
    // The sequence is read back from the datagram about to be replaced, so the smaller request
    // takes its place under the same number.
    header.ReadFrom(datagram->GetData(), datagram->GetLength());
    datagram = BuildRequest(node.activeEndpoint, header.sequence, node.connectionId, m_probeSizes[node.probeIndex]);
}

std::string Transport::Describe(RemoteNodeImpl& node) const
{
    std::string text;
    // The short form returns before IsBehindNat is called, so a log line cannot fix the NAT answer
    // while endpoints are still incomplete.
    node.ToString(text, true);
    return text;
}

void Transport::Dispatch(DatagramPtr datagram)
{
    if (datagram == nullptr)
        return;
    // Copied because the datagram is moved into a handler further down.
    const Endpoint source = datagram->endpoint;
    if (!DatagramHeader::IsTransportDatagram(datagram->GetData(), datagram->GetLength()))
    {
        Log::Debug(CATEGORY, "%s (%u): Non Transport Datagram %s %s :", GetOwnerName().c_str(), GetMilliseconds(),
            " received from ", source.ToString().c_str());
        return;
    }
    DatagramHeader header;
    header.ReadFrom(datagram->GetData(), datagram->GetLength());
    // The channel number is whatever the sender wrote, so it is checked before any GetChannel call
    // uses it.
    if (header.channel >= RemoteNodeImpl::CHANNEL_COUNT)
    {
        Log::Debug(CATEGORY, "Datagram from %s names channel %u - dropped", source.ToString().c_str(), header.channel);
        return;
    }
    RemoteNodeImpl* node = FindNode(source);
    switch (header.type)
    {
    case TYPE_CONNECTION_REQUEST:
        // Refused before a node is created, so a full queue leaves no half-made connection behind.
        // A request sent again later can still succeed.
        if (IsAtMessageLimit())
        {
            Log::Debug(CONNECTIONS, "Connection request from %s dropped - the message queue is full",
                source.ToString().c_str());
            return;
        }
        AcceptRequest(node, std::move(datagram), header);
        return;
    case TYPE_CONNECTION_RESPONSE:
        HandleResponse(node, std::move(datagram), header);
        return;
    case TYPE_DISCONNECT:
        if (node != nullptr)
            HandleDisconnect(*node);
        return;
    case TYPE_PING_REQUEST:
        if (node != nullptr)
            AnswerPing(*node, std::move(datagram));
        return;
    case TYPE_PING_REPLY:
    case TYPE_ACK:
        if (node != nullptr)
            node->GetChannel(header.channel).Receive(std::move(datagram));
        return;
    case TYPE_DATA:
        // Handled before the node test, because such data may come from a peer without a
        // connection. It is reported with id 0 even when the sender has a node.
        if (header.Has(FLAG_OUT_OF_BAND))
        {
            if (IsAtMessageLimit())
            {
                Log::Debug(CATEGORY, "Out of band datagram from %s dropped - the message queue is full",
                    source.ToString().c_str());
                return;
            }
            Report(std::make_unique<MessageIncomingOfflineData>(source, 0,
                std::make_unique<Buffer>(datagram->GetData() + DATAGRAM_HEADER_SIZE,
                    datagram->GetLength() - DATAGRAM_HEADER_SIZE, true, true)));
            return;
        }
        if (node == nullptr)
            return;
        // Only unreliable data is dropped for a full queue, as its sender cannot count on arrival.
        // Reliable data goes on to its channel.
        if (!header.Has(FLAG_RELIABLE) && IsAtMessageLimit())
        {
            Log::Debug(CATEGORY, "Unreliable data from %s dropped - the message queue is full",
                source.ToString().c_str());
            return;
        }
        node->GetChannel(header.channel).Receive(std::move(datagram));
        return;
    default:
        return;
    }
}

void Transport::AcceptRequest(RemoteNodeImpl* node, DatagramPtr datagram, const DatagramHeader& header)
{
    const Endpoint source = datagram->endpoint;
    // Saved before the datagram is moved away. The length of the request is the size known to have
    // got through, so it becomes the mtu: a request that arrives with 1000 bytes sets 1000,
    // whatever larger probes were lost before it.
    const std::uint32_t length = datagram->GetLength();
    Buffer payload = PayloadOf(*datagram);
    ConnectionInitiationData record;
    // A size outside the probe sizes would cut fragments the peer cannot read or wrap the fragment arithmetic.
    if (!IsValidMtu(length) || !record.Read(&payload))
    {
        Log::Error(CATEGORY, "Connection Request Parse error");
        return;
    }
    // The same id means another copy of a request already accepted, perhaps a smaller probe;
    // handling it again would reset a working connection.
    if (node != nullptr && node->connectionId == record.connectionId)
        return;
    // A new id from a known endpoint means the peer has started over. The old connection is
    // reported as ended before Reset and before its node id is overwritten.
    if (node != nullptr)
    {
        Log::Debug(CONNECTIONS, "Disconnection (on reconnect) from remote peer (%s) ", Describe(*node).c_str());
        Report(std::make_unique<MessageDisconnection>(node->activeEndpoint, node->id));
        node->Reset();
        // Reset has zeroed this time, and CheckTimeOuts would otherwise measure the silence from
        // zero.
        node->lastReceiveTime = m_now;
    }
    else
    {
        if (m_nodes.size() >= MAX_REMOTE_NODES)
        {
            Log::Debug(CONNECTIONS, "Connection request from %s dropped - %zu remote nodes already",
                source.ToString().c_str(), m_nodes.size());
            return;
        }
        m_nodes.push_back(std::make_unique<RemoteNodeImpl>(*this));
        node = m_nodes.back().get();
    }
    node->state = RemoteNode::STATE_ACCEPTING;
    node->addressAsSeenByPeer = record.targetEndpoint;
    node->localEndpoints = record.localEndpoints;
    node->id = record.nodeId;
    node->connectionId = record.connectionId;
    node->activeEndpoint = source;
    node->GetChannel(0).Receive(std::move(datagram));
    node->mtu = length;

    ConnectionInitiationData answer;
    FillRecord(answer, node->activeEndpoint, record.connectionId);
    // The answer quotes the request's sequence and its length, from which the peer sets its own
    // mtu, so both ends work with the same size.
    node->GetChannel(0).Enqueue(
        BuildConnectionResponse(answer, header.sequence, static_cast<std::uint16_t>(length), true), false);

    Log::Debug(CONNECTIONS, "Remote peer connected (%s)", Describe(*node).c_str());
    auto incoming = std::make_unique<MessageIncomingConnection>(source, node->id);
    incoming->remoteNode = static_cast<const RemoteNode&>(*node);
    Report(std::move(incoming));
    node->state = RemoteNode::STATE_CONNECTED;
}

void Transport::HandleResponse(RemoteNodeImpl* node, DatagramPtr datagram, const DatagramHeader& header)
{
    // A response for a connected node is a repeat, and one from an unknown endpoint belongs to no
    // attempt made here.
    if (node == nullptr || node->state == RemoteNode::STATE_CONNECTED)
        return;
    Buffer payload = PayloadOf(*datagram);
    std::uint8_t accepted = 0;
    std::uint16_t size = 0;
    ConnectionInitiationData record;
    // The fields are read in the order they were written, and the node is not touched until all of
    // them are valid. A bad response leaves the attempt to run into its time-out.
    if (!payload.ReadU8(accepted) || !payload.ReadU16(size) || !IsValidMtu(size) || !record.Read(&payload))
    {
        Log::Error(CATEGORY, "Connection Request Parse error");
        return;
    }
    node->mtu = size;
    node->id = record.nodeId;
    node->localEndpoints = record.localEndpoints;
    node->addressAsSeenByPeer = record.targetEndpoint;
    node->connectionId = record.connectionId;
    if (accepted != 0)
    {
        Log::Debug(CONNECTIONS, "Remote (%s) accepted connection.", Describe(*node).c_str());
        auto message = std::make_unique<MessageConnectionAccepted>(node->activeEndpoint, node->id);
        message->remoteNode = static_cast<const RemoteNode&>(*node);
        Report(std::move(message));
        node->state = RemoteNode::STATE_CONNECTED;
    }
    else
    {
        Log::Debug(CONNECTIONS, "Connection refused from remote (%s)", Describe(*node).c_str());
        Report(std::make_unique<MessageConnectionRefused>(node->activeEndpoint, 0));
        node->state = RemoteNode::STATE_IDLE;
    }
    // Handed over for a refusal too, and last, since the payload had to be read before the
    // datagram is moved.
    node->GetChannel(header.channel).Receive(std::move(datagram));
}

void Transport::HandleDisconnect(RemoteNodeImpl& node)
{
    // Only marked here; TickNodes erases the node later in the same tick, so the caller's
    // reference stays good.
    node.state = RemoteNode::STATE_IDLE;
    Log::Debug(CONNECTIONS, "Disconnection from Remote peer (%s) ", Describe(node).c_str());
    Report(std::make_unique<MessageDisconnection>(node.activeEndpoint, node.id));
}

void Transport::AnswerPing(RemoteNodeImpl& node, DatagramPtr datagram)
{
    std::uint8_t echoed[8] = {};
    const std::uint32_t available = datagram->GetLength() - DATAGRAM_HEADER_SIZE;
    // Echoes at most eight bytes and leaves the rest zero, so the reply has a fixed size. A
    // payload of 5 bytes comes back followed by three zeros.
    std::copy(datagram->GetData() + DATAGRAM_HEADER_SIZE,
        datagram->GetData() + DATAGRAM_HEADER_SIZE + std::min<std::uint32_t>(available, 8), echoed);
    DatagramHeader header;
    header.type = TYPE_PING_REPLY;
    Buffer bytes;
    AppendHeader(bytes, header);
    bytes.WriteBytes(8, echoed);
    // The request's full length has to be read before the datagram is moved to the channel below.
    bytes.WriteU32(datagram->GetLength());
    node.GetChannel(0).Enqueue(ToDatagram(bytes), true);
    node.GetChannel(0).Receive(std::move(datagram));
}
}
