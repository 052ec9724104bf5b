/*
 * Moves the battle camera by keeping a goal and bringing the real camera to it. Focus, scrolling,
 * the wheel and middle drags change only the goal target, the distance or the view direction. Each
 * Update then applies scrolling, lets ConstrainGoal fit the target to the map and derive the eye
 * from it, and glides or jumps the camera there. m_viewDirection points from the target to the eye
 * and is built from m_pitch, so Init has to set the pitch before any view is placed.
 */
#include "Flow/CStateCameraBattle.h"

#include "Battle/CActorCamera.h"
#include "Config/CGameConfig.h"
#include "Database/CDataSheetManager.h"
#include "Database/GameDesignData.h"
#include "Flow/CGameActor.h"
#include "Flow/CStateGame.h"
#include "Flow/CStateGamePlay.h"
#include "Input/CGameControls.h"
#include "Rendering/CRenderer.h"
#include "World/CGround.h"
#include "World/CHeightMap.h"
#include "World/CLevel.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr Math::LocalVector3 UP{0.0f, 0.0f, 1.0f};
// Shorter horizontal directions have no reliable heading.
constexpr float MIN_HORIZONTAL = 1e-6f;
constexpr std::uint32_t BUTTON_LEFT = 0;
constexpr std::uint32_t BUTTON_MIDDLE = 2;

// The horizontal part of the vector, normalised; false (out untouched) when it is too short to give a heading.
bool HorizontalDirection(const Math::LocalVector3& vector, Math::LocalVector3& out)
{
    Math::LocalVector3 h{vector.x, vector.y, 0.0f};
    if (h.Length() < MIN_HORIZONTAL)
        return false;
    h.Normalize();
    out = h;
    return true;
}

// The point moved towards the goal by step, or onto it when it is nearer than that.
Math::LocalVector3 Approach(const Math::LocalVector3& point, const Math::LocalVector3& goal, float step)
{
    Math::LocalVector3 towards = goal.Subtract(point);
    const float length = towards.Length();
    // Landing on the goal itself avoids overshooting, and avoids normalising a zero vector. With a
    // goal 10 away and a step of 3 the point goes to 3, 6 and 9, and then, with 1 left, straight
    // to 10.
    if (length < step || length <= 0.0f)
        return goal;
    towards.Normalize();
    return point.Add(towards.Scale(step));
}

// Bounded as the camera's goal is: at or above the upper bound it becomes the upper bound, otherwise at or
// below the lower one the lower one (on a map narrower than the margins the upper bound is tried first).
float Bound(float value, float upper)
{
    if (value >= upper)
        return upper;
    if (value <= -upper)
        return -upper;
    return value;
}

std::int32_t BoundKeyCode(std::size_t index)
{
    return CGameConfig::Get().m_keys[index].code;
}

bool IsKeyHeld(const CGameControls& controls, std::size_t index)
{
    const std::int32_t code = BoundKeyCode(index);
    // The range is checked before the code is used as an index; a code below 0 or above KEY_NONE
    // counts as not held.
    return code >= 0 && code <= static_cast<std::int32_t>(KeyCodes::KEY_NONE) && controls.m_keyHeld[code] != 0;
}

// The height of the map at the point, or of the fallback when the map is absent or was never resampled.
float GroundHeight(const CHeightMap* map, const CHeightMap* fallback, const CGround& ground, float x, float y)
{
    // A grid with fewer than two points along either side is not sampled. If neither map can be
    // used the height is 0.
    const auto usable = [](const CHeightMap* m) { return m != nullptr && m->GetGridWidth() >= 2 && m->GetGridHeight() >= 2; };
    const CHeightMap* chosen = usable(map) ? map : fallback;
    if (!usable(chosen))
        return 0.0f;
    return chosen->Sample(x, y, static_cast<float>(ground.GetWidth()), static_cast<float>(ground.GetHeight()));
}
}

CStateCameraBattle::EdgeFlags CStateCameraBattle::ComputeEdgeFlags(float x, float y, float width, float height)
{
    EdgeFlags flags;
    flags.left = x <= 2.0f;
    flags.right = x >= width - 2.0f;
    flags.up = y <= 2.0f;
    flags.down = y >= height - 2.0f;
    // Once the cursor touches one edge, the neighbouring edges widen from 2 to 8 pixels, which
    // makes diagonal scrolling easier to hit. At (1, 6) left is set first and then up, since 6 is
    // within 8; at (6, 6) no edge is touched and nothing is set.
    if (flags.left || flags.right)
    {
        flags.up = y <= 8.0f;
        flags.down = y >= height - 8.0f;
    }
    if (flags.up || flags.down)
    {
        flags.left = x <= 8.0f;
        flags.right = x >= width - 8.0f;
    }
    return flags;
}

CGameControls* CStateCameraBattle::GetControls() const
{
    return m_game->GetServices().controls;
}

bool CStateCameraBattle::Init()
{
    m_pitch = 0.0f;
    CDataSheetManager* sheets = m_game->GetServices().sheets;
    if (const GameDesignData* design = sheets != nullptr ? sheets->GetGameDesignData() : nullptr)
        m_pitch = design->m_angle * std::numbers::pi_v<float> / 180.0f;
    else
        Common::DebugPrint("CStateCameraBattle: no game design data; the pitch is 0\n");
    const CActorCamera& camera = GetCamera();
    // Comes after the pitch, which the view direction is built from. The camera's present
    // placement becomes the first goal.
    SetPositionAndTarget(camera.m_target, camera.m_eye);
    return true;
}

void CStateCameraBattle::SetPositionAndTarget(const Math::LocalVector3& target, const Math::LocalVector3& eye)
{
    const CActorCamera& camera = GetCamera();
    m_goalTarget = target;
    // Only the distance and the heading are taken from the given eye. Its height angle is replaced
    // by m_pitch, so the resulting eye generally differs from the one passed in.
    m_distance = std::clamp(target.Distance(eye), camera.m_minDistance, camera.m_maxDistance);
    // With the eye straight above the point the heading of the current view stays (yaw 0 before there is one).
    Math::LocalVector3 h{1.0f, 0.0f, 0.0f};
    if (!HorizontalDirection(target.Subtract(eye), h))
        HorizontalDirection(m_viewDirection.Scale(-1.0f), h);
    const Math::Quaternion yaw = Math::Quaternion::FromAxes(h, Math::Cross(UP, h), UP);
    // In the yaw frame x points from the eye to the target, so this vector leads back and up: a
    // pitch of 45 degrees gives about (-0.71, 0, 0.71) before the turn.
    m_viewDirection = yaw.Rotate({-std::cos(m_pitch), 0.0f, std::sin(m_pitch)});
}

void CStateCameraBattle::FocusOriented(const Math::LocalVector3& point, const Math::Quaternion& orientation)
{
    m_goalTarget = point;
    m_distance = GetCamera().m_defaultDistance;
    // Puts the eye behind the orientation's local x axis, raised by the pitch, whatever the
    // previous heading was.
    m_viewDirection = orientation.Rotate({-std::cos(m_pitch), 0.0f, std::sin(m_pitch)});
}

void CStateCameraBattle::Focus(const Math::LocalVector3& point)
{
    // Distance and view direction stay, so the view shifts without turning or zooming. The next
    // Update bounds the point and starts the move.
    m_goalTarget = point;
}

bool CStateCameraBattle::IsEdgeScrollAllowed() const
{
    const CState* state = m_game->GetCurrentState();
    // The kind is tested before the cast, which is valid only for a play state.
    if (state == nullptr || state->GetKind() != CStateGame::KIND_PLAY ||
        !static_cast<const CStateGamePlay*>(state)->IsEdgeScrolling())
        return false;
    const CGameControls* controls = GetControls();
    return controls != nullptr && controls->m_buttonHeld[BUTTON_LEFT] == 0 && controls->m_buttonHeld[BUTTON_MIDDLE] == 0;
}

void CStateCameraBattle::ConstrainGoal()
{
    const CActorCamera& camera = GetCamera();
    const CWorld* world = GetCurrentWorld();
    const CGround* ground = world != nullptr ? world->GetGround() : nullptr;
    const bool level = world != nullptr && world->GetLevel() != nullptr && ground != nullptr &&
                       ground->GetHeightMap() != nullptr;
    if (ground == nullptr || ground->GetWidth() == 0)
    {
        // Without ground dimensions there is nothing to bound against, so the target is left
        // unbounded and only the eye is derived.
        m_goalEye = m_goalTarget.Add(m_viewDirection.Scale(m_distance));
        return;
    }
    // The eye's horizontal reach at the default distance, so a target at its bound still has the
    // eye over the ground there. With a pitch of 60 degrees, a default distance of 40 and a ground
    // 200 wide, the margin is 20.001 and x stays within 79.999 of the centre.
    const float margin = std::cos(m_pitch) * camera.m_defaultDistance + 0.001f;
    const float hx = static_cast<float>(ground->GetWidth()) * 0.5f;
    const float hy = static_cast<float>(ground->GetHeight()) * 0.5f;
    m_goalTarget.x = Bound(m_goalTarget.x, hx - margin);
    m_goalTarget.y = Bound(m_goalTarget.y, hy - margin);
    m_goalEye = m_goalTarget.Add(m_viewDirection.Scale(m_distance));
    if (!level)
        return;
    const CHeightMap* heights = ground->GetHeightMap();
    // The height is sampled after x and y are bounded, so it belongs to the final point. The eye
    // has to be derived again afterwards because the target's z has changed.
    m_goalTarget.z = GroundHeight(ground->GetCameraLookMap(), heights, *ground, m_goalTarget.x, m_goalTarget.y);
    m_goalEye = m_goalTarget.Add(m_viewDirection.Scale(m_distance));
    // At long distances the eye can still pass the edge, since the margin allows only for the
    // default distance.
    m_goalEye.x = Bound(m_goalEye.x, hx);
    m_goalEye.y = Bound(m_goalEye.y, hy);
    const float dx = m_goalEye.x - m_goalTarget.x;
    const float dy = m_goalEye.y - m_goalTarget.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    const float floor = GroundHeight(ground->GetCameraPositionMap(), heights, *ground, m_goalEye.x, m_goalEye.y);
    // Bounding may have shortened the horizontal distance, so the height is worked out again to
    // keep the pitch: at 45 degrees and 10 units away the eye sits 10 above the target. Where the
    // position map is higher than that, the map wins and the view becomes steeper.
    m_goalEye.z = std::max(floor, m_goalTarget.z + d * std::sin(m_pitch) / std::cos(m_pitch));
}

bool CStateCameraBattle::Update(const Common::Dt& dt)
{
    CActorCamera& camera = GetCamera();
    const float seconds = static_cast<float>(dt.ms) * 0.001f;
    const CGameControls* controls = GetControls();

    EdgeFlags edges;
    const CRenderer* renderer = GetCurrentRenderer();
    if (renderer != nullptr && controls != nullptr && IsEdgeScrollAllowed())
        edges = ComputeEdgeFlags(controls->m_mouseX, controls->m_mouseY, static_cast<float>(renderer->GetWidth()),
                                 static_cast<float>(renderer->GetHeight()));
    const bool edgeScrolling = edges.Any();

    bool forward = edges.up;
    bool backward = edges.down;
    bool left = edges.left;
    bool right = edges.right;
    const CGameControlsListener* listener = &camera;
    // Edge scrolling takes precedence, so keys are read only when no edge is active, and only
    // while this camera holds a capture.
    if (!edgeScrolling && controls != nullptr && controls->m_buttonHeld[BUTTON_LEFT] == 0 &&
        (controls->m_keyCapture == listener || controls->m_mouseCapture == listener))
    {
        forward = IsKeyHeld(*controls, KEY_CAMERA_UP);
        backward = IsKeyHeld(*controls, KEY_CAMERA_DOWN);
        left = IsKeyHeld(*controls, KEY_CAMERA_LEFT);
        right = IsKeyHeld(*controls, KEY_CAMERA_RIGHT);
    }

    // Opposite directions cancel out, so left and right together give no move on their own.
    if (left != right || forward != backward)
    {
        Math::LocalVector3 move;
        Math::LocalVector3 f;
        // Forward follows the view on screen, which may lag behind the goal. If the camera looks
        // straight down, the goal's view direction supplies the heading.
        if (HorizontalDirection(camera.m_target.Subtract(camera.m_eye), f) ||
            HorizontalDirection(m_viewDirection.Scale(-1.0f), f))
        {
            if (forward)
                move = move.Add(f);
            if (backward)
                move = move.Subtract(f);
        }
        // Added for left and subtracted for right, so the camera's local x axis is taken as
        // pointing to the left of the view.
        const Math::LocalVector3 s = camera.m_rotation.Rotate({1.0f, 0.0f, 0.0f});
        if (left)
            move = move.Add(s);
        if (right)
            move = move.Subtract(s);
        const float speed = edgeScrolling ? camera.GetMouseScrollSpeed() : camera.GetKeyboardScrollSpeed();
        // Only the goal moves here. At a speed of 50, a 16 ms Update shifts it by 0.8 units.
        m_goalTarget = m_goalTarget.Add(move.Scale(seconds * speed));
    }

    // Runs even without input, because Focus and the other setters store points that have not been
    // bounded.
    ConstrainGoal();

    // Kept for m_settled, which also requires that this Update moved nothing: the Update that
    // reaches the goal does not count as settled, but the next one does if the goal stays put.
    const Math::LocalVector3 targetBefore = camera.m_target;
    const Math::LocalVector3 eyeBefore = camera.m_eye;
    bool onGoal = true;
    // A cleared m_smooth asks for one jump to the goal; it is set again at once, so later Updates
    // glide.
    if (!m_smooth)
    {
        camera.SetTarget(m_goalTarget, true);
        camera.SetEye(m_goalEye, true);
        m_smooth = true;
    }
    else
    {
        // Target and eye each get the full step, so one can arrive before the other.
        const float step = GLIDE_SPEED * seconds;
        const Math::LocalVector3 target = Approach(camera.m_target, m_goalTarget, step);
        const Math::LocalVector3 eye = Approach(camera.m_eye, m_goalEye, step);
        camera.SetTarget(target, true);
        camera.SetEye(eye, true);
        // Approach hands back the goal itself once it is within the step.
        onGoal = target == m_goalTarget && eye == m_goalEye;
    }
    // Held on its goals by the map's bounds, the camera stays put as well.
    m_settled = onGoal && camera.m_target == targetBefore && camera.m_eye == eyeBefore;
    return true;
}

bool CStateCameraBattle::OnKeyPressed(const CKeyEvent& event)
{
    const auto code = static_cast<std::int32_t>(event.m_keyCode);
    for (std::size_t index : {KEY_CAMERA_UP, KEY_CAMERA_DOWN, KEY_CAMERA_LEFT, KEY_CAMERA_RIGHT})
    {
        // The binding is read from the configuration at each press. The press only reports a
        // camera key; the movement comes from Update polling the held keys.
        if (code == BoundKeyCode(index))
            return true;
    }
    return false;
}

bool CStateCameraBattle::OnMouseMoved(const CMouseEvent& event)
{
    if (event.m_state == nullptr)
        return false;
    const CActorCamera& camera = GetCamera();
    const std::int32_t wheel = event.m_state->m_axes[CMouseState::AXIS_WHEEL].m_delta;
    if (wheel != 0)
    {
        // The size of the delta doesn't matter: a negative one moves out by one WHEEL_STEP, a
        // positive one moves in. m_smooth is left alone, so an earlier request to jump still holds
        // and otherwise the zoom glides.
        m_distance += wheel < 1 ? WHEEL_STEP : -WHEEL_STEP;
        m_distance = std::clamp(m_distance, camera.m_minDistance, camera.m_maxDistance);
        return false;
    }
    if ((event.m_state->m_buttons & (1 << BUTTON_MIDDLE)) != 0)
    {
        const float dx = static_cast<float>(event.m_state->m_axes[CMouseState::AXIS_X].m_delta);
        const float angle = -(camera.GetRotationSpeed() * dx);
        // Turning about the vertical axis changes the heading and keeps the pitch.
        m_viewDirection = Math::Quaternion::FromAxisAngle(UP, angle).Rotate(m_viewDirection);
        // A drag jumps to its goal, so the view keeps up with the mouse instead of gliding after
        // it.
        m_smooth = false;
    }
    return false;
}

bool CStateCameraBattle::OnMouseButtonPressed(const CMouseEvent&, std::uint32_t button)
{
    return button == BUTTON_MIDDLE;
}

void ChangeStateToCameraBattle(CGameActor& game)
{
    // The state is created only when there is a camera actor to take it.
    if (CActorCamera* camera = game.GetCamera())
        ChangeStateOrDelete(*camera, new CStateCameraBattle(game));
}
