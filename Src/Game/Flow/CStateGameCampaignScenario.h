#pragma once  // Src/Game/Flow/CStateGameCampaignScenario.h
#include "Flow/CStateGame.h"

#include <cstdint>

class CDataSheetManager;
class CSoundManager;
class DataSheet_Map;
struct BattleInit;
namespace Sdk
{
class CSoundTicket;
}

// The briefing before a campaign map: auto-saves after a won map, installs the briefing screen, plays the
// narration once, and turns the script's "bGoToLoading" into the battle's loading.
class CStateGameCampaignScenario final : public CStateGame
{
public:
    static constexpr std::size_t AUTO_SAVE_NAME_SIZE = 256;
    static constexpr const char* AUTO_SAVE_PREFIX = "AutoSave_";
    static constexpr const char* CAMPAIGN_MAP_LIST = "CampaignMapList.maplist";

    // map: not owned, must outlive the state.
    CStateGameCampaignScenario(const DataSheet_Map* map, std::int32_t difficulty)
        : CStateGame(KIND_CAMPAIGN_SCENARIO), m_map(map), m_difficulty(difficulty)
    {
    }
    // The narration ticket is released.
    ~CStateGameCampaignScenario() override;

    // The narration ticket when the map has a narration the sound manager prepares. True.
    bool Init() override;
    // The auto-save after a won map (entered from the end of game), the briefing screen, the idle camera.
    void Enter(CState* previous) override;
    // Script reset, the home page destroyed.
    void Exit(CState* next) override;
    // "bGoToLoading": a battle map requests its level load, another map opens the warband page. True.
    bool Step(const Common::Dt& dt) override;
    // The narration's play request, every frame until it is accepted. True.
    bool Update(const Common::Dt& dt) override;

    const DataSheet_Map* GetMap() const { return m_map; }
    std::int32_t GetDifficulty() const { return m_difficulty; }
    bool IsNarrationStarted() const { return m_narrationStarted; }
    // "AutoSave_" and the map's record name ("AutoSave_Map_Camp02_Gatehold"), cut to 255 characters.
    static void MakeAutoSaveName(const DataSheet_Map& map, char (&outName)[AUTO_SAVE_NAME_SIZE]);

    // Fills the set-up of a campaign map's battle: two warbands (the map's warband record, or the official one,
    // for the human; an empty AI entry), the map, the difficulty (3 keeps the set-up's), and from the campaign
    // map list of sheets [opt] the campaign flag and the next map (the last entry matching by level name decides;
    // without a list both stay). The selected units are not written. A warband record name of 32 characters or
    // more does not fit: logged, the entry's name stays empty.
    static void FillBattleInitInfos(BattleInit& init, const DataSheet_Map* map, std::int32_t difficulty,
                                    CDataSheetManager* sheets);

private:
    const DataSheet_Map* m_map;
    std::int32_t m_difficulty;
    CSoundManager* m_sound = nullptr;
    Sdk::CSoundTicket* m_narration = nullptr;
    bool m_narrationStarted = false;
};
