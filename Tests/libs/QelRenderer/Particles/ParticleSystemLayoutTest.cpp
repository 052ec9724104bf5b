// Tests/libs/QelRenderer/Particles/ParticleSystemLayoutTest.cpp
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Property.h"
#include "libs/QelRenderer/Particles/ParticleBufferFixture.h"

namespace
{
using QelRenderer::InputElementDesc;
using QelRenderer::InputLayout;
using QelRenderer::ParticleLayoutParameters;
using QelRenderer::ParticleStreams;
using QelRenderer::ParticleSystemLayout;
using QelRendererTest::ParticleBufferFixture;

// One row of the size table. The name becomes the suffix of the GoogleTest case name, so it has to
// be unique and hold only letters, digits or underscores.
struct EstimateCase
{
    std::string name;
    std::function<void(ParticleLayoutParameters&)> change;
    std::uint32_t expected;
};

// Each row changes as little of the defaults as its rule needs. Since the defaults give 3, most
// results read as a factor of it: a cycle count of 2 gives 3 x 2 = 6, and a ribbon gives 3 x 5 =
// 15 because it takes five points per particle.
std::vector<EstimateCase> EstimateCases()
{
    // The lambda captures this by value because the returned table outlives the function's locals.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {
        {"DefaultsAreRateOneTimesThreeCycles", [](ParticleLayoutParameters&) {}, 3},
        {"RibbonCapOfFivePointsIs1020", [](ParticleLayoutParameters& p)
         {
             // The limit for ribbons is a whole number of five-point groups: 1024 / 5 truncates to
             // 204, and 204 x 5 = 1020, so no ribbon is cut in the middle.
             p.ribbon = 1;
             p.emissionRate.b = 300.0f;
         }, 1020},
        {"RibbonMultipliesByItsPoints", [](ParticleLayoutParameters& p) { p.ribbon = 1; }, 15},
        {"HugeRateIsCapped", [](ParticleLayoutParameters& p) { p.emissionRate.b = 1e10f; }, 1024},
        {"NegativeRateIsZero", [](ParticleLayoutParameters& p) { p.emissionRate.b = -5.0f; }, 0},
        {"NotANumberIsZero", [nan](ParticleLayoutParameters& p) { p.lifetime.b = nan; }, 0},
        {"NegativeCycleCountIsNotAFactor", [](ParticleLayoutParameters& p) { p.cycleCount = -3; }, 3},
        {"CycleCountMultiplies", [](ParticleLayoutParameters& p) { p.cycleCount = 2; }, 6},
        {"PauseLengthensTheCycle", [](ParticleLayoutParameters& p) { p.pauseDuration.b = 1.0f; }, 2},
        {"LongPhaseMultipliesTheRate", [](ParticleLayoutParameters& p)
         {
             p.emissionDuration.b = 2.5f;
             p.emissionRate.b = 2.0f;
         }, 10},
        {"NoCycleTakesTheRate", [](ParticleLayoutParameters& p)
         {
             // With a phase of zero length there is no cycle to count, so the rate alone is used,
             // truncated and not rounded: 7.9 gives 7.
             p.emissionDuration.b = 0.0f;
             p.emissionRate.b = 7.9f;
         }, 7},
    };
}

class ParticleLayoutEstimate : public testing::TestWithParam<EstimateCase> {};

// The size follows from the parameters as they are at the first query, so code that edits them has
// to do so before anything asks for the count. The later rate of 500 would lift the default row
// far above 3 if the size were worked out again.
TEST_P(ParticleLayoutEstimate, SizesTheBufferOnceWithinItsBounds)
{
    ParticleSystemLayout layout;
    GetParam().change(layout.Parameters());
    EXPECT_EQ(layout.GetMaxParticles(), GetParam().expected);
    EXPECT_EQ(layout.GetInstanceCount(), static_cast<std::int32_t>(GetParam().expected));
    layout.Parameters().emissionRate.b = 500.0f;
    EXPECT_EQ(layout.GetMaxParticles(), GetParam().expected);  // computed once
}

INSTANTIATE_TEST_SUITE_P(ParticleSystemLayout, ParticleLayoutEstimate, testing::ValuesIn(EstimateCases()),
                         [](const auto& info) { return info.param.name; });

// Checks what the layout answers through the generic interface. The change stamp follows the
// number passed in, so a new number counts as a change, and Accept reaches the visitor method for
// this type and hands back its result, here false.
TEST(ParticleSystemLayout, AnswersAsAPerFrameGeometryGenerator)
{
    ParticleSystemLayout layout;
    EXPECT_TRUE(layout.IsGeometryGenerator());
    EXPECT_EQ(layout.GetChangeStamp(1), 1);
    EXPECT_EQ(layout.GetChangeStamp(2), 2);
    struct Visitor : QelRenderer::PropertyVisitor
    {
        QelRenderer::ParticleSystemLayout* seen = nullptr;
        bool VisitParticleSystemLayout(QelRenderer::ParticleSystemLayout* visited) override
        {
            seen = visited;
            return false;
        }
    } visitor;
    EXPECT_FALSE(layout.Accept(visitor));
    EXPECT_EQ(visitor.seen, &layout);
    QelRenderer::ParameterDeclarationList parameters;
    QelRenderer::ParameterDeclarationList streams;
    layout.DeclareParametersAndStreams(parameters, streams);
    EXPECT_TRUE(parameters.empty());
    EXPECT_EQ(streams.size(), 4u);
}

// Covers insertion out of order, growth and lookup together. An array with room keeps its
// capacity; a full one grows to (count + 1) x 5 / 4 in whole numbers.
TEST(ParticleSystemLayout, StatesStaySortedByIdAndGrowToFiveQuartersOfCountPlusOne)
{
    ParticleSystemLayout layout;
    const std::int32_t ids[] = {50, 10, 30, 90, 70, 20, 80, 60, 40};
    // With 3 states the array is full and 4 x 5 / 4 gives 5, so the fifth state fits without
    // growth. From 5 full, 6 x 5 / 4 truncates to 7, and from 7 full, 8 x 5 / 4 gives 10.
    const std::uint32_t capacities[] = {1, 2, 3, 5, 5, 7, 7, 10, 10};
    for (std::size_t i = 0; i < std::size(ids); ++i)
    {
        ASSERT_NE(layout.FindOrAddInstanceState(ids[i]), nullptr);
        EXPECT_EQ(layout.GetInstanceStateCapacity(), capacities[i]) << i;
    }
    ASSERT_EQ(layout.GetInstanceStateCount(), std::size(ids));
    for (std::uint32_t i = 0; i < layout.GetInstanceStateCount(); ++i)
        EXPECT_EQ(layout.GetInstanceStateId(i), static_cast<std::int32_t>(10 * (i + 1)));
    QelRenderer::ParticleInstanceState* state = layout.FindOrAddInstanceState(30);
    EXPECT_EQ(state, layout.GetInstanceState(30));
    EXPECT_EQ(layout.GetInstanceStateCount(), std::size(ids));
    // 35 falls between two stored ids, so finding the place where it would be inserted is not
    // enough: the id has to match.
    EXPECT_EQ(layout.GetInstanceState(35), nullptr);
}

// An unknown id counts as alive although it has no instance, so IsAlive cannot serve as an
// existence test. The calls that change a state report false and must not create one as a side
// effect.
TEST(ParticleSystemLayout, OperationsOnAnIdWithoutStateAnswerFalseAndMakeNone)
{
    ParticleSystemLayout layout;
    EXPECT_TRUE(layout.IsAlive(4));
    EXPECT_FALSE(layout.HasInstance(4));
    EXPECT_FALSE(layout.Restart(4, 1));
    EXPECT_FALSE(layout.Fade(4, 1.0f));
    EXPECT_FALSE(layout.SetLocalPos(4, {1.0f, 2.0f, 3.0f}));
    EXPECT_FALSE(layout.SetGlobalScale(4, 2.0f));
    EXPECT_EQ(layout.GetInstanceStateCount(), 0u);
    // Without instancing every id reaches the one shared state.
    layout.SetInstanced(false);
    EXPECT_TRUE(layout.HasInstance(4));
    EXPECT_TRUE(layout.SetGlobalScale(4, 2.0f));
    EXPECT_FLOAT_EQ(layout.GetSharedState().targetScale, 2.0f);
    EXPECT_EQ(layout.GetInstanceStateCount(), 0u);
}

// Follows one state through fade and restart. The second Fade answers true although the first one
// stays in force, so a true result does not mean that the new duration was taken.
TEST(ParticleSystemLayout, FadeKeepsARunningFadeAndWaitsForARestart)
{
    ParticleSystemLayout layout;
    QelRenderer::ParticleInstanceState* state = layout.FindOrAddInstanceState(7);
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(layout.Fade(7, 2.0f));
    EXPECT_TRUE(layout.Fade(7, 5.0f));
    EXPECT_FLOAT_EQ(state->fadeDuration, 2.0f);
    EXPECT_FLOAT_EQ(state->fadeRemaining, 2.0f);
    state->targetScale = 3.0f;
    EXPECT_TRUE(layout.Restart(7, 2));
    EXPECT_EQ(state->restartRequest, 2);
    EXPECT_FLOAT_EQ(state->targetScale, 1.0f);
    // The restart is still pending, since nothing has processed the request, and Fade is refused
    // while it waits. Position and scale are accepted in the meantime.
    EXPECT_FALSE(layout.Fade(7, 1.0f));
    EXPECT_TRUE(layout.SetLocalPos(7, {1.0f, 2.0f, 3.0f}));
    EXPECT_FLOAT_EQ(state->localEmitterPosition.y, 2.0f);
    EXPECT_TRUE(layout.SetGlobalScale(7, 0.5f));
    EXPECT_FLOAT_EQ(state->targetScale, 0.5f);
}

// Changes the flags one at a time. A dead state is initialised, inactive and stopping, and has no
// restart request of 1. The request values differ: 1 makes the stopped state count as alive and 2
// leaves it dead, so testing for nonzero would not do.
TEST(ParticleSystemLayout, OnlyAnInactiveStoppingStateIsDead)
{
    ParticleSystemLayout layout;
    QelRenderer::ParticleInstanceState& state = *layout.FindOrAddInstanceState(1);
    EXPECT_TRUE(layout.IsAlive(1));  // not initialised
    state.initialised = 1;
    state.active = 0;
    state.stopping = 1;
    EXPECT_FALSE(layout.IsAlive(1));
    state.restartRequest = 1;
    EXPECT_TRUE(layout.IsAlive(1));
    state.restartRequest = 2;
    EXPECT_FALSE(layout.IsAlive(1));
    state.active = 1;
    EXPECT_TRUE(layout.IsAlive(1));
    state.active = 0;
    state.stopping = 0;
    EXPECT_TRUE(layout.IsAlive(1));
}

// The fields start away from their defaults, so a Reset that skipped one of those checked would
// show. The capacity and the real-time choice must come through unchanged.
TEST(ParticleSystemLayout, ResetGivesTheDefaultsAndKeepsTheLayoutWideFields)
{
    QelRenderer::ParticleInstanceState state;
    state.appliedScale = 3.0f;
    state.active = 0;
    state.rotatorFactorCount = 4;
    state.previousRotation = {0.0f, 1.0f, 0.0f, 0.0f};
    state.capacityKnown = 1;
    state.capacity = 12;
    state.useRealTime = 1;
    state.Reset();
    EXPECT_FLOAT_EQ(state.appliedScale, 1.0f);
    EXPECT_EQ(state.active, 1);
    EXPECT_EQ(state.rotatorFactorCount, 0);
    EXPECT_EQ(state.previousRotation, Math::Quaternion());
    EXPECT_EQ(state.capacity, 12u);
    EXPECT_EQ(state.useRealTime, 1);
}

// Turns the names into strings in declaration order, so that lists compare by content and order
// and not by pointer.
std::vector<std::string> Names(const QelRenderer::ParameterDeclarationList& list)
{
    std::vector<std::string> names;
    for (const InputElementDesc& element : list)
        names.emplace_back(element.name);
    return names;
}

// Four elements are declared, but the vertex takes only PPOS and PSIZE, which fill 24 of the 48
// bytes. Declared size and BytesPerPoint agree here; with orientation on they differ.
TEST(ParticleSystemLayout, DefaultsDeclareTheFourFirstStreams)
{
    ParticleSystemLayout layout;
    QelRenderer::ParameterDeclarationList streams;
    layout.DeclareStreams(streams);
    EXPECT_EQ(Names(streams), (std::vector<std::string>{"PPOS", "PSIZE", "PSPEED", "POTHER"}));
    EXPECT_STREQ(layout.GetStreamNames(), "PPOS|PSIZE");
    EXPECT_EQ(layout.GetVertexStride(), 24);
    InputLayout declared(streams.data(), static_cast<std::uint32_t>(streams.size()));
    EXPECT_EQ(declared.GetSize(), 48u);
    EXPECT_EQ(ParticleStreams::BytesPerPoint(layout.Parameters()), 48u);
}

// writeSpeed acts on the vertex, as PSPEED is declared without it too. The stride is 24 + 12 for
// three speed floats + 4 for the colour = 40. A single colour key is enough to add PCOLOR.
TEST(ParticleSystemLayout, SpeedAndColourJoinTheVertex)
{
    ParticleSystemLayout layout;
    layout.Parameters().writeSpeed = 1;
    layout.Parameters().colourKeyTimes.Append(0.0f);
    QelRenderer::ParameterDeclarationList streams;
    layout.DeclareStreams(streams);
    EXPECT_STREQ(layout.GetStreamNames(), "PPOS|PSIZE|PSPEED|PCOLOR");
    EXPECT_EQ(layout.GetVertexStride(), 40);
    EXPECT_EQ(Names(streams).back(), "PCOLOR");
}

// The features are switched on together because the order of declaration fixes where each element
// lies in the record; two swapped elements could leave the total size unchanged.
TEST(ParticleSystemLayout, EveryFeatureDeclaresItsElementsInOrder)
{
    ParticleSystemLayout layout;
    ParticleLayoutParameters& p = layout.Parameters();
    p.colourKeyTimes.Append(0.0f);
    p.uScrollSpeed = 0.5f;
    p.ribbon = 1;
    p.orientation = 1;
    p.rotation = 1;
    p.atlasAnimated = 1;
    p.sizeOverLife = 1;
    p.dragProperties.Append({});
    p.dragProperties.Append({});
    QelRenderer::ParameterDeclarationList streams(1);  // an element another modifier declared first stays
    layout.DeclareStreams(streams);
    EXPECT_EQ(Names(streams), (std::vector<std::string>{"", "PPOS", "PSIZE", "PSPEED", "POTHER", "PCOLOR", "PUV",
                                                        "PPOS2", "PVEC2", "ORIENTATION_X", "ORIENTATION_Y",
                                                        "ORIENTATION_Z", "OTHERS", "PPARAMS"}));
    EXPECT_EQ(streams.back().format, 111);
    EXPECT_EQ(streams.back().arrayCount, 12u);  // 4 rotation + 4 atlas + 12 size + 2 x 2 drag bytes, in halves
    // OTHERS and PPARAMS are absent from the names and from the stride: they belong to the
    // declared instance data but are not passed on to the vertex.
    EXPECT_STREQ(layout.GetStreamNames(),
                 "PPOS|PSIZE|PCOLOR|PUV|PPOS2|PVEC2|ORIENTATION_X|ORIENTATION_Y|ORIENTATION_Z");
    EXPECT_EQ(layout.GetVertexStride(), 24 + 4 + 4 + 32 + 36);
    // The sum is 168: the 48 bytes of the defaults, 40 for colour, UV and ribbon, 56 for
    // orientation and 24 for PPARAMS.
    EXPECT_EQ(ParticleStreams::BytesPerPoint(p), 24u + 4 + 4 + 32 + 4 + 4 + 4 + 56 + 12 + 24);
}

// A Property whose instance buffer has the layout's declared streams, sized for a number of records.
std::unique_ptr<InputLayout> VertexLayout(const std::vector<InputElementDesc>& elements)
{
    return std::make_unique<InputLayout>(elements.data(), static_cast<std::uint32_t>(elements.size()));
}

// Runs the whole path: records go into instance memory, a writer is registered for a destination
// layout, and Execute fills one vertex per point. Point 1 has no velocity and receives the
// direction (0, 1, 0); the others keep (2, 0, 0).
TEST(ParticleSystemLayout, FillVerticesWritesPositionsAndSpeedsWithTheDirectionForPointsAtRest)
{
    ParticleSystemLayout layout;
    layout.Parameters().writeSpeed = 1;
    layout.Parameters().direction = {0.0f, 1.0f, 0.0f};
    ParticleBufferFixture fixture(layout, 4);
    const ParticleStreams streams = layout.StreamsOf(fixture.buffer.get(), fixture.memory.data());
    ASSERT_EQ(streams.capacity, 4u);
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        QelRenderer::ParticlePositionRecord position;
        position.x = static_cast<float>(i);
        position.sizeX = QelRenderer::ToHalf(0.5f);
        QelRenderer::StoreRecord(streams.position, i, position);
        QelRenderer::ParticleMotionRecord motion;
        motion.velocityX = i == 1 ? 0.0f : 2.0f;
        motion.age = 9.0f;
        QelRenderer::StoreRecord(streams.motion, i, motion);
    }
    // One less than the capacity of 4, so a writer that went by capacity would touch the fourth
    // vertex.
    fixture.property.SetInstanceCount(3);
    // COLOR has no particle stream and comes first, which puts PPOS at byte 16 and covers an
    // offset other than zero.
    auto destination = VertexLayout({InputElementDesc::Make("COLOR", 116), InputElementDesc::Make("PPOS", 116, 1),
                                     InputElementDesc::Make("PSIZE", 111, 4),
                                     InputElementDesc::Make("PSPEED", QelRenderer::FORMAT_FLOAT3, 1)});
    ASSERT_TRUE(layout.RegisterFillVertices(destination.get()));
    std::vector<std::uint8_t> vertices(4 * destination->GetSize(), 0xEE);
    QelRenderer::ParticleFillContext context{1, &fixture.property, fixture.memory.data(), destination.get()};
    QelRenderer::BufferCommandArray* writer = layout.FindNestedWriter(destination.get());
    ASSERT_NE(writer, nullptr);
    // The context travels as an integer holding its address, so it must stay alive until Execute
    // returns.
    writer->Execute(&layout, vertices.data(), reinterpret_cast<std::uintptr_t>(&context));

    const std::uint32_t stride = destination->GetSize();
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        const std::uint8_t* vertex = vertices.data() + i * stride + 16;
        EXPECT_EQ(std::memcmp(vertex, streams.position + i * 24, 24), 0) << i;
        float speed[3];
        std::memcpy(speed, vertex + 24, sizeof(speed));
        EXPECT_FLOAT_EQ(speed[0], i == 1 ? 0.0f : 2.0f) << i;
        EXPECT_FLOAT_EQ(speed[1], i == 1 ? 1.0f : 0.0f) << i;
        EXPECT_EQ(vertices[i * stride], 0xEE);  // the other element is left alone
    }
    EXPECT_EQ(vertices[3 * stride + 16], 0xEE);  // only the instance count of points

    // With 0 instead of 1 in the first field of the context, the same call must leave the buffer
    // as it was.
    QelRenderer::ParticleFillContext idle{0, &fixture.property, fixture.memory.data(), destination.get()};
    std::vector<std::uint8_t> untouched(vertices.size(), 0xEE);
    writer->Execute(&layout, untouched.data(), reinterpret_cast<std::uintptr_t>(&idle));
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(vertices.size(), 0xEE));
}

// The source record keeps position and size together in 24 bytes, while PSPEED separates them
// here, so registration is refused.
TEST(ParticleSystemLayout, ADestinationWhoseSizeDoesNotFollowThePositionGetsNoCommand)
{
    ParticleSystemLayout layout;
    QelRenderer::ParameterDeclarationList streams;
    layout.DeclareStreams(streams);
    auto destination = VertexLayout({InputElementDesc::Make("PPOS", 116, 1),
                                     InputElementDesc::Make("PSPEED", QelRenderer::FORMAT_FLOAT3, 1),
                                     InputElementDesc::Make("PSIZE", 111, 4)});
    EXPECT_FALSE(layout.RegisterFillVertices(destination.get()));
    // No writer and a writer with an empty list are both accepted, as either way nothing would be
    // written.
    auto* writer = static_cast<QelRenderer::BufferCommandArrayT<ParticleSystemLayout>*>(
        layout.FindNestedWriter(destination.get()));
    EXPECT_EQ(writer != nullptr ? writer->GetList().Count() : 0, 0);
}

// A declared record takes 102 bytes but the streams use 104 per point, so capacity has to come
// from the bytes: 10 x 102 = 1020, and 1020 / 104 truncates to 9. Going by the count of 10 would
// need 1040 bytes and run 20 past the end.
TEST(ParticleSystemLayout, OrientationStreamsFitABufferSizedByALargerInstanceCount)
{
    ParticleSystemLayout layout;
    layout.Parameters().orientation = 1;
    ASSERT_EQ(layout.GetMaxParticles(), 3u);
    // Another modifier of the Property asked for 10 instances: 10 records of the 102 declared bytes.
    ParticleBufferFixture fixture(layout, 10);
    ASSERT_EQ(fixture.instanceLayout->GetSize(), 102u);
    const ParticleStreams streams = layout.StreamsOf(fixture.buffer.get(), fixture.memory.data());
    EXPECT_EQ(streams.capacity, 1020u / 104u);
    const std::uint8_t* end = fixture.memory.data() + fixture.memory.size();
    EXPECT_LE(streams.motion + std::size_t(streams.capacity) * ParticleStreams::MOTION_BYTES, end);
    EXPECT_EQ(streams.orientation, streams.position + std::size_t(streams.capacity) * 24);

    // The last point is the first to cross the end if capacity is too high, and element 8 is the
    // last of its matrix.
    const std::uint32_t last = streams.capacity - 1;
    QelRenderer::ParticleOrientationRecord orientation;
    orientation.matrix[8] = 42.0f;
    QelRenderer::StoreRecord(streams.orientation, last, orientation);
    // Keeps the writer to the 9 points that fit, which is also the number of vertices allocated
    // below.
    fixture.property.SetInstanceCount(streams.capacity);
    auto destination = VertexLayout({InputElementDesc::Make("PPOS", 116, 1), InputElementDesc::Make("PSIZE", 111, 4),
                                     InputElementDesc::Make("ORIENTATION_X", QelRenderer::FORMAT_FLOAT3, 1),
                                     InputElementDesc::Make("ORIENTATION_Y", QelRenderer::FORMAT_FLOAT3, 1),
                                     InputElementDesc::Make("ORIENTATION_Z", QelRenderer::FORMAT_FLOAT3, 1)});
    ASSERT_TRUE(layout.RegisterFillVertices(destination.get()));
    std::vector<std::uint8_t> vertices(std::size_t(streams.capacity) * destination->GetSize());
    QelRenderer::ParticleFillContext context{1, &fixture.property, fixture.memory.data(), destination.get()};
    layout.FindNestedWriter(destination.get())
        ->Execute(&layout, vertices.data(), reinterpret_cast<std::uintptr_t>(&context));
    float lastRow[3];
    // Past the 24 bytes of PPOS and PSIZE come the X and Y rows of 12 bytes each, so this reads
    // the Z row, whose third float is matrix[8].
    std::memcpy(lastRow, vertices.data() + last * destination->GetSize() + 24 + 24, sizeof(lastRow));
    EXPECT_FLOAT_EQ(lastRow[2], 42.0f);
}
}
