/*
 * Holds the battle view as an eye, a target and a rotation, and after each state update hands it
 * to the view sink and the sound listener. Input events go straight to the current camera state.
 * The setters, rotations and zoom all work on the same three fields, so the order of calls
 * matters: SetEye leaves the rotation as it was, and SetTarget rebuilds it. A shake is a pushed
 * state that uses a curve read from XML and kept for later shakes.
 */
#include "Battle/CActorCamera.h"

#include "Battle/BattleContext.h"

#include "Battle/CStateCamera.h"
#include "Battle/ICameraViewSink.h"
#include "Common/DebugOutput.h"
#include "Common/Math/FixedVector3.h"
#include "Common/XmlFile.h"
#include "SoundManager/SoundManager.h"
#include "World/CGround.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr float PI = 3.14159265358979323846f;

Math::LocalVector3 Scaled(const Math::LocalVector3& v, float s)
{
    return {v.x * s, v.y * s, v.z * s};
}

Math::LocalVector3 Normalized(Math::LocalVector3 v)
{
    // A zero vector has no direction, so it comes back as it is instead of being divided by its
    // length.
    if (v.Length() > 0.0f)
        v.Normalize();
    return v;
}

// The text of the named child element as a float; -1 when the child or its text is missing.
float ChildValue(const TiXmlElement& point, const char* name)
{
    const TiXmlElement* child = point.FirstChildElement(name);
    const char* text = child != nullptr ? child->GetText() : nullptr;
    // Text that is not a number becomes 0 through atof, so it counts as a present value and not as
    // a missing one.
    return text != nullptr ? static_cast<float>(std::atof(text)) : -1.0f;
}
}

float AngleBetween(const Math::LocalVector3& a, const Math::LocalVector3& b)
{
    const float cosine = Math::Dot(a, b) / (a.Length() * b.Length());
    // Rounding can push the cosine of parallel vectors slightly past 1, where acos gives NaN,
    // hence the clamp. A zero-length input makes the cosine itself NaN, which the clamp lets
    // through to the caller.
    return std::acos(std::clamp(cosine, -1.0f, 1.0f));
}

CActorCamera::CActorCamera(ListenerHooks hooks) : m_hooks(std::move(hooks))
{
    // Set before joining, so the add hook already sees the listener on its layer.
    m_layer = LAYER;
    if (m_hooks.add)
        m_hooks.add(this);
}

CActorCamera::~CActorCamera()
{
    // Leaving the listeners comes first, so that no input event can reach a camera whose machine
    // is being cleared.
    if (m_hooks.remove)
        m_hooks.remove(this);
    m_shake.reset();
    Clear();
}

bool CActorCamera::Init()
{
    SetIdleState();
    return true;
}

void CActorCamera::SetIdleState()
{
    // The machine owns the state once ChangeState accepts it; after a refusal it still belongs to
    // this method, which must delete it.
    auto* idle = new CStateCameraIdle({0.0f, 0.0f, -1.0f}, {1.0f, 1.0f, -50.0f}, true);
    if (!ChangeState(idle))
        delete idle;
}

CStateCamera* CActorCamera::CurrentCameraState() const
{
    // The cast is unchecked, so every state put on this machine must derive from CStateCamera.
    // With no state the null pointer stays null.
    return static_cast<CStateCamera*>(GetCurrentState());
}

bool CActorCamera::IsSettled() const
{
    const CStateCamera* state = CurrentCameraState();
    return state == nullptr || state->IsSettled();
}

bool CActorCamera::Update(const Common::Dt& dt)
{
    CActor::Update(dt);
    // Returning here also leaves the sound listener where it was for as long as the shake is
    // current.
    if (IsCurrentKind(CStateCamera::KIND_SHAKE))
        return true;
    // The view offset is given in camera axes. Rotating it and adding it to both points shifts the
    // picture sideways or up without turning the view.
    const Math::LocalVector3 offset = m_rotation.Rotate(m_viewOffset);
    const Math::FixedVector3 position = Math::FixedVector3::FromLocal(m_eye.Add(offset));
    const Math::FixedVector3 lookAt = Math::FixedVector3::FromLocal(m_target.Add(offset));
    if (m_sink != nullptr)
        m_sink->SetView(position, lookAt);
    // The ears follow the eye, facing what the camera is handed to look at.
    if (CSoundManager* sound = GetBattleContext().sound)
    {
        constexpr double MILLIONTHS = 1000000.0;
        // The listener stands at the eye without the view offset. The direction is the difference
        // of the two fixed-point positions, scaled back from millionths to floats, and it is not
        // normalised.
        sound->SetListener(m_eye, {static_cast<float>(static_cast<double>(lookAt.x - position.x) / MILLIONTHS),
                                   static_cast<float>(static_cast<double>(lookAt.y - position.y) / MILLIONTHS),
                                   static_cast<float>(static_cast<double>(lookAt.z - position.z) / MILLIONTHS)});
    }
    return true;
}

bool CActorCamera::OnKeyPressed(const CKeyEvent& event)
{
    CStateCamera* state = CurrentCameraState();
    return state != nullptr && state->OnKeyPressed(event);
}

bool CActorCamera::OnKeyReleased(const CKeyEvent& event)
{
    CStateCamera* state = CurrentCameraState();
    return state != nullptr && state->OnKeyReleased(event);
}

bool CActorCamera::OnMouseMoved(const CMouseEvent& event)
{
    CStateCamera* state = CurrentCameraState();
    return state != nullptr && state->OnMouseMoved(event);
}

bool CActorCamera::OnMouseButtonPressed(const CMouseEvent& event, std::uint32_t button)
{
    CStateCamera* state = CurrentCameraState();
    return state != nullptr && state->OnMouseButtonPressed(event, button);
}

bool CActorCamera::OnMouseButtonReleased(const CMouseEvent& event, std::uint32_t button)
{
    CStateCamera* state = CurrentCameraState();
    return state != nullptr && state->OnMouseButtonReleased(event, button);
}

void CActorCamera::LookAt()
{
    const Math::LocalVector3 f = Normalized(m_eye.Subtract(m_target));
    if (!m_fixedUp)
        return;
    // The up vector need not be at right angles to the view, so it only serves to find the side
    // axis, and the true up is rebuilt from side and view. With the eye at (0, 10, 0) and the
    // target at the origin, f is (0, 1, 0), s is (1, 0, 0) and u is (0, 0, 1).
    const Math::LocalVector3 s = Normalized(Math::Cross(f, m_up));
    const Math::LocalVector3 u = Normalized(Math::Cross(s, f));
    m_rotation = Math::Quaternion::FromAxes(s, f, u);
}

Math::LocalVector3 CActorCamera::Clamped(const Math::LocalVector3& point, bool clamp) const
{
    const CWorld* world = GetCurrentWorld();
    const CGround* ground = world != nullptr ? world->GetGround() : nullptr;
    if (!clamp || ground == nullptr)
        return point;
    // The ground is centred on the origin: a width of 200 lets x run from -100 to 100. Height
    // above the ground is not limited.
    const float halfW = static_cast<float>(ground->GetWidth()) * 0.5f;
    const float halfH = static_cast<float>(ground->GetHeight()) * 0.5f;
    return {std::clamp(point.x, -halfW, halfW), std::clamp(point.y, -halfH, halfH), point.z};
}

void CActorCamera::SetEye(const Math::LocalVector3& point, bool clamp)
{
    // The rotation is not rebuilt here, so a caller placing both points sets the eye first and
    // lets SetTarget finish the job.
    m_eye = Clamped(point, clamp);
}

void CActorCamera::SetTarget(const Math::LocalVector3& point, bool clamp)
{
    m_target = Clamped(point, clamp);
    LookAt();
}

void CActorCamera::Translate(const Math::LocalVector3& offset)
{
    // Both points move by the same amount, so the direction between them and the rotation stay
    // valid. The ground limits are not applied.
    m_eye = m_eye.Add(offset);
    m_target = m_target.Add(offset);
}

void CActorCamera::RotatePitch(float radians)
{
    const Math::LocalVector3 axis = m_rotation.Rotate({1.0f, 0.0f, 0.0f});
    const Math::Quaternion q = Math::Quaternion::FromAxisAngle(axis, radians);
    const Math::LocalVector3 view = m_target.Subtract(m_eye);
    const Math::LocalVector3 r = q.Rotate(view);
    const Math::LocalVector3 h = Normalized({r.x, r.y, 0.0f});
    float elevation = AngleBetween(h, r);
    // The angle to the horizontal alone falls again past the vertical, and float noise keeps it just below pi/2
    // at the vertical itself: a view whose horizontal direction turned round has reached or passed the top.
    const Math::LocalVector3 before = Normalized({view.x, view.y, 0.0f});
    // The replacement angle is about 2.57, well above the default maxPitch of about 1.57, so the
    // test below refuses the turn.
    if (before.Length() > 0.0f && Math::Dot(h, before) <= 0.0f)
        elevation = 3.14159265f * 0.5f + 1.0f;
    // Written as a negated test so that a NaN elevation, which a view staying exactly vertical
    // produces, is refused as well.
    if (!(elevation < m_maxPitch && elevation >= m_minPitch))
        return;
    // The eye swings round the fixed target at an unchanged distance. The rotation gets the same
    // turn, multiplied from the left because the axis is in world space.
    m_eye = m_target.Subtract(r);
    m_rotation = q.Multiply(m_rotation);
}

void CActorCamera::RotateYaw(float radians)
{
    // With a fixed up the camera circles the world's vertical and the horizon stays level;
    // otherwise it turns about its own up axis.
    const Math::LocalVector3 axis = m_fixedUp ? m_up : m_rotation.Rotate({0.0f, 0.0f, 1.0f});
    const Math::Quaternion q = Math::Quaternion::FromAxisAngle(axis, radians);
    const Math::LocalVector3 r = q.Rotate(m_target.Subtract(m_eye));
    m_eye = m_target.Subtract(r);
    m_rotation = q.Multiply(m_rotation);
}

void CActorCamera::Zoom(float step)
{
    const Math::LocalVector3 v = Scaled(m_rotation.Rotate({0.0f, 1.0f, 0.0f}), step);
    const Math::LocalVector3 moved = m_eye.Add(v);
    // The dot product turns zero or negative once the eye reaches or passes the target. From a
    // distance of 10, a step of -12 would end 2 beyond it and is refused, while -4 leaves a
    // distance of 6. The distance limits are not checked here.
    if (Math::Dot(m_target.Subtract(moved), m_target.Subtract(m_eye)) > 0.0f)
        m_eye = moved;
    m_lastZoomStep = step;
}

void CActorCamera::SetView(const Math::LocalVector3& eye, const Math::LocalVector3& target, float a, float b)
{
    m_viewValueB = b;
    m_defaultDistance = b;
    m_viewValueA = a;
    SetEye(eye, true);
    SetTarget(target, true);
    m_fixedUp = true;
    m_up = {0.0f, 0.0f, 1.0f};
    // SetTarget has already run LookAt, but with the previous up vector and fixedUp flag, so the
    // rotation is built again from the new ones.
    LookAt();
}

void CActorCamera::RestoreSavedView()
{
    // The slots follow a fixed order, shared with the defaults in m_defaultLimits: longest and
    // shortest distance, highest and lowest pitch, default distance.
    m_maxDistance = m_savedLimits[0];
    m_minDistance = m_savedLimits[1];
    m_maxPitch = m_savedLimits[2];
    m_minPitch = m_savedLimits[3];
    m_defaultDistance = m_savedLimits[4];
    SetEye(m_savedEye, true);
    SetTarget(m_savedTarget, true);
}

void CActorCamera::LoadShakePoints(const std::string& file)
{
    // The empty curve is stored before reading, so after a failed load a curve is still held and
    // Shake does not try the file again.
    m_shake = std::make_unique<CameraShakeCurve>();
    TiXmlDocument document;
    if (Common::LoadXmlFile(file, document, "CameraShake") != Common::XmlLoadResult::Ok)
    {
        Common::DebugPrint("CActorCamera: no shake points read from %s\n", file.c_str());
        return;
    }
    const TiXmlElement* root = document.FirstChildElement("shakePoints");
    const TiXmlElement* point = root != nullptr ? root->FirstChildElement() : nullptr;
    // Only the first child's name is checked; later siblings are read as points whatever they are
    // called.
    if (point == nullptr || point->ValueStr() != "point")
        return;
    // Points gather in a local list and reach the curve only at the end, so one bad point discards
    // them all.
    std::vector<CameraShakeCurve::Point> points;
    for (std::size_t index = 0; point != nullptr; point = point->NextSiblingElement(), ++index)
    {
        const float x = ChildValue(*point, "x");
        const float y = ChildValue(*point, "y");
        if (x == -1.0f || y == -1.0f)
            continue;
        // The shake state turns duration x time into whole milliseconds: a time outside 0..1 (or not a number)
        // has no such value, and an infinite amplitude no place on the map.
        if (!(x >= 0.0f && x <= 1.0f) || !std::isfinite(y))
        {
            Common::DebugPrint("CActorCamera: %s: point %zu has time %g and amplitude %g (times lie in 0..1, "
                               "amplitudes are finite); no shake points read\n",
                               file.c_str(), index, static_cast<double>(x), static_cast<double>(y));
            return;
        }
        // Points past the limit are dropped, yet they are still checked, and a bad one among them
        // empties the curve.
        if (points.size() < CameraShakeCurve::MAX_POINTS)
            points.push_back({x, y});
    }
    m_shake->points = std::move(points);
}

bool CActorCamera::Shake(const char* curveFile)
{
    // A curve already held wins over the file name given, so a different file is read only after
    // the curve has been reset.
    if (m_shake == nullptr && curveFile != nullptr)
        LoadShakePoints(curveFile);
    auto* shake = new CStateCameraShake();
    if (PushState(shake))
        return true;
    delete shake;
    return false;
}

int CActorCamera::DrawShake()
{
    if (m_shakeDraw)
        return m_shakeDraw();
    return m_shakeRandom.Next();
}

float CActorCamera::GetRotationSpeed() const
{
    // The upper limit keeps the divisor above zero. The default 0.5 gives PI / 1024, about 0.003
    // radians, and the speed climbs steeply as the setting nears 1.
    const float x = std::clamp(m_speeds.cameraRot, 0.01f, 0.9999f);
    return PI / ((1.0f - x) * 2048.0f);
}

float CActorCamera::GetKeyboardScrollSpeed() const
{
    // The setting scales a top speed of 60: the default 0.5 gives 30, and the lower limit keeps at
    // least 0.6.
    return std::clamp(m_speeds.camKeyboard, 0.01f, 1.0f) * 60.0f;
}

float CActorCamera::GetMouseScrollSpeed() const
{
    return std::clamp(m_speeds.camMouse, 0.01f, 1.0f) * 60.0f;
}
