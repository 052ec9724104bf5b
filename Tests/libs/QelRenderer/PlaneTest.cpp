// Tests/libs/QelRenderer/PlaneTest.cpp
#include <gtest/gtest.h>

#include <cmath>

#include "QelRenderer/Core/Plane.h"

namespace
{
using Math::LocalVector3;
using QelRenderer::Plane;

TEST(RendererPlane, SignedDistanceIsPositiveOnTheNormalsSide)
{
    // The plane z = 2, stored as normal and offset: the distance is the dot product plus the
    // offset, so z = 3 gives 3 - 2 = 1 and z = -1 gives -1 - 2 = -3.
    const Plane floor{{0, 0, 1}, -2};
    EXPECT_FLOAT_EQ(QelRenderer::SignedDistance(floor, {5, 5, 3}), 1);
    EXPECT_FLOAT_EQ(QelRenderer::SignedDistance(floor, {0, 0, -1}), -3);
}

TEST(RendererPlane, TwoPlanesMeetOnALineBothHold)
{
    struct Case
    {
        Plane a;
        Plane b;
    };
    const Case cases[] = {
        {{{0, 0, 1}, 0}, {{1, 0, 0}, -1}},
        {{{0, 1, 0}, -2}, {{0.70710678f, 0, 0.70710678f}, -3}},
        {{{0.6f, 0.8f, 0}, 4}, {{0, 0.6f, 0.8f}, -1.5f}},
    };
    for (const Case& c : cases)
    {
        const Math::Ray line = QelRenderer::IntersectPlanes(c.a, c.b);
        // The order of the operands fixes the sign: b cross a, not a cross b.
        const LocalVector3 expectedDirection = Math::Cross(c.b.normal, c.a.normal);
        EXPECT_EQ(line.direction, expectedDirection);
        // The direction is not normalised, so t is a factor and not a distance; points on both
        // sides of the origin must lie in both planes.
        for (float t : {0.0f, 2.5f, -7.0f})
        {
            const LocalVector3 point = line.origin.Add({line.direction.x * t, line.direction.y * t, line.direction.z * t});
            EXPECT_NEAR(QelRenderer::SignedDistance(c.a, point), 0, 1e-4);
            EXPECT_NEAR(QelRenderer::SignedDistance(c.b, point), 0, 1e-4);
        }
    }
    // The first case by hand: the line x = 1 in the floor, running along -y.
    const Math::Ray line = QelRenderer::IntersectPlanes(cases[0].a, cases[0].b);
    EXPECT_EQ(line.origin, (LocalVector3{1, 0, 0}));
    EXPECT_EQ(line.direction, (LocalVector3{0, -1, 0}));
}

TEST(RendererPlane, ParallelPlanesGiveNoLine)
{
    // Parallel normals have a zero cross product. All six components are tested with isnan because
    // NaN compares unequal even to itself.
    const Math::Ray line = QelRenderer::IntersectPlanes({{0, 0, 1}, 0}, {{0, 0, 1}, -5});
    for (float value : {line.origin.x, line.origin.y, line.origin.z, line.direction.x, line.direction.y, line.direction.z})
        EXPECT_TRUE(std::isnan(value));
}
}
