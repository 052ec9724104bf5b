#pragma once  // Src/Game/Online/ILobbyPvp.h

struct PvpBattleInfo;

// What the lobby client asks of the network manager to start a PvP game the lobby server arranged. The network
// manager implements it; tests fake it. Main thread.
class ILobbyPvp
{
public:
    virtual ~ILobbyPvp() = default;

    // This side hosts a PvP game (or listens for one).
    virtual bool IsListening() const = 0;
    virtual bool StopServer() = 0;
    // The warband file this side plays.
    virtual void SetWarbandFile(const char* fileName) = 0;
    // Hosts on the map under the alias, which the opponent joins by.
    virtual bool StartHosting(const char* mapName, const char* alias) = 0;
    virtual bool JoinSession(const char* alias) = 0;
    // The record of the PvP game; null when there is none.
    virtual const PvpBattleInfo* GetPvpBattleInfo() const = 0;
};
