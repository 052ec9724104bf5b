/*
 * Answers the save system's questions about the running game from public fields and keeps what it
 * posts back. The write methods add nothing to the serializer and the checks accept any bytes, so
 * the warband and script parts of a save cannot make a test fail here.
 */
#pragma once  // Tests/Support/FakeSaveGameHost.h
#include "Database/CSaveGame.h"
#include "Database/ISaveGameHost.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport
{
// A game above the data sheets with settable answers; it records the events and hand-offs.
class FakeSaveGameHost final : public ISaveGameHost
{
public:
    bool IsNetworkGame() const override { return network; }
    bool IsBattleRunning() const override { return battle; }
    bool IsSaveAllowed() const override { return exploring; }
    std::int32_t GetDifficulty() const override { return difficulty; }
    // An empty campaignMap is reported as null, which is how a test says that there is no map
    // name.
    const char* GetCampaignMapName() const override { return campaignMap.empty() ? nullptr : campaignMap.c_str(); }
    void WriteBattleSummary(DataSheetSerializer::ISerializer&) override {}
    void WriteWarbands(DataSheetSerializer::ISerializer&) override {}
    bool WriteScriptState(DataSheetSerializer::ISerializer&) override { return true; }
    bool CheckWarbands(std::span<const std::uint8_t>) const override { return true; }
    bool CheckScriptState(std::span<const std::uint8_t>) const override { return true; }
    void PostSaveEvent(std::int32_t code, const char* text) override { events.emplace_back(code, text); }
    // Takes ownership of the save; a second request destroys the one held before.
    void RequestLoad(std::unique_ptr<CSaveGame> save) override { loaded = std::move(save); }

    bool network = false;
    bool battle = false;
    bool exploring = true;
    std::int32_t difficulty = 1;
    std::string campaignMap;
    std::vector<std::pair<std::int32_t, std::string>> events;
    std::unique_ptr<CSaveGame> loaded;
};
}
