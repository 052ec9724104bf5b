/*
 * Provides what the lobby tests run on: a Lua host that records hook calls, a world with a real
 * lobby server and its lobby managers, and a raw TCP peer that handles frames by hand. No thread
 * is started here: sockets and lobbies advance only inside the pump loops, which alternate the two
 * ends until a condition holds or the deadline passes. A frame is a four-byte header length, an
 * XML header that states the payload's size, and the payload. The world points the global online
 * context at its own members and resets it when it is destroyed.
 */
#include "LobbyTestSupport.h"

#include "Online/LobbyScriptFunctions.h"
#include "QelNet/Endpoint.h"
#include "Support/Waits.h"

#include <lua.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace LobbyTest
{
namespace
{
using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds DEADLINE = TestSupport::HANG_LIMIT;
}

FakeScriptHost::FakeScriptHost() : state(luaL_newstate())
{
    luaL_openlibs(state);
    RegisterLobbyLuaFunctions(state);
    // The hooks made by Define append to this table, so it has to exist before any of them runs.
    Run("calls = {}");
}

FakeScriptHost::~FakeScriptHost()
{
    lua_close(state);
}

void FakeScriptHost::PushWarbandToLua(lua_State* target, const char* globalName, const DataSheet_WarBand* warband)
{
    // Counts null sheets too: the number tells how often a warband was pushed, not how often one
    // was found.
    ++warbandPushes;
    if (warband != nullptr)
    {
        lua_newtable(target);
        lua_pushstring(target, "warband");
        lua_setfield(target, -2, "Race");
    }
    else
    {
        lua_pushnil(target);
    }
    // Takes the table or the nil off the stack, so both branches leave it as it was. Setting nil
    // removes the global.
    lua_setglobal(target, globalName);
}

bool FakeScriptHost::Run(const std::string& chunk)
{
    // Chunks should not return values: luaL_dostring would leave them on the stack, and only the
    // error text is popped here.
    if (luaL_dostring(state, chunk.c_str()) == 0)
        return true;
    lastError = lua_tostring(state, -1) != nullptr ? lua_tostring(state, -1) : "";
    lua_pop(state, 1);
    return false;
}

void FakeScriptHost::Define(const std::vector<std::string>& names)
{
    // A hook called with 1, 2, 3 and 4 records "name:1,2,3,4". table.concat takes only strings and
    // numbers, so a boolean argument would raise an error inside the hook.
    for (const std::string& name : names)
        Run("function " + name + "(...) local t = {...} calls[#calls + 1] = '" + name +
            ":' .. table.concat(t, ',') end");
}

std::vector<std::string> FakeScriptHost::Calls()
{
    std::vector<std::string> calls;
    lua_getglobal(state, "calls");
    const int count = static_cast<int>(lua_objlen(state, -1));
    for (int i = 1; i <= count; ++i)
    {
        lua_rawgeti(state, -1, i);
        // The text is copied before the pop, after which Lua may free it.
        calls.emplace_back(lua_tostring(state, -1));
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
    return calls;
}

OnlineSettings LoopbackLobby(std::uint16_t port)
{
    OnlineSettings settings;
    settings.lobbyAddress = "127.0.0.1";
    settings.lobbyPort = port;
    return settings;
}

LobbyWorld::LobbyWorld()
{
    QelNet::InitWinsock();
    // The callback writes into this object's serverLines, which is declared before the server and
    // therefore outlives it.
    server = std::make_unique<LobbyServer::CLobbyServer>([this](const std::string& line)
                                                         { serverLines.push_back(line); });
    GetOnlineContext().scripts = &scripts;
}

LobbyWorld::~LobbyWorld()
{
    GetOnlineContext() = OnlineContext{};
}

bool LobbyWorld::Open()
{
    // AddPlayer reads the port from the server, so this has to succeed before the first player is
    // added.
    return server->Open(0);
}

LobbyWorld::Player& LobbyWorld::AddPlayer()
{
    // Each player has its own allocation, so the returned reference and the lobby's pointer to
    // `pvp` stay valid when the vector grows.
    auto player = std::make_unique<Player>();
    player->lobby = std::make_unique<CLobbyManager>(LoopbackLobby(server->GetPort()));
    player->lobby->SetNetwork(&player->pvp);
    player->lobby->SetFlow(&flow);
    player->lobby->Init();
    players.push_back(std::move(player));
    // The first player becomes the one the script functions act for; later ones do so only after
    // UseInContext.
    if (players.size() == 1)
        UseInContext(*players.back());
    return *players.back();
}

void LobbyWorld::UseInContext(Player& player)
{
    GetOnlineContext().lobby = player.lobby.get();
    GetOnlineContext().network = &player.pvp;
}

bool LobbyWorld::PumpUntil(const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + DEADLINE;
    // The condition is tested before the deadline, so a result reached in the last round still
    // counts.
    while (!done())
    {
        if (Clock::now() > deadline)
            return false;
        if (server)
            server->RunOnce(1);
        for (const auto& player : players)
            player->lobby->Update(Common::Dt(0));
    }
    return true;
}

void LobbyWorld::PumpFor(int rounds)
{
    for (int i = 0; i < rounds; ++i)
    {
        if (server)
            server->RunOnce(1);
        for (const auto& player : players)
            player->lobby->Update(Common::Dt(0));
    }
}

bool LobbyWorld::Login(Player& player, const std::string& user, const std::string& password)
{
    Lobby::RequestCreateAccount account;
    account.accountCreationData.user = user;
    account.accountCreationData.password = password;
    player.lobby->Send(account);
    Lobby::RequestLogin login;
    login.user = user;
    login.password = password;
    // Sent without waiting for the answer to the account request, so this relies on the two
    // messages being handled in order.
    player.lobby->Send(login);
    return PumpUntil([&] { return player.lobby->IsLoggedIn(); });
}

std::size_t LobbyWorld::CountServerLines(const std::string& text) const
{
    std::size_t count = 0;
    // Counts lines, not occurrences: a line that holds the text twice adds 1.
    for (const std::string& line : serverLines)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

std::string LobbyWorld::ServerOutput() const
{
    std::string output;
    for (const std::string& line : serverLines)
        output += line + "\n";
    return output;
}

RawLobbyPeer::RawLobbyPeer()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one, and getsockname below reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listener, 4) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        if (m_listener >= 0)
            ::close(m_listener);
        // Marks the peer as not open for IsOpen; the port stays 0.
        m_listener = -1;
        return;
    }
    ::fcntl(m_listener, F_SETFL, O_NONBLOCK);
    m_port = ntohs(address.sin_port);
}

RawLobbyPeer::~RawLobbyPeer()
{
    if (m_client >= 0)
        ::close(m_client);
    if (m_listener >= 0)
        ::close(m_listener);
}

void RawLobbyPeer::Poll()
{
    // One client is kept for the peer's lifetime; further connections are not accepted.
    if (m_client < 0)
    {
        m_client = ::accept(m_listener, nullptr, nullptr);
        if (m_client < 0)
            return;
        ::fcntl(m_client, F_SETFL, O_NONBLOCK);
    }
    char chunk[65536];
    for (;;)
    {
        // The socket does not block: -1 means nothing more has arrived, 0 that the client has
        // closed. Either way the bytes read so far are still cut into frames below.
        const ssize_t received = ::recv(m_client, chunk, sizeof(chunk), 0);
        if (received <= 0)
            break;
        m_input.append(chunk, static_cast<std::size_t>(received));
    }
    for (;;)
    {
        if (m_input.size() < 4)
            return;
        std::uint32_t headerLength = 0;
        std::memcpy(&headerLength, m_input.data(), 4);
        if (m_input.size() < 4 + headerLength)
            return;
        Frame frame;
        if (!frame.header.ReadXml(reinterpret_cast<const std::uint8_t*>(m_input.data() + 4), headerLength))
            return;
        // With a header of 100 bytes and a payload of 20 the frame is complete at 4 + 100 + 20 =
        // 124 bytes. Until then everything stays in the input for the next Poll.
        const std::size_t total = 4 + headerLength + static_cast<std::size_t>(frame.header.size);
        if (m_input.size() < total)
            return;
        frame.payload = m_input.substr(4 + headerLength, static_cast<std::size_t>(frame.header.size));
        frames.push_back(frame);
        // Removes just this frame, so that the next round starts at the following length field.
        m_input.erase(0, total);
    }
}

bool RawLobbyPeer::Write(const std::string& name, const std::string& type, const std::string& payload)
{
    // There is a client only after a Poll has accepted one.
    if (m_client < 0)
        return false;
    QelNet::XHMHeader header;
    header.MessageName = name;
    header.type = type;
    header.size = static_cast<std::int32_t>(payload.size());
    // Equal sizes, as the payload is sent uncompressed.
    header.sizeBeforeCompression = header.size;
    const std::string headerText = header.ToXml();
    const auto length = static_cast<std::uint32_t>(headerText.size());
    std::string bytes(reinterpret_cast<const char*>(&length), 4);
    bytes += headerText + payload;
    std::size_t sent = 0;
    const auto deadline = Clock::now() + DEADLINE;
    while (sent < bytes.size() && Clock::now() < deadline)
    {
        // A full socket buffer takes only part of the bytes or none, hence the loop with a pause.
        // MSG_NOSIGNAL turns a closed connection into an error return where SIGPIPE would end the
        // test program.
        const ssize_t count = ::send(m_client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count > 0)
            sent += static_cast<std::size_t>(count);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return sent == bytes.size();
}

bool PumpRaw(CLobbyManager& lobby, RawLobbyPeer& peer, const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + DEADLINE;
    while (!done())
    {
        if (Clock::now() > deadline)
            return false;
        peer.Poll();
        lobby.Update(Common::Dt(0));
        // A short pause keeps the loop from spinning while the loopback connection delivers.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}
}
