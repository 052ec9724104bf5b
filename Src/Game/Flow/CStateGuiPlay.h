#pragma once  // Src/Game/Flow/CStateGuiPlay.h
#include "Flow/CFloatingTexts.h"
#include "Flow/CStateGui.h"
#include "Input/CGameControls.h"

#include "Battle/IUnitGoneListener.h"
#include "Rendering/CGameCamera.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Ray.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

class CActorActivable;
class CActorBattle;
class CActorUnit;
class CActorWarband;
class CGameActor;
class CStateGamePlay;
class CGameMotionActor;
class CLuaManager;
struct HookArgument;
namespace QelGui
{
class BaseObj;
}

// The screen of a battle being played: it turns keys and the mouse into the play-screen script's hooks (clicks on
// units, activables and the ground, hovering, the selection square, the rotation drag of a move order), polls the
// script's globals every step, keeps the ground area cursor of ground skills and has the quick-save, quick-load
// and debug keys. A listener of the game's controls in layer 2 between Enter and Exit; it never consumes an event.
// The hovered and followed units are forgotten when the battle lets them go (the unit-gone listener). Owned by
// the GUI actor's machine (made with new, deleted by it). Main thread only.
class CStateGuiPlay final : public CStateGui, public CGameControlsListener, public IUnitGoneListener
{
public:
    static constexpr std::int32_t LAYER = 2;
    static constexpr std::uint32_t MAX_SELECTED = 4;
    static constexpr std::int32_t SELECTION_START_PIXELS = 8;  // on both axes
    static constexpr std::int32_t ROTATION_START_PIXELS = 10;  // on one axis
    static constexpr float ROTATION_MIN_LENGTH_SQ = 0.1f;
    static constexpr float PICK_DISTANCE_SQ = 2.25f;  // a ray within 1.5 units of a unit's axis
    static constexpr std::uint32_t HOVER_RENDER_FLAG = 256;  // of "UnifiedShader"
    static constexpr std::uint32_t KEY_F5 = 40;
    static constexpr std::uint32_t KEY_F9 = 44;
    static constexpr const char* QUICK_SAVE_NAME = "QuickSave";
    static constexpr const char* SELECTION_SQUARE_PATH = "DrawnObjRoot/SelectionSquare";

    // local [opt]: the local player's warband (without one no unit is hovered, selected or counted as ally).
    explicit CStateGuiPlay(CActorWarband* local);
    ~CStateGuiPlay() override;

    // The text parent: the GUI's root drawing object; the game actor of the GUI actor that runs the screen. True.
    bool Init() override;
    // The callbacks, then the fixed point.
    void Release() override;
    // See the source for the steps.
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    // "UpdateObj" while "bNeedUpdateObj" holds, and a forced return to the menu in a network game. True.
    bool Step(const Common::Dt& dt) override;
    // "UpdateIG", the minimap, and the area cursor on its followed unit. True.
    bool Update(const Common::Dt& dt) override;

    // All false: the play screen never consumes an event nor captures the mouse.
    bool OnKeyPressed(const CKeyEvent& event) override;
    bool OnKeyReleased(const CKeyEvent& event) override;
    bool OnMouseMoved(const CMouseEvent& event) override;
    bool OnMouseButtonPressed(const CMouseEvent& event, std::uint32_t button) override;
    bool OnMouseButtonReleased(const CMouseEvent& event, std::uint32_t button) override;
    // The cheats of a released key, outside network games and only with the game actor's cheat flag.
    void OnDebugKey(const CKeyEvent& event);

    // The area cursor: shown with its radius, following the mouse over the ground, placed on the unit [opt], or
    // (At) on a fixed point. A call repeating the stored show, radius, unit and keep-visible flag does nothing.
    void SetAreaCursor(bool show, bool keepMarkerVisible, float radius, CActorUnit* unit);
    void SetAreaCursorAt(bool show, bool keepMarkerVisible, float radius, const Math::LocalVector3& point);

    // The hover: the script's enter and exit hooks run when it changes; null clears it.
    void SetHoveredUnit(CActorUnit* unit);
    void SetHoveredActivable(CActorActivable* activable);
    // The hover display of the warband's units inside the horizontal circle (point's height taken as 0).
    void HighlightUnitsInArea(const Math::LocalVector3& point, const CActorWarband& warband, float radius);
    // The best unit of the warband near the ray (squared distance below bestDistanceSq, which it lowers).
    // Enemies hidden or in the fog are skipped.
    void PickWarbandUnit(const Math::Ray& ray, const CActorWarband& warband, CActorUnit*& bestUnit,
        float& bestDistanceSq, bool enemy) const;
    // "UpdateMouseRotate" with the anchor and the drag's direction when the ground under (x, y) is far enough.
    void UpdateMouseRotate(std::int32_t x, std::int32_t y);

    // The selection square, from the press point to (x, y) in pixels.
    void BeginSelection(std::int32_t x, std::int32_t y);
    void UpdateSelection(std::int32_t x, std::int32_t y);
    void EndSelection(std::int32_t x, std::int32_t y);

    // Replaces the unit's own hover display (CActorUnit::ShowHoverInfo) where the screen switches it (tests).
    using HoverDisplay = std::function<void(CActorUnit& unit, bool on, bool ally)>;
    void SetHoverDisplay(HoverDisplay display) { m_hoverDisplay = std::move(display); }

    // Whether the ray meets the activable's model (CGameMotionActor::IntersectRay on its model, a miss without
    // one); replaced where models do not load (tests).
    using ActivableHitTest = std::function<bool(const CActorActivable& activable, const Math::Ray& ray)>;
    void SetActivableHitTest(ActivableHitTest test) { m_activableHitTest = std::move(test); }

    // IUnitGoneListener: a hovered or followed unit that goes is forgotten (no hook runs).
    void OnUnitGone(const CActorUnit* gone) override;

    CActorUnit* GetHoveredUnit() const { return m_hoveredUnit; }
    CActorActivable* GetHoveredActivable() const { return m_hoveredActivable; }
    CActorUnit* GetFollowedUnit() const { return m_followedUnit; }
    const Math::LocalVector3* GetFixedPoint() const { return m_fixedPoint.get(); }
    bool IsAreaCursorShown() const { return m_areaCursorShown; }
    float GetAreaRadius() const { return m_areaRadius; }
    bool IsSelecting() const { return m_selecting; }
    bool IsRotating() const { return m_rotating; }
    bool IsLeftDragPending() const { return m_leftDragPending; }
    bool IsRightDragPending() const { return m_rightDragPending; }
    CGameMotionActor* GetMarker() const { return m_marker; }
    // The area cursor's actor, which Enter takes from the play state; handed in where none runs (tests).
    void SetMarker(CGameMotionActor* marker) { m_marker = marker; }
    QelGui::BaseObj* GetSelectionSquare() const { return m_selectionSquare; }

    // The selection volume: a view volume along the view direction, with its four side planes' outward unit
    // normals, the depth axis and the near and far distances; the capsule test against it. Plain geometry.
    struct SelectionVolume
    {
        Math::LocalVector3 eye;
        Math::LocalVector3 forward;
        Math::LocalVector3 sideNormals[4];
        float nearDistance = 1.0f;
        float farDistance = 1.0f;
        bool valid = false;  // false for a rectangle of no width or height: nothing is inside
    };
    // The volume from the eye looking along forward (non-zero), with the vertical opening angle in degrees and the
    // aspect ratio.
    static SelectionVolume MakeSelectionVolume(const Math::LocalVector3& eye, const Math::LocalVector3& forward,
        float angleDegrees, float aspect, float nearDistance, float farDistance);
    // The capsule from a to b with its radius is inside unless one plane excludes it (crossing counts).
    static bool IsCapsuleInside(const SelectionVolume& volume, const Math::LocalVector3& a,
        const Math::LocalVector3& b, float radius);

private:
    CGameActor* GetGame() const;
    CActorBattle* GetBattle() const;
    // The current play state, while the game actor runs one; else null.
    CStateGamePlay* GetPlayHost() const;
    bool IsNetworkGame() const;
    bool IsAlly(const CActorUnit& unit) const;
    std::int32_t GetActivableId(const CActorActivable& activable) const;
    // The hook through the script manager; nothing without one.
    void CallHook(const char* name, const char* errorFormat, std::span<const HookArgument> arguments);
    void CallFunction(const char* name);
    // The picking ray through the pixel and the ground it meets; false without a camera or level, or a miss.
    bool PickGround(float x, float y, Math::LocalVector3& outPoint, Math::Ray* outRay = nullptr) const;
    bool MakeRay(float x, float y, Math::Ray& outRay) const;
    // The volume of the rectangle in screen fractions.
    SelectionVolume BuildSelectionVolume(float x0, float y0, float x1, float y1) const;
    CGameCamera::BackBuffer GetBackBuffer() const;
    bool IsUnitInside(const SelectionVolume& volume, const CActorUnit& unit) const;
    void ShowHover(CActorUnit& unit, bool on, bool ally) const;
    bool HitsActivable(const CActorActivable& activable, const Math::Ray& ray) const;
    // The area's highlight of both warbands around the point (its height taken as 0), with the area radius.
    void HighlightAround(Math::LocalVector3 point);
    void MoveMarker(const Math::LocalVector3& point) const;
    void SetMarkerHidden(bool hidden) const;
    void ClearListener();
    // F5 and F9: the save or load, then the current map's quick-save or quick-load statistic raised by 1.
    void QuickSave();
    void QuickLoad();
    static void RaiseQuickStat(CGameActor& game, const char* statistic);

    CActorWarband* m_localWarband = nullptr;
    CGameActor* m_game = nullptr;  // the GUI actor's game actor, taken by Init; it outlives the screen
    CActorUnit* m_hoveredUnit = nullptr;
    CActorActivable* m_hoveredActivable = nullptr;
    std::int32_t m_pressX = 0;
    std::int32_t m_pressY = 0;
    bool m_rightDragPending = false;
    bool m_rotating = false;
    Math::LocalVector3 m_rotationAnchor;
    bool m_leftDragPending = false;
    bool m_selecting = false;
    QelGui::BaseObj* m_selectionSquare = nullptr;
    CGameMotionActor* m_marker = nullptr;
    bool m_markerKeptVisible = false;
    bool m_areaCursorShown = false;
    float m_areaRadius = 1.0f;
    CActorUnit* m_followedUnit = nullptr;
    std::unique_ptr<Math::LocalVector3> m_fixedPoint;
    QelGui::BaseObj* m_textParent = nullptr;
    CFloatingTexts m_floatingTexts;
    CGameControls* m_controls = nullptr;  // the controls it listens to between Enter and Exit
    CActorBattle* m_listenedBattle = nullptr;  // the battle whose unit-gone listener it is
    HoverDisplay m_hoverDisplay;
    ActivableHitTest m_activableHitTest;
};

// The GUI actor's current state is the play screen.
bool IsGuiPlayStateCurrent(const CFSM& guiMachine);
