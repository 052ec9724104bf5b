// Tests/libs/QelRenderer/Particles/ParticleDynamicPropertyTest.cpp
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Common/CrtRandom.h"
#include "QelRenderer/Particles/ParticleDynamicProperty.h"
#include "QelRenderer/Particles/ParticleStreams.h"

namespace
{
using QelRenderer::ParticleDynamicProperty;

// Builds a property with both constants at zero and the keys as one flat run of floats. Types 2
// and 3 take pairs of x and value; types 4 and 5 take triples of x and two values, between which
// the factor blends. The smooth types 3 and 5 also need an outer key before x = 0 and one after x
// = 1.
ParticleDynamicProperty Curve(std::int32_t type, std::initializer_list<float> keys)
{
    ParticleDynamicProperty property(type, 0.0f, 0.0f);
    for (float key : keys)
        property.keys.Append(key);
    return property;
}

// One evaluation: the property at x with the factor r given by hand, so no random number is
// involved.
struct ValueCase
{
    std::string name;
    ParticleDynamicProperty property;
    float x;
    float r;
    float expected;
};

std::vector<ValueCase> ValueCases()
{
    // A line from 0 at x = 0 to 10 at x = 1, so x = 0.25 gives 2.5, and x outside 0 to 1 gives the
    // nearer end value.
    const ParticleDynamicProperty linear = Curve(2, {0.0f, 0.0f, 1.0f, 10.0f});
    // Every key has the value 2, so whichever span is chosen, and with whichever outer keys, the
    // curve must give 2.
    const ParticleDynamicProperty flatSmooth = Curve(3, {-1.0f, 2.0f, 0.0f, 2.0f, 0.5f, 2.0f, 1.0f, 2.0f, 2.0f, 2.0f});
    // At x = 0.5 the first line is at 5 and the second at 150. A factor of 0 picks the first, a
    // factor of 1 the second.
    const ParticleDynamicProperty twoLines = Curve(4, {0.0f, 0.0f, 100.0f, 1.0f, 10.0f, 200.0f});
    // The keys and b are filled with other values to show that a constant reads a alone.
    ParticleDynamicProperty constant = Curve(0, {0.0f, 5.0f, 1.0f, 6.0f});
    constant.a = 7.0f;
    constant.b = 9.0f;
    // A random range is a + r * (b - a): with 2, 6 and r = 0.25 that is 3. A type without a rule
    // of its own evaluates to zero.
    return {
        {"ConstantIgnoresXAndKeys", constant, 0.75f, 0.3f, 7.0f},
        {"RandomRangeWithEqualEnds", ParticleDynamicProperty(1, 4.0f, 4.0f), 0.5f, 0.9f, 4.0f},
        {"RandomRangeBlends", ParticleDynamicProperty(1, 2.0f, 6.0f), 0.5f, 0.25f, 3.0f},
        {"LinearQuarter", linear, 0.25f, 0.0f, 2.5f},
        {"LinearClampsBelow", linear, -1.0f, 0.0f, 0.0f},
        {"LinearClampsAbove", linear, 2.0f, 0.0f, 10.0f},
        {"SmoothFlatAtStart", flatSmooth, 0.0f, 0.0f, 2.0f},
        {"SmoothFlatInside", flatSmooth, 0.3f, 0.0f, 2.0f},
        {"SmoothFlatAtEnd", flatSmooth, 1.0f, 0.0f, 2.0f},
        {"TwoLinesFirstAtZero", twoLines, 0.5f, 0.0f, 5.0f},
        {"TwoLinesSecondAtOne", twoLines, 0.5f, 1.0f, 150.0f},
        {"UnknownTypeIsZero", ParticleDynamicProperty(9, 3.0f, 3.0f), 0.5f, 0.5f, 0.0f},
    };
}

class ParticleDynamicPropertyValue : public testing::TestWithParam<ValueCase> {};

TEST_P(ParticleDynamicPropertyValue, GivesTheTypesValue)
{
    const ValueCase& c = GetParam();
    EXPECT_FLOAT_EQ(c.property.EvaluateWithFactor(c.x, c.r), c.expected);
}

INSTANTIATE_TEST_SUITE_P(ParticleDynamicProperty, ParticleDynamicPropertyValue, testing::ValuesIn(ValueCases()),
                         [](const auto& info) { return info.param.name; });

TEST(ParticleDynamicProperty, FindKeyGivesTheFirstKeyNotBelowXAndTheFraction)
{
    const ParticleDynamicProperty linear = Curve(2, {0.0f, 0.0f, 0.5f, 1.0f, 1.0f, 3.0f});
    std::uint32_t index = 0;
    float fraction = 0.0f;
    ASSERT_TRUE(linear.FindKey(0.75f, index, fraction));
    // The index counts floats and not keys: with two floats per key, 4 is the x of the third key.
    // The fraction is the way from the key before it, (0.75 - 0.5) / (1 - 0.5) = 0.5.
    EXPECT_EQ(index, 4u);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    ASSERT_TRUE(linear.FindKey(-3.0f, index, fraction));
    EXPECT_EQ(index, 2u);  // clamped to 0, the first compared key is key 1
    EXPECT_FLOAT_EQ(fraction, 0.0f);
    // Smooth: the search starts at key 2, beyond the outer key and the key at 0.
    const ParticleDynamicProperty smooth = Curve(5, {-1, 0, 0, 0, 1, 1, 0.5f, 2, 2, 1, 3, 3, 2, 4, 4});
    // Keys are three floats wide here, so key 2 at x = 0.5 starts at index 6, and 0.25 lies
    // halfway between it and the key at 0.
    ASSERT_TRUE(smooth.FindKey(0.25f, index, fraction));
    EXPECT_EQ(index, 6u);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    // A random range has no keys to search, and FindKey says so by returning false.
    EXPECT_FALSE(ParticleDynamicProperty(1, 0.0f, 1.0f).FindKey(0.5f, index, fraction));
}

TEST(ParticleDynamicProperty, SmoothCurvesFollowCatmullRomBetweenTheirKeys)
{
    // Keys 1, 2, 3, 4 of one span; CatmullRom at t of the outer keys 0 and 5 around them.
    const ParticleDynamicProperty smooth = Curve(3, {-1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 4.0f, 2.0f, 9.0f});
    // The values 0, 1, 4, 9 are the squares of 0 to 3. Halfway between 1 and 4 the spline gives
    // (-0 + 9 * 1 + 9 * 4 - 9) / 16 = 2.25, which is 1.5 squared.
    EXPECT_FLOAT_EQ(smooth.EvaluateWithFactor(0.5f, 0.0f), QelRenderer::CatmullRom(0.0f, 1.0f, 4.0f, 9.0f, 0.5f));
    EXPECT_FLOAT_EQ(QelRenderer::CatmullRom(0.0f, 1.0f, 4.0f, 9.0f, 0.5f), 2.25f);
    // The spline passes through its two inner points: t = 0 gives the second argument and t = 1
    // the third.
    EXPECT_FLOAT_EQ(QelRenderer::CatmullRom(3.0f, 5.0f, 7.0f, 1.0f, 0.0f), 5.0f);
    EXPECT_FLOAT_EQ(QelRenderer::CatmullRom(3.0f, 5.0f, 7.0f, 1.0f, 1.0f), 7.0f);
}

TEST(ParticleDynamicProperty, CurvesBuiltInCodeNeverReadPastTheirKeys)
{
    // Keys ending below 1, too few keys, a ragged count: the end value, never memory past the keys.
    EXPECT_FLOAT_EQ(Curve(2, {0.0f, 1.0f, 0.5f, 4.0f}).EvaluateWithFactor(0.9f, 0.0f), 4.0f);
    EXPECT_FLOAT_EQ(Curve(2, {0.0f, 6.0f}).EvaluateWithFactor(0.5f, 0.0f), 6.0f);
    // The last key is an outer one that only shapes the curve, so the end value is the 3 at x =
    // 0.5 and not the 4 at x = 0.6.
    EXPECT_FLOAT_EQ(Curve(3, {-1, 1, 0, 2, 0.5f, 3, 0.6f, 4}).EvaluateWithFactor(0.9f, 0.0f), 3.0f);
    // Five floats make one whole key of three, (0, 1, 2), and a rest that is not used. The factor
    // 1 picks its second value, 2.
    EXPECT_FLOAT_EQ(Curve(4, {0, 1, 2, 1, 3}).EvaluateWithFactor(0.5f, 1.0f), 2.0f);
    EXPECT_FLOAT_EQ(Curve(5, {}).EvaluateWithFactor(0.5f, 0.5f), 0.0f);
}

TEST(ParticleDynamicProperty, EvaluateDrawsOneFactorOfTheCallingThreadForRandomTypesOnly)
{
    // The factor is drawn once by hand and the thread seeded again, so Evaluate must draw the same
    // number.
    Common::CrtSrand(77);
    const float r = static_cast<float>(Common::CrtRand() / 32767.0);
    Common::CrtSrand(77);
    EXPECT_FLOAT_EQ(ParticleDynamicProperty(1, 10.0f, 20.0f).Evaluate(0.0f), 10.0f + r * 10.0f);
    // The linear curve and the constant below must leave the generator in this state, since a
    // needless draw would shift the later random values of the thread.
    const std::uint32_t afterOneDraw = Common::CrtGetState();
    EXPECT_FLOAT_EQ(Curve(2, {0.0f, 1.0f, 1.0f, 1.0f}).Evaluate(0.5f), 1.0f);
    EXPECT_FLOAT_EQ(ParticleDynamicProperty(0, 3.0f, 4.0f).Evaluate(0.5f), 3.0f);
    EXPECT_EQ(Common::CrtGetState(), afterOneDraw);
    // The value is dropped on purpose: only the change of the generator's state is of interest.
    Curve(5, {-1, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2}).Evaluate(0.5f);
    EXPECT_NE(Common::CrtGetState(), afterOneDraw);
}

TEST(ParticleDynamicProperty, HalfFactorsAreWidenedExactly)
{
    const ParticleDynamicProperty range(1, 0.0f, 8.0f);
    EXPECT_FLOAT_EQ(range.EvaluateWithHalfFactor(0.0f, QelRenderer::ToHalf(0.25f)), 2.0f);
    // 0.3 narrows by truncation to 0.2998046875.
    EXPECT_FLOAT_EQ(range.EvaluateWithHalfFactor(0.0f, QelRenderer::ToHalf(0.3f)), 8.0f * 0.2998046875f);
}

TEST(ParticleDynamicProperty, EvaluateOverLifeFillsEveryParticlesFirstPointFromItsHalfFactor)
{
    using QelRenderer::ParticleMotionRecord;
    // Six points at three per particle are two particles, whose first points are 0 and 3.
    constexpr std::uint32_t POINTS = 6;
    constexpr std::uint32_t PER_PARTICLE = 3;
    std::vector<std::uint8_t> motion(POINTS * sizeof(ParticleMotionRecord));
    std::vector<std::uint8_t> factors(POINTS * 4);  // rotation records: spin, factor
    for (std::uint32_t i = 0; i < POINTS; ++i)
    {
        ParticleMotionRecord record;
        record.age = static_cast<float>(i);
        record.lifetime = 8.0f;
        // A mark that the curve cannot produce, so a point that was not written is recognisable
        // afterwards.
        record.extra = -1.0f;
        QelRenderer::StoreRecord(motion.data(), i, record);
        const std::uint16_t half = QelRenderer::ToHalf(0.125f * static_cast<float>(i));
        std::memcpy(factors.data() + i * 4 + 2, &half, 2);
    }
    // Two linear curves 0 -> 0 and 0 -> 8 over life: the value is x * 8 * r.
    const ParticleDynamicProperty curve = Curve(4, {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 8.0f});
    // The pointer starts at the factor half of the first record and steps four bytes, so the
    // factor of point i is read at byte i * 4 + 2 and the spin is passed over.
    curve.EvaluateOverLife(motion.data(), POINTS, PER_PARTICLE, factors.data() + 2, 4);
    for (std::uint32_t i = 0; i < POINTS; ++i)
    {
        const float extra = QelRenderer::LoadRecord<ParticleMotionRecord>(motion.data(), i).extra;
        // For point 3, x is 3 / 8 = 0.375 and r is 0.375, so the value is 0.375 * 8 * 0.375 =
        // 1.125.
        if (i % PER_PARTICLE != 0)
            EXPECT_FLOAT_EQ(extra, -1.0f) << i;
        else
            EXPECT_FLOAT_EQ(extra, (static_cast<float>(i) / 8.0f) * 8.0f * (0.125f * static_cast<float>(i))) << i;
    }
    // A constant needs no factors, so a null pointer with stride 0 is accepted. With one point per
    // particle every point is written, over the marks as well.
    ParticleDynamicProperty(0, 2.5f, 0.0f).EvaluateOverLife(motion.data(), POINTS, 1, nullptr, 0);
    for (std::uint32_t i = 0; i < POINTS; ++i)
        EXPECT_FLOAT_EQ(QelRenderer::LoadRecord<ParticleMotionRecord>(motion.data(), i).extra, 2.5f);
}

struct FaultCase
{
    std::string name;
    ParticleDynamicProperty property;
    bool refused;
};

std::vector<FaultCase> FaultCases()
{
    // A linear curve needs at least two whole keys, the first at x = 0 and the last at x = 1. A
    // smooth one needs at least four, and the same ends are asked of its second and second-last
    // key, so a last real key at 0.8 is refused even with an outer key at 1.
    return {
        {"ConstantWithoutKeys", ParticleDynamicProperty(0, 1.0f, 1.0f), false},
        {"LinearFromZeroToOne", Curve(2, {0, 1, 1, 2}), false},
        {"LinearOneKey", Curve(2, {0, 1}), true},
        {"LinearRaggedCount", Curve(2, {0, 1, 1}), true},
        {"LinearFirstNotAtZero", Curve(2, {0.1f, 1, 1, 2}), true},
        {"LinearLastNotAtOne", Curve(2, {0, 1, 0.9f, 2}), true},
        {"RandomLinear", Curve(4, {0, 1, 2, 1, 3, 4}), false},
        {"RandomLinearRagged", Curve(4, {0, 1, 2, 1, 3}), true},
        {"SmoothFourKeys", Curve(3, {-1, 0, 0, 1, 1, 2, 2, 3}), false},
        {"SmoothThreeKeys", Curve(3, {-1, 0, 0, 1, 1, 2}), true},
        {"SmoothFirstRealKeyNotAtZero", Curve(3, {0, 0, 0.2f, 1, 1, 2, 2, 3}), true},
        {"SmoothLastRealKeyNotAtOne", Curve(3, {-1, 0, 0, 1, 0.8f, 2, 1, 3}), true},
        {"RandomSmoothFourKeys", Curve(5, {-1, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3}), false},
        {"RandomSmoothWithoutKeys", Curve(5, {}), true},
    };
}

class ParticleDynamicPropertyFault : public testing::TestWithParam<FaultCase> {};

TEST_P(ParticleDynamicPropertyFault, CurvesWithoutTheirKeysAreFound)
{
    // FindKeyFault gives null for usable keys and something else for a fault, so only its presence
    // is compared.
    EXPECT_EQ(GetParam().property.FindKeyFault() != nullptr, GetParam().refused);
}

INSTANTIATE_TEST_SUITE_P(ParticleDynamicProperty, ParticleDynamicPropertyFault, testing::ValuesIn(FaultCases()),
                         [](const auto& info) { return info.param.name; });

TEST(ParticleDynamicProperty, CopiesOwnTheirKeys)
{
    ParticleDynamicProperty original = Curve(2, {0.0f, 1.0f, 1.0f, 2.0f});
    ParticleDynamicProperty copy = original;
    // Index 1 is the value of the first key; writing it in the copy must not reach the original.
    copy.keys[1] = 5.0f;
    EXPECT_FLOAT_EQ(original.keys[1], 1.0f);
    EXPECT_FALSE(copy.keys.SharesStorageWith(original.keys));
    EXPECT_EQ(copy.keys.Count(), 4u);
}
}
