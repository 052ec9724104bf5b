/*
 * Checks the conversion between float coordinates and signed 64-bit fixed-point ones counted in
 * millionths. One table drives both FromLocal and AddLocal, so the two must convert alike;
 * separate tests cover accumulation, sums past the limits, ToLocal and the round trip. Values out
 * of range go to the nearer limit and NaN goes to 0. The last test reads the log of a child
 * process to check that bad values are reported once.
 */
#include "Common/Math/FixedVector3.h"
#include "Common/Math/LocalVector3.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace
{
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr float F_INF = std::numeric_limits<float>::infinity();

struct ConversionCase
{
    // Becomes part of the generated test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    float local;
    std::int64_t fixed;
};

// The expected values fit adding 0.5 to the product and truncating towards zero: 2500000.5 gives
// 2500000, but -2499999.5 gives -2499999. Near the limit of about 9223372036854.8 units,
// neighbouring floats are 1048576 apart, so the in-range and beyond-range cases are adjacent
// floats.
const ConversionCase CONVERSIONS[] = {
    {"Zero", 0.0f, 0},
    {"NegativeZero", -0.0f, 0},
    {"PositiveHalfRoundsToNearest", 2.5f, 2500000},
    {"NegativeMovesUpByAMillionth", -2.5f, -2499999},
    {"NegativeWholeAlsoMovesUp", -1.0f, -999999},
    {"NearestFloatToAMillionth", 0.000001f, 1},
    {"NegativeNearestFloatToAMillionth", -0.000001f, 0},
    {"LargeExact", 999999995904.0f, 999999995904000000},
    // The largest float whose product stays below 2^63, and the next one up.
    {"LargestInRange", 9223372013568.0f, 9223372013568000000},
    {"JustBeyondMaximum", 9223373062144.0f, I64_MAX},
    {"LargestNegativeInRange", -9223372013568.0f, -9223372013568000000},
    {"JustBeyondMinimum", -9223373062144.0f, I64_MIN},
    {"HugePositive", 1.0e30f, I64_MAX},
    {"HugeNegative", -1.0e30f, I64_MIN},
    {"PositiveInfinity", F_INF, I64_MAX},
    {"NegativeInfinity", -F_INF, I64_MIN},
    {"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
};

class FixedConversionTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(FixedConversionTest, FromLocalTruncatesTheShiftedProductAndClampsWhatDoesNotFit)
{
    const ConversionCase& c = GetParam();
    // Each coordinate on its own axis, so a mix-up between axes shows.
    const Math::FixedVector3 onX = Math::FixedVector3::FromLocal({c.local, 1.0f, -1.0f});
    EXPECT_EQ(onX, (Math::FixedVector3{c.fixed, 1000000, -999999}));
    const Math::FixedVector3 onZ = Math::FixedVector3::FromLocal({0.0f, 2.5f, c.local});
    EXPECT_EQ(onZ, (Math::FixedVector3{0, 2500000, c.fixed}));
}

TEST_P(FixedConversionTest, AddLocalAddsTheSameConvertedValue)
{
    const ConversionCase& c = GetParam();
    // Starts at zero, so the sum is the converted value itself.
    Math::FixedVector3 position;
    position.AddLocal({c.local, c.local, c.local});
    EXPECT_EQ(position, (Math::FixedVector3{c.fixed, c.fixed, c.fixed}));
}

INSTANTIATE_TEST_SUITE_P(FixedVector3, FixedConversionTest, testing::ValuesIn(CONVERSIONS),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FixedVector3, AddLocalAccumulatesOntoTheExistingPosition)
{
    Math::FixedVector3 position{10000000, -5, 3};
    position.AddLocal({-2.5f, 0.000001f, -0.000001f});
    // The steps are -2499999, 1 and 0, so x becomes 10000000 - 2499999 = 7500001.
    EXPECT_EQ(position, (Math::FixedVector3{7500001, -4, 3}));
}

TEST(FixedVector3, AddLocalClampsASumBeyondTheRangeInsteadOfWrapping)
{
    Math::FixedVector3 position{I64_MAX - 10, I64_MIN + 10, I64_MAX - 10};
    position.AddLocal({1.0f, -1.0f, -1.0f});
    // x would pass the maximum and y the minimum, so both clamp. z starts near the maximum but
    // moves away from it, so it must be added normally.
    EXPECT_EQ(position, (Math::FixedVector3{I64_MAX, I64_MIN, I64_MAX - 10 - 999999}));
}

TEST(FixedVector3, ToLocalAndFromFixedDivideByAMillionInDouble)
{
    const Math::FixedVector3 position{2500000, -2499999, 123456789012};
    const Math::LocalVector3 local = position.ToLocal();
    EXPECT_EQ(local, Math::LocalVector3::FromFixed(position));
    EXPECT_EQ(local.x, 2.5f);
    EXPECT_EQ(local.y, static_cast<float>(-2.499999));
    EXPECT_EQ(local.z, static_cast<float>(123456.789012));
}

TEST(FixedVector3, RoundTripThroughFloatStaysWithinAMillionthBelowSixteenUnits)
{
    // A prime stride visits every residue pattern of the low digits across the range.
    for (std::int64_t value = -16000000; value <= 16000000; value += 997)
    {
        const Math::FixedVector3 position{value, -value, value / 3};
        const Math::FixedVector3 back = Math::FixedVector3::FromLocal(position.ToLocal());
        // Below 16, floats are at most 2^-20 apart, about 0.95 millionths, so narrowing shifts a
        // value by less than half a millionth. Conversion back can then miss by one at most.
        ASSERT_LE(std::abs(back.x - position.x), 1) << value;
        ASSERT_LE(std::abs(back.y - position.y), 1) << value;
        ASSERT_LE(std::abs(back.z - position.z), 1) << value;
    }
}

int CountOccurrences(const std::string& text, const std::string& word)
{
    int count = 0;
    // The search resumes one character after the last match, so overlapping matches count as well.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

void ConvertBadValuesRepeatedlyAndExit()
{
    // Repeats the bad input so that a report made on each call would show up more than once in the
    // log.
    for (int i = 0; i < 3; ++i)
    {
        Math::FixedVector3::FromLocal({std::numeric_limits<float>::quiet_NaN(), F_INF, -F_INF});
        // Adding one unit to x passes the maximum, which brings up the second message, about
        // leaving the range.
        Math::FixedVector3 position{I64_MAX - 10, 0, 0};
        position.AddLocal({1.0f, 1.0e30f, 0.0f});
    }
    std::exit(0);
}

TEST(FixedVector3, UnrepresentableValuesAreLoggedOnceInAFreshProcess)
{
    // The report flag is process-wide, so the check runs in a re-executed child where no earlier test has set it.
    const std::string savedStyle = GTEST_FLAG_GET(death_test_style);
    // The threadsafe style starts the program anew for the child, while a plain fork would inherit
    // a flag that earlier tests had set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto reportedOnceEach = [](const std::string& log)
    {
        return CountOccurrences(log, "FixedVector3: coordinate nan has no fixed-point value, using 0") == 1
            && CountOccurrences(log, "has no fixed-point value") == 1
            && CountOccurrences(log, "leaves the fixed-point range") == 1;
    };
    EXPECT_EXIT(ConvertBadValuesRepeatedlyAndExit(), testing::ExitedWithCode(0), testing::Truly(reportedOnceEach));
    // The style is a global setting, so it is put back for later death tests.
    GTEST_FLAG_SET(death_test_style, savedStyle);
}
}
