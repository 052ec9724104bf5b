#pragma once  // Src/Game/Online/IPvpLobby.h
#include <cstdint>
#include <string>

// What the network manager asks of the lobby client and tells it. Main thread.
class IPvpLobby
{
public:
    virtual ~IPvpLobby() = default;

    // The logged-in user's name; empty when nobody is logged in.
    virtual std::string GetLoggedUser() const = 0;
    // The cached integer statistic of a player, 0 when absent.
    virtual std::int32_t GetPlayerStatInt(const std::string& statistic, const std::string& player) const = 0;
    // The army colour scheme the player chose for PvP (an army-painter file name), at most 31 characters.
    virtual std::string GetArmyColourScheme() const = 0;
    // The lobby holds a session id for the opponent: the game was found through the lobby server.
    virtual bool HasOpponentSession() const = 0;

    // Joining the opponent's session failed; the reason is the session result's text.
    virtual void OnOpponentConnectionFailed(const std::string& reason) = 0;
    // The opponent joined this side's session, or this side joined the opponent's.
    virtual void OnOpponentConnected() = 0;
    // A PvP game found through the lobby ended; `disconnected` when the opponent was lost.
    virtual void OnPvpGameEnded(bool disconnected) = 0;
};
