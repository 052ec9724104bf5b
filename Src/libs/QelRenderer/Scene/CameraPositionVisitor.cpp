#include "QelRenderer/Scene/CameraPositionVisitor.h"

#include <cmath>

#include "QelRenderer/Core/Plane.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/Frustum.h"

namespace QelRenderer
{
namespace
{
struct TriangleHit
{
    bool hit = false;
    float u = 0.0f;
    float v = 0.0f;
};

Math::LocalVector3 Scaled(const Math::LocalVector3& v, float factor)
{
    return {v.x * factor, v.y * factor, v.z * factor};
}

// Two-sided Moller-Trumbore with a unit direction; u weights the second vertex, v the third. Only hits within
// maxDistance count.
TriangleHit IntersectTriangle(const Math::LocalVector3& origin, const Math::LocalVector3& direction,
                              const Math::LocalVector3& v0, const Math::LocalVector3& v1,
                              const Math::LocalVector3& v2, float maxDistance)
{
    TriangleHit result;
    const Math::LocalVector3 edge1 = v1.Subtract(v0);
    const Math::LocalVector3 edge2 = v2.Subtract(v0);
    const Math::LocalVector3 p = Math::Cross(direction, edge2);
    const float determinant = Math::Dot(edge1, p);
    if (!(std::fabs(determinant) > 1e-6f))
        return result;
    const float inverse = 1.0f / determinant;
    const Math::LocalVector3 s = origin.Subtract(v0);
    // The two triangles share the rectangle's diagonal, through its centre: a point on it, rounded by a hair to
    // the outside of both, must still be seen by one of them.
    constexpr float EDGE_TOLERANCE = 1e-5f;
    const float u = Math::Dot(s, p) * inverse;
    if (u < -EDGE_TOLERANCE)
        return result;
    const Math::LocalVector3 q = Math::Cross(s, edge1);
    const float v = Math::Dot(direction, q) * inverse;
    if (v < -EDGE_TOLERANCE || u + v > 1.0f + EDGE_TOLERANCE)
        return result;
    const float distance = Math::Dot(edge2, q) * inverse;
    if (distance < 0.0f || distance > maxDistance)
        return result;
    result = {true, u, v};
    return result;
}
}

bool CameraPositionVisitor::VisitCamera(Camera* camera)
{
    if (camera == nullptr)
        return true;
    const auto lock = camera->LockPlacement();
    if (direct != 0)
        camera->SetDirect(position, view, projection, csmIndex);
    else
    {
        camera->SetPosition(position);
        camera->LookAt(target, up, rightHanded != 0);
    }
    if (fieldOfViewOverride != 0.0f)
        camera->OverrideFieldOfView(fieldOfViewOverride);
    camera->MarkChanged();
    return true;
}

CameraPositionVisitor::ScreenPoint CameraPositionVisitor::ProjectToScreen(const ProjectionValues& values,
                                                                          const Math::FixedVector3& point)
{
    // The corners follow the projection: a new field of view or aspect makes them again.
    if (cornersCached == 0 || !(cornersProjection == values))
    {
        Frustum frustum;
        frustum.Build(values, Math::Matrix4{}, Math::FixedVector3{});
        const Plane nearPlane = frustum.GetPlane(0);
        const std::int32_t pairs[4][2] = {{2, 4}, {3, 4}, {2, 5}, {3, 5}};
        for (std::size_t i = 0; i < 4; ++i)
        {
            const Math::Ray edge = IntersectPlanes(frustum.GetPlane(pairs[i][0]), frustum.GetPlane(pairs[i][1]));
            Math::LocalVector3 corner;
            nearCorners[i] = IntersectLinePlane(edge, nearPlane, corner) ? corner : Math::LocalVector3{};
        }
        cornersProjection = values;
        cornersCached = 1;
    }
    const Math::LocalVector3 relative = FixedDifference(point, position);
    Math::LocalVector3 direction = Scaled(relative, -1.0f);
    const float distance = direction.Length();
    if (!(distance > 0.0f))
        return {};
    direction.Normalize();
    const Math::Matrix4 toWorld = Math::TransposeMatrix4(view);
    std::array<Math::LocalVector3, 4> corners;
    for (std::size_t i = 0; i < 4; ++i)
    {
        const std::array<float, 4> turned =
            Math::TransformVector4(toWorld, {nearCorners[i].x, nearCorners[i].y, nearCorners[i].z, 0.0f});
        corners[i] = {turned[0], turned[1], turned[2]};
    }
    const Math::LocalVector3& topLeft = corners[0];
    const Math::LocalVector3& topRight = corners[1];
    const Math::LocalVector3& bottomLeft = corners[2];
    const Math::LocalVector3& bottomRight = corners[3];
    // The ray toward the eye must meet the near rectangle before the eye: a point behind the camera would
    // otherwise pass through the eye and hit the rectangle mirrored.
    const TriangleHit first = IntersectTriangle(relative, direction, topLeft, bottomRight, bottomLeft, distance);
    if (first.hit)
        return {first.u, first.u + first.v};
    const TriangleHit second = IntersectTriangle(relative, direction, bottomRight, topLeft, topRight, distance);
    if (second.hit)
        return {1.0f - second.u, 1.0f - second.u - second.v};
    return {};
}
}
