/*
 * Runs a TCP server on the loopback address from one poll loop, cutting each client's byte stream
 * into frames and handing them to the lobby service. Open has to succeed before RunOnce does any
 * work. Received bytes gather in a client's input, HandleFrames takes whole frames from it, and
 * answers are appended to the output of the client they are meant for, to be sent when poll finds
 * that socket writable. The service touches no socket: it answers through a callback that ends in
 * SendToClient. Close destroys the Client, so code that gets false from Read, Write or
 * HandleFrames must not use its reference again.
 */
#include "LobbyServer/LobbyServer.h"

#include "Platform/Winsock/Winsock.h"
#include "QelNet/Buffer.h"
#include "QelNet/Endpoint.h"
#include "Online/LobbyMessages/ApiGenMessage.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <cstring>

namespace LobbyServer
{
namespace
{
constexpr std::size_t READ_CHUNK = 64 * 1024;
constexpr std::size_t MAX_PRINTED_NAME = 128;

// Reads the word lowest byte first on any host: 2C 01 00 00 gives 0x2C + (0x01 << 8) = 300. Each
// byte is widened before its shift, so a high top byte is not shifted into the sign of an int.
std::uint32_t ReadLengthWord(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}
}

// Held through unique_ptr, so its address stays the same while m_clients grows or closes gaps;
// IndexOf depends on that. The input keeps only bytes that do not yet make a whole frame, and the
// output is still unsent from outputSent on.
struct CLobbyServer::Client
{
    int socket = -1;
    std::uint32_t id = 0;
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> output;
    std::size_t outputSent = 0;
    QelNet::XHMHeader header;  // reused from frame to frame, as the library's receiver does
};

std::string PrintableName(const std::string& name)
{
    std::string printable = name.substr(0, MAX_PRINTED_NAME);
    for (char& c : printable)
    {
        // Where char is signed, a byte such as 0xC3 would be negative and count as below 0x20; the
        // cast keeps bytes from 0x80 up unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return printable;
}

CLobbyServer::CLobbyServer(LineSink sink, std::string mapName)
    : m_sink(sink), m_service([this](std::uint32_t client, const ApiGen::CMessage& message)
                        { SendToClient(client, message); },
                        sink, std::move(mapName))
{
}

CLobbyServer::~CLobbyServer()
{
    // The members are still alive in the destructor's body, so Close can log and tell the service.
    // Closing from the back moves no other entry.
    while (!m_clients.empty())
        Close(m_clients.size() - 1, "server stopping");
    if (m_listener >= 0)
        Winsock::closesocket(m_listener);
}

bool CLobbyServer::Open(std::uint16_t port)
{
    m_listener = Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_listener < 0)
    {
        m_sink("cannot create the listening socket: error " + std::to_string(Winsock::WSAGetLastError()));
        return false;
    }
    const int reuse = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Winsock::u_long nonBlocking = 1;
    socklen_t length = sizeof(address);
    if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listener, SOMAXCONN) != 0 ||
        Winsock::ioctlsocket(m_listener, Winsock::FIONBIO_COMMAND, &nonBlocking) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        // The error is read before closesocket, which could replace it. Setting m_listener back to
        // -1 makes RunOnce and the destructor skip the closed socket.
        m_sink("cannot listen on 127.0.0.1:" + std::to_string(port) + ": error " +
               std::to_string(Winsock::WSAGetLastError()));
        Winsock::closesocket(m_listener);
        m_listener = -1;
        return false;
    }
    // After getsockname the address holds the port really bound, which differs from the argument
    // when that was 0.
    m_port = ntohs(address.sin_port);
    return true;
}

void CLobbyServer::RunOnce(int timeoutMs)
{
    if (m_listener < 0)
        return;
    // Entry 0 is the listener and entry i + 1 is client i. The mapping holds for this round only
    // as long as nothing is added to m_clients before the loop below ends.
    std::vector<pollfd> entries(m_clients.size() + 1);
    entries[0].fd = m_listener;
    entries[0].events = POLLIN;
    for (std::size_t i = 0; i < m_clients.size(); ++i)
    {
        const Client& client = *m_clients[i];
        entries[i + 1].fd = client.socket;
        entries[i + 1].events = 0;
        // Without POLLIN a client that does not take its answers stops adding to them. Poll still
        // reports POLLHUP and POLLERR, so a broken connection is noticed all the same.
        if (client.output.size() - client.outputSent < MAX_PENDING_OUTPUT)
            entries[i + 1].events |= POLLIN;
        if (client.outputSent < client.output.size())
            entries[i + 1].events |= POLLOUT;
    }
    if (::poll(entries.data(), entries.size(), timeoutMs) <= 0)
        return;

    // Backwards, so closing a client does not move the ones still to be served.
    for (std::size_t i = m_clients.size(); i-- > 0;)
    {
        const short events = entries[i + 1].revents;
        Client& client = *m_clients[i];
        if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 && !Read(client))
            continue;
        if ((events & POLLOUT) != 0 && !Write(client))
            continue;
    }
    // New clients come last because they have no entry in this round's array.
    if ((entries[0].revents & POLLIN) != 0)
        Accept();
}

void CLobbyServer::Accept()
{
    for (;;)
    {
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        const int socket = ::accept(m_listener, reinterpret_cast<sockaddr*>(&peer), &length);
        if (socket < 0)
            return;
        // Each client socket needs its own non-blocking mode: Read and Write loop until the socket
        // would block, and a blocking one would hold up all the other clients.
        Winsock::u_long nonBlocking = 1;
        if (Winsock::ioctlsocket(socket, Winsock::FIONBIO_COMMAND, &nonBlocking) != 0)
        {
            Winsock::closesocket(socket);
            continue;
        }
        auto client = std::make_unique<Client>();
        client->socket = socket;
        client->id = m_nextClientId++;
        QelNet::Endpoint from;
        QelNet::EndpointFromSockAddr(peer, from);
        m_sink("client " + std::to_string(client->id) + " connected from " + from.ToString());
        m_clients.push_back(std::move(client));
    }
}

bool CLobbyServer::Read(Client& client)
{
    std::uint8_t chunk[READ_CHUNK];
    for (;;)
    {
        const long received = Winsock::recv(client.socket, chunk, sizeof(chunk), 0);
        if (received > 0)
        {
            client.input.insert(client.input.end(), chunk, chunk + received);
            if (!HandleFrames(client))
                return false;
            // HandleFrames has already used every whole frame in the input, so stopping here
            // leaves no request waiting in memory; unread bytes stay in the socket for a later
            // round.
            if (client.output.size() - client.outputSent >= MAX_PENDING_OUTPUT)
                return true;
            continue;
        }
        const int error = received < 0 ? Winsock::WSAGetLastError() : 0;
        if (received < 0 && error == Winsock::WSAEWOULDBLOCK)
            return true;
        // Zero means the peer ended the connection, so there is no error code to report.
        Close(IndexOf(client), received == 0 ? "closed the connection" : "socket error " + std::to_string(error));
        return false;
    }
}

bool CLobbyServer::Write(Client& client)
{
    while (client.outputSent < client.output.size())
    {
        const long sent = Winsock::send(
            client.socket, client.output.data() + client.outputSent, client.output.size() - client.outputSent, 0);
        if (sent < 0)
        {
            const int error = Winsock::WSAGetLastError();
            if (error == Winsock::WSAEWOULDBLOCK)
                return true;
            Close(IndexOf(client), "socket error " + std::to_string(error));
            return false;
        }
        // A send may take only part of the bytes. The offset remembers how far it got, and the
        // buffer is emptied once everything has gone.
        client.outputSent += static_cast<std::size_t>(sent);
    }
    client.output.clear();
    client.outputSent = 0;
    return true;
}

// Takes every complete frame off the front of the client's input.
bool CLobbyServer::HandleFrames(Client& client)
{
    // Frames are counted off here and erased together after the loop, so the frame pointer stays
    // valid while the service runs; its answers change output buffers, not this input.
    std::size_t consumed = 0;
    std::string failure;
    for (;;)
    {
        const std::size_t available = client.input.size() - consumed;
        if (available < 4)
            break;
        const std::uint8_t* frame = client.input.data() + consumed;
        const std::uint32_t headerLength = ReadLengthWord(frame);
        if (headerLength > QelNet::XHMHeader::MAX_HEADER_LENGTH)
        {
            failure = "header length " + std::to_string(headerLength) + " above " +
                      std::to_string(QelNet::XHMHeader::MAX_HEADER_LENGTH);
            break;
        }
        if (available < 4 + static_cast<std::size_t>(headerLength))
            break;
        // Parsed into a copy, because an incomplete frame has its header read again when more
        // bytes arrive. The client's own header moves on only with a whole frame.
        QelNet::XHMHeader header = client.header;
        if (!header.ReadXml(frame + 4, headerLength))
        {
            failure = "header does not parse";
            break;
        }
        if (!header.HasAllowedSize())
        {
            failure = "payload size " + std::to_string(header.size) + " outside 0 to " +
                      std::to_string(QelNet::XHMHeader::MAX_PAYLOAD_SIZE);
            break;
        }
        if (header.zipped)
        {
            failure = "compressed frame";
            break;
        }
        // With a header of 100 bytes and a payload of 50 the frame takes 4 + 100 + 50 = 154 bytes.
        // The size was checked above, before this cast to an unsigned type.
        const std::size_t frameLength = 4 + static_cast<std::size_t>(headerLength) + static_cast<std::size_t>(header.size);
        if (available < frameLength)
            break;
        client.header = header;

        const auto* payload = frame + 4 + headerLength;
        const std::string text(reinterpret_cast<const char*>(payload), static_cast<std::size_t>(header.size));
        if (!m_service.OnFrame(client.id, header.MessageName, text))
        {
            // Queue raises m_tokenCounter, so the line after it prints the token this answer
            // carries.
            Queue(client, header.MessageName, payload, static_cast<std::uint32_t>(header.size));
            m_sink("client " + std::to_string(client.id) + " frame " + PrintableName(header.MessageName) +
                   " token " + std::to_string(header.MessageToken) + " answered with token " +
                   std::to_string(m_tokenCounter));
        }
        consumed += frameLength;
    }
    client.input.erase(client.input.begin(), client.input.begin() + static_cast<std::ptrdiff_t>(consumed));
    if (failure.empty())
        return true;
    Close(IndexOf(client), failure);
    return false;
}

void CLobbyServer::Queue(Client& client, const std::string& messageName, const void* payload, std::uint32_t length)
{
    QelNet::Buffer frame;
    // One counter serves all clients, so tokens rise across the whole server, starting at 1.
    QelNet::XHMessageProtocol::BuildFrame(messageName, payload, length, ++m_tokenCounter, frame);
    client.output.insert(client.output.end(), frame.GetData(), frame.GetData() + frame.GetSize());
}

void CLobbyServer::SendToClient(std::uint32_t clientId, const ApiGen::CMessage& message)
{
    // An id that is no longer connected matches nothing, and the message is dropped.
    for (const auto& client : m_clients)
    {
        if (client->id != clientId)
            continue;
        const std::string text = message.ToXmlString();
        Queue(*client, message.Name, text.data(), static_cast<std::uint32_t>(text.size()));
        return;
    }
}

std::size_t CLobbyServer::IndexOf(const Client& client) const
{
    // When nothing matches, the result is m_clients.size(), which Close ignores.
    const auto found =
        std::find_if(m_clients.begin(), m_clients.end(), [&](const auto& held) { return held.get() == &client; });
    return static_cast<std::size_t>(found - m_clients.begin());
}

void CLobbyServer::Close(std::size_t index, const std::string& reason)
{
    if (index >= m_clients.size())
        return;
    Client& client = *m_clients[index];
    m_sink("client " + std::to_string(client.id) + " closed: " + reason);
    // The service forgets the login, queue place and sent invitations before the client goes, so
    // it does not pair a client that has no socket.
    m_service.OnClientClosed(client.id);
    Winsock::closesocket(client.socket);
    m_clients.erase(m_clients.begin() + static_cast<std::ptrdiff_t>(index));
}
}
