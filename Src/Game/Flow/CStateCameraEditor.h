#pragma once  // Src/Game/Flow/CStateCameraEditor.h
#include "Battle/CStateCamera.h"

#include <cstdint>

class CGameActor;

// The level editor's free camera: the arrow keys and Page Up / Page Down fly it, the wheel zooms, a held middle
// button turns it, and a few keys drive the renderer's debugging (shadow flicker modes, the one-shot dump, the two
// debug views, the shadow camera aligned with the game camera). Left Alt with F gives the battle camera back outside
// the editor mode. Main thread.
class CStateCameraEditor final : public CStateCamera
{
public:
    // Units the camera flies per millisecond a key is held.
    static constexpr float FLY_SPEED = 0.5f / 30.0f;
    static constexpr float WHEEL_STEP = 2.0f;
    static constexpr float PLACE_VALUE_A = 2.0f;
    static constexpr float PLACE_VALUE_B = 20.0f;

    // game: whose controls, renderer flags and editor mode the camera reads.
    explicit CStateCameraEditor(CGameActor& game) : CStateCamera(KIND_EDITOR), m_game(&game) {}

    // Places the camera at (0, 12, 20) looking at the origin; after a shake the view it hands back is kept.
    void Enter(CState* previous) override;
    // Flies the camera along every held key while its listener holds the last key or button press and the left
    // button is up. True.
    bool Update(const Common::Dt& dt) override;
    // True for the keys it flies by and for J and U; Left Alt is remembered.
    bool OnKeyPressed(const CKeyEvent& event) override;
    // The debug keys; true only for Alt+F when it gives the battle camera.
    bool OnKeyReleased(const CKeyEvent& event) override;
    // The wheel zooms by 2; else a held middle button turns the view by the movement. False.
    bool OnMouseMoved(const CMouseEvent& event) override;

    // The camera's view from eye to target with the editor's placement values.
    void PlaceCamera(const Math::LocalVector3& eye, const Math::LocalVector3& target);

    bool IsAltHeld() const { return m_alt; }

private:
    CGameActor* m_game;
    bool m_alt = false;
};
