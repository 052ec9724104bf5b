#pragma once
#include "Common/Math/LocalVector3.h"

namespace Math
{
struct BoundingBox;

// An origin and a direction. Plain value; any thread.
struct Ray
{
    LocalVector3 origin;
    LocalVector3 direction;
};

// Note the argument order: direction first.
Ray MakeRay(const LocalVector3& direction, const LocalVector3& origin);

// Each test returns true on a hit and sets outDistance to the distance along the ray in units of the direction's
// length (the hit point is origin + outDistance * direction). On a miss outDistance is +infinity unless said
// otherwise.

// An empty box is never hit; an infinite box is hit at 0, as is a finite box whose inside strictly holds the
// origin. Otherwise the nearest crossing of a face the ray meets from outside; a crossing on an edge or corner
// counts, and an origin on a face heading inwards is hit at 0.
bool RayIntersectsBounds(const Ray& ray, const BoundingBox& box, float& outDistance);

// Moller-Trumbore, either winding. A ray parallel to the plane (|determinant| <= 0.000001) or passing outside the
// triangle misses with +infinity; a triangle behind the origin misses with its negative distance.
bool RayIntersectsTriangle(const Ray& ray, const LocalVector3& v0, const LocalVector3& v1, const LocalVector3& v2,
    float& outDistance);

// [Limit: unit-length direction] the formula assumes it; with another length the result is not a meaningful hit
// or distance, so callers normalise first. From inside the sphere: always a hit, at the far side. From outside:
// a hit at the near side when the centre lies ahead and the ray passes strictly closer than the radius (a
// tangent ray misses).
bool RayIntersectsSphere(const Ray& ray, const LocalVector3& centre, float radius, float& outDistance);
}
