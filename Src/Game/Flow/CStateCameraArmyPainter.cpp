/*
 * Drives the army painter's camera from keys and mouse. Enter places the start view and Exit
 * resets the pitch limit and the fog and light colours. Held keys are polled in Update, while the
 * key and mouse handlers deal with single presses, the wheel and drags. Wheel steps run from
 * OnMouseMoved through ZoomStep to TryZoom, which share m_zoomOffset: ZoomStep changes it first,
 * and TryZoom either shows it in the view offset or takes the change back.
 */
#include "Flow/CStateCameraArmyPainter.h"

#include "Battle/CActorCamera.h"
#include "Common/Dt.h"
#include "Flow/CActorGui.h"
#include "Flow/CGameActor.h"
#include "Flow/CameraDebugKeys.h"
#include "Flow/CStateCameraEditor.h"
#include "Flow/CStateGame.h"
#include "Flow/CStateGuiArmyPainter.h"
#include "Input/CGameControls.h"
#include "Input/ControllerEvents.h"
#include "Input/KeyCodes.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/CFogContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererHelpers.h"
#include "Rendering/RendererViews.h"
#include "World/CGround.h"
#include "World/CWorld.h"

#include <cmath>

namespace
{
// Keys by their code in the controls' table (AZERTY positions for letters).
constexpr std::uint32_t KEY_F = KeyCodes::KEY_A + 5;
constexpr std::uint32_t KEY_J = KeyCodes::KEY_A + 9;
constexpr std::uint32_t KEY_U = KeyCodes::KEY_A + 20;
constexpr std::uint32_t KEY_SWAP_WEAPONS = KeyCodes::KEY_W;  // the key right of left Shift
constexpr std::uint32_t KEY_X = KeyCodes::KEY_A + 23;
constexpr std::uint32_t KEY_PAGE_UP = 133;
constexpr std::uint32_t KEY_PAGE_DOWN = 134;
// BUTTON_LEFT and BUTTON_MIDDLE are button numbers, for m_buttonHeld and the handlers' argument;
// the _BIT constants are masks for the m_buttons word. The two kinds can't be exchanged.
constexpr std::uint32_t BUTTON_LEFT = 0;
constexpr std::uint32_t BUTTON_MIDDLE = 2;
constexpr std::int32_t BUTTON_RIGHT_BIT = 1 << 1;
constexpr std::int32_t BUTTON_MIDDLE_BIT = 1 << 2;
constexpr std::int32_t SCENE_FLAG_PAINTER = 2;
constexpr float PAGE_UP_RISE = 0.5f / 30.0f;  // units per millisecond held

const float PI = 4.0f * std::atan(1.0f);
// Pi/256 is about 0.7 degrees, applied once per Update and not scaled by the elapsed time, whereas
// the Page Up rise is.
const float KEY_TURN = PI / 256.0f;
// About 0.09 degrees for each unit of mouse movement, so a drag of 100 units turns the view by
// roughly 8.8 degrees.
const float MOUSE_TURN = PI / 2048.0f;
}

void CStateCameraArmyPainter::Release()
{
    GetCamera().m_viewOffset = {0.0f, 0.0f, 0.0f};
}

void CStateCameraArmyPainter::Enter(CState*)
{
    CActorCamera& camera = GetCamera();
    camera.m_viewOffset = {BASE_VIEW_OFFSET, 0.0f, 0.0f};
    Place(START_EYE, START_TARGET);
    camera.m_minPitch = MIN_PITCH;
}

void CStateCameraArmyPainter::Exit(CState*)
{
    GetCamera().m_minPitch = DEFAULT_MIN_PITCH;
    static constexpr float BLACK[3] = {0.0f, 0.0f, 0.0f};
    CRenderer* renderer = GetCurrentRenderer();
    // The renderer, its frame material, its fog and the world can each be absent, so each is
    // tested separately and the rest is still cleared.
    if (renderer != nullptr && renderer->GetFrameMaterial() != nullptr)
        SetMaterialFloat3(BLACK, renderer->GetFrameMaterial(), "FOGCOLOR");
    if (CFogContext* fog = renderer != nullptr ? renderer->GetFog() : nullptr)
        fog->SetFog(0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    CWorld* world = m_game->GetServices().world;
    if (world == nullptr)
        return;
    if (CGameMotionActor* sky = world->GetSkyModel())
        SetActorMaterialFloat("FOG_BLEND", 0.0f, sky);
    // The world's setters clear the sun record's copies when it has one and the frame's parameters in any case.
    world->SetSunColor(BLACK);
    world->SetSkyColor(BLACK);
    world->SetShadowColor(BLACK);
    world->SetHazeColor(BLACK);
}

bool CStateCameraArmyPainter::Update(const Common::Dt& dt)
{
    CActorCamera& camera = GetCamera();
    const CGameControls* controls = m_game->GetServices().controls;
    if (controls == nullptr)
        return true;
    const CGameControlsListener* listener = &camera;
    // Keys are ignored unless this camera holds one of the two captures, so that typing meant for
    // another listener doesn't move the view.
    if ((controls->m_mouseCapture != listener && controls->m_keyCapture != listener) ||
        controls->m_buttonHeld[BUTTON_LEFT] != 0)
        return true;
    if (controls->m_keyHeld[KeyCodes::KEY_UP] != 0)
        camera.RotatePitch(KEY_TURN);
    if (controls->m_keyHeld[KeyCodes::KEY_DOWN] != 0)
        camera.RotatePitch(-KEY_TURN);
    if (controls->m_keyHeld[KeyCodes::KEY_LEFT] != 0)
        camera.RotateYaw(-KEY_TURN);
    if (controls->m_keyHeld[KeyCodes::KEY_RIGHT] != 0)
        camera.RotateYaw(KEY_TURN);
    // The rise follows the time held: a 30 ms Update lifts the view by 0.5 units.
    if (controls->m_keyHeld[KEY_PAGE_UP] != 0)
        camera.Translate({0.0f, 0.0f, PAGE_UP_RISE * static_cast<float>(dt.ms)});
    if (controls->m_keyHeld[KEY_PAGE_DOWN] != 0)
    {
        Place(FAR_EYE, FAR_TARGET);
        // A step of 0 asks for no movement. If the placed eye passes the limits the view offset is
        // set again from the zoom offset, and if it fails the change of 0 leaves the zoom offset
        // alone.
        TryZoom(0.0f, 0.0f);
    }
    return true;
}

bool CStateCameraArmyPainter::OnKeyPressed(const CKeyEvent& event)
{
    switch (event.m_keyCode)
    {
    case KEY_F:
        if (m_alt && !m_game->GetServices().editor)
        {
            // The saved view is restored first, because the state change hands the camera over to
            // the editor state.
            GetCamera().RestoreSavedView();
            if (CActorCamera* camera = m_game->GetCamera())
                ChangeStateOrDelete(*camera, new CStateCameraEditor(*m_game));
        }
        return false;
    // The arrows and page keys act in Update from the held-key table, so the press itself only
    // returns true.
    case KEY_J:
    case KEY_U:
    case KeyCodes::KEY_LEFT:
    case KeyCodes::KEY_RIGHT:
    case KeyCodes::KEY_UP:
    case KeyCodes::KEY_DOWN:
    case KEY_PAGE_UP:
    case KEY_PAGE_DOWN:
        return true;
    case KEY_SWAP_WEAPONS:
    {
        CActorGui* gui = m_game->GetGui();
        // The GUI may be showing some other state; the cast then gives null and the key does
        // nothing.
        if (auto* painter = gui != nullptr ? dynamic_cast<CStateGuiArmyPainter*>(gui->GetCurrentState()) : nullptr)
            painter->SwapWeaponSet();
        return false;
    }
    case KEY_X:
        if (m_alt)
        {
            if (CWorld* world = m_game->GetServices().world)
            {
                const std::int32_t before = world->GetDisplayMode();
                // Any mode other than the painter's goes to 2, and 2 goes to 0. Starting from 1,
                // two presses therefore end at 0 and not back at 1.
                world->SetDisplayMode(before != SCENE_FLAG_PAINTER ? SCENE_FLAG_PAINTER : 0);
                // The mode is read back so that the fog is marked as changed only when the world's
                // mode really differs.
                if (world->GetDisplayMode() != before)
                    world->SetFogChanged();
            }
        }
        return false;
    case KeyCodes::KEY_LALT:
        m_alt = true;
        return false;
    default:
        return false;
    }
}

bool CStateCameraArmyPainter::OnKeyReleased(const CKeyEvent& event)
{
    if (event.m_keyCode == KeyCodes::KEY_LALT)
        m_alt = false;
    else
        ApplyCameraDebugKey(event.m_keyCode);
    return false;
}

bool CStateCameraArmyPainter::OnMouseMoved(const CMouseEvent& event)
{
    if (event.m_state == nullptr)
        return true;
    const std::int32_t wheel = event.m_state->m_axes[CMouseState::AXIS_WHEEL].m_delta;
    if (wheel != 0)
    {
        // ZoomStep looks only at the sign, so deltas of 120 and 240 both make one step. The wheel
        // also takes precedence: an event that carries it does not turn the view.
        ZoomStep(static_cast<float>(wheel));
        return true;
    }
    if ((event.m_state->m_buttons & (BUTTON_RIGHT_BIT | BUTTON_MIDDLE_BIT)) != 0)
    {
        CActorCamera& camera = GetCamera();
        camera.RotateYaw(-static_cast<float>(event.m_state->m_axes[CMouseState::AXIS_X].m_delta) * MOUSE_TURN);
        camera.RotatePitch(static_cast<float>(event.m_state->m_axes[CMouseState::AXIS_Y].m_delta) * MOUSE_TURN);
    }
    return true;
}

bool CStateCameraArmyPainter::OnMouseButtonPressed(const CMouseEvent&, std::uint32_t button)
{
    return button == BUTTON_MIDDLE;
}

bool CStateCameraArmyPainter::OnMouseButtonReleased(const CMouseEvent&, std::uint32_t button)
{
    return button == BUTTON_MIDDLE;
}

void CStateCameraArmyPainter::Place(const Math::LocalVector3& eye, const Math::LocalVector3& target)
{
    // Uses the editor camera's two placement values, so changing them there changes this camera's
    // view as well.
    GetCamera().SetView(eye, target, CStateCameraEditor::PLACE_VALUE_A, CStateCameraEditor::PLACE_VALUE_B);
}

void CStateCameraArmyPainter::TryZoom(float step, float change)
{
    CActorCamera& camera = GetCamera();
    // The step runs along the camera's local y axis; ZoomStep passes -0.5 for a wheel value above
    // 0 and 0.5 otherwise.
    const Math::LocalVector3 forward = camera.m_rotation.Rotate({0.0f, 1.0f, 0.0f});
    const Math::LocalVector3 eye{camera.m_eye.x + step * forward.x, camera.m_eye.y + step * forward.y,
                                 camera.m_eye.z + step * forward.z};
    const float dx = camera.m_target.x - eye.x;
    const float dy = camera.m_target.y - eye.y;
    const float dz = camera.m_target.z - eye.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The target stays where it is, so the distance is measured from it to the proposed eye. Both
    // limits themselves are accepted.
    if (distance >= camera.m_minDistance && distance <= camera.m_maxDistance)
    {
        CWorld* world = m_game->GetServices().world;
        const CGround* ground = world != nullptr ? world->GetGround() : nullptr;
        if (ground == nullptr)
            return;
        const float w = static_cast<float>(ground->GetWidth()) / 5.0f;
        const float h = static_cast<float>(ground->GetHeight()) / 5.0f;
        // With a ground 100 wide, w is 20: the eye's x must lie strictly between -18 and 18, and
        // its z below 22. The ceiling comes from the width, not from the ground's height value,
        // which bounds y.
        if (w - 2.0f > eye.x && eye.x > -w + 2.0f && w + 2.0f > eye.z && h - 2.0f > eye.y && eye.y > -h + 2.0f)
        {
            camera.m_viewOffset = {m_zoomOffset + BASE_VIEW_OFFSET, 0.0f, 0.0f};
            camera.Zoom(step);
            return;
        }
    }
    // Reached when either the distance or the box refuses the step.
    m_zoomOffset += change * ZOOM_OFFSET_STEP;
}

void CStateCameraArmyPainter::ZoomStep(float direction)
{
    if (direction > 0.0f)
    {
        // The offset moves before the attempt so that an accepted step already shows it. From 0,
        // one step gives 0.25 and a view offset of -2.75; if refused, TryZoom adds -1 x 0.25 and
        // the zoom offset is 0 again.
        m_zoomOffset += ZOOM_OFFSET_STEP;
        TryZoom(-0.5f, -1.0f);
    }
    else
    {
        m_zoomOffset -= ZOOM_OFFSET_STEP;
        TryZoom(0.5f, 1.0f);
    }
}

void CStateCameraArmyPainter::TurnPositive()
{
    // Thirty key turns at once, about 21 degrees.
    GetCamera().RotateYaw(static_cast<float>(TURN_STEPS) * KEY_TURN);
}

void CStateCameraArmyPainter::TurnNegative()
{
    GetCamera().RotateYaw(-static_cast<float>(TURN_STEPS) * KEY_TURN);
}
