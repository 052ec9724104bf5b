#pragma once  // Tests/Game/Online/Lobby/LobbyTestSupport.h
#include "Battle/BattleInit.h"
#include "LobbyServer/LobbyServer.h"
#include "Online/CLobbyManager.h"
#include "Online/ILobbyPvp.h"
#include "Online/IPvpGameFlow.h"
#include "Online/OnlineContext.h"
#include "Online/PvpBattleInfo.h"
#include "QelNet/XHMessageProtocol.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace LobbyTest
{
// The network manager as the lobby sees it, recording what it is asked.
class FakeLobbyPvp : public ILobbyPvp
{
public:
    FakeLobbyPvp() { ResetPvpBattleInfo(info); }

    bool IsListening() const override { return listening; }
    bool StopServer() override
    {
        ++stops;
        listening = false;
        return true;
    }
    void SetWarbandFile(const char* fileName) override { warbandFiles.push_back(fileName); }
    bool StartHosting(const char* mapName, const char* alias) override
    {
        hosted.push_back({mapName, alias});
        listening = true;
        return true;
    }
    bool JoinSession(const char* alias) override
    {
        joined.push_back(alias);
        return true;
    }
    const PvpBattleInfo* GetPvpBattleInfo() const override { return hasInfo ? &info : nullptr; }

    struct Hosting
    {
        std::string map;
        std::string alias;
    };
    bool listening = false;
    int stops = 0;
    std::vector<std::string> warbandFiles;
    std::vector<Hosting> hosted;
    std::vector<std::string> joined;
    PvpBattleInfo info;
    bool hasInfo = true;
};

// Only the main-menu test matters to the lobby.
class MenuFlow : public IPvpGameFlow
{
public:
    CActorBattle* GetBattle() override { return nullptr; }
    BattleInit& GetSetUp() override { return setUp; }
    void RequestLevelLoad(const BattleInit& /*init*/) override {}
    void RequestBattleStart() override {}
    bool IsPvpSetUpCurrent() const override { return false; }
    void EnterPvpSetUp() override {}
    void EnterPlay() override {}
    void ReturnToMenu() override {}
    bool IsLoadingIdle() const override { return true; }
    bool IsMainMenuCurrent() const override { return mainMenu; }

    BattleInit setUp;
    bool mainMenu = true;
};

// A real Lua 5.1 state with the lobby's globals, and a script log in memory. Script hooks defined with Define
// append "<name>:<argument>" to the global table "calls".
class FakeScriptHost : public ILobbyScriptHost
{
public:
    FakeScriptHost();
    ~FakeScriptHost() override;

    lua_State* GetScriptState() override { return state; }
    void WriteScriptLog(const char* text) override { log += text; }
    void PushWarbandToLua(lua_State* target, const char* globalName, const DataSheet_WarBand* warband) override;

    // Runs the chunk; false with the error in `lastError`.
    bool Run(const std::string& chunk);
    // Defines global functions of these names that record their calls.
    void Define(const std::vector<std::string>& names);
    // The recorded calls, in order.
    std::vector<std::string> Calls();

    lua_State* state = nullptr;
    std::string log;
    std::string lastError;
    int warbandPushes = 0;
};

// A lobby manager, its fakes and the in-process test server, pumped together on one thread; the online context
// points at them for the fixture's lifetime.
class LobbyWorld
{
public:
    LobbyWorld();
    ~LobbyWorld();
    bool Open();

    // A lobby manager of its own on the server, with its own network fake.
    struct Player
    {
        FakeLobbyPvp pvp;
        std::unique_ptr<CLobbyManager> lobby;
    };
    Player& AddPlayer();
    // The context's lobby and network are this player's.
    void UseInContext(Player& player);

    // Runs the server and every lobby (dt 0) until done holds or 10 s pass; true when it held.
    bool PumpUntil(const std::function<bool()>& done);
    // A few rounds more, for what should not happen.
    void PumpFor(int rounds);
    // Creates the account and logs the player in through the server.
    bool Login(Player& player, const std::string& user, const std::string& password);
    std::size_t CountServerLines(const std::string& text) const;
    std::string ServerOutput() const;

    std::vector<std::string> serverLines;
    std::unique_ptr<LobbyServer::CLobbyServer> server;
    std::vector<std::unique_ptr<Player>> players;
    MenuFlow flow;
    FakeScriptHost scripts;
};

// A lobby server of the test's own hand on loopback: accepts one client, reads its frames and writes raw bytes.
class RawLobbyPeer
{
public:
    struct Frame
    {
        QelNet::XHMHeader header;
        std::string payload;
    };

    RawLobbyPeer();
    ~RawLobbyPeer();
    bool IsOpen() const { return m_listener >= 0; }
    std::uint16_t GetPort() const { return m_port; }
    // Accepts when a client waits, then reads what has arrived; the frames complete so far are in `frames`.
    void Poll();
    // Writes a frame of the given header type.
    bool Write(const std::string& name, const std::string& type, const std::string& payload);

    std::vector<Frame> frames;

private:
    int m_listener = -1;
    int m_client = -1;
    std::uint16_t m_port = 0;
    std::string m_input;
};

// Settings that put the lobby at 127.0.0.1 and the port.
OnlineSettings LoopbackLobby(std::uint16_t port);
// Runs the lobby and the raw peer until done holds or 10 s pass.
bool PumpRaw(CLobbyManager& lobby, RawLobbyPeer& peer, const std::function<bool()>& done);
}
