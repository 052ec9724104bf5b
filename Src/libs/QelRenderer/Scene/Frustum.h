#pragma once  // Src/libs/QelRenderer/Scene/Frustum.h
#include <array>
#include <cstdint>

#include "Common/Math/FixedVector3.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Matrix4.h"
#include "Common/Math/Quaternion.h"
#include "QelRenderer/Core/Plane.h"

namespace QelRenderer
{
struct ProjectionValues;

// The six planes of a camera's view volume, relative to the fixed-point position it was built at, so that
// everything tested against it is a small float offset. A point x is outside a plane when normal . x > t.
// Plane order: 0 near, 1 far, 2 left, 3 right, 4 top, 5 bottom. Plain value; one thread at a time.
class Frustum
{
public:
    static constexpr std::int32_t PLANE_COUNT = 6;
    static constexpr std::uint32_t ALL_PLANES = 63;
    enum BoxResult : std::int32_t
    {
        OUTSIDE = 0,
        INTERSECTING = 1,
        INSIDE = 2,
    };

    // Three vectors of four floats: the outward normal (x, y, z, 0), the normal with the negated threshold
    // (x, y, z, -t) and the threshold four times.
    struct FrustumPlane
    {
        std::array<float, 4> normal = {};
        std::array<float, 4> normalAndThreshold = {};
        std::array<float, 4> threshold = {};

        bool operator==(const FrustumPlane& other) const = default;
    };

    // view: rows 0, 1, 2 are the camera's right, up and backward axes in world axes (the camera looks down its
    // -z); origin: the camera's position.
    void Build(const ProjectionValues& projection, const Math::Matrix4& view, const Math::FixedVector3& origin);

    // A cube of half-extent e about centre (relative to the origin) against the planes of the mask. The plane
    // in lastPlane is tried first; an outside result stores the rejecting plane there. outMask receives the
    // planes the box intersects.
    BoxResult TestBox(const Math::LocalVector3& centre, float halfExtent, std::uint32_t planeMask,
                      std::uint32_t& outMask, std::uint32_t& lastPlane) const;
    // The sphere at offset turned by rotation from position: false when it lies wholly outside some plane.
    bool TestSphere(const Math::FixedVector3& position, const Math::Quaternion& rotation,
                    const Math::LocalVector3& offset, float radius) const;

    // The plane k as normal . p + offset = 0 (offset = -t). [Limit: k < PLANE_COUNT]
    Plane GetPlane(std::int32_t k) const;
    const FrustumPlane& GetFrustumPlane(std::int32_t k) const { return m_planes[static_cast<std::size_t>(k)]; }
    const Math::FixedVector3& GetOrigin() const { return m_origin; }

    // (position - origin) in units, from the 64-bit difference.
    Math::LocalVector3 Relative(const Math::FixedVector3& position) const;

    // The same planes and origin: every test answers the same.
    bool operator==(const Frustum& other) const = default;

private:
    void SetPlane(std::int32_t k, const Math::LocalVector3& normal, float threshold);

    std::array<FrustumPlane, PLANE_COUNT> m_planes = {};
    Math::FixedVector3 m_origin;
};

// The point where the line meets the plane; false when the line's direction is within 1e-6 of parallel to it.
bool IntersectLinePlane(const Math::Ray& line, const Plane& plane, Math::LocalVector3& point);
// 1 / sqrt(v) by the integer bit trick and one Newton step (relative error below 0.2%).
float FastInverseSqrt(float v);
// (a - b) / 1,000,000 per axis, the difference taken in 64 bits.
Math::LocalVector3 FixedDifference(const Math::FixedVector3& a, const Math::FixedVector3& b);
}
