// Tests/libs/QelRenderer/Particles/ParticleLayoutFileTest.cpp
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "QelRenderer/Scene/ObjectFactory.h"
#include "libs/QelRenderer/Io/ByteStream.h"
#include "libs/QelRenderer/Io/ModifierImage.h"
#include "libs/QelRenderer/Particles/ParticleLayoutImage.h"

namespace
{
using QelRenderer::ParticleSystemLayout;
using QelRenderer::Serializer;
using QelRenderer::SerializerContext;
using QelRendererTest::ByteStream;
using QelRendererTest::ParticleLayoutImage;
using LayoutBytes = std::vector<std::uint8_t>;

// What a layout body holds: the defaults, or (arrays) the second golden's non-empty arrays, with the faults the
// refusal cases put in.
struct LayoutSpec
{
    bool swap = false;
    bool arrays = false;
    std::int32_t rotatorCount = 1;
    std::int32_t rotatorAxisCount = 1;
    std::int32_t rotatorSpeedCount = 1;
    std::vector<float> colourTimes = {0.0f, 1.0f};
    std::int32_t colourComponentCount = 8;
    std::int32_t maxFrequencyCount = 1;  // written under the minimum frequencies' identifier
    std::int32_t lifetimeType = 2;
    std::vector<float> lifetimeKeys = {0.0f, 1.0f, 1.0f, 3.0f};
    std::int32_t orientationSpeedType = 1;
    std::int32_t emitterPointsCountOnFile = 2;  // two vectors follow whatever the count says
    std::uint8_t atlasAnimated = 0;
    std::int32_t atlasColumns = 1;
    std::uint8_t ribbon = 0;
    std::int32_t ribbonPoints = 5;
};

LayoutBytes LayoutImage(const LayoutSpec& spec)
{
    ParticleLayoutImage out(spec.swap);
    const bool arrays = spec.arrays;
    out.Byte(1);                       // 1 instanced
    out.Int(3);                        // 2 emitterShape
    out.Vector(0, 0, 0);               // 3 emitterOffset
    out.Vector(1, 1, 1);               // 4 emitterSize
    out.Byte(1);                       // 5 ringEdgeOnly
    out.Dynprop(0, 0, 0);              // 6 ringInnerRadius
    out.Dynprop(0, 0, 0);              // 7 ringRadius
    out.Float(0);                      // 8 sphereRadius
    out.Vector(0, 0, 0);               // 9 lineVector
    out.Byte(0);                       // 10 has3DSize
    out.Byte(spec.atlasAnimated);      // 11 atlasAnimated
    out.Byte(0);                       // 12 atlasRandomStart
    out.Dynprop(0, 30, 30);            // 13 atlasFrameRate
    out.Int(spec.atlasColumns);        // 14 atlasColumns
    out.Int(1);                        // 15 atlasRows
    out.Float(0);                      // 16 uScrollSpeed
    out.Float(0);                      // 17 vScrollSpeed
    out.Float(0);                      // 18 maxDuration
    out.Int(0);                        // 19 cycleCount
    out.Dynprop(0, 1, 1);              // 20 emissionDuration
    out.Dynprop(0, 0, 0);              // 21 pauseDuration
    out.Byte(0);                       // 22 startPaused
    out.Byte(0);                       // 23 loopLife
    if (arrays)                        // 24 lifetime
        out.Dynprop(spec.lifetimeType, 0, 3, spec.lifetimeKeys);
    else
        out.Dynprop(0, 3, 3);
    out.Dynprop(0, 1, 1);              // 25 sizeMultiplier
    out.Byte(1);                       // 26 uniformSize
    out.Dynprop(0, 1, 1);              // 27 sizeY
    out.Dynprop(0, 1, 1);              // 28 sizeX
    out.Dynprop(0, 1, 1);              // 29 sizeZ
    out.Byte(0);                       // 30 distanceEmission
    out.Dynprop(0, 0, 0);              // 31 speed
    out.Vector(0, 0, 1);               // 32 direction
    out.Vector(1, 0, 0);               // 33 spreadAxis
    out.Dynprop(0, 0, 0);              // 34 spreadAngle
    out.Dynprop(0, 1, 1);              // 35 emissionRate
    out.Byte(0);                       // 36 rotation
    out.Dynprop(0, 0, 0);              // 37 rotationSpeed
    out.Dynprop(0, 0, 0);              // 38 initialRotation
    out.Byte(0);                       // 39 stopRotationOnCollision
    out.Byte(arrays ? 1 : 0);          // 40 orientation
    if (arrays)                        // 41 orientationRotators: speed, key-array words, axis, flag, padding
    {
        out.ArrayHead(1);
        out.RawWord(static_cast<std::uint32_t>(spec.orientationSpeedType));
        out.RawFloat(0.5f);
        out.RawFloat(1.5f);
        for (int i = 0; i < 3; ++i)
            out.RawWord(0);
        out.RawFloat(0.0f);
        out.RawFloat(1.0f);
        out.RawFloat(0.0f);
        out.Byte(1);
        for (int i = 0; i < 3; ++i)
            out.Byte(0);
    }
    else
        out.EmptyArrays(1);
    out.Vector(0, 0, arrays ? -9.5f : 0);  // 42 gravity
    if (arrays)                        // 43 rotatorCentres, 44 rotatorAxes, 45 rotatorSpeeds
    {
        out.ArrayHead(spec.rotatorCount);
        for (int i = 0; i < spec.rotatorCount; ++i)
            out.Vector(static_cast<float>(i), 2, 3);
        out.ArrayHead(spec.rotatorAxisCount);
        for (int i = 0; i < spec.rotatorAxisCount; ++i)
            out.Vector(0, 0, 1);
        out.ArrayHead(spec.rotatorSpeedCount);
        for (int i = 0; i < spec.rotatorSpeedCount; ++i)
            out.Dynprop(0, 2, 2);
    }
    else
        out.EmptyArrays(3);
    out.Byte(0);                       // 46 sizeOverLife
    out.Byte(1);                       // 47 uniformSizeOverLife
    out.Dynprop(0, 0, 0);              // 48 sizeOverLifeX
    out.Dynprop(0, 0, 0);              // 49 sizeOverLifeY
    out.Dynprop(0, 0, 0);              // 50 sizeOverLifeZ
    if (arrays)                        // 51 colourKeyTimes, 52 colourKeys, 53 emitterPoints
    {
        out.FloatArray(spec.colourTimes);
        out.ArrayHead(spec.colourComponentCount);
        for (int i = 0; i < spec.colourComponentCount; ++i)
            out.Int(i * 30);
        out.ArrayHead(spec.emitterPointsCountOnFile);
        out.Vector(1, 0, 0);
        out.Vector(-1, 0, 0);
    }
    else
        out.EmptyArrays(3);
    out.Byte(spec.ribbon);             // 54 ribbon
    out.Float(10);                     // 55 ribbonMaxLength
    out.Int(spec.ribbonPoints);        // 56 ribbonPoints
    out.Float(1);                      // 57 ribbonWidth
    out.Byte(1);                       // 58 ribbonMoveWithLink
    out.Byte(arrays ? 7 : 0);          // 59 reserved
    if (arrays)                        // 60 attractorPositions, 61 attractorStrengths, 62 dragProperties
    {
        out.ArrayHead(1);
        out.Vector(5, 5, 5);
        out.FloatArray({4.5f});
        out.ArrayHead(1);
        out.Dynprop(4, 0, 0, {0, 1, 2, 1, 3, 4});
    }
    else
        out.EmptyArrays(3);
    out.Byte(0);                       // 63 writeSpeed
    out.Float(1);                      // 64 speedScale
    out.Float(1);                      // 65 timeScale
    out.Byte(0);                       // 66 reserved
    out.Byte(0);                       // 67 reserved
    out.Byte(1);                       // 68 reserved
    if (arrays)                        // 69 wobbleDirections, 70 and 71 the frequencies, sharing one storage
    {
        out.ArrayHead(1);
        out.Vector(0, 1, 0);
        const std::uint64_t shared = out.ArrayHead(1);
        out.Float(2.0f);
        out.ArrayHeadWithId(spec.maxFrequencyCount, shared);
    }
    else
        out.EmptyArrays(3);
    out.Byte(0);                       // 72 depthSort
    out.Byte(0);                       // 73 moveWithLink
    if (arrays)                        // 74 sphere, 75 plane and 76 box colliders
    {
        out.ArrayHead(1);
        for (float value : {1.0f, 2.0f, 3.0f, 0.5f})
            out.RawFloat(value);
        out.RawWord(0);
        out.RawFloat(4.0f);
        out.ArrayHead(1);
        for (float value : {0.0f, 0.0f, 0.0f, 0.25f})
            out.RawFloat(value);
        out.RawWord(1);
        for (float value : {0.0f, 0.0f, 1.0f})
            out.RawFloat(value);
        out.ArrayHead(1);
        for (float value : {1.0f, 1.0f, 1.0f, 0.75f})
            out.RawFloat(value);
        out.RawWord(2);
        for (float value : {2.0f, 3.0f, 4.0f})
            out.RawFloat(value);
    }
    else
        out.EmptyArrays(3);
    return out.bytes;
}

LayoutSpec ArraysSpec(bool swap = false)
{
    LayoutSpec spec;
    spec.arrays = true;
    spec.swap = swap;
    return spec;
}

LayoutBytes WriteLayout(ParticleSystemLayout& layout, std::int32_t byteSwap)
{
    return QelRendererTest::WriteModifierImage(layout, byteSwap);
}

// The whole image must be read, nothing left over.
bool ReadLayout(ParticleSystemLayout& layout, const LayoutBytes& image, std::int32_t byteSwap)
{
    std::uint64_t consumed = 0;
    return QelRendererTest::ReadModifierImage(layout, image, nullptr, byteSwap, &consumed) &&
           consumed == image.size();
}

TEST(ParticleLayoutFile, DefaultLayoutWritesTheHandWrittenImageOf771Bytes)
{
    const LayoutBytes golden = LayoutImage({});
    ASSERT_EQ(golden.size(), 771u);  // 23 bytes, 5 int32, 8 floats, 6 vectors, 18 dynprops, 16 empty arrays
    ParticleSystemLayout layout;
    EXPECT_EQ(WriteLayout(layout, 0), golden);

    ParticleSystemLayout read;
    read.Parameters().ribbonPoints = 9;
    read.SetInstanced(false);
    ASSERT_TRUE(ReadLayout(read, golden, 0));
    EXPECT_TRUE(read.IsInstanced());
    EXPECT_EQ(read.Parameters().ribbonPoints, 5);
    EXPECT_FLOAT_EQ(read.Parameters().lifetime.b, 3.0f);
    EXPECT_EQ(read.Parameters().reserved[3], 1);
    EXPECT_EQ(WriteLayout(read, 0), golden);
}

TEST(ParticleLayoutFile, CountingGivesTheWrittenSize)
{
    ParticleSystemLayout layout;
    ASSERT_TRUE(ReadLayout(layout, LayoutImage(ArraysSpec()), 0));
    ByteStream stream(ByteStream::Mode::Count);
    SerializerContext context(&stream, nullptr, 0);
    {
        Serializer handle(context);
        EXPECT_TRUE(layout.Serialize(handle));
    }
    EXPECT_EQ(stream.GetPosition(), LayoutImage(ArraysSpec()).size());
}

TEST(ParticleLayoutFile, ArraysAreReadWithEveryKeyAndWrittenBackByteForByteInBothByteOrders)
{
    for (const bool swap : {false, true})
    {
        SCOPED_TRACE(swap ? "byte-swapped" : "little-endian");
        const LayoutBytes golden = LayoutImage(ArraysSpec(swap));
        auto layout = std::make_unique<ParticleSystemLayout>();
        ASSERT_TRUE(ReadLayout(*layout, golden, swap ? 1 : 0));
        const QelRenderer::ParticleLayoutParameters& p = layout->Parameters();
        ASSERT_EQ(p.lifetime.keys.Count(), 4u);
        EXPECT_EQ(p.lifetime.keys.Capacity(), 4u);
        EXPECT_FLOAT_EQ(p.lifetime.keys[3], 3.0f);
        ASSERT_EQ(p.dragProperties.Count(), 1u);
        ASSERT_EQ(p.dragProperties[0].keys.Count(), 6u);
        EXPECT_EQ(p.dragProperties[0].type, 4);
        EXPECT_FLOAT_EQ(p.dragProperties[0].keys[5], 4.0f);
        ASSERT_EQ(p.orientationRotators.Count(), 1u);
        EXPECT_EQ(p.orientationRotators[0].speed.type, 1);
        EXPECT_FLOAT_EQ(p.orientationRotators[0].speed.b, 1.5f);
        EXPECT_FLOAT_EQ(p.orientationRotators[0].axis.y, 1.0f);
        EXPECT_EQ(p.orientationRotators[0].flag, 1);
        EXPECT_EQ(p.orientationRotators[0].speed.keys.Count(), 0u);
        ASSERT_EQ(p.rotatorSpeeds.Count(), 1u);
        EXPECT_FLOAT_EQ(p.rotatorSpeeds[0].a, 2.0f);
        ASSERT_EQ(p.colourKeys.Count(), 8u);
        EXPECT_EQ(p.colourKeys[7], 210);
        EXPECT_EQ(p.emitterPoints.Count(), 2u);
        EXPECT_FLOAT_EQ(p.attractorStrengths[0], 4.5f);
        EXPECT_FLOAT_EQ(p.gravity.z, -9.5f);
        EXPECT_EQ(p.reserved[0], 7);
        ASSERT_EQ(p.sphereColliders.Count(), 1u);
        EXPECT_FLOAT_EQ(p.sphereColliders[0].centre.z, 3.0f);
        EXPECT_FLOAT_EQ(p.sphereColliders[0].radiusSquared, 4.0f);
        EXPECT_EQ(p.planeColliders[0].response, 1);
        EXPECT_FLOAT_EQ(p.planeColliders[0].normal.z, 1.0f);
        EXPECT_EQ(p.boxColliders[0].response, 2);
        EXPECT_FLOAT_EQ(p.boxColliders[0].halfExtents.z, 4.0f);
        // One identifier, one storage: read once, shared, and written once again.
        EXPECT_TRUE(p.wobbleMinFrequencies.SharesStorageWith(p.wobbleMaxFrequencies));
        EXPECT_FLOAT_EQ(p.wobbleMaxFrequencies[0], 2.0f);
        EXPECT_EQ(WriteLayout(*layout, swap ? 1 : 0), golden);
        layout.reset();  // the shared storage goes with its last holder (the sanitizers see a second free)
    }
    EXPECT_NE(LayoutImage(ArraysSpec(true)), LayoutImage(ArraysSpec(false)));
}

TEST(ParticleLayoutFile, ArraysBuiltInCodeAreTrimmedBeforeTheyAreWritten)
{
    ParticleSystemLayout layout;
    for (float value : {1.0f, 2.0f, 3.0f})
        layout.Parameters().attractorStrengths.Append(value);
    layout.Parameters().attractorPositions.Append({});
    ASSERT_GT(layout.Parameters().attractorStrengths.Capacity(), 3u);
    const LayoutBytes written = WriteLayout(layout, 0);
    EXPECT_EQ(layout.Parameters().attractorStrengths.Capacity(), 3u);
    ParticleSystemLayout read;
    ASSERT_TRUE(ReadLayout(read, written, 0));
    ASSERT_EQ(read.Parameters().attractorStrengths.Count(), 3u);
    EXPECT_FLOAT_EQ(read.Parameters().attractorStrengths[2], 3.0f);
}

TEST(ParticleLayoutFile, TheFactoryMakesLayoutsThatReadAnEffect)
{
    const std::uint32_t typeId = ParticleSystemLayout::GetClassTypeId();
    EXPECT_EQ(typeId, QelRenderer::GetTypeId(QelRenderer::TypeIdClass::ParticleSystemLayout));
    QelRenderer::PropertyModifier* modifier = QelRenderer::ObjectFactory::CreateModifier(typeId);
    ASSERT_NE(modifier, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(modifier) % 16, 0u);
    EXPECT_EQ(modifier->GetTypeId(), typeId);
    EXPECT_TRUE(modifier->IsGeometryGenerator());
    auto* layout = static_cast<ParticleSystemLayout*>(modifier);
    EXPECT_TRUE(ReadLayout(*layout, LayoutImage(ArraysSpec()), 0));
    EXPECT_TRUE(QelRenderer::ObjectFactory::Destroy(typeId, modifier, QelRenderer::ObjectFactory::ONE));

    void* several = QelRenderer::ObjectFactory::Create(typeId, 3);
    ASSERT_NE(several, nullptr);
    EXPECT_EQ(static_cast<ParticleSystemLayout*>(several)[2].GetMaxParticles(), 3u);
    EXPECT_TRUE(QelRenderer::ObjectFactory::Destroy(typeId, several, 3));
}

TEST(ParticleLayoutFile, EveryTruncationOfBothImagesIsRefused)
{
    for (const LayoutBytes& golden : {LayoutImage({}), LayoutImage(ArraysSpec())})
    {
        testing::internal::CaptureStderr();
        std::size_t accepted = 0;
        for (std::size_t length = 0; length < golden.size(); ++length)
        {
            ParticleSystemLayout layout;
            if (ReadLayout(layout, LayoutBytes(golden.begin(), golden.begin() + std::ptrdiff_t(length)), 0))
                ++accepted;
        }
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(accepted, 0u) << golden.size();
    }
}

struct RefusalCase
{
    std::string name;
    LayoutSpec spec;
    std::string logged;
};

std::vector<RefusalCase> RefusalCases()
{
    std::vector<RefusalCase> cases;
    auto add = [&cases](const std::string& name, const std::string& logged, auto change)
    {
        LayoutSpec spec = ArraysSpec();
        change(spec);
        cases.push_back({name, spec, logged});
    };
    add("NineRotators", "9 rotators", [](LayoutSpec& s)
    {
        s.rotatorCount = 9;
        s.rotatorAxisCount = 9;
        s.rotatorSpeedCount = 9;
    });
    add("FewerRotatorAxes", "rotator axes", [](LayoutSpec& s) { s.rotatorAxisCount = 0; });
    add("FewerRotatorSpeeds", "rotator speeds", [](LayoutSpec& s) { s.rotatorSpeedCount = 0; });
    add("FewerColourComponents", "colour components", [](LayoutSpec& s) { s.colourComponentCount = 7; });
    add("ColourTimesEndingBeforeOne", "cannot be searched", [](LayoutSpec& s) { s.colourTimes = {0.0f, 0.5f}; });
    add("ColourTimesNotRising", "cannot be searched", [](LayoutSpec& s)
    {
        s.colourTimes = {0.0f, 0.5f, 0.5f, 1.0f};
        s.colourComponentCount = 16;
    });
    add("OneColourTime", "cannot be searched", [](LayoutSpec& s) { s.colourTimes = {0.0f}; });
    add("LinearCurveOfOneKey", "fewer than 2 keys", [](LayoutSpec& s) { s.lifetimeKeys = {0.0f, 3.0f}; });
    add("SmoothCurveOfThreeKeys", "fewer than 4 keys", [](LayoutSpec& s)
    {
        s.lifetimeType = 3;
        s.lifetimeKeys = {-1, 0, 0, 1, 1, 3};
    });
    add("CurveEndingBeforeOne", "not at time 1", [](LayoutSpec& s) { s.lifetimeKeys = {0, 1, 0.5f, 3}; });
    add("CurveStartingAfterZero", "not at time 0", [](LayoutSpec& s) { s.lifetimeKeys = {0.5f, 1, 1, 3}; });
    add("RaggedKeys", "whole number", [](LayoutSpec& s) { s.lifetimeKeys = {0, 1, 1}; });
    add("RotatorSpeedCurve", "orientationRotators", [](LayoutSpec& s) { s.orientationSpeedType = 2; });
    add("AnimatedAtlasWithoutColumns", "animated atlas of 0 columns", [](LayoutSpec& s)
    {
        s.atlasAnimated = 1;
        s.atlasColumns = 0;
    });
    add("RibbonOfNoPoints", "a ribbon of 0 points", [](LayoutSpec& s)
    {
        s.ribbon = 1;
        s.ribbonPoints = 0;
    });
    add("SharedIdentifierOfAnotherCount", "another kind or size", [](LayoutSpec& s) { s.maxFrequencyCount = 2; });
    add("CountPastTheStream", "passes the stream", [](LayoutSpec& s) { s.emitterPointsCountOnFile = 0x7FFFFFFF; });
    add("NegativeCount", "negative particle array count", [](LayoutSpec& s) { s.emitterPointsCountOnFile = -2; });
    return cases;
}

class ParticleLayoutRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(ParticleLayoutRefusal, RefusesTheLayoutWithOneLine)
{
    const RefusalCase& c = GetParam();
    ParticleSystemLayout layout;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadLayout(layout, LayoutImage(c.spec), 0));
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find(c.logged), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(ParticleLayoutFile, ParticleLayoutRefusal, testing::ValuesIn(RefusalCases()),
                         [](const auto& info) { return info.param.name; });

TEST(ParticleLayoutFile, AtlasWithoutColumnsIsReadWhileTheAtlasIsOff)
{
    LayoutSpec spec = ArraysSpec();
    spec.atlasColumns = 0;
    ParticleSystemLayout layout;
    EXPECT_TRUE(ReadLayout(layout, LayoutImage(spec), 0));
}
}
