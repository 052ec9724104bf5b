#pragma once  // Src/Game/Rendering/PickDistances.h
#include "Common/Math/LocalVector3.h"

// Squared distances for picking. Plain functions; any thread.

// The squared distance between the segments a + u da and b + v db, u and v in [0, 1]; never negative. Nearly
// parallel segments (|det| below 0.0001) are measured as parallel.
float SegmentSegmentDistanceSq(const Math::LocalVector3& startA, const Math::LocalVector3& directionA,
                               const Math::LocalVector3& startB, const Math::LocalVector3& directionB);

// The squared distance of the point from the ray's line, |D x (O - P)|^2 / |D|^2. [Limit: non-zero direction]
float RayPointDistanceSq(const Math::LocalVector3& origin, const Math::LocalVector3& direction,
                         const Math::LocalVector3& point);
