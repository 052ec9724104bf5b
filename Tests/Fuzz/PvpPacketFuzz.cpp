// A game packet from the PvP opponent: the first byte is its kind, as on the wire. Every packet reader takes the
// body, then the session manager handles the packet as it handles the opponent's (the hand-shake's state and
// battle packets), on a manager made once per process and reset per input.
#include "FuzzSupport.h"

#include "Online/CNetManager.h"
#include "Online/PvpPackets.h"

#include "Battle/GPCommand.h"

#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Never destroyed, as the network layer's statics may end first.
    static CNetManager* manager = new CNetManager(CNetManager::Services{OnlineSettings{}, nullptr, nullptr, nullptr});
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> body(data + 1, size - 1);
    std::string reason;
    PvpPackets::StartBattle start;
    PvpPackets::ReadStartBattle(body, start, reason);
    PvpPackets::BattleInfo info;
    PvpPackets::ReadBattleInfo(body, info, reason);
    PvpPackets::Selection selection{};
    PvpPackets::ReadSelectedUnits(body, selection, reason);
    std::int32_t value = 0;
    PvpPackets::ReadShort(body, value, reason);
    PvpPackets::TurnCommands commands;
    PvpPackets::ReadTurnCommands(body, commands, reason);
    std::int32_t turn = 0;
    std::int32_t checksum = 0;
    PvpPackets::ReadSyncCheck(body, turn, checksum, reason);
    if (size >= 1024)
    {
        DataSheet_ArmyColor colours;
        PvpPackets::ReadColourBlock(data, colours);
    }
    manager->OnGamePacket(body, data[0]);
    manager->Reset();
    return 0;
}
