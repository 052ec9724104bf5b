#pragma once  // Src/Game/Flow/CStateGuiArmyPainter.h
#include "Flow/CStateGui.h"
#include "Input/CGameControls.h"
#include "Rendering/MotionActorDesc.h"

#include <array>
#include <cstdint>
#include <string>

namespace Havok
{
class DefaultAnimationControl;
}
namespace QelGui
{
class BaseObj;
class EventArgs;
class EventCallbackFunctorBase;
}
namespace QelRenderer
{
class Material;
class Texture;
struct TexelRequest;
}
class CGameControls;
class CGameMotionActor;
class CLuaManager;
class DataSheet_Unit;
class DataSheet_WarBand;

// The army painter's screen: one unit of four fixed warbands stands on the painter's level, painted in six
// colours. The screen script "InitArmyPainter.lua" builds the page and sets the globals Step polls; six swatches
// show the colours, a chart picks one by a one-texel read-back of its texture, a list box names the warband's
// units, and named colour schemes go to and come from the save manager's army-painter files. Every key is taken
// on layer 0. A unit's body and weapons are built the first time it is shown and kept, hidden, until Release.
// Main thread.
class CStateGuiArmyPainter final : public CStateGui, public CGameControlsListener
{
public:
    static constexpr std::int32_t SLOT_COUNT = 6;
    static constexpr std::int32_t PREVIEW_COUNT = 70;
    static constexpr std::int32_t ARMY_COUNT = 4;
    static constexpr std::int32_t LISTENER_LAYER = 0;
    static constexpr const char* SCRIPT = "Data/Script/GuiLua/InitArmyPainter.lua";
    static constexpr const char* PAGE = "DrawnObjRoot/HomePage/ArmyPainterMain";
    static constexpr const char* CHART_TEXTURE = "Gui/Textures/Components/Viewer/ColourPicker_Chart.tga -u8888";
    static constexpr const char* CHART_BUTTON = "DrawnObjRoot/HomePage/ArmyPainterMain/ButtonColorPicker";
    static constexpr const char* CURSOR = "DrawnObjRoot/HomePage/ArmyPainterMain/ImgCursorColorPicker";
    static constexpr const char* UNIT_LIST = "DrawnObjRoot/HomePage/ArmyPainterMain/ListboxUnits";
    static constexpr const char* FACTION_ICON = "DrawnObjRoot/HomePage/ArmyPainterMain/ImgIconSelect";
    static constexpr const char* UNIT_NAME = "DrawnObjRoot/HomePage/ArmyPainterMain/LabelNameUnit";
    static constexpr const char* UNIT_FONT = "Title_03";
    static constexpr std::uint32_t FIRST_UNIT_COLOUR = 0xFF00A0C8u;
    static constexpr std::uint32_t OTHER_UNIT_COLOUR = 0xFFA0A0A0u;
    // What the report of a slot outside 0 ... 5 carries (x 255 on the script's side).
    static constexpr float NO_SLOT_VALUE = 20.0f;
    static constexpr float BODY_SCALE = 1.7f;
    static constexpr float RELAX_EASE_S = 0.2f;
    static constexpr float SET_FADE_S = 0.2f;
    static constexpr std::int32_t ARMOUR_LEVEL = 5;

    using Colour = std::array<float, 3>;
    // The paint parameters, by slot.
    static const char* const PAINT_PARAMETERS[SLOT_COUNT];
    static const Colour DEFAULT_COLOURS[SLOT_COUNT];

    // One unit's preview: its body and weapon actors (owned; the off-hand ones null when the unit has none), the
    // relax animations of its two weapon sets and the marks of the swap-then-fade sequence.
    struct UnitPreview
    {
        CGameMotionActor* body = nullptr;
        CGameMotionActor* primaryMain = nullptr;     // node prefix "WP1_"
        CGameMotionActor* primaryOffHand = nullptr;  // "WP2_"
        CGameMotionActor* secondaryMain = nullptr;   // "WS1_"
        CGameMotionActor* secondaryOffHand = nullptr;  // "WS2_"
        std::uint32_t relaxSet1 = 0;  // CRC-32 of "Relax_" + the main weapon's type name
        std::uint32_t relaxSet2 = 0;
        bool nodeListApplied = false;
        Havok::DefaultAnimationControl* controlSet1 = nullptr;  // the body's skeleton holds the reference
        Havok::DefaultAnimationControl* controlSet2 = nullptr;
        bool fadePending = false;
    };

    // armyIndex: the warband shown first (1 Tyrraks, 2 Hrolmars, 3 Ukras, anything else the Veskars).
    explicit CStateGuiArmyPainter(std::int32_t armyIndex);
    ~CStateGuiArmyPainter() override;

    // The chart texture and the read request, the screen script (a failure is logged by the script manager and
    // the screen goes on without its page), the default colours, the four warbands' unit counts, the swatches and
    // the first army. True.
    bool Init() override;
    // The read request freed, the callbacks, then every preview actor destroyed.
    void Release() override;
    // Joins the controls on layer 0 and subscribes the chart's press.
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    // The script globals (see the source). False when a request flag was set and "ResetBoolArmyPainter" is not a
    // function or fails.
    bool Step(const Common::Dt& dt) override;
    // While a chart read is outstanding: the selected slot reported, then the read collected into the swatch,
    // the slot and the unit. True.
    bool Update(const Common::Dt& dt) override;

    // Key 32 swaps the weapon set; every key is taken.
    bool OnKeyPressed(const CKeyEvent& event) override;
    bool OnKeyReleased(const CKeyEvent&) override { return true; }
    // Chart picking while the pointer is over the chart and the left button is down.
    bool OnMouseMoved(const CMouseEvent& event) override;
    bool OnMouseButtonPressed(const CMouseEvent&, std::uint32_t) override { return false; }
    bool OnMouseButtonReleased(const CMouseEvent&, std::uint32_t) override { return true; }

    // The chart's press: a read at the press point unless one is outstanding. False for other than pointer
    // events.
    bool OnColourPickerPressed(QelGui::EventArgs& args);

    void SwapWeaponSet();
    void ChangeArmy(std::int32_t index);
    void FillUnitList();
    // Shows unit index of the current warband (a negative index the first, one past the end the last), building
    // its preview on first show. Nothing is built or shown for an empty warband, a null entry or a preview index
    // outside the table.
    void ChangeUnit(std::int32_t index);
    void ShowUnitInfo();
    // The six slots onto every material under that preview's body.
    void ApplyPaint(std::int32_t previewIndex);
    void SetSlotColour(const Colour& colour, std::int32_t slot);
    void SetSwatchColour(std::int32_t slot, float red, float green, float blue);
    void HoldSlotColour(std::int32_t slot);
    void ReportSlotColour(std::int32_t slot);
    void ReportHeldColour();
    // The shown body's six paint parameters to the scheme's file; nothing (one log line) without a shown body or
    // while its paint material has no parameter block.
    void SaveScheme(const std::string& name);
    void LoadScheme(const std::string& name);
    // At most 12 bytes of the named parameter into destination; what a narrower or absent parameter leaves is 0.
    static void ReadMaterialParameter(const QelRenderer::Material* material, const char* name, Colour& destination);

    // The preview index of unit index of a warband of that faction number; -1 for a faction outside 1 ... 4.
    std::int32_t GetPreviewIndex(std::int32_t faction, std::int32_t index) const;

    std::int32_t GetArmyIndex() const { return m_armyIndex; }
    const DataSheet_WarBand* GetCurrentWarband() const { return m_warband; }
    const DataSheet_Unit* GetCurrentUnit() const { return m_unit; }
    std::int32_t GetUnitIndex() const { return m_unitIndex; }
    std::int32_t GetCurrentPreviewIndex() const { return m_previewIndex; }
    std::int32_t GetUnitCount(std::int32_t army) const { return m_unitCounts[static_cast<std::size_t>(army)]; }
    CGameMotionActor* GetShownBody() const { return m_body; }
    const Colour& GetSlot(std::int32_t slot) const { return m_slots[static_cast<std::size_t>(slot)]; }
    const Colour& GetHeldColour() const { return m_held; }
    std::int32_t GetWeaponSet() const { return m_weaponSet; }
    bool IsSwapPending() const { return m_swapPending; }
    bool IsPickerHovered() const { return m_pickerHovered; }
    std::int32_t GetReadsSent() const { return m_readsSent; }
    std::int32_t GetReadsDone() const { return m_readsDone; }
    std::int32_t GetPointerX() const { return m_pointerX; }
    std::int32_t GetPointerY() const { return m_pointerY; }
    const QelRenderer::TexelRequest* GetReadRequest() const { return m_request; }
    QelRenderer::Texture* GetChartTexture() const { return m_chart; }
    const UnitPreview& GetPreview(std::int32_t index) const { return m_previews[static_cast<std::size_t>(index)]; }

private:
    CLuaManager* GetScripts() const;
    CGameControls* GetControls() const;
    void TintSwatches();
    // Step's random colours and its weapon-set sequence.
    void DrawRandomColours();
    void AnimateWeaponSet();
    // "RecupInfoColor" with the colour's channels x 255, truncated.
    void CallReportHook(const Colour& colour);
    // The shown body's paint material, or null.
    QelRenderer::Material* GetPaintMaterial() const;
    // A read of the chart at the pointer against the object's pixel rectangle, unless one is outstanding.
    void StartRead(QelGui::BaseObj& chart, float pointerX, float pointerY);
    bool IsReadOutstanding() const { return m_readsSent != m_readsDone; }
    void BuildPreview(UnitPreview& preview, const DataSheet_Unit& unit);
    static void DestroyPreview(UnitPreview& preview);

    bool m_pickerHovered = false;
    std::int32_t m_armyIndex;
    const DataSheet_WarBand* m_warband = nullptr;
    std::array<std::int32_t, ARMY_COUNT> m_unitCounts{};
    const DataSheet_Unit* m_unit = nullptr;
    Colour m_previewPosition{};
    MotionActorDesc m_bodyDesc;
    CGameMotionActor* m_body = nullptr;
    std::int32_t m_unitIndex = 0;
    std::int32_t m_previewIndex = 0;
    bool m_swapPending = false;
    std::array<Colour, SLOT_COUNT> m_slots{};
    Colour m_held{};
    QelRenderer::TexelRequest* m_request = nullptr;
    QelRenderer::Texture* m_chart = nullptr;
    std::int32_t m_readsSent = 0;
    std::int32_t m_readsDone = 0;
    std::int32_t m_pointerX = 0;
    std::int32_t m_pointerY = 0;
    std::int32_t m_weaponSet = 1;
    std::array<UnitPreview, PREVIEW_COUNT> m_previews{};

    CGameControls* m_controls = nullptr;
    // The chart's press callback (its handle is in the callback list), taken off a chart still there at Release.
    QelGui::EventCallbackFunctorBase* m_chartCallback = nullptr;
};
