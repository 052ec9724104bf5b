#pragma once  // Src/Game/Database/ISaveGameHost.h
#include <cstdint>
#include <memory>
#include <span>

class CSaveGame;
namespace DataSheetSerializer
{
class ISerializer;
}

// What saving and loading need of the game above the data sheets (the battle, the game flow, the events),
// implemented where those are visible. Main thread.
class ISaveGameHost
{
public:
    virtual ~ISaveGameHost() = default;

    virtual bool IsNetworkGame() const = 0;
    virtual bool IsBattleRunning() const = 0;
    // The running battle is out of fight, so it may be saved.
    virtual bool IsSaveAllowed() const = 0;
    // The set-up's difficulty.
    virtual std::int32_t GetDifficulty() const = 0;
    // The map record name of the current campaign state; null outside the campaign states or without a map.
    virtual const char* GetCampaignMapName() const = 0;

    // A battle save's summary after its in-battle byte, its warbands section and its script-state section.
    virtual void WriteBattleSummary(DataSheetSerializer::ISerializer& serializer) = 0;
    virtual void WriteWarbands(DataSheetSerializer::ISerializer& serializer) = 0;
    // False (logged) when the script state cannot be saved: the save is refused then.
    virtual bool WriteScriptState(DataSheetSerializer::ISerializer& serializer) = 0;
    // Whether a battle save's warbands section holds two whole warband blocks.
    virtual bool CheckWarbands(std::span<const std::uint8_t> section) const = 0;
    // Whether a battle save's script-state section is a well-formed script state (empty passes); false with one log
    // line naming the cause.
    virtual bool CheckScriptState(std::span<const std::uint8_t> section) const = 0;

    // The action-failed event of a save: 27 refused during a fight, 28 saved with the save name.
    virtual void PostSaveEvent(std::int32_t code, const char* text) = 0;
    // A load accepted: the running battle's user pause is cleared and the saved game goes to the game actor.
    virtual void RequestLoad(std::unique_ptr<CSaveGame> save) = 0;
};
