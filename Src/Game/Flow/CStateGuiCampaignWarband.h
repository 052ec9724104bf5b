#pragma once  // Src/Game/Flow/CStateGuiCampaignWarband.h
#include "Flow/CStateGui.h"
#include "Input/CGameControls.h"

#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"

#include <array>
#include <cstdint>
#include <memory>

class CDataSheetManager;
class CGameMotionActor;
class CLevelNodeScenario;
class CLuaManager;
class DataSheet_ArmyColor;
class DataSheet_Map;
class DataSheet_Unit;
class DataSheet_WarBand;
struct MotionActorDesc;
namespace Havok
{
class DefaultAnimationControl;
}

// The warband screen between two campaign maps: up to twelve units of the campaign warband stand at fixed places
// of the warband level, those the map forces into the squad marked by an effect; the pointer hovers a unit
// (yellow outline), a left press selects it (white), and the page script ("InitSelectionWarband.lua") shows the
// selected unit, opens its sheet and launches the map with up to four chosen units. A listener of the controls'
// layer 1 that takes every key press. Main thread.
class CStateGuiCampaignWarband final : public CStateGui, public CGameControlsListener
{
public:
    static constexpr const char* SCRIPT = "Data/Script/GuiLua/InitSelectionWarband.lua";
    static constexpr const char* DEFAULT_WARBAND = "CAMP_OfficialWarband.warband";
    static constexpr const char* SELECTION_EFFECT = "Env_Selection.fx";
    static constexpr std::size_t LEVEL_PATH_SIZE = 128;
    static constexpr std::uint32_t PLACEMENT_COUNT = 12;
    static constexpr std::int32_t LISTENER_LAYER = 1;
    static constexpr std::int32_t SCENARIO_NODE_TYPE = 13;
    // The render-step flag that takes the "ArmyPainter" draw items (the outline) out of the frame.
    static constexpr std::uint32_t HIGHLIGHT_OFF_FLAG = 256;
    static constexpr float ANIMATION_FADE_S = 0.2f;
    // A unit is picked along an upright segment this tall, when the pointer's ray passes nearer than this.
    static constexpr float PICK_HEIGHT = 0.9f;
    static constexpr float PICK_DISTANCE_SQ = 0.5f;
    static constexpr std::int32_t NO_PLACEMENT = -1;

    // Slot types of the warband level's scenario node: 0 leaves a unit out, 4 lets the player choose it, any
    // other forces it into the squad.
    static constexpr std::int32_t SLOT_ABSENT = 0;
    static constexpr std::int32_t SLOT_OPTIONAL = 4;

    struct Placement
    {
        std::int32_t index = 0;
        std::int32_t weaponSet = 1;  // 1 the first slot's weapons, 2 the second's
        std::int32_t stanceId = -1;  // -1: none (nothing is played)
        Math::LocalVector3 position;
        Math::Quaternion orientation;
        bool forced = false;
        bool present = false;
        bool animationPending = true;
        bool armourDone = false;
        const char* unitName = nullptr;  // the unit's record name; null without a unit
        DataSheet_Unit* unit = nullptr;
        const char* nameText = nullptr;
        DataSheet_ArmyColor* colour = nullptr;
        CGameMotionActor* model = nullptr;
        CGameMotionActor* effect = nullptr;
        std::array<CGameMotionActor*, 2> weapons = {};
        Havok::DefaultAnimationControl* idle = nullptr;
        Havok::DefaultAnimationControl* stance = nullptr;
    };

    // map [opt] and sheets [opt]: not owned, must outlive the screen. The warband is the map's, else the official
    // one; placement i stands for the warband's unit i. The level is the map's warband level (at most 127
    // characters), else the default one, which also takes the place of a level that climbs out of the data folder
    // (one log line).
    CStateGuiCampaignWarband(const DataSheet_Map* map, CDataSheetManager* sheets);
    ~CStateGuiCampaignWarband() override;

    // The listener, the warband as "WarbandSheet", the page script, then the scene from the level's scenario
    // node, "UnitListAvailable" and the first present unit selected. False when the level cannot be read or a
    // hook the scene needs ("FillDataSheetUnit", "SelectForcedUnit", "UpdateUnitSelection") is missing or fails:
    // what was made is undone then, the listener removed.
    bool Init() override;
    // The base's, the scenario node, every placement's animations and models, the listener.
    void Release() override;
    // The placements' animations, then the script globals (portrait clicks, the unit sheet, Launch). False when a
    // hook it calls is missing or fails.
    bool Step(const Common::Dt& dt) override;
    // The controls' frame, then each placed unit's armour look once its model has loaded. True.
    bool Update(const Common::Dt& dt) override;
    // The map's loading with the chosen units in the first warband's entry.
    void Start();

    bool OnKeyPressed(const CKeyEvent&) override { return true; }
    // The hover (outside the unit sheet). False: the controls keep the pointer's position.
    bool OnMouseMoved(const CMouseEvent& event) override;
    // A left press selects the hovered unit and calls "UpdateUnitSelection"; false when that hook is missing or
    // fails, else true.
    bool OnMouseButtonPressed(const CMouseEvent& event, std::uint32_t button) override;

    // The screen's share of the script globals "SelectionWarband_UnitChangeAnimation" and "UpdateArmorVisuel":
    // the placement's animation change and squad toggle (an index that names no placement does nothing), and the
    // armour look of the first placement of that unit record name applied again.
    void ChangePlacementAnimation(std::int32_t index);
    void UpdateArmorVisibility(const char* unitName);

    const DataSheet_WarBand* GetWarband() const { return m_warband; }
    const char* GetLevelPath() const { return m_levelPath; }
    const Placement& GetPlacement(std::uint32_t index) const { return *m_placements[index]; }  // [Limit: < 12]
    std::int32_t GetHovered() const { return m_hovered; }
    std::int32_t GetSelected() const { return m_selected; }
    bool IsUnitSheetOpen() const { return m_unitSheetOpen; }
    const std::array<std::int32_t, 4>& GetChosenUnits() const { return m_chosen; }
    const CLevelNodeScenario* GetScenarioNode() const { return m_scenario.get(); }
    // The model description a placed unit's body is made from (colours and paths), kept for the tests.
    const MotionActorDesc* GetModelDesc(std::uint32_t index) const;
    // The slot type the scenario node gives a unit: its slot's when a slot holds it, else 4 when present, else 0.
    static std::int32_t GetSlotType(const CLevelNodeScenario& scenario, std::int32_t unitIndex);

private:
    CLuaManager* Scripts() const;
    bool BuildScene();
    bool PlaceUnit(Placement& placement, CLuaManager* scripts);
    void MakeWeapons(Placement& placement);
    void SetHighlight(Placement& placement, bool on, float red = 1.0f, float green = 1.0f, float blue = 1.0f);
    bool Select(std::int32_t index);
    void StepAnimations(Placement& placement);
    void ApplyArmour(Placement& placement);
    Placement* FindPresent(std::int32_t index);
    void ReleaseScene();

    CGameControls* m_controls = nullptr;
    bool m_listening = false;
    char m_levelPath[LEVEL_PATH_SIZE] = {};
    std::unique_ptr<CLevelNodeScenario> m_scenario;
    const DataSheet_Map* m_map;
    CDataSheetManager* m_sheets;
    const DataSheet_WarBand* m_warband = nullptr;
    std::int32_t m_hovered = NO_PLACEMENT;
    std::int32_t m_selected = NO_PLACEMENT;
    bool m_unitSheetOpen = false;
    std::array<std::unique_ptr<Placement>, PLACEMENT_COUNT> m_placements;
    std::array<std::unique_ptr<MotionActorDesc>, PLACEMENT_COUNT> m_modelDescs;
    std::array<std::int32_t, 4> m_chosen = {-1, -1, -1, -1};
};
