/*
 * Checks the arithmetic of the float vector and the shared math constants on small inputs that can
 * be worked by hand. Results that pass through a square root are compared with a tolerance, the
 * others exactly.
 */
#include "Common/Math/LocalVector3.h"
#include "Common/Math/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
TEST(LocalVector3, NormalizeScalesToUnitLengthAndReturnsTheOldLength)
{
    Math::LocalVector3 v{3.0f, -4.0f, 12.0f};
    // The length is sqrt(9 + 16 + 144) = 13. The call changes v itself, so the lines below read
    // the scaled components.
    EXPECT_FLOAT_EQ(v.Normalize(), 13.0f);
    EXPECT_FLOAT_EQ(v.x, 3.0f / 13.0f);
    EXPECT_FLOAT_EQ(v.y, -4.0f / 13.0f);
    EXPECT_FLOAT_EQ(v.z, 12.0f / 13.0f);
    EXPECT_FLOAT_EQ(v.Length(), 1.0f);
}

TEST(LocalVector3, SubtractAndDistanceMeasureFromTheOtherVector)
{
    const Math::LocalVector3 a{1.0f, 2.0f, 3.0f};
    const Math::LocalVector3 b{4.0f, 6.0f, 3.0f};
    EXPECT_EQ(a.Subtract(b), (Math::LocalVector3{-3.0f, -4.0f, 0.0f}));
    EXPECT_EQ(a.Add(b), (Math::LocalVector3{5.0f, 8.0f, 6.0f}));
    EXPECT_EQ(a.Scale(-0.5f), (Math::LocalVector3{-0.5f, -1.0f, -1.5f}));
    EXPECT_FLOAT_EQ(a.Distance(b), 5.0f);
}

TEST(LocalVector3, CrossIsRightHanded)
{
    EXPECT_EQ(Math::Cross({1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}), (Math::LocalVector3{0.0f, 0.0f, 1.0f}));
    // Swapping the operands would flip the sign, so the expected +y also fixes their order.
    EXPECT_EQ(Math::Cross({0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}), (Math::LocalVector3{0.0f, 1.0f, 0.0f}));
}

TEST(MathConstants, AreTheSinglePrecisionValues)
{
    const Math::MathConstants& constants = Math::Constants();
    EXPECT_EQ(constants.pi, 3.14159265358979f);
    EXPECT_EQ(constants.positiveInfinity, std::numeric_limits<float>::infinity());
    // The two constants are the value and the slope of 1/sqrt(x) at x = 0.959066, both scaled by
    // 1.000311.
    EXPECT_NEAR(constants.fastNormalizeC0, 1.000311 / std::sqrt(0.959066), 1e-6);
    EXPECT_NEAR(constants.fastNormalizeC1, -0.5 / (std::sqrt(0.959066) * 0.959066) * 1.000311, 1e-6);
    EXPECT_EQ(&constants, &Math::Constants()) << "computed once";
}
}
