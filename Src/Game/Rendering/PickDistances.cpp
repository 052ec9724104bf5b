#include "Rendering/PickDistances.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float PARALLEL_DET = 0.0001f;

float Clamp01(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}
}

// The minimum of |a + u da - b - v db|^2 over the unit square: the unconstrained minimum when it lies inside, else
// the best of the edges it falls past, each edge solved as a one-dimensional clamp.
float SegmentSegmentDistanceSq(const Math::LocalVector3& startA, const Math::LocalVector3& directionA,
                               const Math::LocalVector3& startB, const Math::LocalVector3& directionB)
{
    const Math::LocalVector3 diff = startA.Subtract(startB);
    const float a = Math::Dot(directionA, directionA);
    const float b = -Math::Dot(directionA, directionB);
    const float c = Math::Dot(directionB, directionB);
    const float d = Math::Dot(directionA, diff);
    const float e = -Math::Dot(directionB, diff);
    const float f = Math::Dot(diff, diff);
    const auto value = [&](float u, float v) { return a * u * u + 2 * b * u * v + c * v * v + 2 * d * u + 2 * e * v + f; };
    // The best u for a given v and the best v for a given u, each clamped to its edge.
    const auto bestU = [&](float v) { return a > 0.0f ? Clamp01(-(b * v + d) / a) : 0.0f; };
    const auto bestV = [&](float u) { return c > 0.0f ? Clamp01(-(b * u + e) / c) : 0.0f; };
    const float det = std::fabs(a * c - b * b);
    float best = f;
    if (det >= PARALLEL_DET)
    {
        const float u = (b * e - c * d) / det;
        const float v = (b * d - a * e) / det;
        if (u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)
            return std::max(value(u, v), 0.0f);
    }
    // On the boundary of the square: the four edges.
    best = std::min({value(bestU(0.0f), 0.0f), value(bestU(1.0f), 1.0f), value(0.0f, bestV(0.0f)),
                     value(1.0f, bestV(1.0f))});
    return std::max(best, 0.0f);
}

float RayPointDistanceSq(const Math::LocalVector3& origin, const Math::LocalVector3& direction,
                         const Math::LocalVector3& point)
{
    const Math::LocalVector3 cross = Math::Cross(direction, origin.Subtract(point));
    return Math::Dot(cross, cross) / Math::Dot(direction, direction);
}
