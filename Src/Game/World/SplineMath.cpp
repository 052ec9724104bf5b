/*
 * Evaluates cubic curve segments, measures their length and projects points on straight lines,
 * keeping no state between calls. BezierPoint3 is the core: BezierPoint2 runs through it with z at
 * 0, and LengthPiece calls it for both ends of each range it halves. The SplineTangent functions
 * take normalised directions from neighbouring points, which a caller can scale into tangent
 * offsets.
 */
#include "World/SplineMath.h"

#include <cmath>

namespace SplineMath
{
namespace
{
struct Weights
{
    float w0, w1, w2, w3;
};

Weights CubicWeights(float t)
{
    const float s = 1.0f - t;
    return {s * s * s, 3.0f * t * s * s, 3.0f * t * t * s, t * t * t};
}

float LengthPiece(const Math::LocalVector3& p0, const Math::LocalVector3& t0, const Math::LocalVector3& p1,
                  const Math::LocalVector3& t1, float tolerance, float from, float to, std::int32_t depth)
{
    const Math::LocalVector3 a = BezierPoint3(p0, t0, p1, t1, from);
    const Math::LocalVector3 b = BezierPoint3(p0, t0, p1, t1, to);
    const Math::LocalVector3 chord = b.Subtract(a);
    const float chordSquared = Math::Dot(chord, chord);
    // The least depth covers a curve whose ends meet: its first chord is 0 although its length is
    // not. It gives at least 4 chords, the greatest depth at most 4096.
    if (depth >= LENGTH_MAX_DEPTH || (depth >= LENGTH_MIN_DEPTH && chordSquared <= tolerance * tolerance))
        return std::sqrt(chordSquared);
    const float middle = 0.5f * (from + to);
    return LengthPiece(p0, t0, p1, t1, tolerance, from, middle, depth + 1) +
           LengthPiece(p0, t0, p1, t1, tolerance, middle, to, depth + 1);
}
}

Math::LocalVector3 BezierPoint3(const Math::LocalVector3& p0, const Math::LocalVector3& t0,
                                const Math::LocalVector3& p1, const Math::LocalVector3& t1, float t)
{
    const Weights w = CubicWeights(t);
    const Math::LocalVector3 c0 = p0.Add(t0);
    const Math::LocalVector3 c1 = p1.Add(t1);
    return {p0.x * w.w0 + c0.x * w.w1 + c1.x * w.w2 + p1.x * w.w3, p0.y * w.w0 + c0.y * w.w1 + c1.y * w.w2 + p1.y * w.w3,
            p0.z * w.w0 + c0.z * w.w1 + c1.z * w.w2 + p1.z * w.w3};
}

Point2 BezierPoint2(const Point2& p0, const Point2& t0, const Point2& p1, const Point2& t1, float t)
{
    const Math::LocalVector3 point =
        BezierPoint3({p0.x, p0.y, 0.0f}, {t0.x, t0.y, 0.0f}, {p1.x, p1.y, 0.0f}, {t1.x, t1.y, 0.0f}, t);
    return {point.x, point.y};
}

Math::LocalVector3 BezierDirection(const Math::LocalVector3& p0, const Math::LocalVector3& t0,
                                   const Math::LocalVector3& p1, const Math::LocalVector3& t1, float t)
{
    const float s = 1.0f - t;
    const Math::LocalVector3 inner = p1.Add(t1.Scale(s)).Subtract(p0.Add(t0.Scale(t)));
    // Gives T0 at t = 0 and -T1 at t = 1, because T1 is the offset from P1 back to its control
    // point.
    return t0.Scale(s * s).Subtract(t1.Scale(t * t)).Add(inner.Scale(2.0f * t * s));
}

float BezierLength(const Math::LocalVector3& p0, const Math::LocalVector3& t0, const Math::LocalVector3& p1,
                   const Math::LocalVector3& t1, float tolerance, float from, float to)
{
    return LengthPiece(p0, t0, p1, t1, tolerance, from, to, 0);
}

void SplineTangent3(std::span<const Math::LocalVector3> points, std::size_t i, Math::LocalVector3& outPosition,
                    Math::LocalVector3& outDirection)
{
    outPosition = points[i];
    // At either end the missing neighbour is replaced by the point itself, which also keeps i - 1
    // from wrapping at 0. A single point yields a zero direction.
    const std::size_t before = i > 0 ? i - 1 : 0;
    const std::size_t after = i + 1 < points.size() ? i + 1 : points.size() - 1;
    outDirection = points[after].Subtract(points[before]);
    const float length = outDirection.Length();
    outDirection = length > 0.0f ? outDirection.Scale(1.0f / length) : Math::LocalVector3{};
}

void SplineTangent2(std::span<const Math::LocalVector3> points, std::size_t i, Point2& outPosition,
                    Point2& outDirection)
{
    outPosition = {points[i].x, points[i].y};
    const std::size_t before = i > 0 ? i - 1 : 0;
    const std::size_t after = i + 1 < points.size() ? i + 1 : points.size() - 1;
    const float dx = points[after].x - points[before].x;
    const float dy = points[after].y - points[before].y;
    const float length = std::sqrt(dx * dx + dy * dy);
    outDirection = length > 0.0f ? Point2{dx / length, dy / length} : Point2{};
}

void ProjectOnSegment2(const Point2& a, const Point2& b, const Point2& q, SegmentProjection& inOut)
{
    const float abx = b.x - a.x;
    const float aby = b.y - a.y;
    const float lengthSquared = abx * abx + aby * aby;
    // Written as a negation so that a NaN length also ends here, before the division.
    if (!(lengthSquared > 0.0f))
    {
        inOut.distanceSquared = DEGENERATE_DISTANCE_SQUARED;
        return;
    }
    const float aqx = q.x - a.x;
    const float aqy = q.y - a.y;
    // t is not clamped, so a caller can tell how far Q lies beyond an end: A (0, 0), B (2, 0) and
    // Q (3, 1) give t = 6 / 4 = 1.5, side +1 and a squared distance of 1.
    inOut.t = (aqx * abx + aqy * aby) / lengthSquared;
    inOut.side = abx * aqy - aby * aqx > 0.0f ? 1.0f : -1.0f;
    const float dx = q.x - (a.x + inOut.t * abx);
    const float dy = q.y - (a.y + inOut.t * aby);
    inOut.distanceSquared = dx * dx + dy * dy;
}
}
