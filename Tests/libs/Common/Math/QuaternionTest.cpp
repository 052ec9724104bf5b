/*
 * Checks quaternion products, rotation of vectors, normalising, inverses and the conversions to
 * and from axis and angle, matrices, axes and a direction. Components are written x, y, z, w with
 * w as the scalar part, and a default-made quaternion is the identity. Many tests build a rotation
 * with FromAxisAngle, using Unit where the axis is not unit length, and reach the same result in
 * two ways, such as Rotate against the matrix of ToMatrix4. Where a conversion may return either
 * sign of a quaternion, ExpectSameRotation does the comparison.
 */
#include "Common/Math/LocalVector3.h"
#include "Common/Math/MathConstants.h"
#include "Common/Math/Matrix4.h"
#include "Common/Math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// An absolute bound on each component, suited to values of about unit size.
constexpr float TOLERANCE = 1e-5f;

void ExpectNear(const Math::LocalVector3& actual, const Math::LocalVector3& expected, float tolerance = TOLERANCE)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Compares component by component, so q and -q count as different here; ExpectSameRotation is the
// one that accepts both.
void ExpectNear(const Math::Quaternion& actual, const Math::Quaternion& expected, float tolerance = TOLERANCE)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// q and -q are the same rotation.
void ExpectSameRotation(const Math::Quaternion& actual, const Math::Quaternion& expected)
{
    // For unit quaternions of the same rotation the dot product is close to 1 or -1. A negative
    // one means the signs are opposite, and actual is flipped before the comparison.
    const float dot = actual.x * expected.x + actual.y * expected.y + actual.z * expected.z + actual.w * expected.w;
    const float sign = dot < 0.0f ? -1.0f : 1.0f;
    ExpectNear({actual.x * sign, actual.y * sign, actual.z * sign, actual.w * sign}, expected);
}

// Takes v by value because Normalize works in place, which lets callers pass a braced list.
Math::LocalVector3 Unit(Math::LocalVector3 v)
{
    v.Normalize();
    return v;
}

TEST(Quaternion, MultiplyIsTheHamiltonProductInThisTimesOtherOrder)
{
    const Math::Quaternion i{1.0f, 0.0f, 0.0f, 0.0f};
    const Math::Quaternion j{0.0f, 1.0f, 0.0f, 0.0f};
    // With i, j, k on x, y, z: ij = k, ji = -k and ii = -1. The first two would swap if the
    // factors were taken in the other order.
    EXPECT_EQ(i.Multiply(j), (Math::Quaternion{0.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(j.Multiply(i), (Math::Quaternion{0.0f, 0.0f, -1.0f, 0.0f}));
    EXPECT_EQ(i.Multiply(i), (Math::Quaternion{0.0f, 0.0f, 0.0f, -1.0f}));
}

TEST(Quaternion, AProductRotatesByTheOtherFactorFirst)
{
    // The two axes are not parallel, so the rotations do not commute and a reversed product would
    // fail.
    const Math::Quaternion a = Math::Quaternion::FromAxisAngle(Unit({1.0f, 2.0f, -1.0f}), 0.7f);
    const Math::Quaternion b = Math::Quaternion::FromAxisAngle(Unit({-3.0f, 0.5f, 2.0f}), 2.1f);
    const Math::LocalVector3 v{0.3f, -1.2f, 2.0f};
    ExpectNear(a.Multiply(b).Rotate(v), a.Rotate(b.Rotate(v)));
}

TEST(Quaternion, FromAxisAngleTurnsCounterClockwiseAboutTheAxis)
{
    const float pi = Math::Constants().pi;
    const Math::Quaternion q = Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, pi / 2.0f);
    // The quaternion holds half the angle: sin(pi / 4) = cos(pi / 4) = sqrt(0.5).
    ExpectNear(q, {0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)});
    ExpectNear(q.Rotate({1.0f, 0.0f, 0.0f}), {0.0f, 1.0f, 0.0f});
}

TEST(Quaternion, RotateAgreesWithToMatrix4)
{
    // Covers the identity, a small angle, angles close to a half turn and a negative angle.
    const Math::Quaternion rotations[] = {
        Math::Quaternion{},
        Math::Quaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, 0.4f),
        Math::Quaternion::FromAxisAngle(Unit({1.0f, 1.0f, 1.0f}), 2.0f),
        Math::Quaternion::FromAxisAngle(Unit({-0.2f, 0.9f, 0.4f}), 3.0f),
        Math::Quaternion::FromAxisAngle(Unit({0.0f, -1.0f, 5.0f}), -1.3f),
    };
    const Math::LocalVector3 vectors[] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {-2.0f, 0.5f, 3.0f}};
    for (const Math::Quaternion& q : rotations)
    {
        const Math::Matrix4 matrix = q.ToMatrix4();
        for (const Math::LocalVector3& v : vectors)
        {
            SCOPED_TRACE(testing::Message() << q.x << ' ' << q.y << ' ' << q.z << ' ' << q.w);
            ExpectNear(q.Rotate(v), matrix.TransformPoint(v));
        }
        // A pure rotation has no perspective part, and these elements must be exact, not merely
        // near.
        EXPECT_EQ(matrix.m[3], (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
        EXPECT_EQ(matrix.m[0][3], 0.0f);
    }
}

// The axis may have any length, since the test passes it through Unit. The name becomes part of
// the test's name, so it must be unique and made of letters, digits or underscores.
struct MatrixCase
{
    const char* name;
    Math::LocalVector3 axis;
    float angle;
};

// Small angles make the trace positive; half turns about each axis make that axis's diagonal element the largest.
const MatrixCase MATRIX_CASES[] = {
    {"PositiveTrace", {0.3f, -0.5f, 0.8f}, 0.9f},
    {"LargestX", {1.0f, 0.2f, -0.1f}, 3.0f},
    {"LargestY", {0.1f, -1.0f, 0.3f}, 2.9f},
    {"LargestZ", {-0.2f, 0.1f, 1.0f}, 3.1f},
    {"ExactHalfTurnAboutX", {1.0f, 0.0f, 0.0f}, 3.14159265f},
    {"ExactHalfTurnAboutY", {0.0f, 1.0f, 0.0f}, 3.14159265f},
    {"ExactHalfTurnAboutZ", {0.0f, 0.0f, 1.0f}, 3.14159265f},
};

class FromMatrix3Test : public testing::TestWithParam<MatrixCase> {};

TEST_P(FromMatrix3Test, RecoversTheRotationOfToMatrix4)
{
    const Math::Quaternion q = Math::Quaternion::FromAxisAngle(Unit(GetParam().axis), GetParam().angle);
    const Math::Matrix4 matrix = q.ToMatrix4();
    // The trace of the 3x3 part is 1 + 2 cos(angle): about 2.24 at 0.9 rad but -0.98 at 3.0 rad.
    // Near a half turn w is close to 0, so rounding may decide the sign of the result; only the
    // rotation is compared.
    ExpectSameRotation(Math::Quaternion::FromMatrix3(matrix), q);

    // The same rotation given as the images of the three axes, i.e. the matrix's columns.
    const Math::LocalVector3 xAxis{matrix.m[0][0], matrix.m[1][0], matrix.m[2][0]};
    const Math::LocalVector3 yAxis{matrix.m[0][1], matrix.m[1][1], matrix.m[2][1]};
    const Math::LocalVector3 zAxis{matrix.m[0][2], matrix.m[1][2], matrix.m[2][2]};
    ExpectSameRotation(Math::Quaternion::FromAxes(xAxis, yAxis, zAxis), q);
}

INSTANTIATE_TEST_SUITE_P(Quaternion, FromMatrix3Test, testing::ValuesIn(MATRIX_CASES),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Quaternion, FromDirectionOfTheReferenceAxisIsTheIdentity)
{
    // The reference axis is +Z. The second case shows that the direction need not have unit
    // length.
    EXPECT_EQ(Math::Quaternion::FromDirection({0.0f, 0.0f, 1.0f}), Math::Quaternion{});
    EXPECT_EQ(Math::Quaternion::FromDirection({0.0f, 0.0f, 4.0f}), Math::Quaternion{});
}

TEST(Quaternion, FromDirectionNearlyOppositeTheReferenceFallsBackToAHalfTurnAboutX)
{
    // Opposite to +Z every axis perpendicular to Z gives an equally short arc, so one has to be
    // chosen. The test pins the sign of x too, though +1 would be the same rotation.
    const Math::Quaternion fallback{-1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(Math::Quaternion::FromDirection({0.0f, 0.0f, -1.0f}), fallback);
    EXPECT_EQ(Math::Quaternion::FromDirection({0.001f, 0.0f, -1.0f}), fallback);
    // A zero direction has no arc at all and takes the same fallback.
    EXPECT_EQ(Math::Quaternion::FromDirection({0.0f, 0.0f, 0.0f}), fallback);
    // Just outside the fallback's reach the arc is taken normally.
    const Math::LocalVector3 direction = Unit({0.02f, 0.0f, -1.0f});
    const Math::Quaternion q = Math::Quaternion::FromDirection(direction);
    // The turn is about 0.02 rad short of a half turn, so w is about sin(0.01) = 0.01: small, but
    // not the fallback's 0.
    EXPECT_GT(q.w, 0.0f);
    // So close to the opposite direction, small rounding errors grow in the result, which the
    // wider tolerance allows for.
    ExpectNear(q.Rotate({0.0f, 0.0f, 1.0f}), direction, 5e-3f);
}

TEST(Quaternion, FromDirectionTakesTheReferenceAxisOntoTheDirection)
{
    const Math::LocalVector3 directions[] = {
        {1.0f, 0.0f, 0.0f}, {0.0f, -3.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, {-0.5f, 0.2f, -0.8f}};
    for (const Math::LocalVector3& direction : directions)
    {
        SCOPED_TRACE(testing::Message() << direction.x << ' ' << direction.y << ' ' << direction.z);
        const Math::Quaternion q = Math::Quaternion::FromDirection(direction);
        // The result has unit length even for directions that do not, such as (0, -3, 0).
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, TOLERANCE);
        // The cross product of +Z and (x, y, z) is (-y, x, 0), so the z component is exactly zero.
        EXPECT_EQ(q.z, 0.0f) << "the shortest arc turns about an axis perpendicular to +Z";
        ExpectNear(q.Rotate({0.0f, 0.0f, 1.0f}), Unit(direction));
    }
}

TEST(Quaternion, InverseUndoesARotationOfAnyLength)
{
    // The squared norm is 0.25 + 1 + 4 + 2.25 = 7.5. The conjugate alone would give a product of
    // 7.5 in w, so the inverse must also divide by the squared norm.
    const Math::Quaternion q{0.5f, -1.0f, 2.0f, 1.5f};
    ExpectNear(q.Multiply(q.Inverse()), Math::Quaternion{});
    ExpectNear(q.Inverse().Multiply(q), Math::Quaternion{});
    EXPECT_EQ(q.Conjugate(), (Math::Quaternion{-0.5f, 1.0f, -2.0f, 1.5f}));
}

TEST(Quaternion, InverseOfZeroIsTheIdentity)
{
    // Dividing by the squared norm would give NaN here, so zero is a case of its own. The
    // parentheses keep the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ((Math::Quaternion{0.0f, 0.0f, 0.0f, 0.0f}.Inverse()), Math::Quaternion{});
}

TEST(Quaternion, NormalizeScalesToUnitNorm)
{
    // The norm is sqrt(1 + 4 + 4 + 16) = 5, so each component is divided by 5.
    Math::Quaternion q{1.0f, -2.0f, 2.0f, 4.0f};
    q.Normalize();
    ExpectNear(q, {0.2f, -0.4f, 0.4f, 0.8f});
}

// The parameter is the squared norm of the input, not its length.
class FastNormalizeTest : public testing::TestWithParam<float> {};

TEST_P(FastNormalizeTest, StaysCloseToNormalizeForNearUnitInputs)
{
    // A quaternion with the wanted squared norm: the direction is arbitrary.
    const float squaredNorm = GetParam();
    // These components have a squared norm of 0.95, so they are normalised before being scaled to
    // the wanted value.
    Math::Quaternion q{0.1f, -0.7f, 0.3f, 0.6f};
    q.Normalize();
    // Lengths scale with the square root: for a squared norm of 0.5 each component is multiplied
    // by about 0.707.
    const float scale = std::sqrt(squaredNorm);
    q = {q.x * scale, q.y * scale, q.z * scale, q.w * scale};

    Math::Quaternion fast = q;
    fast.FastNormalize();
    Math::Quaternion exact = q;
    exact.Normalize();
    // FastNormalize is an approximation, so it gets a tolerance a hundred times wider than the
    // default.
    ExpectNear(fast, exact, 1e-3f);
}

// Either side of the two refinement thresholds (0.915212 and 0.6521197), the centre 0.959066, and unit length.
INSTANTIATE_TEST_SUITE_P(Quaternion, FastNormalizeTest,
    testing::Values(1.02f, 1.0f, 0.97f, 0.959066f, 0.93f, 0.9153f, 0.9152f, 0.8f, 0.6522f, 0.6521f, 0.5f, 0.4f));
}
