#pragma once  // Src/Game/Flow/CStateGameCampaignWarband.h
#include "Flow/CStateGame.h"

#include <cstdint>

class DataSheet_Map;

// The warband page between two campaign maps: the warband level as a small scene under a fixed camera, the
// warband screen over it, and the screen faded in once the renderer has loaded what the scene asked for. The
// screen's script leaves to the main menu ("bReturnToMenu") or starts the map's loading (the screen's Launch).
// Main thread.
class CStateGameCampaignWarband final : public CStateGame
{
public:
    static constexpr const char* DEFAULT_LEVEL = "Data\\3D\\Levels\\WarbandMaps\\CAMP_Warband_Forest001.layout.xml";
    static constexpr float FADE_S = 1.0f;
    static constexpr std::int32_t SCENE_MODE = 2;

    // map: not owned, must outlive the state.
    CStateGameCampaignWarband(const DataSheet_Map* map, std::int32_t difficulty)
        : CStateGame(KIND_CAMPAIGN_WARBAND), m_map(map), m_difficulty(difficulty)
    {
    }

    // The screen's level (the map's warband level or the default one), the fixed camera, the warband screen (a
    // refused screen is deleted, one log line), scene mode 2, the level's sounds, the overlay black.
    void Enter(CState* previous) override;
    // Every sound stopped before the main menu, the fade (when not started), scene mode 0, the script reset, the
    // page's three roots destroyed.
    void Exit(CState* next) override;
    // The fade once loading is over; "bReturnToMenu" gives the main menu with start-up flag 0. True.
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt&) override { return true; }

    const DataSheet_Map* GetMap() const { return m_map; }
    std::int32_t GetDifficulty() const { return m_difficulty; }
    bool IsFadeStarted() const { return m_fadeStarted; }

private:
    void StartFade();

    bool m_fadeStarted = false;
    const DataSheet_Map* m_map;
    std::int32_t m_difficulty;
};
