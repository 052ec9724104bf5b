// Tests/libs/QelRenderer/Particles/ParticleSystemTest.cpp
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "Common/CrtRandom.h"
#include "Common/Sfmt.h"
#include "QelRenderer/Particles/ParticleDynamicProperty.h"
#include "QelRenderer/Particles/ParticleSystem.h"
#include "libs/QelRenderer/Io/ModifierImage.h"
#include "libs/QelRenderer/Scene/GeneratorFixture.h"

namespace
{
using QelRenderer::FromHalf;
using QelRenderer::ParticleSystem;
using QelRenderer::ToHalf;
using Fixture = QelRendererTest::GeneratorFixture;

float PolySin(float a)
{
    const float b = a * a;
    return a * (1.0f - b * (0.16605f - b * 0.00761f));
}

float PolyCos(float a)
{
    const float b = a * a;
    return 1.0f - b * (0.4967f - b * 0.03705f);
}

// Slots lie at the layout's stride, which need not equal sizeof(Record). The result is a copy, so
// a change to it reaches the buffer only through PutRecord.
ParticleSystem::Record RecordAt(const Fixture& fixture, std::uint32_t i)
{
    ParticleSystem::Record record;
    std::memcpy(&record, fixture.memory.data() + i * fixture.layout->GetSize(), sizeof(record));
    return record;
}

void PutRecord(Fixture& fixture, std::uint32_t i, const ParticleSystem::Record& record)
{
    std::memcpy(fixture.memory.data() + i * fixture.layout->GetSize(), &record, sizeof(record));
}

// A system that spawns nothing unless the test says so: no random spread, no emission.
void Quiet(ParticleSystem& system)
{
    system.rate = {0.0f, 0.0f};
    system.polar = {0.0f, 0.0f};
    system.azimuth = {0.0f, 0.0f};
    // Longer than the longest run here, 20 steps of 0.25 s, so no particle dies unless a test
    // gives it a shorter life.
    system.lifetime = {100.0f, 0.0f};
}

TEST(ParticleSystem, SinCosUsesThePolynomialsAboveAQuarterTurnAndReducesWholeTurns)
{
    float sine = 0.0f, cosine = 0.0f;
    // A quarter turn swaps the functions: the sine becomes cos 0.1 and the cosine -sin 0.1. The
    // tight tolerance tells the polynomial from the library, as PolyCos(0.1) is about 0.995037 and
    // the true cosine about 0.995004.
    ParticleSystem::SinCos(1.5707964f + 0.1f, sine, cosine);
    EXPECT_NEAR(sine, PolyCos(0.1f), 1e-6f);
    EXPECT_NEAR(cosine, -PolySin(0.1f), 1e-6f);
    struct Case
    {
        float angle;
        float reduced;
    };
    // The first two angles are one and two whole turns away from 0.3 and -0.3, while -2.5 is
    // within half a turn and stays as it is. The wider tolerance covers the error of the
    // polynomials.
    for (const Case c : {Case{0.3f + 6.2831855f, 0.3f}, Case{-0.3f - 2.0f * 6.2831855f, -0.3f}, Case{-2.5f, -2.5f}})
    {
        float s = 0.0f, k = 0.0f;
        ParticleSystem::SinCos(c.angle, s, k);
        EXPECT_NEAR(s, std::sin(c.reduced), 2e-3f) << c.angle;
        EXPECT_NEAR(k, std::cos(c.reduced), 2e-3f) << c.angle;
    }
}

TEST(ParticleSystem, TheInstanceCountIsTheRangesProductClampedTo1024)
{
    ParticleSystem system;
    EXPECT_EQ(system.GetInstanceCount(), 7);  // trunc(2 x 3.5)
    struct Case
    {
        float rateCentre;
        std::uint32_t points;
        std::int32_t count;
    };
    // A rate of 1e20 does not fit the integer result and NaN has no integer value, so both must be
    // handled before the conversion. Three spawn points turn 7 into 21, while an empty list counts
    // as one point and not as zero.
    for (const Case c : {Case{1e20f, 0, 1024}, Case{-1.0f, 0, 0}, Case{std::numeric_limits<float>::quiet_NaN(), 0, 0},
                         Case{1.0f, 3, 21}})
    {
        ParticleSystem s;
        s.rate.centre = c.rateCentre;
        for (std::uint32_t i = 0; i < c.points; ++i)
            s.spawnPoints.Append({});
        EXPECT_EQ(s.GetInstanceCount(), c.count) << c.rateCentre << " " << c.points;
    }
}

TEST(ParticleSystem, TheFirstEmittingPassSpawnsOneParticlesWorthPerSpawnPointAndARateOfZeroNone)
{
    for (const float r : {3.0f, 7.0f, 0.0f})
    {
        SCOPED_TRACE(r);
        Common::CrtSrand(1);
        ParticleSystem system;
        Quiet(system);
        system.rate = {r, 0.0f};
        system.spawnPoints.Append({1.0f, 0.0f, 0.0f});
        system.spawnPoints.Append({2.0f, 0.0f, 0.0f});
        Fixture fixture(system, 16);
        system.GetDefaultState().accumulator = 0.25f;
        fixture.Step(0.1f);
        // Repeats the float arithmetic instead of assuming that r x (1 / r) is 1, because a
        // product just below 1 would truncate to 0. For 3 and 7 it gives 1, so two spawn points
        // make 2 particles.
        const std::uint32_t expected = r != 0.0f ? 2u * static_cast<std::uint32_t>(r * (1.0f / r)) : 0u;
        EXPECT_EQ(fixture.property.GetInstanceCount(), expected);
        if (r == 0.0f)
            EXPECT_EQ(system.GetDefaultState().accumulator, 0.25f);
        else
            EXPECT_EQ(RecordAt(fixture, 1).position[0], 2.0f);  // slot 1 from the second spawn point
    }
}

// The times (steps of 0.25 s) at which particles were spawned.
std::vector<float> SpawnTimes(float centre, float spread)
{
    ParticleSystem system;
    Quiet(system);
    system.rate = {4.0f, 0.0f};  // one particle a step of 0.25 s
    system.window = {centre, spread};
    system.GetDefaultState().countdown = centre + spread;
    Fixture fixture(system, 1024);
    std::vector<float> times;
    std::uint32_t count = 0;
    for (int step = 1; step <= 20; ++step)
    {
        fixture.Step(0.25f);
        // A higher count stands for a spawn. This works because nothing dies during the run and
        // the 1024 slots do not fill up.
        if (fixture.property.GetInstanceCount() > count)
            times.push_back(0.25f * static_cast<float>(step));
        count = fixture.property.GetInstanceCount();
    }
    return times;
}

TEST(ParticleSystem, TheWindowDelaysThenEmitsForItsDurationOrStartsTwoSecondsLate)
{
    // The countdown starts at 2 + 1 = 3, and spawns come while its value after the step is below 2
    // and above 0: 3 - 1.25 = 1.75 is the first such value and 3 - 2.75 = 0.25 the last.
    EXPECT_EQ(SpawnTimes(2.0f, 1.0f), (std::vector<float>{1.25f, 1.5f, 1.75f, 2.0f, 2.25f, 2.5f, 2.75f}));
    // With a centre of 0 the emission has no end within the run, so the last of the 20 steps, at 5
    // s, still spawns. A spread of 1 holds the first spawn back until after 2 s; a spread of 0
    // gives no delay.
    const std::vector<float> late = SpawnTimes(0.0f, 1.0f);
    ASSERT_FALSE(late.empty());
    EXPECT_EQ(late.front(), 2.25f);
    EXPECT_EQ(late.back(), 5.0f);
    EXPECT_EQ(SpawnTimes(0.0f, 0.0f).front(), 0.25f);
}

TEST(ParticleSystem, DeadParticlesKeepTheirSlotsAtSizeZeroUntilAllHaveDied)
{
    ParticleSystem system;
    Quiet(system);
    Fixture fixture(system, 8);
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        ParticleSystem::Record record;
        record.age = ToHalf(1.0f);
        record.speed[0] = ToHalf(1.0f);
        // speed[3] holds the whole life and age the fraction left. A step of 2 s takes a life of 4
        // s from 1 to 0.5 and more than uses up the life of 1 s in slot 1.
        record.speed[3] = ToHalf(i == 1 ? 1.0f : 4.0f);
        record.torque[2] = ToHalf(0.5f);
        PutRecord(fixture, i, record);
    }
    fixture.property.SetInstanceCount(3);
    fixture.Step(2.0f);
    EXPECT_EQ(fixture.property.GetInstanceCount(), 3u);
    EXPECT_EQ(RecordAt(fixture, 1).size, 0);
    EXPECT_EQ(RecordAt(fixture, 1).age, 0);
    EXPECT_FLOAT_EQ(FromHalf(RecordAt(fixture, 0).age), 0.5f);
    EXPECT_FLOAT_EQ(RecordAt(fixture, 2).position[0], 2.0f);  // moved at its speed
    // Now the 4 s lives have run out too, and with no particle left alive the count can fall to 0.
    // Before that, dropping slot 1 would have shifted slot 2.
    fixture.Step(2.0f);
    EXPECT_EQ(fixture.property.GetInstanceCount(), 0u);
}

TEST(ParticleSystem, GrowShrinkScalesTheBaseOverBirthAndDeath)
{
    ParticleSystem system;
    system.growIn = {1.0f, 0.0f};
    system.shrinkOut = {0.5f, 0.0f};
    struct Case
    {
        float left;
        float size;  // of base 2 and a life of 4 s
    };
    // Growth starts at a fifth of the base: 0.5 s into the 1 s window gives 2 x (0.2 + 0.8 x 0.5)
    // = 1.2, and 0.25 s before the end of the 0.5 s shrink gives the same. With no time left the
    // size is 0, not the fifth that the shrink approaches.
    for (const Case c : {Case{4.0f, 0.4f}, Case{3.5f, 2.0f * (0.2f + 0.8f * 0.5f)}, Case{2.0f, 2.0f},
                         Case{0.25f, 2.0f * (0.2f + 0.8f * 0.5f)}, Case{0.0f, 0.0f}})
        EXPECT_NEAR(system.GrowShrink(4.0f, c.left, 2.0f), c.size, 1e-5f) << c.left;
    ParticleSystem plain;  // no growth, no shrink window: full size until death, then 0
    plain.shrinkOut = {0.0f, 0.0f};
    EXPECT_FLOAT_EQ(plain.GrowShrink(4.0f, 4.0f, 2.0f), 2.0f);
    EXPECT_FLOAT_EQ(plain.GrowShrink(4.0f, 0.0f, 2.0f), 0.0f);
}

TEST(ParticleSystem, ForcePullsTowardItsPointOrAlongItsAxisWithFallOff)
{
    struct Case
    {
        const char* name;
        std::uint8_t radial;
        float strength, falloff;
        Math::LocalVector3 p, force;
    };
    // A fall-off of 0 means constant strength, so a distance of 3 still gives 2. Otherwise the
    // radial force is divided by fall-off times squared distance, the directional one by fall-off
    // times distance along the axis. At the point itself that divisor would be 0, and the force
    // has to be zero.
    const Case cases[] = {
        {"none", 1, 0.0f, 0.0f, {1, 0, 0}, {0, 0, 0}},
        {"radial", 1, 2.0f, 0.0f, {0, 3, 0}, {0, -2, 0}},
        {"radial with fall-off", 1, 2.0f, 0.5f, {0, 2, 0}, {0, -1, 0}},  // 2 / (0.5 x 4)
        {"at the point", 1, 2.0f, 1.0f, {0, 0, 0}, {0, 0, 0}},
        {"directional", 0, 3.0f, 0.0f, {5, 5, 5}, {0, 0, -3}},
        {"directional with fall-off", 0, 3.0f, 1.0f, {0, 0, 2}, {0, 0, -1.5f}},  // 3 / |(0,0,-1).(0,0,-2)|
    };
    for (const Case& c : cases)
    {
        ParticleSystem system;
        system.forceRadial = c.radial;
        system.forceStrength = c.strength;
        system.forceFalloff = c.falloff;
        const Math::LocalVector3 force = system.Force(c.p);
        EXPECT_NEAR(force.x, c.force.x, 1e-5f) << c.name;
        EXPECT_NEAR(force.y, c.force.y, 1e-5f) << c.name;
        EXPECT_NEAR(force.z, c.force.z, 1e-5f) << c.name;
    }
}

TEST(ParticleSystem, WarmUpRunsItsPassesBeforeTheFirstFrame)
{
    ParticleSystem system;
    Quiet(system);
    system.window = {100.0f, 0.0f};
    system.GetDefaultState().countdown = 100.0f;
    system.GetDefaultState().warmUp = 1.0f;
    Fixture fixture(system, 8);
    // The passes all run inside this one Step. Each lowers the countdown by the step of 0.1 s,
    // though it uses up only 1/30 s of warm-up, so 30 passes bring 100 to about 97. The tolerance
    // leaves room for one pass more or less.
    fixture.Step(0.1f);
    EXPECT_NEAR(system.GetDefaultState().countdown, 100.0f - 0.1f * 30.0f, 0.11f);  // 30 passes of 1/30 s
    EXPECT_LE(system.GetDefaultState().warmUp, 0.0f);
    const float before = system.GetDefaultState().countdown;
    fixture.Step(0.1f);
    EXPECT_NEAR(system.GetDefaultState().countdown, before - 0.1f, 1e-5f);  // one pass from then on
}

TEST(ParticleSystem, WithLocalClearSpawnsArePlacedInWorldSpace)
{
    for (const std::uint8_t local : {1, 0})
    {
        ParticleSystem system;
        Quiet(system);
        system.rate = {1.0f, 0.0f};
        system.local = local;
        system.spawnPoints.Append({1.0f, 0.0f, 0.0f});
        Fixture fixture(system, 8);
        // 5000000 stands for 5 units here: the world x is 5 - 2 from the turned entry offset = 3,
        // and the spawn point (1, 0, 0) turns into (0, 1, 0), which gives y = 1.
        fixture.link.position = Math::FixedVector3{5000000, 0, 0};
        fixture.link.rotation = Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 1.5707964f);
        fixture.entry.offset = {0.0f, 2.0f, 0.0f};
        fixture.Step(0.1f);
        ASSERT_EQ(fixture.property.GetInstanceCount(), 1u);
        const ParticleSystem::Record record = RecordAt(fixture, 0);
        // Local: as given. World: turned a quarter about z, at the Link plus its turned entry offset (-2, 0).
        const float expected[2][3] = {{3.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
        // The flag itself picks the row, so row 0 is the world result and row 1 the local one.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(record.position[k], expected[local][k], 1e-5f) << int(local) << " " << k;
        EXPECT_NEAR(FromHalf(record.speed[2]), 3.0f, 0.11f);  // straight up in both: speed 3 +- 0.1
    }
}

TEST(ParticleSystem, ReadingRefusesAWarmUpThatNeverEndsAndCutsAnUnterminatedBoneName)
{
    // The limit is inclusive: 3600 is read and 3600.5 is not. NaN makes ordered comparisons false,
    // so a plain test for "greater than 3600" would let it through.
    for (const float warmUp : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                               3600.5f, 3600.0f})
    {
        ParticleSystem source;
        source.warmUp = warmUp;
        ParticleSystem read;
        EXPECT_EQ(QelRendererTest::ReadModifierImage(read, QelRendererTest::WriteModifierImage(source, 0), nullptr, 0),
                  warmUp == 3600.0f)
            << warmUp;
    }
    ParticleSystem source;
    // Leaves no terminator in the array, so reading has to put one in the last byte for strlen to
    // stop there.
    std::memset(source.boneName, 'a', sizeof(source.boneName));
    source.window = {2.0f, 1.0f};
    source.perInstance = 1;
    source.warmUp = 0.5f;
    ParticleSystem read;
    ASSERT_TRUE(QelRendererTest::ReadModifierImage(read, QelRendererTest::WriteModifierImage(source, 0), nullptr, 0));
    EXPECT_EQ(std::strlen(read.boneName), 255u);
    EXPECT_EQ(read.GetDefaultState().countdown, 3.0f);
    EXPECT_EQ(read.GetDefaultState().warmUp, 0.5f);
    EXPECT_EQ(read.GetDefaultState().rate, 0.0f);
}

TEST(ParticleSystem, PerInstanceStatesAreSortedByHandleAndResetToRateZero)
{
    ParticleSystem system;
    system.perInstance = 1;
    // Both parts of the handle count, so {3, 1} and {3, 0} are separate, and the repeated {9, 0}
    // resets its state instead of adding one: four calls, three states.
    for (const ParticleSystem::InstanceHandle handle : {ParticleSystem::InstanceHandle{9, 0}, {3, 1}, {3, 0}, {9, 0}})
        EXPECT_TRUE(system.ResetInstance(handle));
    EXPECT_EQ(system.GetStateCount(), 3u);
    ASSERT_NE(system.FindState({3, 1}), nullptr);
    EXPECT_EQ(system.FindState({3, 1})->rate, 0.0f);
    EXPECT_EQ(system.FindState({4, 0}), nullptr);
    system.FindState({9, 0})->rate = 5.0f;
    Fixture fixture(system, 8);
    fixture.link.id = 9;
    fixture.link.animInstance = 0;
    system.lifetime = {100.0f, 0.0f};
    system.rate = {2.0f, 0.0f};
    fixture.Step(0.1f);
    EXPECT_EQ(fixture.property.GetInstanceCount(), 1u);  // its own state emits; the shared one is untouched
    EXPECT_EQ(system.GetDefaultState().countdown, -1.0f);
}

TEST(ParticleSystem, UpdatesOnAnotherThreadLeaveTheMainThreadsGenerators)
{
    // Known seeds and recorded positions on the main thread let the test detect a single draw made
    // from its generators by the other thread.
    Common::CrtSrand(1234);
    SfmtSeed(99);
    const std::uint32_t crt = Common::CrtGetState();
    const std::uint64_t draws = SfmtGetDrawCount();
    std::thread render(
        []()
        {
            ParticleSystem system;
            Fixture fixture(system, 64);
            for (int frame = 0; frame < 20; ++frame)
                fixture.Step(0.1f);
            // Without spawned particles the unchanged generators would prove nothing.
            EXPECT_GT(fixture.property.GetInstanceCount(), 0u);
        });
    render.join();
    EXPECT_EQ(Common::CrtGetState(), crt);
    EXPECT_EQ(SfmtGetDrawCount(), draws);
}
}
