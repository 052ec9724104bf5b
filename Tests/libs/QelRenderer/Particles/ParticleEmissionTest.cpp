// Tests/libs/QelRenderer/Particles/ParticleEmissionTest.cpp
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "Common/CrtRandom.h"
#include "Common/Sfmt.h"
#include "QelRenderer/Particles/ParticleSystemLayout.h"

namespace
{
using QelRenderer::FromHalf;
using QelRenderer::ParticleInstanceState;
using QelRenderer::ParticleLayoutParameters;
using QelRenderer::ParticleStreams;
using QelRenderer::ParticleSystemLayout;
using QelRenderer::ToHalf;

// Stream memory for a number of point slots of the layout's present streams.
struct SpawnBuffer
{
    // The memory is sized from the parameters as they are now, because they decide which streams
    // are present. A test must set its parameters first and build a new buffer after it adds a
    // feature that brings a stream. The bytes start at zero, so an unspawned slot reads as
    // lifetime 0.
    SpawnBuffer(const ParticleSystemLayout& layout, std::uint32_t slots)
        : memory(std::size_t(slots) * ParticleStreams::BytesPerPoint(layout.Parameters()))
    {
        // The streams point into the vector's storage, so the memory must not be resized or
        // replaced while they are in use.
        streams.Build(layout.Parameters(), memory.data(), slots);
    }
    std::vector<std::uint8_t> memory;
    ParticleStreams streams;
};

// The factors a seeded thread will draw, in order.
std::vector<float> Factors(std::uint32_t seed, int count)
{
    // Seeds, draws ahead, then seeds again with the same number, so the code under test starts at
    // the first of the returned factors. Anything else that draws on this thread in between would
    // shift them.
    Common::CrtSrand(seed);
    std::vector<float> factors;
    for (int i = 0; i < count; ++i)
        factors.push_back(static_cast<float>(Common::CrtRand() / 32767.0));
    Common::CrtSrand(seed);
    return factors;
}

TEST(ParticleEmission, ARateOfTwoAndAHalfAtHalfSecondsSpawnsOneOneOneTwo)
{
    ParticleSystemLayout layout;
    layout.Parameters().emissionRate = {0, 2.5f, 2.5f};
    ParticleInstanceState state;
    const std::uint32_t counts[] = {1, 1, 1, 2};
    const float carried[] = {0.25f, 0.5f, 0.75f, 0.0f};
    for (int i = 0; i < 4; ++i)
    {
        // Each update adds 2.5 * 0.5 = 1.25 to what was carried. The sums are 1.25, 1.5, 1.75 and
        // 2.0; the whole part is spawned and the fraction stays in the state for the next call.
        EXPECT_EQ(layout.SpawnCount(state, 100, 0, 0.5f, 1), counts[i]) << i;
        EXPECT_FLOAT_EQ(state.spawnAccumulator, carried[i]) << i;
    }
}

TEST(ParticleEmission, TheCapacityCutKeepsWholeRibbonsAndTheFraction)
{
    ParticleSystemLayout layout;
    ParticleLayoutParameters& p = layout.Parameters();
    p.ribbon = 1;
    p.emissionDuration.b = 0.0f;  // burst: the rate per update
    p.emissionRate = {0, 2.25f, 2.25f};
    ParticleInstanceState state;
    // The rate asks for two ribbons, ten points, but only 1020 - 1015 = 5 slots are free, so one
    // ribbon of five is spawned. The ribbon that was cut is not carried over; only the fraction
    // 0.25 is.
    EXPECT_EQ(layout.SpawnCount(state, 1020, 1015, 0.1f, 5), 5u);
    EXPECT_FLOAT_EQ(state.spawnAccumulator, 0.25f);
    EXPECT_EQ(layout.SpawnCount(state, 1020, 1020, 0.1f, 5), 0u);
    // More live points than the capacity must give zero; an unsigned 1020 - 1030 would wrap to a
    // huge number of free slots.
    EXPECT_EQ(layout.SpawnCount(state, 1020, 1030, 0.1f, 5), 0u);
}

TEST(ParticleEmission, BurstModeSpawnsTheRateEveryUpdateWhateverTheStep)
{
    ParticleSystemLayout layout;
    layout.Parameters().emissionDuration.b = 0.0f;
    layout.Parameters().emissionRate = {0, 4.0f, 4.0f};
    ParticleInstanceState state;
    // In burst mode the seconds do not enter the count: a step of 0 and a step of 10 both give the
    // rate itself.
    EXPECT_EQ(layout.SpawnCount(state, 100, 0, 0.0f, 1), 4u);
    EXPECT_EQ(layout.SpawnCount(state, 100, 4, 10.0f, 1), 4u);
}

TEST(ParticleEmission, EmitterPointsMultiplyTheRateAndANegativeRateAddsNothing)
{
    ParticleSystemLayout layout;
    for (int i = 0; i < 3; ++i)
        layout.Parameters().emitterPoints.Append({});
    layout.Parameters().emissionRate = {0, 2.0f, 2.0f};
    ParticleInstanceState state;
    // Three emitter points at a rate of 2 for one second give 3 * 2 * 1 = 6.
    EXPECT_EQ(layout.SpawnCount(state, 100, 0, 1.0f, 1), 6u);
    layout.Parameters().emissionRate = {0, -5.0f, -5.0f};
    EXPECT_EQ(layout.SpawnCount(state, 100, 0, 1.0f, 1), 0u);
    // A rate far beyond any integer must still end at the free room, 100 - 40 = 60, without an
    // overflow on the way.
    layout.Parameters().emissionRate = {0, 1e30f, 1e30f};
    EXPECT_EQ(layout.SpawnCount(state, 100, 40, 1.0f, 1), 60u);
}

TEST(ParticleEmission, ABoxSpreadsOverItsExtentsAroundTheOffset)
{
    ParticleSystemLayout layout;
    ParticleLayoutParameters& p = layout.Parameters();
    p.emitterShape = ParticleLayoutParameters::SHAPE_BOX;
    // The size is the full extent, so x runs one unit to either side of the offset, from 4 to 6,
    // while y and z have no extent and stay on it.
    p.emitterSize = {2.0f, 0.0f, 0.0f};
    p.emitterOffset = {5.0f, 6.0f, 7.0f};
    Common::CrtSrand(3);
    // Both start values lie outside the box on the opposite side, so the first sample replaces
    // them. The fixed seed makes the 2000 samples the same in every run.
    float lowest = 10.0f;
    float highest = 0.0f;
    for (int i = 0; i < 2000; ++i)
    {
        const Math::LocalVector3 at = layout.SampleEmitterShape(0.0f);
        lowest = std::min(lowest, at.x);
        highest = std::max(highest, at.x);
        ASSERT_FLOAT_EQ(at.y, 6.0f);
        ASSERT_FLOAT_EQ(at.z, 7.0f);
    }
    EXPECT_GE(lowest, 4.0f);
    EXPECT_LE(highest, 6.0f);
    EXPECT_LT(lowest, 4.1f);
    EXPECT_GT(highest, 5.9f);
}

TEST(ParticleEmission, RingLineAndSphereFollowTheirDraws)
{
    const float twoPi = 6.2831855f;
    ParticleSystemLayout layout;
    ParticleLayoutParameters& p = layout.Parameters();
    p.emitterOffset = {1.0f, 1.0f, 1.0f};

    p.emitterShape = ParticleLayoutParameters::SHAPE_RING;
    // Equal ends keep the radii constant, so the draws of the generator go to the angle and the
    // place between the radii alone.
    p.ringRadius = {0, 2.0f, 2.0f};
    p.ringInnerRadius = {0, 1.0f, 1.0f};
    std::vector<float> r = Factors(11, 2);
    Math::LocalVector3 at = layout.SampleEmitterShape(0.0f);
    EXPECT_FLOAT_EQ(at.x, 1.0f + std::cos(r[0] * twoPi) * 2.0f);
    EXPECT_FLOAT_EQ(at.y, 1.0f + std::sin(r[0] * twoPi) * 2.0f);
    EXPECT_FLOAT_EQ(at.z, 1.0f);
    // With the edge only, the point sat on the outer radius 2. Now the second draw moves it from
    // the outer radius at 0 to the inner radius 1 at 1.
    p.ringEdgeOnly = 0;
    r = Factors(12, 2);
    at = layout.SampleEmitterShape(0.0f);
    const float radius = 2.0f + r[1] * (1.0f - 2.0f);
    EXPECT_FLOAT_EQ(at.x, 1.0f + std::cos(r[0] * twoPi) * radius);
    EXPECT_FLOAT_EQ(at.y, 1.0f + std::sin(r[0] * twoPi) * radius);

    p.emitterShape = ParticleLayoutParameters::SHAPE_LINE;
    p.lineVector = {4.0f, 0.0f, -2.0f};
    // A line takes a single draw, which scales the whole vector: a factor of 0.5 would give the
    // offset plus (2, 0, -1).
    r = Factors(13, 1);
    at = layout.SampleEmitterShape(0.0f);
    EXPECT_FLOAT_EQ(at.x, 1.0f + r[0] * 4.0f);
    EXPECT_FLOAT_EQ(at.z, 1.0f + r[0] * -2.0f);
    p.ribbon = 1;  // the ribbon's points spread along the line instead
    // The generator's state is compared as well as the position, because a draw whose result is
    // thrown away would still shift everything drawn later.
    const std::uint32_t before = Common::CrtGetState();
    at = layout.SampleEmitterShape(0.0f);
    EXPECT_EQ(at, p.emitterOffset);
    EXPECT_EQ(Common::CrtGetState(), before);

    p.emitterShape = ParticleLayoutParameters::SHAPE_SPHERE;
    p.sphereRadius = 3.0f;
    r = Factors(14, 2);
    at = layout.SampleEmitterShape(0.0f);
    const float pi = 4.0f * std::atan(1.0f);
    // The second draw covers the elevation from -pi/2 to pi/2, so a factor of 0.5 lies on the
    // equator. The ribbon flag is still set here and does not affect the sphere.
    const float elevation = (r[1] - 0.5f) * pi;
    EXPECT_FLOAT_EQ(at.x, 1.0f + 3.0f * (std::cos(r[0] * twoPi) * std::cos(elevation)));
    EXPECT_FLOAT_EQ(at.y, 1.0f + 3.0f * (std::sin(r[0] * twoPi) * std::cos(elevation)));
    EXPECT_FLOAT_EQ(at.z, 1.0f + 3.0f * std::sin(elevation));

    p.emitterShape = ParticleLayoutParameters::SHAPE_POINT;
    EXPECT_EQ(layout.SampleEmitterShape(0.0f), p.emitterOffset);
}

TEST(ParticleEmission, SpawnDrawsInTheOrderOfItsSteps)
{
    ParticleSystemLayout layout;
    ParticleLayoutParameters& p = layout.Parameters();
    p.emitterShape = ParticleLayoutParameters::SHAPE_BOX;
    // Type 1 is a random range and costs one draw; the properties of type 0 below are constants
    // and cost none. The mix decides the number and order of the draws checked in this test.
    p.lifetime = {1, 2.0f, 4.0f};
    p.sizeX = {1, 1.0f, 3.0f};
    p.sizeMultiplier = {0, 2.0f, 2.0f};
    p.orientation = 1;
    p.atlasAnimated = 1;
    p.atlasRandomStart = 1;
    p.atlasColumns = 2;
    p.atlasRows = 5;
    p.sizeOverLife = 1;
    p.rotation = 1;
    p.initialRotation = {1, 0.0f, 1.0f};
    p.spreadAngle = {0, 0.5f, 0.5f};
    p.speed = {0, 3.0f, 3.0f};
    p.dragProperties.Append({0, 1.0f, 1.0f});
    // Built once the parameters are complete, since size over life, rotation, orientation, atlas
    // and drag each have a stream that is read back below.
    SpawnBuffer buffer(layout, 4);
    ParticleInstanceState state;
    state.appliedScale = 2.0f;

    Common::CrtSrand(21);
    std::vector<float> r;
    int startFrameDraw = 0;
    // The draws as they are matched below: 0 the box position in x, 3 the lifetime, 4 the size, 5
    // the orientation factor, 6 the atlas factor, 7 the start frame, 8 to 10 the size factors, 11
    // the initial angle, 12 the rotation factor, 14 the drag factor. Draws 1, 2 and 13 are only
    // counted. A new draw in the spawn code shifts every index after it.
    for (int i = 0; i < 15; ++i)
    {
        const int raw = Common::CrtRand();
        // The start frame is a remainder of the raw integer, which can't be taken from the scaled
        // factor, so the raw number is kept.
        if (i == 7)
            startFrameDraw = raw;
        r.push_back(static_cast<float>(raw / 32767.0));
    }
    // Equality with this state after the spawn proves that exactly 15 numbers were drawn,
    // including those no value below depends on.
    const std::uint32_t afterAllDraws = Common::CrtGetState();
    Common::CrtSrand(21);
    // Spawns one particle of one point into slot 1, so that wrong slot offsets show and slot 0 can
    // be checked for stray writes.
    layout.SpawnParticles(state, buffer.streams, 1, 1, 1);
    EXPECT_EQ(Common::CrtGetState(), afterAllDraws);

    const auto motion = QelRenderer::LoadRecord<QelRenderer::ParticleMotionRecord>(buffer.streams.motion, 1);
    EXPECT_FLOAT_EQ(motion.lifetime, 2.0f + r[3] * 2.0f);
    EXPECT_FLOAT_EQ(motion.age, 0.0f);
    const auto sizes = QelRenderer::LoadRecord<QelRenderer::ParticleSizeFactorRecord>(buffer.streams.sizeFactors, 1);
    // The size from the range 1 to 3 is multiplied by the constant 2. One draw serves the three
    // axes, whereas each axis has a factor of its own for the later change of size.
    const float size = (1.0f + r[4] * 2.0f) * 2.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        EXPECT_EQ(sizes.spawnSize[axis], ToHalf(size)) << axis;
        EXPECT_EQ(sizes.factor[axis], ToHalf(r[8 + axis])) << axis;
    }
    const auto orientation =
        QelRenderer::LoadRecord<QelRenderer::ParticleOrientationRecord>(buffer.streams.orientation, 1);
    EXPECT_EQ(orientation.factor, ToHalf(r[5]));
    EXPECT_FLOAT_EQ(orientation.quaternion[3], 1.0f);
    const auto atlas = QelRenderer::LoadRecord<QelRenderer::ParticleHalfPairRecord>(buffer.streams.atlas, 1);
    EXPECT_EQ(atlas.second, ToHalf(r[6]));
    EXPECT_EQ(atlas.first, ToHalf(static_cast<float>(startFrameDraw % 4)));  // columns squared
    const auto position = QelRenderer::LoadRecord<QelRenderer::ParticlePositionRecord>(buffer.streams.position, 1);
    EXPECT_FLOAT_EQ(position.x, r[0] - 0.5f);
    EXPECT_FLOAT_EQ(position.angle, r[11]);
    EXPECT_EQ(position.globalScale, ToHalf(2.0f));
    const auto rotation = QelRenderer::LoadRecord<QelRenderer::ParticleHalfPairRecord>(buffer.streams.rotation, 1);
    EXPECT_EQ(rotation.first, ToHalf(1.0f));
    EXPECT_EQ(rotation.second, ToHalf(r[12]));
    std::uint16_t drag = 0;
    // With one drag property each point has a single two-byte half in this stream, so slot 1
    // begins at byte 2.
    std::memcpy(&drag, buffer.streams.drag + 2, sizeof(drag));
    EXPECT_EQ(drag, ToHalf(r[14]));
    // The velocity lies on the cone of half-angle 0.5 about the direction, at the speed.
    const Math::LocalVector3 velocity{motion.velocityX, motion.velocityY, motion.velocityZ};
    EXPECT_NEAR(velocity.Length(), 3.0f, 1e-5f);
    EXPECT_NEAR(Math::Dot(velocity, p.direction) / 3.0f, std::cos(0.5f), 1e-5f);
    // Slot 0 was not spawned.
    EXPECT_FLOAT_EQ(QelRenderer::LoadRecord<QelRenderer::ParticleMotionRecord>(buffer.streams.motion, 0).lifetime,
                    0.0f);
}

// A spread angle of 4.7e21 (a finite curve value the reader takes) turned the velocity into infinities: it is a
// direction like any other now, at the speed.
TEST(ParticleEmission, AHugeSpreadAngleStillGivesAVelocityAtTheSpeed)
{
    ParticleSystemLayout layout;
    ParticleLayoutParameters& p = layout.Parameters();
    p.spreadAngle = {0, 4.7e21f, 4.7e21f};
    p.speed = {0, 3.0f, 3.0f};
    SpawnBuffer buffer(layout, 4);
    Common::CrtSrand(5);
    layout.SpawnParticles(ParticleInstanceState(), buffer.streams, 0, 4, 1);
    // Only the length is checked, since the direction that such an angle leads to is of no
    // interest as long as the speed is kept.
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        const auto motion = QelRenderer::LoadRecord<QelRenderer::ParticleMotionRecord>(buffer.streams.motion, i);
        const Math::LocalVector3 velocity{motion.velocityX, motion.velocityY, motion.velocityZ};
        EXPECT_NEAR(velocity.Length(), 3.0f, 1e-4f) << i;
    }
}

TEST(ParticleEmission, SizesGoIntoThePositionWithoutSizeOverLife)
{
    ParticleSystemLayout layout;
    ParticleLayoutParameters& p = layout.Parameters();
    // With uniform size off, each axis takes its own property, and the multiplier 0.5 applies to
    // each: 1, 2 and 3 become 0.5, 1 and 1.5.
    p.uniformSize = 0;
    p.sizeX = {0, 1.0f, 1.0f};
    p.sizeY = {0, 2.0f, 2.0f};
    p.sizeZ = {0, 3.0f, 3.0f};
    p.sizeMultiplier = {0, 0.5f, 0.5f};
    SpawnBuffer buffer(layout, 2);
    layout.SpawnParticles(ParticleInstanceState(), buffer.streams, 0, 2, 1);
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        const auto position = QelRenderer::LoadRecord<QelRenderer::ParticlePositionRecord>(buffer.streams.position, i);
        EXPECT_FLOAT_EQ(FromHalf(position.sizeX), 0.5f);
        EXPECT_FLOAT_EQ(FromHalf(position.sizeY), 1.0f);
        EXPECT_FLOAT_EQ(FromHalf(position.sizeZ), 1.5f);
        EXPECT_FLOAT_EQ(FromHalf(position.globalScale), 1.0f);
    }
}

TEST(ParticleEmission, ASpeedOfZeroStaysZeroUnlessDragNeedsADirection)
{
    ParticleSystemLayout layout;
    // A second buffer is built further down because the drag property adds a stream that this one
    // has no room for.
    SpawnBuffer still(layout, 1);
    layout.SpawnParticles(ParticleInstanceState(), still.streams, 0, 1, 1);
    auto motion = QelRenderer::LoadRecord<QelRenderer::ParticleMotionRecord>(still.streams.motion, 0);
    EXPECT_EQ(motion.velocityX, 0.0f);
    EXPECT_EQ(motion.velocityY, 0.0f);
    EXPECT_EQ(motion.velocityZ, 0.0f);

    // Drag acts along the velocity, and a zero vector has no direction. The spawn therefore uses a
    // small speed of 0.001 instead, which keeps the direction.
    layout.Parameters().dragProperties.Append({});
    SpawnBuffer dragged(layout, 1);
    layout.SpawnParticles(ParticleInstanceState(), dragged.streams, 0, 1, 1);
    motion = QelRenderer::LoadRecord<QelRenderer::ParticleMotionRecord>(dragged.streams.motion, 0);
    EXPECT_FLOAT_EQ(motion.velocityZ, 0.001f);  // the direction (0, 0, 1) at 0.001
    EXPECT_EQ(motion.velocityX, 0.0f);
}

TEST(ParticleEmission, RibbonsMarkTheirHeadAndTailAlongTheLine)
{
    ParticleSystemLayout layout;
    ParticleLayoutParameters& p = layout.Parameters();
    p.ribbon = 1;
    p.ribbonPoints = 3;
    p.ribbonWidth = 0.25f;
    p.emitterShape = ParticleLayoutParameters::SHAPE_LINE;
    // The vector is divided by the number of points, 3, so the points stand at x = 0, 1 and 2 and
    // the line's end at 3 is not reached by a point.
    p.lineVector = {3.0f, 0.0f, 0.0f};
    p.emitterOffset = {0.0f, 0.0f, 2.0f};
    SpawnBuffer buffer(layout, 6);
    ParticleInstanceState state;
    // Six slots at three points each make two ribbons. InitRibbons runs over the same slots
    // afterwards, on points that have already been spawned.
    layout.SpawnParticles(state, buffer.streams, 0, 6, 3);
    layout.InitRibbons(state, buffer.streams, 0, 6);
    for (std::uint32_t i = 0; i < 6; ++i)
    {
        // Restarts at zero for the second ribbon, whose points must read exactly like those of the
        // first.
        const std::uint32_t k = i % 3;
        const auto position = QelRenderer::LoadRecord<QelRenderer::ParticlePositionRecord>(buffer.streams.position, i);
        const auto ribbon = QelRenderer::LoadRecord<QelRenderer::ParticleRibbonRecord>(buffer.streams.ribbon, i);
        EXPECT_FLOAT_EQ(position.x, static_cast<float>(k)) << i;
        EXPECT_FLOAT_EQ(position.z, 2.0f) << i;
        EXPECT_FLOAT_EQ(FromHalf(position.sizeX), 0.25f) << i;
        // The Y size is 0 only at the head and the Z size 0 only at the tail, so a reader of the
        // stream can tell where one ribbon ends and the next begins.
        EXPECT_FLOAT_EQ(FromHalf(position.sizeY), k == 0 ? 0.0f : 1.0f) << i;
        EXPECT_FLOAT_EQ(FromHalf(position.sizeZ), k == 2 ? 0.0f : 1.0f) << i;
        EXPECT_FLOAT_EQ(ribbon.pointIndex, static_cast<float>(k)) << i;
        // The next position is one step further along the line, so the last point of each ribbon
        // refers to x = 3, where no point stands.
        EXPECT_FLOAT_EQ(ribbon.nextX, static_cast<float>(k + 1)) << i;
        EXPECT_FLOAT_EQ(ribbon.segmentX, 0.0f) << i;
    }
}

TEST(ParticleEmission, SpawningOnAnotherThreadLeavesTheMainThreadsGeneratorsAlone)
{
    // Runs the same seeded sequence with or without a spawn on another thread in the middle. The
    // two results can differ only if that spawn reached the calling thread's generators.
    auto mainDraws = [](bool spawnBetween)
    {
        Common::CrtSrand(99);
        SfmtSeed(1234);
        // One number is taken from each generator before the other thread runs, so the comparison
        // starts in the middle of both sequences.
        std::vector<std::uint32_t> draws{static_cast<std::uint32_t>(Common::CrtRand()), SfmtNext32()};
        if (spawnBetween)
        {
            std::thread renderThread([]
            {
                // Seeding here is part of the check: if the generator's state were shared, this
                // alone would change the next number of the calling thread.
                Common::CrtSrand(5);
                ParticleSystemLayout layout;
                // The sphere and the random lifetime make the spawn draw numbers, without which
                // the test would prove nothing about them.
                layout.Parameters().emitterShape = ParticleLayoutParameters::SHAPE_SPHERE;
                layout.Parameters().lifetime = {1, 1.0f, 2.0f};
                SpawnBuffer buffer(layout, 8);
                layout.SpawnParticles(ParticleInstanceState(), buffer.streams, 0, 8, 1);
            });
            // Joined before the remaining draws, so the whole spawn lies between the two halves of
            // the sequence and the result does not depend on timing.
            renderThread.join();
        }
        draws.push_back(static_cast<std::uint32_t>(Common::CrtRand()));
        draws.push_back(SfmtNext32());
        return draws;
    };
    EXPECT_EQ(mainDraws(true), mainDraws(false));
}
}
