#pragma once  // Tools/LobbyServer/LobbyServer.h
#include "LobbyServer/LobbyService.h"
#include "QelNet/XHMessageProtocol.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace LobbyServer
{
// The project's test lobby server: listens on 127.0.0.1, serves any number of clients in one poll loop, reads
// XHM frames with the network library's header code and limits, and closes a client whose frame breaks them.
// Frames of the lobby's requests go to the lobby service; any other frame is answered with a frame of the same
// message name and payload under a token of its own. Its lines name clients, message names, users, session ids
// and tokens only, never payload bytes. One thread.
class CLobbyServer
{
public:
    // A client whose answers wait unsent beyond this is not read from until they drain.
    static constexpr std::size_t MAX_PENDING_OUTPUT = 16 * 1024 * 1024;

    using LineSink = std::function<void(const std::string& line)>;

    // The map of the games the service arranges.
    explicit CLobbyServer(LineSink sink, std::string mapName = CLobbyService::DEFAULT_MAP);
    ~CLobbyServer();
    CLobbyServer(const CLobbyServer&) = delete;
    CLobbyServer& operator=(const CLobbyServer&) = delete;

    // Listens on 127.0.0.1 at the port (0: a free one). False with a line when the socket cannot be opened.
    bool Open(std::uint16_t port);
    std::uint16_t GetPort() const { return m_port; }
    // One round: waits at most timeoutMs for any socket, then accepts, reads, answers and writes what it can.
    void RunOnce(int timeoutMs);
    std::size_t GetClientCount() const { return m_clients.size(); }
    const CLobbyService& GetService() const { return m_service; }

private:
    struct Client;

    void Accept();
    // False when the client must be closed.
    bool Read(Client& client);
    bool Write(Client& client);
    bool HandleFrames(Client& client);
    std::size_t IndexOf(const Client& client) const;
    void Close(std::size_t index, const std::string& reason);
    void Queue(Client& client, const std::string& messageName, const void* payload, std::uint32_t length);
    void SendToClient(std::uint32_t clientId, const ApiGen::CMessage& message);

    LineSink m_sink;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::uint32_t m_nextClientId = 1;
    std::int32_t m_tokenCounter = 0;
    std::vector<std::unique_ptr<Client>> m_clients;
    CLobbyService m_service;
};

// The printable form of a peer's message name for a log line: control bytes become '?', and at most 128
// characters are kept.
std::string PrintableName(const std::string& name);
}
