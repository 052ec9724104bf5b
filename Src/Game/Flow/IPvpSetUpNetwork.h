#pragma once  // Src/Game/Flow/IPvpSetUpNetwork.h
#include <cstdint>
#include <string>

struct PvpBattleInfo;
struct PvpSelection;

// What the PvP set-up screen's game state works with of the network manager, the lobby and the lobby's script
// calls. CPvpSetUpNetwork implements it over the game's network manager; tests fake it. Main thread.
class IPvpSetUpNetwork
{
public:
    virtual ~IPvpSetUpNetwork() = default;

    // A PvP battle is being played (or set up) with a peer.
    virtual bool IsNetworkGame() const = 0;
    virtual bool IsHost() const = 0;
    // Stores the local hand-shake state and sends it.
    virtual void SendPvpState(std::int32_t state) = 0;
    virtual bool IsReadySent() const = 0;
    virtual void SetReadySent(bool sent) = 0;
    virtual bool IsSelectionReceived() const = 0;
    virtual bool IsOpponentLost() const = 0;
    // The two sides' records: warband file and four 1-based unit numbers.
    virtual const PvpSelection& GetLocalSelection() const = 0;
    virtual const PvpSelection& GetOpponentSelection() const = 0;
    // The round and the two round-win counters.
    virtual PvpBattleInfo& GetBattleInfo() = 0;
    virtual void SendSelectedUnits(std::int32_t unit1, std::int32_t unit2, std::int32_t unit3, std::int32_t unit4) = 0;
    virtual void ApplySelectedUnits() = 0;
    virtual void SendBattleReady() = 0;
    virtual void SendNewRound() = 0;
    // Ends the PvP game; with returnToMenu the game goes back to the main menu.
    virtual void EndPvpGame(bool returnToMenu) = 0;

    // Before the main menu's screen: the game port opened, the battle record reset, the opponent-lost flag cleared.
    virtual void PrepareForMenu() = 0;

    // The lobby: the logged-in user ("" for none) and a player's integer statistic (0 when absent).
    virtual std::string GetLoggedUser() const = 0;
    virtual std::int32_t GetPlayerStatInt(const std::string& statistic, const std::string& player) const = 0;

    // The screen script's functions "OnTimeLeft", "UpdateRandomUnitsDisplay" and "UpdateOppRandomUnitsDisplay".
    virtual void OnTimeLeft(const char* text) = 0;
    virtual void UpdateRandomUnitsDisplay(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) = 0;
    virtual void UpdateOppRandomUnitsDisplay(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) = 0;
};
