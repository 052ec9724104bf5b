#pragma once  // Src/Game/Flow/CStateGuiCampaignScenario.h
#include "Flow/CStateGui.h"
#include "Input/CGameControls.h"

class DataSheet_Map;
namespace QelGui
{
class Imageset;
}

// The briefing page before a campaign map: it gives the page script the map's two pictures as imagesets, runs the
// script, and once the second picture's texture has loaded fits it into the page's map picture. Its listener is
// never added to the controls. Main thread.
class CStateGuiCampaignScenario final : public CStateGui, public CGameControlsListener
{
public:
    static constexpr const char* SCRIPT = "Data/Script/GuiLua/InitScenario.lua";
    static constexpr const char* FIRST_IMAGESET = "StateGuiCampaignScenario";
    static constexpr const char* SECOND_IMAGESET = "StateGuiCampaignScenario2";
    static constexpr const char* MAP_PICTURE = "DrawnObjRoot/HomePage/Scenario/ImgMap";
    static constexpr float FIRST_WIDTH = 472.0f;
    static constexpr float FIRST_HEIGHT = 924.0f;
    static constexpr float PICTURE_SCREEN_SHARE = 0.42f;  // of the back buffer's width

    // map [opt]: not owned, must outlive the screen.
    explicit CStateGuiCampaignScenario(const DataSheet_Map* map) : CStateGui(KIND_CAMPAIGN_SCENARIO), m_map(map) {}

    // The two imagesets (an imageset of a name held already is taken as it is), then the page script. True.
    bool Init() override;
    // Both imagesets deleted.
    void Exit(CState* next) override;
    // Once the second picture's texture has loaded: its image, fitted to the page's map picture when the page has
    // one; the picture counts as placed either way. True.
    bool Update(const Common::Dt& dt) override;

    bool IsPicturePlaced() const { return m_placed; }

private:
    const DataSheet_Map* m_map;
    QelGui::Imageset* m_second = nullptr;
    bool m_placed = false;
};
