// Tests/libs/QelRenderer/Scene/FrustumTest.cpp
#include <gtest/gtest.h>

#include <cmath>

#include "QelRenderer/Scene/Frustum.h"
#include "QelRenderer/Scene/ProjectionValues.h"

namespace
{
using QelRenderer::Frustum;
using QelRenderer::ProjectionValues;

constexpr std::int64_t UNIT = 1000000;

void ExpectMatrix(const Math::Matrix4& actual, const float (&expected)[16])
{
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i / 4][i % 4], expected[i], 1e-5f) << "element " << i;
}

TEST(ProjectionValues, SetGivesTheNearRectangleOfTheFieldOfViewAndAspect)
{
    ProjectionValues values;
    values.Set(4.0f / 3.0f, 45.0f, 50.0f, 5000.0f, false);
    EXPECT_NEAR(values.top, 20.7107f, 1e-3f);
    EXPECT_FLOAT_EQ(values.bottom, -values.top);
    EXPECT_NEAR(values.right, 27.6142f, 1e-3f);
    EXPECT_FLOAT_EQ(values.left, -values.right);
    EXPECT_EQ(values.nearPlane, 50.0f);
    EXPECT_EQ(values.farPlane, 5000.0f);
    EXPECT_EQ(values.orthographic, 0);
}

TEST(ProjectionValues, BuildMatrixOfBothKindsElementByElement)
{
    ProjectionValues perspective;
    perspective.Set(4.0f / 3.0f, 45.0f, 50.0f, 5000.0f, false);
    const float n = 50.0f;
    const float f = 5000.0f;
    const float w = perspective.right - perspective.left;
    const float h = perspective.top - perspective.bottom;
    const float expectedPerspective[16] = {2 * n / w, 0, 0, 0, 0, 2 * n / h, 0, 0,
                                           0, 0, f / (n - f), n * f / (n - f), 0, 0, -1, 0};
    ExpectMatrix(perspective.BuildMatrix(), expectedPerspective);

    ProjectionValues ortho;
    ortho.Set(2.0f, 90.0f, 1.0f, 11.0f, true);  // top 1, right 2
    const float expectedOrtho[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.1f, -0.1f, 0, 0, 0, 1};
    ExpectMatrix(ortho.BuildMatrix(), expectedOrtho);

    // A view-space point on the near plane maps to depth 0, one on the far plane to depth 1.
    const std::array<float, 4> nearPoint = Math::TransformVector4(perspective.BuildMatrix(), {0, 0, -n, 1});
    const std::array<float, 4> farPoint = Math::TransformVector4(perspective.BuildMatrix(), {0, 0, -f, 1});
    EXPECT_NEAR(nearPoint[2] / nearPoint[3], 0.0f, 1e-5f);
    EXPECT_NEAR(farPoint[2] / farPoint[3], 1.0f, 1e-5f);
}

TEST(Frustum, TheInverseSquareRootTrickIsCloseAfterOneNewtonStep)
{
    for (const float v : {1.0f, 2.0f, 1.5f, 17.0f, 0.01f})
        EXPECT_NEAR(QelRenderer::FastInverseSqrt(v) * std::sqrt(v), 1.0f, 0.002f) << v;
}

// A camera at the origin looking down -z: 90 degrees, square, near 1, far 100.
Frustum Square(bool orthographic, const Math::FixedVector3& origin = {})
{
    ProjectionValues values;
    values.Set(1.0f, 90.0f, 1.0f, 100.0f, orthographic);
    Frustum frustum;
    frustum.Build(values, Math::Matrix4{}, origin);
    return frustum;
}

// The planes a point lies outside of, as a mask.
std::uint32_t OutsideMask(const Frustum& frustum, const Math::LocalVector3& p)
{
    std::uint32_t mask = 0;
    for (std::int32_t k = 0; k < Frustum::PLANE_COUNT; ++k)
        if (QelRenderer::SignedDistance(frustum.GetPlane(k), p) > 0.0f)
            mask |= 1u << k;
    return mask;
}

struct PointCase
{
    const char* name;
    Math::LocalVector3 point;
    std::uint32_t perspectiveMask;
    std::uint32_t orthographicMask;
};
const PointCase POINT_CASES[] = {
    {"Ahead", {0, 0, -10}, 0, 0},
    {"BeforeTheNearPlane", {0, 0, -0.5f}, 1, 1},
    {"BeyondTheFarPlane", {0, 0, -200}, 2, 2},
    {"Left", {-20, 0, -10}, 4, 4},
    {"Right", {20, 0, -10}, 8, 8},
    {"Above", {0, 20, -10}, 16, 16},
    {"Below", {0, -20, -10}, 32, 32},
    {"InsideTheConeButOutsideTheBox", {5, 0, -10}, 0, 8},
};

class FrustumPointTest : public testing::TestWithParam<PointCase>
{
};

TEST_P(FrustumPointTest, APointIsOutsideExactlyThePlanesItLiesBeyond)
{
    EXPECT_EQ(OutsideMask(Square(false), GetParam().point), GetParam().perspectiveMask);
    EXPECT_EQ(OutsideMask(Square(true), GetParam().point), GetParam().orthographicMask);
}
INSTANTIATE_TEST_SUITE_P(Frustum, FrustumPointTest, testing::ValuesIn(POINT_CASES),
                         [](const testing::TestParamInfo<PointCase>& info) { return info.param.name; });

TEST(Frustum, PlanesHoldTheirThreeVectorsAndTheSidePlanesPassThroughTheEye)
{
    const Frustum frustum = Square(false);
    const Frustum::FrustumPlane& right = frustum.GetFrustumPlane(3);
    EXPECT_NEAR(right.normal[0], std::sqrt(0.5f), 2e-3f);
    EXPECT_NEAR(right.normal[2], std::sqrt(0.5f), 2e-3f);
    EXPECT_EQ(right.normal[3], 0.0f);
    EXPECT_EQ(right.threshold[0], 0.0f);
    const Frustum::FrustumPlane& farPlane = frustum.GetFrustumPlane(1);
    EXPECT_EQ(farPlane.normalAndThreshold[3], -100.0f);
    EXPECT_EQ(farPlane.threshold[3], 100.0f);
    // The far-right corner of the near rectangle lies on the right plane (within the trick's precision).
    EXPECT_NEAR(QelRenderer::SignedDistance(frustum.GetPlane(3), {1, 0, -1}), 0.0f, 1e-5f);
}

TEST(Frustum, TheStoredPlaneIsTestedFirstAndAnOutsideResultStoresTheRejectingPlane)
{
    const Frustum frustum = Square(false);
    // Beyond both the far plane (1) and the right plane (3).
    const Math::LocalVector3 centre{300, 0, -200};
    std::uint32_t outMask = 0;
    std::uint32_t last = 3;
    EXPECT_EQ(frustum.TestBox(centre, 1.0f, Frustum::ALL_PLANES, outMask, last), Frustum::OUTSIDE);
    EXPECT_EQ(last, 3u);  // plane 3 rejected it before plane 1 was reached
    last = 0;
    EXPECT_EQ(frustum.TestBox(centre, 1.0f, Frustum::ALL_PLANES, outMask, last), Frustum::OUTSIDE);
    EXPECT_EQ(last, 1u);
}

TEST(Frustum, OnlyThePlanesOfTheMaskAreTestedAndTheIntersectedOnesAreReported)
{
    const Frustum frustum = Square(false);
    std::uint32_t outMask = 0;
    std::uint32_t last = 0;
    // Outside the right plane, but that plane is not in the mask.
    EXPECT_EQ(frustum.TestBox({300, 0, -50}, 1.0f, 0b000011, outMask, last), Frustum::INSIDE);
    EXPECT_EQ(outMask, 0u);
    // A box around the eye crosses the near plane and the four side planes.
    EXPECT_EQ(frustum.TestBox({0, 0, 0}, 5.0f, Frustum::ALL_PLANES, outMask, last), Frustum::INTERSECTING);
    EXPECT_EQ(outMask, 0b111101u);
    EXPECT_EQ(frustum.TestBox({0, 0, -50}, 5.0f, Frustum::ALL_PLANES, outMask, last), Frustum::INSIDE);
    EXPECT_EQ(outMask, 0u);
}

TEST(Frustum, TheSphereTestTurnsTheOffsetAndComparesWithTheRadius)
{
    const Math::FixedVector3 eye{5000 * UNIT, 0, 0};
    const Frustum frustum = Square(false, eye);
    const Math::FixedVector3 at{5000 * UNIT, 0, -10 * UNIT};
    EXPECT_TRUE(frustum.TestSphere(at, {}, {}, 1.0f));
    // An offset of 30 along x leaves it outside the right plane by about 14 units.
    EXPECT_FALSE(frustum.TestSphere(at, {}, {30, 0, 0}, 1.0f));
    EXPECT_TRUE(frustum.TestSphere(at, {}, {30, 0, 0}, 15.0f));
    // The same offset turned by a half turn about z points left, and outside the left plane.
    const Math::Quaternion halfTurn = Math::Quaternion::FromAxisAngle({0, 0, 1}, 3.14159265f);
    EXPECT_FALSE(frustum.TestSphere(at, halfTurn, {30, 0, 0}, 1.0f));
    EXPECT_TRUE(frustum.TestSphere(at, halfTurn, {10, 0, 0}, 1.0f));
}
}
