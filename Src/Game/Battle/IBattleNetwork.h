#pragma once  // Src/Game/Battle/IBattleNetwork.h
#include <cstdint>
#include <span>

class GPCommand;

// The PvP link as the battle's turn step sees it: whether a network game runs, this side's role, and the two
// sends of every turn boundary. The network manager implements it; with none set the battle plays alone as the
// host with player index 2 and sends nothing. Main thread only.
class IBattleNetwork
{
public:
    virtual ~IBattleNetwork() = default;

    virtual bool IsNetworkGame() const = 0;
    virtual bool IsHost() const = 0;
    // 0 for the host, 1 for the client, 2 outside a PvP game.
    virtual std::int32_t GetPlayerIndex() const = 0;
    // A local controller's commands filed for the turn (the list may be empty; it is sent all the same). The
    // commands stay the battle's.
    virtual void SendTurnCommands(std::span<const GPCommand* const> commands, std::int32_t warband,
        std::int32_t turn) = 0;
    // The checksum of the simulation at the end of the turn.
    virtual void SendSyncCheck(std::int32_t turn) = 0;
};
