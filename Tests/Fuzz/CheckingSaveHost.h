#pragma once  // Tests/Fuzz/CheckingSaveHost.h
// The game above the data sheets as a save sees it between battles: the battle's warband and script-state checks
// the game's own host applies, a campaign map when one is given, nothing saved or handed on beyond the sheets.
#include "Battle/BattleSave.h"
#include "Database/CSaveGame.h"
#include "Database/ISaveGameHost.h"
#include "Script/ScriptStateStream.h"

#include <memory>
#include <span>

namespace FuzzSupport
{
class CheckingSaveHost final : public ISaveGameHost
{
public:
    explicit CheckingSaveHost(const char* campaignMap = nullptr) : m_campaignMap(campaignMap) {}

    bool IsNetworkGame() const override { return false; }
    bool IsBattleRunning() const override { return false; }
    bool IsSaveAllowed() const override { return true; }
    std::int32_t GetDifficulty() const override { return 1; }
    const char* GetCampaignMapName() const override { return m_campaignMap; }
    void WriteBattleSummary(DataSheetSerializer::ISerializer&) override {}
    void WriteWarbands(DataSheetSerializer::ISerializer&) override {}
    bool WriteScriptState(DataSheetSerializer::ISerializer&) override { return true; }
    bool CheckWarbands(std::span<const std::uint8_t> section) const override
    {
        return BattleSave::CheckWarbands(section);
    }
    bool CheckScriptState(std::span<const std::uint8_t> section) const override
    {
        return ScriptStateStream::Check(section);
    }
    void PostSaveEvent(std::int32_t, const char*) override {}
    void RequestLoad(std::unique_ptr<CSaveGame>) override {}

private:
    const char* m_campaignMap;
};
}
