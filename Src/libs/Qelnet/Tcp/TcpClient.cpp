/*
 * Runs one non-blocking TCP connection that moves only when Poll is called. Connect starts the
 * attempt, Send and RequestReceive append items to two queues, and each Poll checks the socket,
 * works on the front item of each queue and hands out at most one event. Received bytes become an
 * event only once the exact requested size has arrived, so the user of the class states how much
 * it wants next. OnMessage sees an event just before it leaves Poll and can keep it from the
 * caller.
 */
#include "QelNet/TcpClient.h"

#include "QelNet/Log.h"
#include "QelNet/TransportMessages.h"

#include <algorithm>
#include <cerrno>

namespace QelNet
{
namespace
{
constexpr const char* CATEGORY = "Sockets";
}

// Disconnect may queue a disconnection event, which is dropped with the rest because no later Poll
// can fetch it.
TcpClient::~TcpClient()
{
    Disconnect();
    m_events.clear();
}

// False lets Poll return the event to its caller; an override that returns true has consumed it.
bool TcpClient::OnMessage(Message& /*event*/)
{
    return false;
}

// The event takes the endpoint from m_remote, so it has to be posted before ResetRemote.
template <typename TEvent>
void TcpClient::Post()
{
    PostEvent(std::make_unique<TEvent>(m_remote, 0));
}

void TcpClient::PostEvent(std::unique_ptr<Message> event)
{
    if (event != nullptr)
        m_events.push_back(std::move(event));
}

void TcpClient::ResetRemote()
{
    m_remote.host.clear();
    m_remote.address.clear();
    m_remote.ip = 0;
    m_remote.port = 0;
}

void TcpClient::ClearTransfers()
{
    m_receiveQueue.clear();
    m_sendQueue.clear();
}

// True means only that the attempt has begun; a later Poll reports it as accepted or failed.
bool TcpClient::Connect(const Endpoint& endpoint)
{
    Disconnect();
    sockaddr_in address{};
    if (!EndpointToSockAddr(endpoint, address))
        return false;

    m_socket = Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_socket == Winsock::INVALID_SOCKET)
    {
        m_socket = 0;
        Log::Error(CATEGORY, "Connect - create socket - Socket error : %d", Winsock::WSAGetLastError());
        return false;
    }
    Log::Debug(CATEGORY, "Created Tcp socket - Descriptor : %d", m_socket);

    Winsock::u_long nonBlocking = 1;
    if (Winsock::ioctlsocket(m_socket, Winsock::FIONBIO_COMMAND, &nonBlocking) != 0)
    {
        Log::Error(CATEGORY, "Socket error : %d", Winsock::WSAGetLastError());
        CloseSocket(m_socket);
        return false;
    }
    if (Winsock::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        const int error = Winsock::WSAGetLastError();
        // On a non-blocking socket this error is the normal answer and means the attempt is still
        // under way.
        if (error != Winsock::WSAEWOULDBLOCK)
        {
            Log::Error(CATEGORY, "Connect - connect - Socket error : %d", error);
            CloseSocket(m_socket);
            return false;
        }
    }
    m_state = STATE_CONNECTING;
    m_remote = endpoint;
    return true;
}

// Only an established connection yields a disconnection event; an abandoned attempt yields none.
// Events already queued stay available to Poll, while unfinished transfers are dropped.
void TcpClient::Disconnect()
{
    if (m_state != STATE_DISCONNECTED && m_socket != 0)
    {
        CloseSocket(m_socket);
        if (m_state == STATE_CONNECTED)
            Post<MessageDisconnection>();
        m_state = STATE_DISCONNECTED;
        ResetRemote();
    }
    ClearTransfers();
}

// A count of zero is valid: it sends no bytes but still produces a MessageDataSent. A null pointer
// with a non-zero count queues nothing.
void TcpClient::Send(std::uint32_t count, const void* bytes)
{
    auto item = std::make_unique<TransferItem>();
    if (count > 0 && (bytes == nullptr || !item->buffer.WriteBytes(count, bytes)))
        return;
    item->size = count;
    m_sendQueue.push_back(std::move(item));
}

void TcpClient::RequestReceive(std::uint32_t count)
{
    auto item = std::make_unique<TransferItem>();
    item->size = count;
    m_receiveQueue.push_back(std::move(item));
}

// Clearing the transfers destroys the item that ReadStep or WriteStep holds by reference, so both
// return straight after a loss.
void TcpClient::LossStep()
{
    Post<MessageConnectionLost>();
    CloseSocket(m_socket);
    m_state = STATE_DISCONNECTED;
    ResetRemote();
    ClearTransfers();
}

// A call that would have blocked leaves the item for a later poll; any other error loses the connection.
void TcpClient::OnTransferError()
{
    const int error = Winsock::WSAGetLastError();
    if (error == Winsock::WSAEWOULDBLOCK)
        return;
    Log::Error(CATEGORY, "Socket Error : %d", error);
    LossStep();
}

void TcpClient::ReadStep()
{
    if (m_receiveQueue.empty())
        return;
    TransferItem& item = *m_receiveQueue.front();
    // done keeps partial progress between polls: if 4 of 10 bytes have arrived, the next poll asks
    // for at most 6.
    while (item.done < item.size)
    {
        const std::uint32_t wanted = std::min(item.size - item.done, CHUNK_SIZE);
        const long received = Winsock::recv(m_socket, m_scratch, wanted, 0);
        if (received < 0)
        {
            OnTransferError();
            return;
        }
        // wanted is above zero inside the loop, so a zero result can only mean that the peer has
        // closed its side.
        if (received == 0)
        {
            LossStep();
            return;
        }
        item.buffer.WriteBytes(static_cast<std::uint32_t>(received), m_scratch);
        item.done += static_cast<std::uint32_t>(received);
    }
    // The buffer is moved out first because pop_front destroys the item that owns it.
    auto data = std::make_unique<Buffer>(std::move(item.buffer));
    m_receiveQueue.pop_front();
    PostEvent(std::make_unique<MessageIncomingData>(m_remote, 0, std::move(data)));
}

void TcpClient::WriteStep()
{
    if (m_sendQueue.empty())
        return;
    TransferItem& item = *m_sendQueue.front();
    while (item.done < item.size)
    {
        const std::uint32_t count = std::min(item.size - item.done, CHUNK_SIZE);
        const long sent = Winsock::send(m_socket, item.buffer.GetData() + item.done, count, 0);
        if (sent < 0)
        {
            OnTransferError();
            return;
        }
        // The socket may take fewer bytes than offered, so the offset advances by what it took.
        item.done += static_cast<std::uint32_t>(sent);
    }
    m_sendQueue.pop_front();
    Post<MessageDataSent>();
}

std::unique_ptr<Message> TcpClient::Poll()
{
    if (m_socket != 0)
    {
        Winsock::SelectResult ready;
        const int count = Winsock::SelectSocket(m_socket, 0, ready);
        if (count < 0)
        {
            const int error = Winsock::WSAGetLastError();
            if (error != Winsock::WSAEINPROGRESS)
            {
                Log::Error(CATEGORY, "Select-Socket Error : %d On Socket : %d", error, m_socket);
                LossStep();
            }
        }
        else if (m_state == STATE_CONNECTING)
        {
            if (ready.writable)
            {
                Post<MessageConnectionAccepted>();
                m_state = STATE_CONNECTED;
            }
            else if (ready.exception)
            {
                Post<MessageConnectionFailed>();
                Log::Error(CATEGORY, "Connection failed : %d", Winsock::GetPendingError(m_socket));
                // The state is still connecting here, so Disconnect adds no second event to the
                // failure.
                Disconnect();
            }
        }
        else if (m_state == STATE_CONNECTED)
        {
            // A zero-byte item needs nothing from the socket. Without this test an empty request
            // would wait for unrelated data to arrive.
            const bool zeroReceive = !m_receiveQueue.empty() && m_receiveQueue.front()->size == 0;
            if (ready.readable || zeroReceive)
                ReadStep();
            const bool zeroSend = !m_sendQueue.empty() && m_sendQueue.front()->size == 0;
            // ReadStep may have lost the connection and closed the socket, so the state is tested
            // again before each further step.
            if (m_state == STATE_CONNECTED && (ready.writable || zeroSend))
                WriteStep();
            if (m_state == STATE_CONNECTED && ready.exception)
            {
                Log::Error(CATEGORY, "Connection Lost : %d", Winsock::GetPendingError(m_socket));
                LossStep();
            }
        }
    }
    if (m_events.empty())
        return nullptr;
    std::unique_ptr<Message> event = std::move(m_events.front());
    m_events.pop_front();
    // A consumed event also gives null, so null does not prove that the event queue is empty.
    if (OnMessage(*event))
        return nullptr;
    return event;
}
}
