/*
 * Declares the adapter that lets the PvP set-up work through IPvpSetUpNetwork instead of the
 * network manager's own type. CNetManager is only forward-declared, so including this header does
 * not bring in the manager's definition.
 */
#pragma once  // Src/Game/Flow/CPvpSetUpNetwork.h
#include "Flow/IPvpSetUpNetwork.h"

class CNetManager;

// The PvP set-up's view over the game's network manager, its lobby (through the manager) and the lobby's script
// calls. Main thread.
class CPvpSetUpNetwork final : public IPvpSetUpNetwork
{
public:
    explicit CPvpSetUpNetwork(CNetManager& net) : m_net(net) {}

    bool IsNetworkGame() const override;
    bool IsHost() const override;
    void SendPvpState(std::int32_t state) override;
    bool IsReadySent() const override;
    void SetReadySent(bool sent) override;
    bool IsSelectionReceived() const override;
    bool IsOpponentLost() const override;
    const PvpSelection& GetLocalSelection() const override;
    const PvpSelection& GetOpponentSelection() const override;
    PvpBattleInfo& GetBattleInfo() override;
    void SendSelectedUnits(std::int32_t unit1, std::int32_t unit2, std::int32_t unit3, std::int32_t unit4) override;
    void ApplySelectedUnits() override;
    void SendBattleReady() override;
    void SendNewRound() override;
    void EndPvpGame(bool returnToMenu) override;
    // Call this before a new set-up: it also resets the battle record and the opponent-lost flag.
    void PrepareForMenu() override;
    std::string GetLoggedUser() const override;
    std::int32_t GetPlayerStatInt(const std::string& statistic, const std::string& player) const override;
    // This and the two display updates call Lua functions and do not go through the manager.
    void OnTimeLeft(const char* text) override;
    void UpdateRandomUnitsDisplay(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void UpdateOppRandomUnitsDisplay(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;

private:
    // Held by reference and not owned, so the manager must outlive this object.
    CNetManager& m_net;
};
