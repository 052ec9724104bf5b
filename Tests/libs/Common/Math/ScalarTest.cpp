#include "Common/Math/Scalar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
// The bits every machine must compute: the turn on the spot builds the checksummed orientation from these.
struct Case
{
    float radians;
    std::uint32_t sinBits;
    std::uint32_t cosBits;
};
const Case CASES[] = {
    {0x0p+0f, 0x00000000u, 0x3F800000u},
    {-0x0p+0f, 0x80000000u, 0x3F800000u},
    {0x1.5798eep-27f, 0x322BCC77u, 0x3F800000u},   // 1e-8
    {0x1.8209f6p-5f, 0x3D40F2B2u, 0x3F7FB73Fu},    // half the angle of a 0.3 pi rad/s turn step
    {0x1p-1f, 0x3EF57744u, 0x3F60A940u},
    {0x1.921fb6p-1f, 0x3F3504F3u, 0x3F3504F3u},    // pi / 4
    {0x1p+0f, 0x3F576AA4u, 0x3F0A5140u},
    {0x1.921fb6p+0f, 0x3F800000u, 0xB33BBD2Eu},    // pi / 2
    {0x1p+1f, 0x3F68C7B7u, 0xBED51133u},
    {0x1.921fb6p+1f, 0xB3BBBD2Eu, 0xBF800000u},    // pi
    {-0x1.921fb6p+1f, 0x33BBBD2Eu, 0xBF800000u},   // -pi
    {0x1.2d97c8p+2f, 0xBF800000u, 0x324CDE2Eu},    // 3 pi / 2
    {-0x1p-2f, 0xBE7D5777u, 0x3F780AA5u},
    {0x1.4p+3f, 0xBF0B44F8u, 0xBF56CD64u},         // 10
    {0x1.9p+6f, 0xBF01A12Eu, 0x3F5CC0EEu},         // 100
    {0x1.f4p+9f, 0x3F53AE61u, 0x3F0FF813u},        // 1000
    {0x1.e240cap+16f, 0xBF7FA83Du, 0x3D53E807u},   // 123456.79
    {0x1.c9c38p+24f, 0x3F76D13Eu, 0xBE87E65Du},    // 3e7, past the direct reduction
    {0x1.dcd65p+29f, 0x3F0BBC66u, 0x3F567FC6u},    // 1e9
    {-0x1.2309cep+41f, 0x3F722DE3u, 0x3EA5F450u},  // -2.5e12
    {0x1.c6bf52p+49f, 0x3F7F5BD5u, 0x3D90DEAAu},   // 1e15
    {0x1.bc16d6p+59f, 0x3F3895EDu, 0xBF31619Fu},   // 1e18
    {-0x1.a0556ap+64f, 0x00000000u, 0x3F800000u},  // -3e19
    {0x1.8b8458p+65f, 0x00000000u, 0x3F800000u},   // 5.7e19, near where whole turns outgrew 64-bit integers
};

TEST(FloatSinCos, GiveThePinnedBitsOnATableOfAngles)
{
    for (const Case& c : CASES)
    {
        SCOPED_TRACE(testing::Message() << c.radians);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(Math::FloatSin(c.radians)), c.sinBits);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(Math::FloatCos(c.radians)), c.cosBits);
    }
}

// Against the C library's double-precision functions rounded to float: within one unit in the last place over
// angles from 1e-9 to 1e6 of either sign.
TEST(FloatSinCos, StayWithinOneUnitInTheLastPlaceOfTheExactValue)
{
    const auto unitsApart = [](float a, float b)
    {
        const auto ordered = [](float value)
        {
            const std::int64_t bits = std::bit_cast<std::int32_t>(value);
            return bits < 0 ? std::int64_t{INT32_MIN} - bits : bits;
        };
        const std::int64_t difference = ordered(a) - ordered(b);
        return difference < 0 ? -difference : difference;
    };
    for (std::uint32_t bits = std::bit_cast<std::uint32_t>(1e-9f); bits < std::bit_cast<std::uint32_t>(1e6f);
         bits += 4099u)
    {
        for (const float radians : {std::bit_cast<float>(bits), -std::bit_cast<float>(bits)})
        {
            const std::int64_t sinError =
                unitsApart(Math::FloatSin(radians), static_cast<float>(std::sin(static_cast<double>(radians))));
            const std::int64_t cosError =
                unitsApart(Math::FloatCos(radians), static_cast<float>(std::cos(static_cast<double>(radians))));
            ASSERT_LE(sinError, 1) << "sin " << radians;
            ASSERT_LE(cosError, 1) << "cos " << radians;
        }
    }
}

// Whole turns were counted in a 64-bit integer, undefined past 5.8e19 (sine -inf and cosine +inf in the optimised
// build): every finite angle up to the largest float gives a point of the unit circle.
TEST(FloatSinCos, GiveAPointOfTheUnitCircleForEveryFiniteAngle)
{
    std::vector<float> angles = {4.7e21f, 1e30f, std::numeric_limits<float>::max()};
    for (std::uint32_t bits = std::bit_cast<std::uint32_t>(1e6f); bits < 0x7F800000u; bits += 65521u)
        angles.push_back(std::bit_cast<float>(bits));
    for (const float angle : angles)
    {
        for (const float radians : {angle, -angle})
        {
            const float sine = Math::FloatSin(radians);
            const float cosine = Math::FloatCos(radians);
            ASSERT_LE(std::fabs(sine), 1.0f) << radians;
            ASSERT_LE(std::fabs(cosine), 1.0f) << radians;
            ASSERT_NEAR(sine * sine + cosine * cosine, 1.0f, 1e-6f) << radians;
        }
    }
}

TEST(FloatSinCos, GiveNaNForNaNAndInfinities)
{
    for (const float radians : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()})
    {
        EXPECT_TRUE(std::isnan(Math::FloatSin(radians)));
        EXPECT_TRUE(std::isnan(Math::FloatCos(radians)));
    }
}
}
