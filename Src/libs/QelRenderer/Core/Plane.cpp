// Src/libs/QelRenderer/Core/Plane.cpp
#include "QelRenderer/Core/Plane.h"

#include <limits>

namespace QelRenderer
{
namespace
{
Math::LocalVector3 Scale(const Math::LocalVector3& v, float factor)
{
    return {v.x * factor, v.y * factor, v.z * factor};
}
}

float SignedDistance(const Plane& plane, const Math::LocalVector3& point)
{
    return Math::Dot(plane.normal, point) + plane.offset;
}

Math::Ray IntersectPlanes(const Plane& a, const Plane& b)
{
    const Math::LocalVector3 direction = Math::Cross(b.normal, a.normal);
    const float lengthSquared = Math::Dot(direction, direction);
    // Parallel normals have a cross product near zero, and dividing by it below would blow up.
    if (lengthSquared <= 1.1920929e-7f)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return {{nan, nan, nan}, {nan, nan, nan}};
    }
    // With a as x = 2 (offset -2) and b as y = 3 (offset -3), direction is (0, 0, -1) and sum (2,
    // 3, 0), which lies on both planes.
    const Math::LocalVector3 sum = Scale(Math::Cross(direction, a.normal), b.offset)
                                       .Add(Scale(Math::Cross(b.normal, direction), a.offset));
    return {Scale(sum, 1.0f / lengthSquared), direction};
}
}
