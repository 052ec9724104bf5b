/*
 * Turns held keys and mouse movement into direct moves of the camera actor. Flying is polled: each
 * update reads the controls' held-key table and translates the camera by a step scaled with the
 * elapsed time. Zooming, turning and the one-shot keys are driven by events instead. The Alt flag
 * links the key handlers: a press sets it, the release of F reads it, and the release of Alt
 * clears it.
 */
#include "Flow/CStateCameraEditor.h"

#include "Battle/CActorCamera.h"
#include "Common/Dt.h"
#include "Flow/CGameActor.h"
#include "Flow/CameraDebugKeys.h"
#include "Flow/CStateCameraBattle.h"
#include "Input/CGameControls.h"
#include "Input/ControllerEvents.h"
#include "Input/KeyCodes.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "Rendering/CRenderContext.h"

#include <cmath>
#include <numbers>

namespace
{
// Keys by their code in the controls' table (AZERTY positions for letters).
constexpr std::uint32_t KEY_F = KeyCodes::KEY_A + 5;
constexpr std::uint32_t KEY_J = KeyCodes::KEY_A + 9;
constexpr std::uint32_t KEY_U = KeyCodes::KEY_A + 20;
constexpr std::uint32_t KEY_F10 = KeyCodes::KEY_F1 + 9;
constexpr std::uint32_t KEY_PAGE_UP = 133;
constexpr std::uint32_t KEY_PAGE_DOWN = 134;
constexpr std::uint32_t BUTTON_LEFT = 0;
// A mask for the button bits of a mouse event, unlike BUTTON_LEFT, which is an index into the
// controls' held-button table.
constexpr std::int32_t BUTTON_MIDDLE_BIT = 1 << 2;
// Radians per unit of mouse movement: 1024 units make half a turn, 512 a quarter.
constexpr float TURN_PER_UNIT = std::numbers::pi_v<float> / 1024.0f;

// Has to name the same keys as the table of moves in Update; a key found only there would fly the
// camera without being claimed on its press.
bool IsFlyKey(std::uint32_t code)
{
    return code == KeyCodes::KEY_UP || code == KeyCodes::KEY_DOWN || code == KeyCodes::KEY_LEFT ||
           code == KeyCodes::KEY_RIGHT || code == KEY_PAGE_UP || code == KEY_PAGE_DOWN;
}
}

void CStateCameraEditor::PlaceCamera(const Math::LocalVector3& eye, const Math::LocalVector3& target)
{
    GetCamera().SetView(eye, target, PLACE_VALUE_A, PLACE_VALUE_B);
}

void CStateCameraEditor::Enter(CState* previous)
{
    // A shake only offsets the view for a while; coming back from one must not undo where the user flew to.
    if (previous != nullptr && previous->GetKind() == KIND_SHAKE)
        return;
    PlaceCamera({0.0f, 12.0f, 20.0f}, {0.0f, 0.0f, 0.0f});
}

bool CStateCameraEditor::Update(const Common::Dt& dt)
{
    CActorCamera& camera = GetCamera();
    const CGameControls* controls = m_game->GetServices().controls;
    if (controls == nullptr)
        return true;
    const CGameControlsListener* listener = &camera;
    // Holding either capture is enough. A held left button stops the flight even then.
    if ((controls->m_keyCapture != listener && controls->m_mouseCapture != listener) ||
        controls->m_buttonHeld[BUTTON_LEFT] != 0)
        return true;
    // Scaling by the elapsed milliseconds keeps the speed independent of the frame rate: 30 ms
    // give a step of 0.5 units.
    const float step = FLY_SPEED * static_cast<float>(dt.ms);
    // The height difference is dropped, so Up and Down fly level however steeply the camera looks.
    Math::LocalVector3 forward{camera.m_target.x - camera.m_eye.x, camera.m_target.y - camera.m_eye.y, 0.0f};
    const float length = std::sqrt(forward.x * forward.x + forward.y * forward.y);
    // Normalised so that the pitch does not change the speed: eye (0, 12, 20) and target (0, 0, 0)
    // give (0, -12, 0), length 12, hence (0, -1, 0). An eye straight above its target has length
    // 0, and the test avoids dividing by it.
    forward = length > 0.0f ? Math::LocalVector3{forward.x / length, forward.y / length, 0.0f} : Math::LocalVector3{};
    const Math::LocalVector3 left = camera.m_rotation.Rotate({1.0f, 0.0f, 0.0f});
    const struct
    {
        std::uint32_t key;
        Math::LocalVector3 direction;
    } moves[] = {
        {KeyCodes::KEY_UP, forward},
        {KeyCodes::KEY_DOWN, {-forward.x, -forward.y, -forward.z}},
        {KeyCodes::KEY_LEFT, left},
        {KeyCodes::KEY_RIGHT, {-left.x, -left.y, -left.z}},
        {KEY_PAGE_UP, {0.0f, 0.0f, 1.0f}},
        {KEY_PAGE_DOWN, {0.0f, 0.0f, -1.0f}},
    };
    // Every held key adds its own full step, so Up with Page Up covers about 1.41 steps
    // diagonally. The directions are fixed before the loop, so one move does not bend the next.
    for (const auto& move : moves)
        if (controls->m_keyHeld[move.key] != 0)
            camera.Translate({move.direction.x * step, move.direction.y * step, move.direction.z * step});
    return true;
}

bool CStateCameraEditor::OnKeyPressed(const CKeyEvent& event)
{
    if (event.m_keyCode == KeyCodes::KEY_LALT)
    {
        m_alt = true;
        return false;
    }
    return event.m_keyCode == KEY_J || event.m_keyCode == KEY_U || IsFlyKey(event.m_keyCode);
}

bool CStateCameraEditor::OnKeyReleased(const CKeyEvent& event)
{
    // The debug keys come first; a key taken here never reaches the switch below.
    if (ApplyCameraDebugKey(event.m_keyCode))
        return false;
    CRenderer* renderer = GetCurrentRenderer();
    switch (event.m_keyCode)
    {
    case KEY_F:
        // Alt must still be down when F is released: letting go of Alt first clears the flag, and
        // F then does nothing.
        if (m_alt && !m_game->GetServices().editor)
        {
            ChangeStateToCameraBattle(*m_game);
            return true;
        }
        break;
    case KEY_F10:
        if (renderer != nullptr)
            renderer->m_dumpDeferred = true;
        break;
    case KeyCodes::KEY_LALT:
        m_alt = false;
        break;
    default:
        break;
    }
    return false;
}

bool CStateCameraEditor::OnMouseMoved(const CMouseEvent& event)
{
    if (event.m_state == nullptr)
        return false;
    CActorCamera& camera = GetCamera();
    const std::int32_t wheel = event.m_state->m_axes[CMouseState::AXIS_WHEEL].m_delta;
    if (wheel != 0)
    {
        // Only the sign of the wheel movement counts, so a fast spin reported as one event still
        // zooms by a single step.
        camera.Zoom(wheel > 0 ? -WHEEL_STEP : WHEEL_STEP);
        return false;
    }
    if ((event.m_state->m_buttons & BUTTON_MIDDLE_BIT) != 0)
    {
        // The two axes have opposite signs: 512 units along X yaw by minus a quarter turn, 512
        // along Y pitch by plus a quarter.
        camera.RotateYaw(-static_cast<float>(event.m_state->m_axes[CMouseState::AXIS_X].m_delta) * TURN_PER_UNIT);
        camera.RotatePitch(static_cast<float>(event.m_state->m_axes[CMouseState::AXIS_Y].m_delta) * TURN_PER_UNIT);
    }
    return false;
}
