#pragma once  // Src/libs/QelRenderer/Core/Plane.h
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Ray.h"

namespace QelRenderer
{
// The points p with normal . p + offset = 0. Plain value; any thread.
struct Plane
{
    Math::LocalVector3 normal;
    float offset = 0.0f;
};

// normal . point + offset: positive on the side the normal points to.
float SignedDistance(const Plane& plane, const Math::LocalVector3& point);
// The line both planes hold, its direction b.normal x a.normal. Parallel planes (squared direction length at
// most 1.1920929e-7) give NaN in every coordinate.
Math::Ray IntersectPlanes(const Plane& a, const Plane& b);
}
