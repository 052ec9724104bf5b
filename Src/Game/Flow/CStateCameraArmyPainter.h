#pragma once  // Src/Game/Flow/CStateCameraArmyPainter.h
#include "Battle/CStateCamera.h"
#include "Battle/IArmyPainterCamera.h"

#include <cstdint>

class CGameActor;

// The army painter's camera: it looks at the painted unit from the front, turns with the arrow keys and a right or
// middle drag, zooms with the wheel inside the distance limits and a box drawn from the ground's size (the view
// shifting sideways as it zooms), and carries the renderer's debug keys. Leaving it puts the pitch limit back and
// clears the fog and light colours the painter's level set. Main thread.
class CStateCameraArmyPainter final : public CStateCamera, public IArmyPainterCamera
{
public:
    static constexpr Math::LocalVector3 START_EYE{0.2f, -8.0f, 4.2f};
    static constexpr Math::LocalVector3 START_TARGET{0.2f, 0.2f, 3.0f};
    static constexpr Math::LocalVector3 FAR_EYE{-1.108f, -38.891f, 33.743f};
    static constexpr Math::LocalVector3 FAR_TARGET{-0.984f, -34.42f, 32.533f};
    static constexpr float MIN_PITCH = 0.05f;
    static constexpr float DEFAULT_MIN_PITCH = -1.5707964f;
    // The view's sideways shift with no zoom applied.
    static constexpr float BASE_VIEW_OFFSET = -3.0f;
    static constexpr float ZOOM_OFFSET_STEP = 0.25f;
    static constexpr std::int32_t TURN_STEPS = 30;

    // game: whose controls, world, GUI actor, renderer switches and editor mode the camera reads.
    explicit CStateCameraArmyPainter(CGameActor& game) : CStateCamera(KIND_ARMY_PAINTER), m_game(&game) {}

    // The view offset back to (0, 0, 0).
    void Release() override;
    // View offset (-3, 0, 0), the start view, minimum pitch 0.05.
    void Enter(CState* previous) override;
    // Minimum pitch back to its default, then the fog and the sky, sun, shadow and haze colours cleared.
    void Exit(CState* next) override;
    // The arrows and Page Up / Page Down while the camera's listener holds the mouse or the last key and the left
    // button is up. True.
    bool Update(const Common::Dt& dt) override;
    // Alt+F (outside the editor mode) gives the editor camera; the key right of left Shift swaps the painter's
    // weapon set; Alt+X toggles the world's display mode. True only for the camera keys.
    bool OnKeyPressed(const CKeyEvent& event) override;
    // The debug keys. False.
    bool OnKeyReleased(const CKeyEvent& event) override;
    // The wheel zooms; else a right or middle drag turns the view. True.
    bool OnMouseMoved(const CMouseEvent& event) override;
    // True for the middle button only.
    bool OnMouseButtonPressed(const CMouseEvent& event, std::uint32_t button) override;
    bool OnMouseButtonReleased(const CMouseEvent& event, std::uint32_t button) override;

    // The camera's view with the painter's placement values.
    void Place(const Math::LocalVector3& eye, const Math::LocalVector3& target) override;
    // Moves the eye by step along the view axis when the new eye keeps within the distance limits and the box
    // over the world's ground: the view offset then follows the zoom offset. A refused step puts change x 0.25 on
    // the zoom offset (undoing ZoomStep's). Nothing at all without a ground.
    void TryZoom(float step, float change) override;
    // One wheel step: in for a direction above 0, out otherwise.
    void ZoomStep(float direction) override;
    void TurnPositive() override;
    void TurnNegative() override;
    void SetZoomOffset(float offset) override { m_zoomOffset = offset; }

    float GetZoomOffset() const { return m_zoomOffset; }
    bool IsAltHeld() const { return m_alt; }

private:
    CGameActor* m_game;
    float m_zoomOffset = 0.0f;
    bool m_alt = false;
};
