/*
 * Places the battle camera and shakes its view. The idle state writes the camera's own eye and
 * target, whereas the shake only copies them each frame and sends a displaced view to the sink, so
 * nothing has to be restored in the camera afterwards. Init has to succeed before Enter and
 * Update, which use the curve without testing it.
 */
#include "Battle/CStateCamera.h"

#include "Battle/CActorCamera.h"
#include "Battle/ICameraViewSink.h"
#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "Input/ControllerEvents.h"
#include "Input/KeyCodes.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"

CActorCamera& CStateCamera::GetCamera() const
{
    // Unchecked, so the state must already be owned by a camera actor.
    return *static_cast<CActorCamera*>(GetOwner());
}

void CStateCamera::SetPositionAndTarget(const Math::LocalVector3& target, const Math::LocalVector3& eye)
{
    GetCamera().SetEye(eye, true);
    GetCamera().SetTarget(target, true);
}

void CStateCamera::FocusOriented(const Math::LocalVector3& point, const Math::Quaternion& orientation)
{
    // With the identity orientation this equals Focus: the point (5, 5, 0) puts the eye at (15,
    // 15, 20).
    GetCamera().SetEye(point.Add(orientation.Rotate(FOCUS_OFFSET)), true);
    GetCamera().SetTarget(point, true);
}

void CStateCamera::Focus(const Math::LocalVector3& point)
{
    GetCamera().SetEye(point.Add(FOCUS_OFFSET), true);
    GetCamera().SetTarget(point, true);
}

void CStateCameraIdle::Enter(CState*)
{
    if (!m_apply)
        return;
    GetCamera().m_eye = m_eye;
    GetCamera().m_target = m_target;
    GetCamera().LookAt();
}

bool CStateCameraIdle::OnKeyReleased(const CKeyEvent& event)
{
    // Relies on the function keys having consecutive codes.
    constexpr std::uint32_t KEY_F11 = KeyCodes::KEY_F1 + 10;
    if (event.m_keyCode != KEY_F11)
        return false;
    if (CRenderer* renderer = GetCurrentRenderer())
    {
        renderer->m_showDebugViews = !renderer->m_showDebugViews;
        renderer->m_showShadowDebugViews = false;
    }
    return false;
}

bool CStateCameraShake::Init()
{
    const CameraShakeCurve* curve = GetCamera().GetShakeCurve();
    // Update divides by the duration, so zero is refused here. A single point passes but forms no
    // segment, and so gives no offset.
    if (curve != nullptr && !curve->points.empty() && curve->durationMs > 0)
        return true;
    Common::DebugPrint("CStateCameraShake: the camera holds no shake curve, no shake\n");
    return false;
}

void CStateCameraShake::Enter(CState*)
{
    m_curve = GetCamera().GetShakeCurve();
    m_eye = GetCamera().m_eye;
    m_target = GetCamera().m_target;
    m_elapsedMs = 0;
    m_segment = -1;
}

void CStateCameraShake::SendView(const Math::LocalVector3& offset) const
{
    if (ICameraViewSink* sink = GetCamera().GetViewSink())
        sink->SetView(Math::FixedVector3::FromLocal(m_eye.Add(offset)),
                      Math::FixedVector3::FromLocal(m_target.Add(offset)));
}

bool CStateCameraShake::Update(const Common::Dt& dt)
{
    CActorCamera& camera = GetCamera();
    m_eye = camera.m_eye;
    m_target = camera.m_target;
    // The counter is unsigned; a negative frame time counts as 0 instead of wrapping.
    m_elapsedMs += static_cast<std::uint32_t>(dt.ms > 0 ? dt.ms : 0);
    const auto& points = m_curve->points;
    const float t = static_cast<float>(m_elapsedMs) / static_cast<float>(m_curve->durationMs);
    m_segment = -1;
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
    {
        // Both bounds are strict, so a time exactly on a key finds no segment and sends no view
        // that frame.
        if (points[i].x < t && t < points[i + 1].x)
        {
            m_segment = static_cast<std::int32_t>(i);
            break;
        }
    }
    if (m_elapsedMs >= m_curve->durationMs)
    {
        // Popping leads to Exit, which sends the last view.
        camera.PopState();
        return true;
    }
    if (m_segment < 0)
        return true;
    const auto& p0 = points[static_cast<std::size_t>(m_segment)];
    const auto& p1 = points[static_cast<std::size_t>(m_segment) + 1];
    const auto t0 = static_cast<std::uint32_t>(static_cast<float>(m_curve->durationMs) * p0.x);
    const auto t1 = static_cast<std::uint32_t>(static_cast<float>(m_curve->durationMs) * p1.x);
    // Keys closer than a millisecond truncate to one time: no offset rather than a division by zero.
    if (t1 <= t0)
        return true;
    // With 1000 ms and keys at 0.25 and 0.75, 500 ms gives h = (500 - 250) / 500 = 0.5; amplitudes
    // 0 and 4 then blend to 2.
    const float h = static_cast<float>(static_cast<std::int64_t>(m_elapsedMs) - t0) / static_cast<float>(t1 - t0);
    const float amplitude = p0.y + (p1.y - p0.y) * h;
    float dx = amplitude;
    float dy = amplitude;
    // The signs are drawn separately, so amplitude 2 can give (2, 2), (-2, 2), (2, -2) or (-2,
    // -2).
    if (camera.DrawShake() < 16383)
        dx = -dx;
    if (camera.DrawShake() < 16383)
        dy = -dy;
    // Eye and target take the same offset, which shifts the view without turning it.
    SendView({dx, dy, 0.0f});
    return true;
}

void CStateCameraShake::Exit(CState*)
{
    SendView({});
}
