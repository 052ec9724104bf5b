/*
 * Stands in for the network during a PvP set-up: answers come from public fields, and calls leave
 * a trace in lists or counters for the test to check. Nothing is transmitted. Two calls also feed
 * back into the answers: sending the units updates the local selection, and sending battle-ready
 * raises the ready flag. The opponent's side does not move by itself, so a test sets its selection
 * or its loss between steps.
 */
#pragma once  // Tests/Support/FakePvpSetUpNetwork.h
#include "Flow/IPvpSetUpNetwork.h"
#include "Online/CNetManager.h"
#include "Online/PvpBattleInfo.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TestSupport
{
// The network manager's flags and records as a test sets them, and the calls the set-up makes.
class FakePvpSetUpNetwork final : public IPvpSetUpNetwork
{
public:
    bool IsNetworkGame() const override { return networkGame; }
    bool IsHost() const override { return host; }
    void SendPvpState(std::int32_t state) override { sentStates.push_back(state); }
    bool IsReadySent() const override { return readySent; }
    void SetReadySent(bool sent) override { readySent = sent; }
    bool IsSelectionReceived() const override { return selectionReceived; }
    bool IsOpponentLost() const override { return opponentLost; }
    const PvpSelection& GetLocalSelection() const override { return local; }
    const PvpSelection& GetOpponentSelection() const override { return opponent; }
    // Handed out as a mutable reference, so what the set-up writes is what the test reads from
    // info.
    PvpBattleInfo& GetBattleInfo() override { return info; }
    void SendSelectedUnits(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override
    {
        sentUnits.push_back({a, b, c, d});
        local.selectedUnits = {a, b, c, d};
    }
    void ApplySelectedUnits() override { ++applied; }
    void SendBattleReady() override
    {
        ++battleReady;
        readySent = true;
    }
    void SendNewRound() override { ++newRounds; }
    void EndPvpGame(bool returnToMenu) override { endedGames.push_back(returnToMenu); }
    void PrepareForMenu() override { ++menuPrepared; }
    std::string GetLoggedUser() const override { return "Hilde"; }
    std::int32_t GetPlayerStatInt(const std::string& statistic, const std::string& player) const override
    {
        // Keys join player and statistic with a slash: an entry of 3 under "Hilde/Wins" makes
        // GetPlayerStatInt("Wins", "Hilde") return 3, and an absent key gives 0.
        const auto found = statistics.find(player + "/" + statistic);
        return found != statistics.end() ? found->second : 0;
    }
    // The text is copied into a string, so it must not be null and may change after the call.
    void OnTimeLeft(const char* text) override { timeTexts.push_back(text); }
    void UpdateRandomUnitsDisplay(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { ++displays; }
    void UpdateOppRandomUnitsDisplay(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override
    {
        ++opponentDisplays;
    }

    // The defaults describe the host of a network game with nothing yet sent or received.
    bool networkGame = true;
    bool host = true;
    bool readySent = false;
    bool selectionReceived = false;
    bool opponentLost = false;
    PvpSelection local;
    PvpSelection opponent;
    PvpBattleInfo info;
    std::map<std::string, std::int32_t> statistics;
    std::vector<std::int32_t> sentStates;
    std::vector<std::array<std::int32_t, 4>> sentUnits;
    std::vector<bool> endedGames;
    std::vector<std::string> timeTexts;
    int applied = 0;
    int battleReady = 0;
    int newRounds = 0;
    int menuPrepared = 0;
    int displays = 0;
    int opponentDisplays = 0;
};
}
