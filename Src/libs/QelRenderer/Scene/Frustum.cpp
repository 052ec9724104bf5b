/*
 * Turns a camera's projection extents and view axes into six outward-facing planes, then tests
 * cubes and spheres against them. Build keeps the camera position as the origin, and positions
 * meet the planes as small float offsets from it. TestBox takes a centre already made relative,
 * while TestSphere does that step itself. Until Build has run, normals and thresholds are zero, so
 * both tests reject nothing of non-negative size.
 */
#include "QelRenderer/Scene/Frustum.h"

#include <bit>
#include <cmath>

#include "QelRenderer/Scene/ProjectionValues.h"

namespace QelRenderer
{
namespace
{
Math::LocalVector3 Row(const Math::Matrix4& matrix, std::size_t row)
{
    return {matrix.m[row][0], matrix.m[row][1], matrix.m[row][2]};
}

Math::LocalVector3 Scaled(const Math::LocalVector3& v, float factor)
{
    return {v.x * factor, v.y * factor, v.z * factor};
}

float DotPlane(const std::array<float, 4>& normal, float x, float y, float z)
{
    return normal[0] * x + normal[1] * y + normal[2] * z;
}
}

// Starts from an integer estimate and sharpens it once: for 1 the estimate is about 0.966 and the
// result about 0.998. The input must be positive; Build passes 1 plus a square.
float FastInverseSqrt(float v)
{
    const std::uint32_t bits = 0x5F3759DFu - (std::bit_cast<std::uint32_t>(v) >> 1);
    const float y = std::bit_cast<float>(bits);
    return y * (1.5f - 0.5f * v * y * y);
}

Math::LocalVector3 FixedDifference(const Math::FixedVector3& a, const Math::FixedVector3& b)
{
    // Differences in 64 bits first: absolute positions far from the origin do not fit a float's precision.
    return {static_cast<float>(static_cast<double>(a.x - b.x) / 1000000.0),
            static_cast<float>(static_cast<double>(a.y - b.y) / 1000000.0),
            static_cast<float>(static_cast<double>(a.z - b.z) / 1000000.0)};
}

// Solves for t along the direction, which need not be unit length. A negative t is accepted, so
// the point may lie behind the line's origin. On false, point is left untouched.
bool IntersectLinePlane(const Math::Ray& line, const Plane& plane, Math::LocalVector3& point)
{
    const float denominator = Math::Dot(plane.normal, line.direction);
    if (!(std::fabs(denominator) > 1e-6f))
        return false;
    const float t = -SignedDistance(plane, line.origin) / denominator;
    point = line.origin.Add(Scaled(line.direction, t));
    return true;
}

void Frustum::SetPlane(std::int32_t k, const Math::LocalVector3& normal, float threshold)
{
    FrustumPlane& plane = m_planes[static_cast<std::size_t>(k)];
    plane.normal = {normal.x, normal.y, normal.z, 0.0f};
    plane.normalAndThreshold = {normal.x, normal.y, normal.z, -threshold};
    plane.threshold = {threshold, threshold, threshold, threshold};
}

void Frustum::Build(const ProjectionValues& projection, const Math::Matrix4& view, const Math::FixedVector3& origin)
{
    m_origin = origin;
    const Math::LocalVector3 right = Row(view, 0);
    const Math::LocalVector3 up = Row(view, 1);
    const Math::LocalVector3 forward = Scaled(Row(view, 2), -1.0f);
    const Math::LocalVector3 backward = Row(view, 2);
    SetPlane(0, backward, -projection.nearPlane);
    SetPlane(1, forward, projection.farPlane);
    if (projection.orthographic != 0)
    {
        // Parallel sides, each at its own distance: left -10 becomes normal -right with threshold
        // 10, so x = -12 gives 12 and is outside.
        SetPlane(2, Scaled(right, -1.0f), -projection.left);
        SetPlane(3, right, projection.right);
        SetPlane(4, up, projection.top);
        SetPlane(5, Scaled(up, -1.0f), -projection.bottom);
        return;
    }
    // Each side plane holds the eye and one edge of the near rectangle: for the edge at v along the side axis
    // A, the outward normal is g (A - (v / near) F) over its length, g the side's sign.
    struct Side
    {
        float value;
        float sign;
        Math::LocalVector3 axis;
    };
    const Side sides[4] = {{projection.left, -1.0f, right},
                           {projection.right, 1.0f, right},
                           {projection.top, 1.0f, up},
                           {projection.bottom, -1.0f, up}};
    for (std::int32_t i = 0; i < 4; ++i)
    {
        const Side& side = sides[i];
        const float slope = side.value / projection.nearPlane;
        const Math::LocalVector3 normal =
            Scaled(side.axis, side.sign).Subtract(Scaled(forward, slope * side.sign));
        // The threshold is 0 because these planes pass through the eye, which is the origin. With
        // right and near both 1, the slope is 1 and the normal is (right - forward) scaled by
        // about 0.71.
        SetPlane(2 + i, Scaled(normal, FastInverseSqrt(1.0f + slope * slope)), 0.0f);
    }
}

// outMask can serve as the planeMask for boxes inside this one, since a plane with the whole box
// on its inner side needs no further test. After OUTSIDE it may be incomplete.
Frustum::BoxResult Frustum::TestBox(const Math::LocalVector3& centre, float halfExtent, std::uint32_t planeMask,
                                    std::uint32_t& outMask, std::uint32_t& lastPlane) const
{
    outMask = 0;
    BoxResult result = INSIDE;
    // Nearest vertex outside: the whole box is; farthest vertex outside: the box crosses the plane.
    const auto test = [&](std::uint32_t k) -> BoxResult
    {
        const FrustumPlane& plane = m_planes[k];
        // Picks the corner deepest on the inner side. For normal (1, 0, 0), threshold 10 and
        // half-extent 2, a centre at x = 13 is outside (11 > 10), 11 intersects (9, then 13) and 7
        // is inside (9 at most).
        const float ex = plane.normal[0] >= 0.0f ? -halfExtent : halfExtent;
        const float ey = plane.normal[1] >= 0.0f ? -halfExtent : halfExtent;
        const float ez = plane.normal[2] >= 0.0f ? -halfExtent : halfExtent;
        const float t = plane.threshold[0];
        if (DotPlane(plane.normal, centre.x + ex, centre.y + ey, centre.z + ez) > t)
            return OUTSIDE;
        if (DotPlane(plane.normal, centre.x - ex, centre.y - ey, centre.z - ez) > t)
            return INTERSECTING;
        return INSIDE;
    };
    const std::uint32_t first = lastPlane;
    // The range check comes first so that the shift stays defined; a lastPlane of 6 or more just
    // means no preferred plane.
    if (first < PLANE_COUNT && (planeMask >> first & 1u) != 0)
    {
        const BoxResult firstResult = test(first);
        if (firstResult == OUTSIDE)
            return OUTSIDE;
        if (firstResult == INTERSECTING)
        {
            outMask |= 1u << first;
            result = INTERSECTING;
        }
    }
    for (std::uint32_t k = 0; k < PLANE_COUNT && (1u << k) <= planeMask; ++k)
    {
        if (k == first || (planeMask >> k & 1u) == 0)
            continue;
        const BoxResult planeResult = test(k);
        if (planeResult == OUTSIDE)
        {
            lastPlane = k;
            return OUTSIDE;
        }
        if (planeResult == INTERSECTING)
        {
            outMask |= 1u << k;
            result = INTERSECTING;
        }
    }
    return result;
}

// Can answer true for a sphere near a corner that is outside the volume but not wholly beyond one
// plane. Touching passes: at threshold 10 and radius 2, a centre at 12 is kept and 12.5 is not.
bool Frustum::TestSphere(const Math::FixedVector3& position, const Math::Quaternion& rotation,
                         const Math::LocalVector3& offset, float radius) const
{
    const Math::LocalVector3 centre = rotation.Rotate(offset).Add(Relative(position));
    for (const FrustumPlane& plane : m_planes)
        if (DotPlane(plane.normal, centre.x, centre.y, centre.z) - plane.threshold[0] > radius)
            return false;
    return true;
}

Plane Frustum::GetPlane(std::int32_t k) const
{
    const FrustumPlane& plane = m_planes[static_cast<std::size_t>(k)];
    return Plane{{plane.normal[0], plane.normal[1], plane.normal[2]}, plane.normalAndThreshold[3]};
}

Math::LocalVector3 Frustum::Relative(const Math::FixedVector3& position) const
{
    return FixedDifference(position, m_origin);
}
}
