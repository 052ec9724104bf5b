#pragma once  // Src/Game/World/SplineMath.h
#include "Common/Math/LocalVector3.h"

#include <cstdint>
#include <span>

// The curve mathematics of level splines. A cubic segment runs from P0 to P1 with the tangent offsets T0 at P0
// and T1 at P1; its control points are P0 + T0 and P1 + T1. The 2D forms use X and Y only (z stays 0). Any thread.
namespace SplineMath
{
struct Point2
{
    float x = 0.0f;
    float y = 0.0f;
};

struct SegmentProjection
{
    float t = 0.0f;
    float side = 1.0f;               // +1 on the left of A -> B (positive cross product), else -1
    float distanceSquared = 0.0f;
};

// Squared distance reported for a segment whose two ends are equal.
constexpr float DEGENERATE_DISTANCE_SQUARED = 1000000.0f;
// Halvings below which BezierLength always refines, and the depth at which it stops refining whatever the chord
// (bounds the work on curves far larger than a level).
constexpr std::int32_t LENGTH_MIN_DEPTH = 2;
constexpr std::int32_t LENGTH_MAX_DEPTH = 12;

Math::LocalVector3 BezierPoint3(const Math::LocalVector3& p0, const Math::LocalVector3& t0,
                                const Math::LocalVector3& p1, const Math::LocalVector3& t1, float t);
Point2 BezierPoint2(const Point2& p0, const Point2& t0, const Point2& p1, const Point2& t1, float t);
// The curve's direction at t (not normalised).
Math::LocalVector3 BezierDirection(const Math::LocalVector3& p0, const Math::LocalVector3& t0,
                                   const Math::LocalVector3& p1, const Math::LocalVector3& t1, float t);
// Arc length between the parameters t0 and t1: chords refined with at least LENGTH_MIN_DEPTH halvings; deeper, a
// piece whose squared chord is at most tolerance^2 counts its chord, else it is halved again (at most
// LENGTH_MAX_DEPTH levels in all).
float BezierLength(const Math::LocalVector3& p0, const Math::LocalVector3& t0, const Math::LocalVector3& p1,
                   const Math::LocalVector3& t1, float tolerance, float from, float to);
// The point i and the direction from point i - 1 to point i + 1 (clamped to the ends), normalised; a zero
// difference stays zero. [Limit: i < points.size()]
void SplineTangent3(std::span<const Math::LocalVector3> points, std::size_t i, Math::LocalVector3& outPosition,
                    Math::LocalVector3& outDirection);
void SplineTangent2(std::span<const Math::LocalVector3> points, std::size_t i, Point2& outPosition,
                    Point2& outDirection);
// Q projected on the line through A and B. For A = B only the squared distance changes (to
// DEGENERATE_DISTANCE_SQUARED); t and side keep what inOut held.
void ProjectOnSegment2(const Point2& a, const Point2& b, const Point2& q, SegmentProjection& inOut);
}
