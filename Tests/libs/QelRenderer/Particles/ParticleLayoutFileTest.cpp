// Tests/libs/QelRenderer/Particles/ParticleLayoutFileTest.cpp
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "QelRenderer/Scene/ObjectFactory.h"
#include "libs/QelRenderer/Io/ByteStream.h"
#include "libs/QelRenderer/Io/ModifierImage.h"
#include "libs/QelRenderer/Particles/ParticleLayoutImage.h"
#include "Support/TestPaths.h"

namespace
{
using QelRenderer::ParticleSystemLayout;
using QelRenderer::Serializer;
using QelRenderer::SerializerContext;
using QelRendererTest::ByteStream;
using QelRendererTest::ArraysSpec;
using QelRendererTest::LayoutImage;
using QelRendererTest::LayoutSpec;
using LayoutBytes = std::vector<std::uint8_t>;

// Checks that a particle layout's binary form survives reading and writing byte for byte, and that
// damaged or inconsistent bodies are refused. Expected bytes come from LayoutImage, which builds a
// body from a LayoutSpec independently of the serializer, so an error shared by reader and writer
// still shows. Tests pass bodies through ReadLayout and WriteLayout, where a byteSwap of 1 selects
// the swapped order and 0 little-endian. The refusal cases start from the valid ArraysSpec body,
// change what one fault needs, and look for the matching text on stderr. The last test replays
// stored bodies from disk and spawns particles from those that read.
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
    // The parts add up as 23 + 5*4 + 8*4 + 6*12 + 18*24 + 16*12 = 771. An empty array is a 4-byte
    // count and an 8-byte identifier, and a dynprop without keys is three 4-byte words plus such
    // an array, so 24 bytes.
    ASSERT_EQ(golden.size(), 771u);  // 23 bytes, 5 int32, 8 floats, 6 vectors, 18 dynprops, 16 empty arrays
    ParticleSystemLayout layout;
    EXPECT_EQ(WriteLayout(layout, 0), golden);

    ParticleSystemLayout read;
    // Both values are moved off what the image holds (5 points, instanced), so the checks below
    // pass only if the read really overwrites them.
    read.Parameters().ribbonPoints = 9;
    read.SetInstanced(false);
    ASSERT_TRUE(ReadLayout(read, golden, 0));
    EXPECT_TRUE(read.IsInstanced());
    EXPECT_EQ(read.Parameters().ribbonPoints, 5);
    EXPECT_FLOAT_EQ(read.Parameters().lifetime.b, 3.0f);
    // The four reserved bytes lie apart in the body, as fields 59, 66, 67 and 68. Index 3 is the
    // last of them, the only one the default image sets to 1.
    EXPECT_EQ(read.Parameters().reserved[3], 1);
    EXPECT_EQ(WriteLayout(read, 0), golden);
}

TEST(ParticleLayoutFile, CountingGivesTheWrittenSize)
{
    ParticleSystemLayout layout;
    ASSERT_TRUE(ReadLayout(layout, LayoutImage(ArraysSpec()), 0));
    // In this mode only the stream's position matters: after Serialize it must equal the length of
    // the image that was read in.
    ByteStream stream(ByteStream::Mode::Count);
    SerializerContext context(&stream, nullptr, 0);
    {
        Serializer handle(context);
        EXPECT_TRUE(layout.Serialize(handle));
    }
    EXPECT_EQ(stream.GetPosition(), LayoutImage(ArraysSpec()).size());
}

// Each expected value below is one that LayoutImage writes for ArraysSpec, so a change there must
// be matched here. The final write must reproduce the identifiers too, which LayoutImage numbers
// from 1 in the order the non-empty arrays appear.
TEST(ParticleLayoutFile, ArraysAreReadWithEveryKeyAndWrittenBackByteForByteInBothByteOrders)
{
    for (const bool swap : {false, true})
    {
        SCOPED_TRACE(swap ? "byte-swapped" : "little-endian");
        const LayoutBytes golden = LayoutImage(ArraysSpec(swap));
        auto layout = std::make_unique<ParticleSystemLayout>();
        ASSERT_TRUE(ReadLayout(*layout, golden, swap ? 1 : 0));
        const QelRenderer::ParticleLayoutParameters& p = layout->Parameters();
        // Count is in floats, not keys: the curve {0, 1, 1, 3} is two keys of time and value, so
        // index 3 is the value of the last key.
        ASSERT_EQ(p.lifetime.keys.Count(), 4u);
        EXPECT_EQ(p.lifetime.keys.Capacity(), 4u);
        EXPECT_FLOAT_EQ(p.lifetime.keys[3], 3.0f);
        ASSERT_EQ(p.dragProperties.Count(), 1u);
        ASSERT_EQ(p.dragProperties[0].keys.Count(), 6u);
        EXPECT_EQ(p.dragProperties[0].type, 4);
        EXPECT_FLOAT_EQ(p.dragProperties[0].keys[5], 4.0f);
        ASSERT_EQ(p.orientationRotators.Count(), 1u);
        // This element is a raw record, little-endian even in the swapped image, so the same
        // values must come out in both passes. Its key-array words are zero, hence the empty keys
        // checked below.
        EXPECT_EQ(p.orientationRotators[0].speed.type, 1);
        EXPECT_FLOAT_EQ(p.orientationRotators[0].speed.b, 1.5f);
        EXPECT_FLOAT_EQ(p.orientationRotators[0].axis.y, 1.0f);
        EXPECT_EQ(p.orientationRotators[0].flag, 1);
        EXPECT_EQ(p.orientationRotators[0].speed.keys.Count(), 0u);
        ASSERT_EQ(p.rotatorSpeeds.Count(), 1u);
        EXPECT_FLOAT_EQ(p.rotatorSpeeds[0].a, 2.0f);
        // Two colour times with four components each give 8. Component i is written as i * 30, so
        // the last is 7 * 30 = 210.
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
    // Guards the loop above: if both specs produced the same bytes, the swapped pass would prove
    // nothing.
    EXPECT_NE(LayoutImage(ArraysSpec(true)), LayoutImage(ArraysSpec(false)));
}

TEST(ParticleLayoutFile, ArraysBuiltInCodeAreTrimmedBeforeTheyAreWritten)
{
    ParticleSystemLayout layout;
    for (float value : {1.0f, 2.0f, 3.0f})
        layout.Parameters().attractorStrengths.Append(value);
    layout.Parameters().attractorPositions.Append({});
    // Spare capacity is the precondition of this test; without it the trim checked after the write
    // could not be seen.
    ASSERT_GT(layout.Parameters().attractorStrengths.Capacity(), 3u);
    const LayoutBytes written = WriteLayout(layout, 0);
    // The trim happens in the layout being written, not in a copy, so writing changes the capacity
    // of its arrays while leaving the elements in place.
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
    // The count given to Destroy matches the way the object was made: ONE for CreateModifier here,
    // 3 for the block of three below.
    EXPECT_TRUE(QelRenderer::ObjectFactory::Destroy(typeId, modifier, QelRenderer::ObjectFactory::ONE));

    void* several = QelRenderer::ObjectFactory::Create(typeId, 3);
    ASSERT_NE(several, nullptr);
    // Index 2 is the last of the three, so this reaches an object that only exists if the whole
    // block was constructed.
    EXPECT_EQ(static_cast<ParticleSystemLayout*>(several)[2].GetMaxParticles(), 3u);
    EXPECT_TRUE(QelRenderer::ObjectFactory::Destroy(typeId, several, 3));
}

TEST(ParticleLayoutFile, EveryTruncationOfBothImagesIsRefused)
{
    for (const LayoutBytes& golden : {LayoutImage({}), LayoutImage(ArraysSpec())})
    {
        // Each refused length may log, so stderr is captured and dropped; the accepted lengths are
        // counted and reported once per image, with the image size telling which one failed.
        testing::internal::CaptureStderr();
        std::size_t accepted = 0;
        for (std::size_t length = 0; length < golden.size(); ++length)
        {
            // A fresh layout for each length keeps what a partial read left behind from
            // influencing the next one.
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
    // Becomes the suffix of the generated test's name, so it must be unique and hold only
    // characters GoogleTest allows there.
    std::string name;
    LayoutSpec spec;
    // A fragment that must occur somewhere in the captured stderr, not the full message.
    std::string logged;
};

std::vector<RefusalCase> RefusalCases()
{
    std::vector<RefusalCase> cases;
    // Each case gets its own copy of the valid ArraysSpec, so changes never add up from one case
    // to the next.
    auto add = [&cases](const std::string& name, const std::string& logged, auto change)
    {
        LayoutSpec spec = ArraysSpec();
        change(spec);
        cases.push_back({name, spec, logged});
    };
    // All three counts go to 9 together; raising only one would make the arrays disagree, which is
    // what the next two cases test.
    add("NineRotators", "9 rotators", [](LayoutSpec& s)
    {
        s.rotatorCount = 9;
        s.rotatorAxisCount = 9;
        s.rotatorSpeedCount = 9;
    });
    add("FewerRotatorAxes", "rotator axes", [](LayoutSpec& s) { s.rotatorAxisCount = 0; });
    add("FewerRotatorSpeeds", "rotator speeds", [](LayoutSpec& s) { s.rotatorSpeedCount = 0; });
    // The two default colour times need 2 * 4 = 8 components, so 7 is one short.
    add("FewerColourComponents", "colour components", [](LayoutSpec& s) { s.colourComponentCount = 7; });
    add("ColourTimesEndingBeforeOne", "cannot be searched", [](LayoutSpec& s) { s.colourTimes = {0.0f, 0.5f}; });
    add("ColourTimesNotRising", "cannot be searched", [](LayoutSpec& s)
    {
        // Four times need 16 components, so the count is raised to keep the lengths in agreement.
        // Components from index 9 on (270) also pass 255, so this case depends on the complaint
        // about the times being logged.
        s.colourTimes = {0.0f, 0.5f, 0.5f, 1.0f};
        s.colourComponentCount = 16;
    });
    add("OneColourTime", "cannot be searched", [](LayoutSpec& s) { s.colourTimes = {0.0f}; });
    // Two floats make a single key, time 0 with value 3, while a curve of type 2 needs two.
    add("LinearCurveOfOneKey", "fewer than 2 keys", [](LayoutSpec& s) { s.lifetimeKeys = {0.0f, 3.0f}; });
    add("SmoothCurveOfThreeKeys", "fewer than 4 keys", [](LayoutSpec& s)
    {
        s.lifetimeType = 3;
        // Six floats are three keys at times -1, 0 and 1, one fewer than type 3 needs.
        s.lifetimeKeys = {-1, 0, 0, 1, 1, 3};
    });
    add("CurveEndingBeforeOne", "not at time 1", [](LayoutSpec& s) { s.lifetimeKeys = {0, 1, 0.5f, 3}; });
    add("CurveStartingAfterZero", "not at time 0", [](LayoutSpec& s) { s.lifetimeKeys = {0.5f, 1, 1, 3}; });
    // Three floats are one and a half time and value pairs.
    add("RaggedKeys", "whole number", [](LayoutSpec& s) { s.lifetimeKeys = {0, 1, 1}; });
    // Type 2 is a curve, but the raw record's key words stay zero, so the rotator would have a
    // curve without keys.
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
    // The colour pass interpolated in int and the simulation doubled the cycle count: both overflowed.
    add("ColourComponentOver255", "colour component 7 is 256", [](LayoutSpec& s) { s.colourComponentOffset = 46; });
    add("NegativeColourComponent", "colour component 0 is -1", [](LayoutSpec& s) { s.colourComponentOffset = -1; });
    add("HugeColourComponent", "colour component 0 is 2147483000",
        [](LayoutSpec& s) { s.colourComponentOffset = 2147483000; });
    // 1 << 30 is 1073741824, one more than INT32_MAX / 2, so doubling it no longer fits in an
    // int32.
    add("CyclesPastHalfOfInt", "1073741824 cycles", [](LayoutSpec& s) { s.cycleCount = 1 << 30; });
    add("SpreadAngleInfinite", "spreadAngle[0] of type 0 with 0 key floats: a value that is not finite",
        [](LayoutSpec& s) { s.spreadAngleB = INFINITY; });
    add("CurveKeyNotANumber", "a key float that is not finite",
        [](LayoutSpec& s) { s.lifetimeKeys = {0.0f, 1.0f, 1.0f, NAN}; });
    // The minimum frequencies store one element under the shared identifier; the second head
    // reuses that identifier but claims two.
    add("SharedIdentifierOfAnotherCount", "another kind or size", [](LayoutSpec& s) { s.maxFrequencyCount = 2; });
    // Two vectors really follow the count, so the reader has to check the claimed size against the
    // bytes that remain.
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

// Counterpart of the AnimatedAtlasWithoutColumns case: zero columns are a fault only when
// atlasAnimated is set, and here it keeps its default of 0.
TEST(ParticleLayoutFile, AtlasWithoutColumnsIsReadWhileTheAtlasIsOff)
{
    LayoutSpec spec = ArraysSpec();
    spec.atlasColumns = 0;
    ParticleSystemLayout layout;
    EXPECT_TRUE(ReadLayout(layout, LayoutImage(spec), 0));
}

TEST(ParticleLayoutFile, TheLimitsOfColourComponentsAndCyclesAreRead)
{
    LayoutSpec spec = ArraysSpec();
    spec.colourComponentOffset = 45;  // 45 to 255
    // 1073741823 doubled is 2147483646, which still fits in an int32.
    spec.cycleCount = INT32_MAX / 2;
    spec.spreadAngleB = 4.7e21f;  // finite: the angle's reduction holds it
    ParticleSystemLayout layout;
    EXPECT_TRUE(ReadLayout(layout, LayoutImage(spec), 0));
    EXPECT_EQ(layout.Parameters().colourKeys[7], 255);
}

// The fuzzing's findings in the layout reader, each a layout body as the effect file holds it: refused whole, or
// (the angle the sine once lost) read and spawning at its speed. The whole effect files beside them are findings
// of the scene-object reader.
TEST(ParticleLayoutFile, TheFuzzingsLayoutFindingsAreRefusedOrSpawnFinitely)
{
    const std::filesystem::path folder =
        TestSupport::FromTestBinary(VARNHOLD_SOURCE_DIR) + "/Tests/Fuzz/regressions/particles";
    std::size_t refused = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        // Other files in the folder are not bare layout bodies, so ReadLayout could not take them.
        if (entry.path().extension() != ".layout")
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const LayoutBytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        ParticleSystemLayout layout;
        testing::internal::CaptureStderr();
        const bool read = ReadLayout(layout, bytes, 0);
        const std::string output = testing::internal::GetCapturedStderr();
        if (!read)
        {
            EXPECT_NE(output.find("ParticleSystemLayout: "), std::string::npos) << entry.path() << ": " << output;
            ++refused;
            continue;
        }
        const QelRenderer::ParticleLayoutParameters& p = layout.Parameters();
        constexpr std::uint32_t COUNT = 2;
        // The bytes per particle depend on the layout's parameters, so the buffer is sized anew
        // for each file, and it has to outlive the streams built over it.
        std::vector<std::uint8_t> memory(std::size_t(COUNT) * QelRenderer::ParticleStreams::BytesPerPoint(p));
        QelRenderer::ParticleStreams streams;
        streams.Build(p, memory.data(), COUNT);
        layout.SpawnParticles(QelRenderer::ParticleInstanceState(), streams, 0, COUNT, 1);
        for (std::uint32_t i = 0; i < COUNT; ++i)
        {
            const auto motion = QelRenderer::LoadRecord<QelRenderer::ParticleMotionRecord>(streams.motion, i);
            EXPECT_TRUE(std::isfinite(motion.velocityX) && std::isfinite(motion.velocityY) &&
                        std::isfinite(motion.velocityZ))
                << entry.path();
        }
    }
    // Without a minimum, an empty folder or one with no .layout files would let the loop pass
    // without testing anything.
    EXPECT_GE(refused, 4u);
}
}
