/*
 * Checks the conversion between 16-bit half floats and 32-bit floats, both handled as raw bit
 * patterns so that signed zeros and NaN payloads can be compared exactly. Widening loses nothing:
 * a table covers special values, and a loop compares the finite halves with values computed from
 * their fields. Narrowing truncates instead of rounding, turns overflow into infinity and treats
 * tiny negative values and NaNs specially, as the second table pins down. The last test joins both
 * directions.
 */
#include "Common/Math/Half.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace
{
struct HalfCase
{
    const char* name;
    std::uint16_t half;
    std::uint32_t floatBits;
};

// For normal values the exponent field grows by 127 - 15 = 112 and the mantissa moves up 13 bits.
// 0x3555 has exponent 13 and mantissa 0x155, which become 125 and 0x2AA000, giving 0x3EAAA000.
const HalfCase CASES[] = {
    {"Zero", 0x0000, 0x00000000u},
    {"NegativeZeroKeepsItsSign", 0x8000, 0x80000000u},
    {"One", 0x3C00, 0x3F800000u},
    {"MinusTwo", 0xC000, 0xC0000000u},
    {"OneThird", 0x3555, 0x3EAAA000u},
    {"SmallestNormal", 0x0400, 0x38800000u},     // 2^-14
    {"SmallestSubnormal", 0x0001, 0x33800000u},  // 2^-24
    {"LargestSubnormal", 0x03FF, 0x387FC000u},   // 1023 * 2^-24
    {"NegativeSubnormal", 0x8200, 0xB8000000u},  // -2^-15
    {"Largest", 0x7BFF, 0x477FE000u},            // 65504
    {"PositiveInfinity", 0x7C00, 0x7F800000u},
    {"NegativeInfinity", 0xFC00, 0xFF800000u},
    {"QuietNaN", 0x7E00, 0x7FC00000u},
    {"SignallingNaNKeepsPayload", 0x7C01, 0x7F802000u},
    {"NegativeNaNKeepsPayload", 0xFDAB, 0xFFB56000u},
};

class HalfToFloatTest : public testing::TestWithParam<HalfCase> {};

TEST_P(HalfToFloatTest, WidensToTheEqualFloat)
{
    EXPECT_EQ(Math::HalfToFloat(GetParam().half), GetParam().floatBits);
}

INSTANTIATE_TEST_SUITE_P(Half, HalfToFloatTest, testing::ValuesIn(CASES),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Half, EveryFiniteHalfWidensToItsExactValue)
{
    // The counter is wider than 16 bits because a 16-bit one would wrap at 0xFFFF and never end
    // the loop.
    for (std::uint32_t bits = 0; bits <= 0xFFFF; ++bits)
    {
        const std::uint32_t exponent = (bits >> 10) & 0x1F;
        if (exponent == 0x1F)
            continue;
        // For 0x3C00 the exponent is 15 and the mantissa 0, so the value is 1024 * 2^-10 = 1.
        const int mantissa = static_cast<int>(bits & 0x3FF);
        // value = mantissa * 2^-24 for subnormals, (1024 + mantissa) * 2^(exponent - 25) otherwise.
        const float magnitude = exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
                                              : std::ldexp(static_cast<float>(1024 + mantissa),
                                                    static_cast<int>(exponent) - 25);
        // Negating 0.0f gives -0.0f, so the bit comparison also checks the sign of 0x8000.
        const float expected = (bits & 0x8000) != 0 ? -magnitude : magnitude;
        ASSERT_EQ(Math::HalfToFloat(static_cast<std::uint16_t>(bits)), std::bit_cast<std::uint32_t>(expected))
            << std::hex << bits;
    }
}
}

namespace
{
struct NarrowCase
{
    const char* name;
    std::uint32_t floatBits;
    std::uint16_t half;
};

// Truncation keeps 0x3FFFFFFF, just below two, at 0x3FFF, where rounding would give 0x4000. A NaN
// keeps its top ten mantissa bits; if these are all zero, as in 0x7F800001, bit 0x200 is set,
// since 0x7C00 alone would mean infinity.
const NarrowCase NARROW_CASES[] = {
    {"Zero", 0x00000000u, 0x0000},
    {"NegativeZeroIsPositiveZero", 0x80000000u, 0x0000},
    {"One", 0x3F800000u, 0x3C00},
    {"OneThirdTruncates", 0x3EAAAAABu, 0x3555},
    {"JustBelowTwoTruncatesTowardsZero", 0x3FFFFFFFu, 0x3FFF},
    {"Largest", 0x477FE000u, 0x7BFF},
    {"JustBelowOverflowTruncatesToLargest", 0x477FFFFFu, 0x7BFF},
    {"OverflowIsInfinity", 0x47800000u, 0x7C00},
    {"NegativeOverflow", 0xC7800000u, 0xFC00},
    {"Infinity", 0x7F800000u, 0x7C00},
    {"SeventyThousandIsInfinity", 0x4788B800u, 0x7C00},
    {"NaNStaysNaN", 0x7FC00000u, 0x7E00},
    {"NaNWithoutTopMantissaBitsGetsTheQuietBit", 0x7F800001u, 0x7E00},
    {"NaNKeepsItsTopMantissaBits", 0x7FC02000u, 0x7E01},
    {"SignallingNaNIsNotMadeQuiet", 0x7F802000u, 0x7C01},
    {"NegativeNaNKeepsSignAndTopBits", 0xFFB56000u, 0xFDAB},
    {"SmallestNormal", 0x38800000u, 0x0400},
    {"LargestSubnormal", 0x387FC000u, 0x03FF},
    {"SmallestSubnormal", 0x33800000u, 0x0001},
    {"BelowSmallestSubnormalIsZero", 0x33000000u, 0x0000},
    {"JustAboveSmallestSubnormal", 0x33800001u, 0x0001},
    {"NegativeSubnormal", 0xB3800000u, 0x8001},
    {"ExponentOf102NegativeKeepsItsSign", 0xB3000000u, 0x8000},
    {"ExponentOf101NegativeIsPositiveZero", 0xB2800000u, 0x0000},
    {"MinusTenToTheMinusTenIsPositiveZero", 0xAEDBE6FFu, 0x0000},
    {"FloatSubnormalIsZero", 0x00000001u, 0x0000},
    {"NegativeFloatSubnormalIsPositiveZero", 0x80000001u, 0x0000},
};

class FloatToHalfTest : public testing::TestWithParam<NarrowCase> {};

TEST_P(FloatToHalfTest, NarrowsByTruncation)
{
    // The sign of a negative result that becomes zero depends on the float's exponent field: at
    // 102 the result is 0x8000, while at 101 and below, -0 included, it is 0x0000.
    EXPECT_EQ(Math::FloatToHalf(GetParam().floatBits), GetParam().half);
}

INSTANTIATE_TEST_SUITE_P(Half, FloatToHalfTest, testing::ValuesIn(NARROW_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Half, EveryFiniteHalfButNegativeZeroSurvivesTheRoundTrip)
{
    for (std::uint32_t half = 0; half < 0x10000u; ++half)
    {
        if ((half & 0x7C00u) == 0x7C00u || half == 0x8000u)
            continue;  // infinities and NaNs; -0 narrows back to +0
        // Widening adds only zero bits below the half's mantissa, so truncation has nothing to
        // lose and the same bits must return.
        ASSERT_EQ(Math::FloatToHalf(Math::HalfToFloat(static_cast<std::uint16_t>(half))), half);
    }
}
}
