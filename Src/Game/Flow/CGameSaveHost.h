#pragma once  // Src/Game/Flow/CGameSaveHost.h
#include "Database/ISaveGameHost.h"

#include <functional>

class CGameActor;
class CNetManager;
class CLuaManager;

// Saving and loading as the running game sees them: the game actor's battle, set-up and camera, the battle's
// save sections, the script state and the save events. Main thread.
class CGameSaveHost final : public ISaveGameHost
{
public:
    explicit CGameSaveHost(CGameActor& game) : m_game(game) {}

    // The map of the current campaign state, for saves made between battles; none by default (no campaign state
    // exists yet).
    void SetCampaignMapQuery(std::function<const char*()> query) { m_campaignMap = std::move(query); }
    // [opt] The script manager whose state battle saves hold; without one their script section stays empty.
    void SetScripts(CLuaManager* scripts) { m_scripts = scripts; }

    // The network manager whose PvP game forbids saving and loading; none: no network game.
    void SetNetManager(const CNetManager* network) { m_network = network; }

    // A PvP game is set up or played (from the battle set-up exchange on).
    bool IsNetworkGame() const override;
    bool IsBattleRunning() const override;
    bool IsSaveAllowed() const override;
    std::int32_t GetDifficulty() const override;
    const char* GetCampaignMapName() const override;
    void WriteBattleSummary(DataSheetSerializer::ISerializer& serializer) override;
    void WriteWarbands(DataSheetSerializer::ISerializer& serializer) override;
    bool WriteScriptState(DataSheetSerializer::ISerializer& serializer) override;
    bool CheckWarbands(std::span<const std::uint8_t> section) const override;
    bool CheckScriptState(std::span<const std::uint8_t> section) const override;
    void PostSaveEvent(std::int32_t code, const char* text) override;
    void RequestLoad(std::unique_ptr<CSaveGame> save) override;

private:
    CGameActor& m_game;
    std::function<const char*()> m_campaignMap;
    const CNetManager* m_network = nullptr;
    CLuaManager* m_scripts = nullptr;
};
