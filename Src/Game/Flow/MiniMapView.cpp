/*
 * Update lays a square of side m_size around the centre, turns it with the camera's ground heading
 * and stores its corners as texture coordinates for the minimap image. WorldToMap and GetIconAngle
 * go the other way, through the inverse of the orientation Update stored, so they match the drawn
 * square only once Update has run after a camera, mode or size change.
 */
#include "Flow/MiniMapView.h"

#include "Battle/CActorCamera.h"
#include "World/CGround.h"

#include "QelGui/Core/BaseObj.h"

#include <cmath>
#include <numbers>

namespace
{
constexpr Math::LocalVector3 UP{0.0f, 0.0f, 1.0f};
constexpr float MIN_HEADING = 1e-6f;
}

Math::LocalVector3 MiniMapView::Centre() const
{
    if (m_wholeMap || m_camera == nullptr)
        return {};
    return {m_camera->m_target.x, m_camera->m_target.y, 0.0f};
}

void MiniMapView::RotatePoint(const float point[2], const Math::Quaternion& rotation, float out[2])
{
    const Math::LocalVector3 turned = rotation.Rotate({point[0], point[1], 0.0f});
    out[0] = turned.x;
    out[1] = turned.y;
}

void MiniMapView::Update(const CGround* ground)
{
    if (ground == nullptr || ground->GetWidth() == 0 || ground->GetHeight() == 0)
        return;
    const Math::LocalVector3 centre = Centre();
    const float w = static_cast<float>(ground->GetWidth());
    const float h = static_cast<float>(ground->GetHeight());
    if (m_wholeMap || m_camera == nullptr)
        m_orientation = Math::Quaternion{};
    else
    {
        Math::LocalVector3 forward{centre.x - m_camera->m_eye.x, centre.y - m_camera->m_eye.y, 0.0f};
        // A shorter vector gives no usable direction to normalise.
        if (forward.Length() >= MIN_HEADING)
        {
            forward.Normalize();
            Math::LocalVector3 side = Math::Cross(UP, forward);
            side.Normalize();
            m_orientation = Math::Quaternion::FromAxes(forward, side, UP);
            m_orientation.Normalize();
        }
    }
    const float half = m_size * 0.5f;
    const float corners[4][2] = {{-half, half}, {half, half}, {half, -half}, {-half, -half}};
    for (std::size_t i = 0; i < 4; ++i)
    {
        float turned[2];
        RotatePoint(corners[i], m_orientation, turned);
        const float x = turned[0] + centre.x;
        const float y = turned[1] + centre.y;
        // The world origin is the ground's middle, and v grows downwards while y grows upwards. On
        // a 200 x 200 ground shown whole, the top left corner (-100, 100) gives (0, 0). Nothing is
        // clamped: a square reaching past the edge gives values outside 0 to 1.
        m_corners[i * 2] = (w * 0.5f + x) / w;
        m_corners[i * 2 + 1] = 1.0f - (h * 0.5f + y) / h;
    }
    if (m_image != nullptr)
        m_image->InvalidateRedraw();
}

void MiniMapView::WorldToMap(float x, float y, float& u, float& v) const
{
    const Math::LocalVector3 centre = Centre();
    const Math::LocalVector3 d = m_orientation.Inverse().Rotate({x - centre.x, y - centre.y, 0.0f});
    // Needs a non-zero m_size. With size 100 and no turn, a point 25 right of and 25 above the
    // centre gives (0.75, 0.25).
    u = (m_size * 0.5f + d.x) / m_size;
    v = 1.0f - (m_size * 0.5f + d.y) / m_size;
}

float MiniMapView::GetIconAngle(const Math::LocalVector3& direction, const Math::Quaternion& orientation) const
{
    Math::LocalVector3 turned = m_orientation.Inverse().Rotate(orientation.Rotate(direction));
    if (turned.Length() > 0.0f)
        turned.Normalize();
    return std::atan2(-turned.x, turned.y) * 180.0f / std::numbers::pi_v<float>;
}

void MiniMapView::ToggleZoom(const CGround* ground, float zoomSize)
{
    m_wholeMap = !m_wholeMap;
    // Only the width counts, also on a ground that is not square.
    if (m_wholeMap)
        m_size = ground != nullptr ? static_cast<float>(ground->GetWidth()) : m_size;
    else
        m_size = zoomSize;
}
