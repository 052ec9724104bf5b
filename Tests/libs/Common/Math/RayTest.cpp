/*
 * Checks the ray tests against a box, a triangle and a sphere, each through a table of cases run
 * by one parameterised test. Every query returns whether it hit and writes a distance through its
 * last argument. The distance counts lengths of the direction vector, so it is a true length only
 * for unit directions. A miss writes infinity, except for a triangle behind the origin, which
 * reports its negative distance.
 */
#include "Common/Math/BoundingVolumes.h"
#include "Common/Math/Ray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
// What a query writes when it finds no crossing.
constexpr float F_INF = std::numeric_limits<float>::infinity();

TEST(Ray, MakeRayTakesTheDirectionFirst)
{
    // MakeRay takes direction, then origin, while a braced Math::Ray, as used in the tests below,
    // takes origin, then direction. Both are LocalVector3, so the compiler cannot notice a swap.
    const Math::Ray ray = Math::MakeRay({0.0f, 0.0f, 1.0f}, {5.0f, 6.0f, 7.0f});
    EXPECT_EQ(ray.origin, (Math::LocalVector3{5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(ray.direction, (Math::LocalVector3{0.0f, 0.0f, 1.0f}));
}

// One ray against the box; kind decides whether the corners count at all.
struct BoundsCase
{
    const char* name;
    Math::BoundsKind kind;
    Math::LocalVector3 origin;
    Math::LocalVector3 direction;
    bool hit;
    float distance;
};

// The finite cases use the box from (0, 0, 0) to (2, 4, 6).
const BoundsCase BOUNDS_CASES[] = {
    {"EmptyIsNeverHit", Math::BoundsKind::Empty, {1.0f, 1.0f, -5.0f}, {0.0f, 0.0f, 1.0f}, false, F_INF},
    {"InfiniteIsHitAtZero", Math::BoundsKind::Infinite, {99.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, true, 0.0f},
    {"InsideIsHitAtZero", Math::BoundsKind::Finite, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, -1.0f}, true, 0.0f},
    {"MinXFace", Math::BoundsKind::Finite, {-3.0f, 2.0f, 3.0f}, {1.0f, 0.0f, 0.0f}, true, 3.0f},
    {"MaxXFace", Math::BoundsKind::Finite, {5.0f, 2.0f, 3.0f}, {-1.0f, 0.0f, 0.0f}, true, 3.0f},
    {"MinYFace", Math::BoundsKind::Finite, {1.0f, -2.0f, 3.0f}, {0.0f, 2.0f, 0.0f}, true, 1.0f},
    {"MaxYFace", Math::BoundsKind::Finite, {1.0f, 8.0f, 3.0f}, {0.0f, -1.0f, 0.0f}, true, 4.0f},
    {"MinZFace", Math::BoundsKind::Finite, {1.0f, 2.0f, -1.0f}, {0.0f, 0.0f, 0.5f}, true, 2.0f},
    {"MaxZFace", Math::BoundsKind::Finite, {1.0f, 2.0f, 10.0f}, {0.0f, 0.0f, -1.0f}, true, 4.0f},
    // Outside two slabs at once: the nearer candidate face misses its ranges, the farther one is the entry.
    {"DiagonalEntersThroughTheFartherPlane", Math::BoundsKind::Finite, {-4.0f, -1.0f, 3.0f}, {1.0f, 1.0f, 0.0f},
        true, 4.0f},
    {"CrossingOnAnEdgeCounts", Math::BoundsKind::Finite, {-1.0f, 4.0f, 6.0f}, {1.0f, 0.0f, 0.0f}, true, 1.0f},
    {"OriginOnAFaceHeadingInIsHitAtZero", Math::BoundsKind::Finite, {0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, true,
        0.0f},
    {"OriginOnAFaceHeadingOutMisses", Math::BoundsKind::Finite, {0.0f, 1.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}, false,
        F_INF},
    {"PointingAwayMisses", Math::BoundsKind::Finite, {-3.0f, 2.0f, 3.0f}, {-1.0f, 0.0f, 0.0f}, false, F_INF},
    {"PassingBesideMisses", Math::BoundsKind::Finite, {-3.0f, 4.5f, 3.0f}, {1.0f, 0.0f, 0.0f}, false, F_INF},
    {"ParallelToAFaceOutsideMisses", Math::BoundsKind::Finite, {-1.0f, 2.0f, 3.0f}, {0.0f, 1.0f, 0.0f}, false,
        F_INF},
};

class RayBoundsTest : public testing::TestWithParam<BoundsCase> {};

TEST_P(RayBoundsTest, ReportsTheNearestEntry)
{
    const BoundsCase& c = GetParam();
    // The corners are the same for every kind. The ray of the Empty case would enter them at 5 and
    // that of the Infinite case would miss them, so both results must come from the kind.
    const Math::BoundingBox box{{0.0f, 0.0f, 0.0f}, {2.0f, 4.0f, 6.0f}, c.kind};
    // No case expects this value, so a query that left distance unwritten would be noticed.
    float distance = -123.0f;
    EXPECT_EQ(Math::RayIntersectsBounds({c.origin, c.direction}, box, distance), c.hit);
    // Exact comparison works because the inputs give exact results. In the diagonal case the ray
    // meets the plane y = 0 at 1, where x = -3 is outside, and x = 0 at 4, where y = 3 is inside,
    // so the entry is 4.
    EXPECT_EQ(distance, c.distance);
}

INSTANTIATE_TEST_SUITE_P(Ray, RayBoundsTest, testing::ValuesIn(BOUNDS_CASES),
    [](const auto& info) { return std::string(info.param.name); });

// A false hit does not imply an infinite distance: from z = 7 looking along +Z, the plane z = 5
// lies at -2. Callers must go by the returned flag.
struct TriangleCase
{
    const char* name;
    Math::LocalVector3 origin;
    Math::LocalVector3 direction;
    bool hit;
    float distance;
};

// The triangle (0, 0, 5), (4, 0, 5), (0, 4, 5): u runs along x / 4, v along y / 4.
const TriangleCase TRIANGLE_CASES[] = {
    {"HitInside", {1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, true, 5.0f},
    {"DistanceInDirectionLengths", {1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 2.0f}, true, 2.5f},
    {"HitFromTheOtherSide", {1.0f, 1.0f, 9.0f}, {0.0f, 0.0f, -1.0f}, true, 4.0f},
    {"HitOnAVertex", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, true, 5.0f},
    {"ParallelMisses", {1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, false, F_INF},
    {"ParallelInThePlaneMisses", {1.0f, 1.0f, 5.0f}, {0.0f, 1.0f, 0.0f}, false, F_INF},
    {"NegativeUMisses", {-0.5f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, false, F_INF},
    {"UBeyondOneMisses", {4.5f, -0.1f, 0.0f}, {0.0f, 0.0f, 1.0f}, false, F_INF},
    {"NegativeVMisses", {1.0f, -0.5f, 0.0f}, {0.0f, 0.0f, 1.0f}, false, F_INF},
    {"SumBeyondOneMisses", {2.5f, 2.5f, 0.0f}, {0.0f, 0.0f, 1.0f}, false, F_INF},
    {"BehindTheOriginGivesItsNegativeDistance", {1.0f, 1.0f, 7.0f}, {0.0f, 0.0f, 1.0f}, false, -2.0f},
};

class RayTriangleTest : public testing::TestWithParam<TriangleCase> {};

TEST_P(RayTriangleTest, FindsTheCrossingInsideTheTriangle)
{
    const TriangleCase& c = GetParam();
    float distance = -123.0f;
    // With u = x / 4 and v = y / 4 a hit needs u >= 0, v >= 0 and u + v <= 1. The point (2.5, 2.5)
    // gives 1.25 and misses, while the vertex with u = v = 0 counts.
    EXPECT_EQ(Math::RayIntersectsTriangle({c.origin, c.direction}, {0.0f, 0.0f, 5.0f}, {4.0f, 0.0f, 5.0f},
                  {0.0f, 4.0f, 5.0f}, distance),
        c.hit);
    // EXPECT_FLOAT_EQ allows a few units in the last place and also accepts two equal infinities.
    EXPECT_FLOAT_EQ(distance, c.distance);
}

INSTANTIATE_TEST_SUITE_P(Ray, RayTriangleTest, testing::ValuesIn(TRIANGLE_CASES),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Ray, ANearlyParallelRayCountsAsParallel)
{
    // Edges of length 1e-3 make the determinant about 1e-6 times the direction's out-of-plane part.
    const Math::LocalVector3 v0{0.0f, 0.0f, 0.0f};
    const Math::LocalVector3 v1{0.001f, 0.0f, 0.0f};
    const Math::LocalVector3 v2{0.0f, 0.001f, 0.0f};
    float distance = 0.0f;
    // The determinant is about 5e-7 in size here and 2e-6 in the second call, with the cutoff
    // between them. Only the direction's length differs, so a very short direction or a tiny
    // triangle can turn a crossing into a miss.
    EXPECT_FALSE(Math::RayIntersectsTriangle({{0.0001f, 0.0001f, -1.0f}, {0.0f, 0.0f, 0.5f}}, v0, v1, v2, distance));
    EXPECT_EQ(distance, F_INF);
    EXPECT_TRUE(Math::RayIntersectsTriangle({{0.0001f, 0.0001f, -1.0f}, {0.0f, 0.0f, 2.0f}}, v0, v1, v2, distance));
    // From z = -1 at 2 per unit of distance the plane z = 0 is reached at 0.5.
    EXPECT_FLOAT_EQ(distance, 0.5f);
}

// One ray against the sphere; from an origin inside it, distance is where the ray leaves.
struct SphereCase
{
    const char* name;
    Math::LocalVector3 origin;
    Math::LocalVector3 direction;
    bool hit;
    float distance;
};

// The sphere of radius 2 around (0, 0, 10); directions are unit length.
const SphereCase SPHERE_CASES[] = {
    {"FromOutsideHitsTheNearSide", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, true, 8.0f},
    {"FromOutsideOffCentre", {0.0f, 1.5f, 0.0f}, {0.0f, 0.0f, 1.0f}, true, 10.0f - std::sqrt(1.75f)},
    {"FromInsideHitsTheFarSide", {0.0f, 0.0f, 9.0f}, {0.0f, 0.0f, 1.0f}, true, 3.0f},
    {"FromInsideLookingBackHitsTheFarSide", {0.0f, 0.0f, 9.0f}, {0.0f, 0.0f, -1.0f}, true, 1.0f},
    {"SphereBehindMisses", {0.0f, 0.0f, 20.0f}, {0.0f, 0.0f, 1.0f}, false, F_INF},
    {"PassingBesideMisses", {0.0f, 3.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, false, F_INF},
    {"TangentMisses", {0.0f, 2.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, false, F_INF},
};

class RaySphereTest : public testing::TestWithParam<SphereCase> {};

TEST_P(RaySphereTest, FindsTheSurfaceAlongAUnitDirection)
{
    const SphereCase& c = GetParam();
    float distance = -123.0f;
    // At an offset of 1.5 the half chord is sqrt(4 - 2.25) = sqrt(1.75), so the near side is at 10
    // - sqrt(1.75). At an offset of 2 the half chord is zero, and touching counts as a miss,
    // unlike grazing an edge of the box.
    EXPECT_EQ(Math::RayIntersectsSphere({c.origin, c.direction}, {0.0f, 0.0f, 10.0f}, 2.0f, distance), c.hit);
    EXPECT_FLOAT_EQ(distance, c.distance);
}

INSTANTIATE_TEST_SUITE_P(Ray, RaySphereTest, testing::ValuesIn(SPHERE_CASES),
    [](const auto& info) { return std::string(info.param.name); });
}
