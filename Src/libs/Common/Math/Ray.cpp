/*
 * Tests one ray against a box, a triangle or a sphere, keeping no state between calls. Each test
 * first sets outDistance to +infinity, so an early return reports a miss without further work. The
 * box test walks the three axes by index, which is why vectors are turned into arrays; the other
 * two work on whole vectors with dot and cross products.
 */
#include "Common/Math/Ray.h"

#include "Common/Math/BoundingVolumes.h"
#include "Common/Math/MathConstants.h"
#include "Common/Math/Scalar.h"

#include <array>

namespace Math
{
namespace
{
// An absolute bound: the determinant it is compared with grows with the triangle's edges and the
// direction's length, so what counts as parallel depends on scale.
constexpr float PARALLEL_DETERMINANT = 0.000001f;

std::array<float, 3> Components(const LocalVector3& v)
{
    return {v.x, v.y, v.z};
}
}

Ray MakeRay(const LocalVector3& direction, const LocalVector3& origin)
{
    return {origin, direction};
}

bool RayIntersectsBounds(const Ray& ray, const BoundingBox& box, float& outDistance)
{
    const float infinity = Constants().positiveInfinity;
    outDistance = infinity;
    if (box.kind == BoundsKind::Empty)
        return false;
    if (box.kind == BoundsKind::Infinite)
    {
        outDistance = 0.0f;
        return true;
    }

    const std::array<float, 3> origin = Components(ray.origin);
    const std::array<float, 3> direction = Components(ray.direction);
    const std::array<float, 3> low = Components(box.min);
    const std::array<float, 3> high = Components(box.max);

    bool inside = true;
    // The comparisons are strict, so an origin lying exactly on a face goes on to the face loop,
    // where heading inwards gives t = 0.
    for (int axis = 0; axis < 3; ++axis)
        inside = inside && low[axis] < origin[axis] && origin[axis] < high[axis];
    if (inside)
    {
        outDistance = 0.0f;
        return true;
    }

    float nearest = infinity;
    bool hit = false;
    for (int axis = 0; axis < 3; ++axis)
    {
        // Only the face on the origin's side can be met from outside, and only when heading towards it.
        float plane = 0.0f;
        if (origin[axis] <= low[axis] && direction[axis] > 0.0f)
            plane = low[axis];
        else if (origin[axis] >= high[axis] && direction[axis] < 0.0f)
            plane = high[axis];
        else
            continue;

        // The divisor is non-zero, since both branches above test its sign strictly. Box 0 to 1 on
        // x, origin x = -2, direction x = 4: t = (0 + 2) / 4 = 0.5.
        const float t = (plane - origin[axis]) / direction[axis];
        // Negated so that a NaN, as from infinity minus infinity, is dropped too.
        if (!(t >= 0.0f))
            continue;
        bool onFace = true;
        for (int other = 0; other < 3; ++other)
        {
            if (other == axis)
                continue;
            // The plane is endless, so the meeting point must also lie within the box on the other
            // two axes.
            const float crossing = origin[other] + t * direction[other];
            onFace = onFace && low[other] <= crossing && crossing <= high[other];
        }
        if (onFace && (!hit || t < nearest))
        {
            nearest = t;
            hit = true;
        }
    }
    if (hit)
        outDistance = nearest;
    return hit;
}

bool RayIntersectsTriangle(const Ray& ray, const LocalVector3& v0, const LocalVector3& v1, const LocalVector3& v2,
    float& outDistance)
{
    outDistance = Constants().positiveInfinity;
    const LocalVector3 edge1 = v1.Subtract(v0);
    const LocalVector3 edge2 = v2.Subtract(v0);
    // p serves both the determinant and u, as q below serves both v and the distance. For v0 (0,
    // 0, 0), v1 (1, 0, 0), v2 (0, 1, 0) and a ray from (0.25, 0.25, -1) along +Z, u and v come out
    // as 0.25 and the distance as 1.
    const LocalVector3 p = Cross(ray.direction, edge2);
    const float determinant = Dot(edge1, p);
    if (determinant >= -PARALLEL_DETERMINANT && determinant <= PARALLEL_DETERMINANT)
        return false;

    // The determinant's sign depends on the winding; dividing by it cancels that sign, so both
    // windings give the same u, v and distance.
    const float inverse = 1.0f / determinant;
    const LocalVector3 s = ray.origin.Subtract(v0);
    const float u = Dot(s, p) * inverse;
    if (u < 0.0f || u > 1.0f)
        return false;
    const LocalVector3 q = Cross(s, edge1);
    const float v = Dot(ray.direction, q) * inverse;
    if (v < 0.0f || u + v > 1.0f)
        return false;

    outDistance = Dot(edge2, q) * inverse;
    return outDistance >= 0.0f;
}

bool RayIntersectsSphere(const Ray& ray, const LocalVector3& centre, float radius, float& outDistance)
{
    outDistance = Constants().positiveInfinity;
    const LocalVector3 toCentre = centre.Subtract(ray.origin);
    const float distanceSquared = Dot(toCentre, toCentre);
    const float along = Dot(toCentre, ray.direction);
    const float radiusSquared = radius * radius;
    // Radius squared minus the squared distance from the centre to the ray's line. With the centre
    // 5 ahead and 3 aside and radius 5: 25 - 34 + 25 = 16, so the near side is at 5 - 4 = 1.
    const float root = radiusSquared - distanceSquared + along * along;
    // With the origin inside, root is positive whatever the sign of along, so the square root is
    // valid and the far side lies ahead.
    if (radiusSquared > distanceSquared)
    {
        outDistance = along + SqrtF(root);
        return true;
    }
    if (along >= 0.0f && root > 0.0f)
    {
        outDistance = along - SqrtF(root);
        return true;
    }
    return false;
}
}
