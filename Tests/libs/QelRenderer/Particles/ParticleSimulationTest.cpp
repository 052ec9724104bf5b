// Tests/libs/QelRenderer/Particles/ParticleSimulationTest.cpp
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/CrtRandom.h"
#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "QelRenderer/Scene/LinkTransform.h"
#include "libs/QelRenderer/Particles/ParticleBufferFixture.h"

namespace
{
using QelRenderer::FromHalf;
using QelRenderer::LoadRecord;
using QelRenderer::ParticleHalfPairRecord;
using QelRenderer::ParticleInstanceState;
using QelRenderer::ParticleLayoutParameters;
using QelRenderer::ParticleMotionRecord;
using QelRenderer::ParticlePositionRecord;
using QelRenderer::ParticleRibbonRecord;
using QelRenderer::ParticleStreams;
using QelRenderer::ParticleSystemLayout;
using QelRenderer::StoreRecord;
using QelRenderer::ToHalf;

// The one id these tests use to address per-Link state: Simulation gives it to its Link, so the
// state that Update makes is the one that State(), Fade, Restart and SetGlobalScale reach.
constexpr std::int32_t LINK_ID = 7;

// One Link's simulation: a layout set up by the test (nothing spawns unless it says so), its Property's instance
// buffer of 16 records, a Link at the origin and frames of the game time step.
class Simulation
{
public:
    // The order of the steps matters: setUp must run before the fixture is built, as parameters
    // such as rotation decide which streams a buffer record has, and the context must be filled
    // before the first Step.
    explicit Simulation(const std::function<void(ParticleLayoutParameters&)>& setUp = {})
    {
        // A fixed seed gives each simulation the same random sequence, whatever ran before it in
        // the process.
        Common::CrtSrand(1);
        layout = std::make_unique<ParticleSystemLayout>();
        ParticleLayoutParameters& p = layout->Parameters();
        // Set before setUp runs, so that a test can still replace it. With no emission, the live
        // particles are just those that Put adds.
        p.emissionRate = {0, 0.0f, 0.0f};
        if (setUp)
            setUp(p);
        fixture = std::make_unique<QelRendererTest::ParticleBufferFixture>(*layout, 16);
        link.id = LINK_ID;
        context.property = &fixture->property;
        context.particleBuffer = fixture->buffer.get();
        context.particleMemory = fixture->memory.data();
        context.link = &link;
        Step(0.0f);  // the state's start-up
    }

    // Runs one frame and hands back Update's answer. That is true for a normal update, also one
    // with nothing to do, and false when the context asks for the registration of the fill.
    bool Step(float seconds)
    {
        context.gameSeconds = seconds;
        // Counted up before each update, so that no two steps of a simulation present themselves
        // as the same frame.
        ++context.frameNumber;
        return layout->Update(context);
    }
    // Pointers into the fixture's memory for each stream of the record. Tests fetch them once and
    // go on using them after later steps, which holds as long as that memory stays where it is.
    ParticleStreams Streams() const { return layout->StreamsOf(fixture->buffer.get(), fixture->memory.data()); }
    // The Property's instance count is the number of live particles: Put raises it and the update
    // rewrites it. With ribbons it counts points, so one ribbon of four points adds 4.
    std::uint32_t Live() const { return fixture->property.GetInstanceCount(); }
    // Dereferences without a null check, which relies on the constructor's Step having made the
    // state for LINK_ID.
    ParticleInstanceState& State() { return *layout->GetInstanceState(LINK_ID); }

    // Places a particle (one point) as the next live one.
    void Put(const Math::LocalVector3& position, const Math::LocalVector3& velocity, float age, float lifetime)
    {
        const ParticleStreams streams = Streams();
        // The slot behind the last live particle. Nothing checks it against the 16 records of the
        // buffer, so a test must not place more than fit.
        const std::uint32_t index = Live();
        ParticlePositionRecord record;
        record.x = position.x;
        record.y = position.y;
        record.z = position.z;
        // Matches a state whose global scale was never changed. The update rewrites this value
        // only after a change of scale, so a wrong one here would stay.
        record.globalScale = ToHalf(1.0f);
        StoreRecord(streams.position, index, record);
        // Position and motion are the only streams filled here. A test that needs rotation or
        // spawn sizes stores them itself, at the same index.
        ParticleMotionRecord motion;
        motion.velocityX = velocity.x;
        motion.velocityY = velocity.y;
        motion.velocityZ = velocity.z;
        motion.age = age;
        motion.lifetime = lifetime;
        StoreRecord(streams.motion, index, motion);
        // Raised last, since index was read from this count and both records had to go to the same
        // slot.
        fixture->property.SetInstanceCount(index + 1);
    }
    ParticlePositionRecord Position(std::uint32_t index) const
    {
        return LoadRecord<ParticlePositionRecord>(Streams().position, index);
    }
    ParticleMotionRecord Motion(std::uint32_t index) const
    {
        return LoadRecord<ParticleMotionRecord>(Streams().motion, index);
    }
    std::uint32_t Colour(std::uint32_t index) const
    {
        std::uint32_t colour = 0;
        // Copied byte by byte because the stream is addressed as raw bytes, with a stride of its
        // own.
        std::memcpy(&colour, Streams().colour + index * ParticleStreams::COLOUR_BYTES, sizeof(colour));
        return colour;
    }

    // Declared before the fixture, which is built from the layout; members are destroyed in
    // reverse order, so the layout outlives it.
    std::unique_ptr<ParticleSystemLayout> layout;
    std::unique_ptr<QelRendererTest::ParticleBufferFixture> fixture;
    QelRenderer::LinkTransform link;
    // Holds plain pointers to the fixture's buffer and to the link member of this same object, so
    // a Simulation has to stay where it was constructed.
    QelRenderer::ParticleUpdateContext context;
};

// Fills a colour curve with a key at the start and one at the end of life. The components lie
// flat, four to a key with alpha first, so keys needs eight values: {0, 0, 0, 0, 255, 10, 20, 30}
// goes from all zero to alpha 255 with 10, 20, 30.
void TwoColourKeys(ParticleLayoutParameters& p, std::vector<std::int32_t> keys)
{
    p.colourKeyTimes.Append(0.0f);
    p.colourKeyTimes.Append(1.0f);
    for (std::int32_t component : keys)
        p.colourKeys.Append(component);
}

TEST(ParticleSimulation, AParticleWhoseAgeReachesItsLifetimeIsRemovedUnlessItsLifeLoops)
{
    for (const bool loop : {false, true})
    {
        SCOPED_TRACE(loop ? "loopLife" : "once");
        Simulation sim([loop](ParticleLayoutParameters& p) { p.loopLife = loop ? 1 : 0; });
        // Ends the step at 0.5 + 0.5 = 1, exactly its lifetime: reaching it is enough, it need not
        // be passed. The second particle only gets to 0.75.
        sim.Put({}, {}, 0.5f, 1.0f);
        sim.Put({}, {}, 0.25f, 1.0f);
        ASSERT_TRUE(sim.Step(0.5f));
        ASSERT_EQ(sim.Live(), loop ? 2u : 1u);
        // Without looping the second particle has moved down into slot 0; with looping the first
        // is still there, its age wound back to 0.
        EXPECT_FLOAT_EQ(sim.Motion(0).age, loop ? 0.0f : 0.75f);
    }
}

TEST(ParticleSimulation, RemovingParticlesKeepsTheOthersInOrderInEveryStream)
{
    // The rotation stream (spin factor, random factor) sits between the position and the motion streams.
    Simulation sim([](ParticleLayoutParameters& p) { p.rotation = 1; });
    const ParticleStreams streams = sim.Streams();
    for (std::uint32_t i = 0; i < 5; ++i)
    {
        // The x value is the particle's original index. Those with an odd index live 0.1 s and so
        // end in the single step below, which leaves 0, 2 and 4.
        sim.Put({static_cast<float>(i), 0.0f, 0.0f}, {}, 0.0f, i % 2 == 1 ? 0.1f : 5.0f);
        StoreRecord(streams.rotation, i, ParticleHalfPairRecord{ToHalf(0.0f), ToHalf(static_cast<float>(i))});
    }
    ASSERT_TRUE(sim.Step(0.1f));
    ASSERT_EQ(sim.Live(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(sim.Position(i).x, static_cast<float>(2 * i)) << i;
        // The rotation stream carries the same index as the position, so a stream that was not
        // compacted along with the others would show a different number.
        EXPECT_FLOAT_EQ(FromHalf(LoadRecord<ParticleHalfPairRecord>(streams.rotation, i).second),
                        static_cast<float>(2 * i)) << i;
        EXPECT_FLOAT_EQ(sim.Motion(i).lifetime, 5.0f) << i;
    }
}

TEST(ParticleSimulation, AFadeStopsSpawningHalfWayAndEndsTheStateOnceItsTimeIsOut)
{
    // Four a second in steps of 0.25 s makes one particle a step; equal bounds leave nothing to
    // chance.
    Simulation sim([](ParticleLayoutParameters& p) { p.emissionRate = {0, 4.0f, 4.0f}; });
    ASSERT_TRUE(sim.layout->Fade(LINK_ID, 2.0f));
    std::uint32_t spawnedAfterOneSecond = 0;
    for (int step = 1; step <= 8; ++step)
    {
        // The difference in the live count equals the number spawned only because no particle gets
        // old enough to die within these 2 s.
        const std::uint32_t before = sim.Live();
        ASSERT_TRUE(sim.Step(0.25f));
        if (step > 4)
            spawnedAfterOneSecond += sim.Live() - before;
        // After step 4 exactly half of the fade, 1 s, is left and the state is not yet stopping;
        // step 5 goes below half. Step 8 leaves exactly 0, which still counts as active.
        EXPECT_EQ(sim.State().stopping, step > 4 ? 1 : 0) << step;
        EXPECT_EQ(sim.State().active, 1) << step;
    }
    EXPECT_EQ(spawnedAfterOneSecond, 0u);
    EXPECT_EQ(sim.Live(), 4u);  // one a step for the first second, each living 3 s
    EXPECT_TRUE(sim.layout->IsAlive(LINK_ID));
    ASSERT_TRUE(sim.Step(0.25f));  // 0.25 s below 0
    EXPECT_EQ(sim.State().active, 0);
    // The oldest particle is at most 2.25 s old here and would live 3 s, so it is the end of the
    // state that clears them, not their age.
    EXPECT_EQ(sim.Live(), 0u);
    EXPECT_FALSE(sim.layout->IsAlive(LINK_ID));
}

// A cycle is one emission phase and one pause, so two cycles make 2 * 2 = 4 phases of 1 s. The 40
// steps cover 10 s, well beyond that, to show that no fifth change follows.
TEST(ParticleSimulation, TwoCyclesOfEmissionAndPauseMakeFourPhaseChangesThenStop)
{
    Simulation sim([](ParticleLayoutParameters& p)
    {
        p.cycleCount = 2;
        p.emissionDuration = {0, 1.0f, 1.0f};
        p.pauseDuration = {0, 1.0f, 1.0f};
    });
    int changes = 0;
    std::uint8_t paused = sim.State().inPause;
    for (int step = 0; step < 40; ++step)
    {
        ASSERT_TRUE(sim.Step(0.25f));
        if (sim.State().inPause != paused)
            ++changes;
        paused = sim.State().inPause;
        // Stopping may only set in with the fourth change, so the flag is checked while fewer have
        // been seen.
        if (changes < 4)
        {
            EXPECT_EQ(sim.State().stopping, 0) << step;
        }
    }
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(sim.State().phasesDone, 4);
    EXPECT_EQ(sim.State().stopping, 1);
}

// One particle and the colliders it meets in a single step of 0.5 s; expected is its velocity
// after that step. The name becomes part of the test's name, where GoogleTest wants unique names
// of letters, digits and underscores.
struct CollisionCase
{
    std::string name;
    std::function<void(ParticleLayoutParameters&)> colliders;
    Math::LocalVector3 position;
    Math::LocalVector3 velocity;
    Math::LocalVector3 expected;
};

// A sphere of radius 2, as the square is what is stored. In the cases below response 0 reflects
// the velocity, scaled by restitution, 1 takes away the part along the normal and 2 stops the
// particle.
QelRenderer::stSphereCollision Sphere(std::int32_t response, float restitution)
{
    QelRenderer::stSphereCollision sphere;
    sphere.radiusSquared = 4.0f;
    sphere.response = response;
    sphere.restitution = restitution;
    return sphere;
}

// To check a case by hand, add half the velocity to the position. From z 1.5 at speed 2 the step
// ends at 2.5, across the sphere's radius of 2, and restitution 0.5 turns the speed into -1; from
// 0.5 at speed 1 it ends at 1, still inside, and nothing happens. Surfaces differ on a step that
// ends exactly on them: the plane ignores it (0.5 - 0.5 = 0), the box face counts it (0.5 + 0.5 =
// 1).
std::vector<CollisionCase> CollisionCases()
{
    QelRenderer::stPlaneCollision floor;
    floor.normal = {0.0f, 0.0f, 1.0f};
    floor.restitution = 1.0f;
    QelRenderer::stBoxCollision box;
    box.halfExtents = {1.0f, 1.0f, 1.0f};
    box.restitution = 1.0f;
    // The inner lambda has to capture by value: it is stored in the case and runs long after
    // response and restitution have gone out of scope.
    auto sphere = [](std::int32_t response, float restitution)
    { return [=](ParticleLayoutParameters& p) { p.sphereColliders.Append(Sphere(response, restitution)); }; };
    return {
        {"SphereIgnoresAStepInside", sphere(0, 0.5f), {0, 0, 0.5f}, {0, 0, 1}, {0, 0, 1}},
        {"SphereBouncesAStepAcross", sphere(0, 0.5f), {0, 0, 1.5f}, {0, 0, 2}, {0, 0, -1}},
        {"SphereSlides", sphere(1, 0.5f), {0, 0, 1.5f}, {1, 0, 2}, {1, 0, 0}},
        {"SphereStops", sphere(2, 0.5f), {0, 0, 1.5f}, {1, 0, 2}, {0, 0, 0}},
        {"SphereBouncesAStepInwards", sphere(0, 1.0f), {0, 0, 2.5f}, {0, 0, -2}, {0, 0, 2}},
        {"PlaneBounces", [floor](ParticleLayoutParameters& p) { p.planeColliders.Append(floor); }, {0, 0, 0.5f},
         {0, 0, -2}, {0, 0, 2}},
        {"PlaneIgnoresAStepEndingOnIt", [floor](ParticleLayoutParameters& p) { p.planeColliders.Append(floor); },
         {0, 0, 0.5f}, {0, 0, -1}, {0, 0, -1}},
        {"BoxFaceTouchedCounts", [box](ParticleLayoutParameters& p) { p.boxColliders.Append(box); }, {0.5f, 0, 0},
         {1, 0, 0}, {-1, 0, 0}},
        {"BoxYFace", [box](ParticleLayoutParameters& p) { p.boxColliders.Append(box); }, {0, 0.5f, 0.5f},
         {0, 2, 0}, {0, -2, 0}},
        {"BoxMissedBeside", [box](ParticleLayoutParameters& p) { p.boxColliders.Append(box); }, {3, 0.5f, 0},
         {0, 2, 0}, {0, 2, 0}},
        {"SphereThenPlaneEachOnTheVelocityLeft", [floor](ParticleLayoutParameters& p)
         {
             // Alone this sphere would leave (1, 0, 0), as in SphereSlides. The expected zero
             // velocity shows that the plane's response was applied as well.
             p.sphereColliders.Append(Sphere(1, 1.0f));
             QelRenderer::stPlaneCollision wall;
             wall.point = {0.0f, 0.0f, 1.6f};
             wall.normal = {0.0f, 0.0f, 1.0f};
             wall.response = 2;
             p.planeColliders.Append(wall);
         }, {0, 0, 1.5f}, {1, 0, 2}, {0, 0, 0}},
    };
}

class ParticleCollision : public testing::TestWithParam<CollisionCase>
{
};

TEST_P(ParticleCollision, RespondsToTheStepAcrossItsSurface)
{
    const CollisionCase& c = GetParam();
    Simulation sim(c.colliders);
    // A lifetime of 10 s keeps the particle alive over the step, so that slot 0 still holds it
    // afterwards.
    sim.Put(c.position, c.velocity, 0.0f, 10.0f);
    ASSERT_TRUE(sim.Step(0.5f));
    const ParticleMotionRecord motion = sim.Motion(0);
    EXPECT_FLOAT_EQ(motion.velocityX, c.expected.x);
    EXPECT_FLOAT_EQ(motion.velocityY, c.expected.y);
    EXPECT_FLOAT_EQ(motion.velocityZ, c.expected.z);
    // The position advances with the velocity left by the collision: in SphereBouncesAStepAcross
    // from 1.5 to 1.5 - 0.5 = 1, never out to 2.5.
    EXPECT_FLOAT_EQ(sim.Position(0).z, c.position.z + 0.5f * c.expected.z) << "moved after the response";
}

INSTANTIATE_TEST_SUITE_P(ParticleSimulation, ParticleCollision, testing::ValuesIn(CollisionCases()),
                         [](const testing::TestParamInfo<CollisionCase>& info) { return info.param.name; });

TEST(ParticleSimulation, AZeroStepWithoutScaleChangeDoesNothingEvenWithAPendingFade)
{
    // Gravity is there to be noticed: if the zero step ran the motion at all with some other time,
    // velocityZ would not stay 1.
    Simulation sim([](ParticleLayoutParameters& p) { p.gravity = {0.0f, 0.0f, -10.0f}; });
    sim.Put({}, {0.0f, 0.0f, 1.0f}, 0.5f, 1.0f);
    ASSERT_TRUE(sim.layout->Fade(LINK_ID, 2.0f));
    ASSERT_TRUE(sim.Step(0.0f));
    EXPECT_FLOAT_EQ(sim.State().fadeRemaining, 2.0f);
    EXPECT_FLOAT_EQ(sim.State().age, 0.0f);
    EXPECT_FLOAT_EQ(sim.Motion(0).velocityZ, 1.0f);
    EXPECT_FLOAT_EQ(sim.Motion(0).age, 0.5f);

    // A scale change alone is applied: every point's global scale.
    ASSERT_TRUE(sim.layout->SetGlobalScale(LINK_ID, 2.0f));
    // Again no time passes, but the requested scale now differs from the applied one, and that is
    // enough to make the update rewrite the points.
    ASSERT_TRUE(sim.Step(0.0f));
    EXPECT_FLOAT_EQ(FromHalf(sim.Position(0).globalScale), 2.0f);
    EXPECT_FLOAT_EQ(sim.State().appliedScale, 2.0f);
}

TEST(ParticleSimulation, ARestartKeepsAGlobalScaleSetBeforeIt)
{
    Simulation sim([](ParticleLayoutParameters& p) { p.emissionRate = {0, 2.0f, 2.0f}; });
    ASSERT_TRUE(sim.Step(1.0f));
    ASSERT_EQ(sim.Live(), 2u);
    // A marker that the restart has to clear; this simulation would not have reached three phases
    // by itself.
    sim.State().phasesDone = 3;
    ASSERT_TRUE(sim.layout->Restart(LINK_ID, 1));
    // Set between the request and the step that carries the restart out. A restart that reset the
    // scale along with the rest of the state would lose it.
    ASSERT_TRUE(sim.layout->SetGlobalScale(LINK_ID, 3.0f));
    ASSERT_TRUE(sim.Step(0.5f));
    EXPECT_EQ(sim.State().restartRequest, 0);
    EXPECT_EQ(sim.State().phasesDone, 0);
    EXPECT_FLOAT_EQ(sim.State().appliedScale, 3.0f);
    // The same step that restarts also emits: 0.5 s at 2 a second gives exactly one new particle
    // and leaves nothing in the accumulator.
    ASSERT_EQ(sim.Live(), 1u) << "the old particles went with the restart";
    EXPECT_FLOAT_EQ(FromHalf(sim.Position(0).globalScale), 3.0f);
    EXPECT_FLOAT_EQ(sim.State().spawnAccumulator, 0.0f);
}

TEST(ParticleSimulation, TheLinkMovementCorrectionKeepsParticlesInWorldSpaceUnlessTheyMoveWithTheLink)
{
    for (const std::uint8_t withLink : {0, 1})
    {
        SCOPED_TRACE(withLink);
        Simulation sim([withLink](ParticleLayoutParameters& p) { p.moveWithLink = withLink; });
        sim.Put({1.0f, 0.0f, 0.0f}, {}, 0.0f, 10.0f);
        // Particle positions are relative to the Link, so staying put in the world means
        // subtracting its movement: x becomes 1 - 2.5 = -1.5 and z becomes 0 + 1 = 1. The particle
        // has no velocity, so nothing else moves it.
        sim.link.position = Math::FixedVector3::FromLocal({2.5f, 0.0f, -1.0f});
        ASSERT_TRUE(sim.Step(0.1f));
        const ParticlePositionRecord moved = sim.Position(0);
        EXPECT_FLOAT_EQ(moved.x, withLink != 0 ? 1.0f : -1.5f);
        EXPECT_NEAR(moved.z, withLink != 0 ? 0.0f : 1.0f, 1e-5f);
        // Standing still after the move: no further correction.
        ASSERT_TRUE(sim.Step(0.1f));
        // The correction uses the movement since the previous update, not the distance from where
        // the Link started.
        EXPECT_FLOAT_EQ(sim.Position(0).x, moved.x);
    }
}

TEST(ParticleSimulation, ABufferWithoutPositionsRunsNothingAndAnswersTrue)
{
    ParticleSystemLayout layout;
    // The only element of the instance layout is a size, so the update finds no position stream to
    // work on.
    const QelRenderer::InputElementDesc other = QelRenderer::InputElementDesc::Make("PSIZE", 111, 4);
    QelRenderer::InputLayout instanceLayout(&other, 1);
    // Filled with a recognisable pattern, so that a write anywhere in the buffer shows up in the
    // comparison below.
    std::vector<std::uint8_t> memory(16 * instanceLayout.GetSize(), 0xAB);
    QelRenderer::BufferReference buffer(QelRenderer::BufferReference::USAGE_VERTEX, &instanceLayout,
                                        static_cast<std::uint32_t>(memory.size()));
    QelRenderer::Property property;
    QelRenderer::LinkTransform link;
    QelRenderer::ParticleUpdateContext context;
    context.property = &property;
    context.particleBuffer = &buffer;
    context.particleMemory = memory.data();
    context.link = &link;
    context.gameSeconds = 1.5f;
    ASSERT_TRUE(layout.Update(context));
    // The second update has a live count to lose: it must neither age nor remove these three.
    property.SetInstanceCount(3);
    ASSERT_TRUE(layout.Update(context));
    EXPECT_EQ(property.GetInstanceCount(), 3u);
    EXPECT_EQ(memory, std::vector<std::uint8_t>(memory.size(), 0xAB));
    EXPECT_FLOAT_EQ(layout.GetInstanceState(link.id)->phaseTimer, 0.0f) << "no phases";
}

TEST(ParticleSimulation, TheRegistrationRequestRegistersTheFillAndAnswersFalse)
{
    Simulation sim;
    const QelRenderer::InputElementDesc elements[2] = {QelRenderer::InputElementDesc::Make("PPOS", 116, 1),
                                                       QelRenderer::InputElementDesc::Make("PSIZE", 111, 4)};
    QelRenderer::InputLayout destination(elements, 2);
    // Switched on only after the constructor's start-up step, so the state exists and its age of 0
    // proves that the one-second step did not run.
    sim.context.registerFill = true;
    sim.context.destinationLayout = &destination;
    EXPECT_FALSE(sim.Step(1.0f));
    EXPECT_NE(sim.layout->FindNestedWriter(&destination), nullptr);
    EXPECT_FLOAT_EQ(sim.State().age, 0.0f) << "no update";
}

TEST(ParticleSimulation, ALifetimeOfZeroCountsAsALifeOver)
{
    // Zero and negative lifetimes answer 1 instead of dividing, so 0 / 0 never reaches the colour
    // and size curves.
    EXPECT_FLOAT_EQ(QelRenderer::LifeFraction(0.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(QelRenderer::LifeFraction(0.5f, -1.0f), 1.0f);
    EXPECT_FLOAT_EQ(QelRenderer::LifeFraction(0.5f, 2.0f), 0.25f);
    // Spawned with lifetime 0, in burst mode: drawn once with the last key's colour, gone at the next ageing.
    Simulation sim([](ParticleLayoutParameters& p)
    {
        p.emissionDuration = {0, 0.0f, 0.0f};
        p.emissionRate = {0, 1.0f, 1.0f};
        p.lifetime = {0, 0.0f, 0.0f};
        TwoColourKeys(p, {0, 0, 0, 0, 255, 10, 20, 30});
    });
    ASSERT_TRUE(sim.Step(0.1f));
    ASSERT_EQ(sim.Live(), 1u);
    // The components 255, 10, 20, 30 are packed with alpha on top and the others in reverse: FF,
    // then 30 = 1E, 20 = 14, 10 = 0A.
    EXPECT_EQ(sim.Colour(0), 0xFF1E140Au);
    ASSERT_TRUE(sim.Step(0.1f));  // a pause phase of burst mode
    EXPECT_EQ(sim.Live(), 0u) << "removed at its next ageing";
}

TEST(ParticleAppearance, AFadeKeepsFullAlphaForItsFirstHalfThenLowersItLinearly)
{
    // Both keys are fully white and opaque, so whatever lowers the alpha comes from the fade
    // alone.
    Simulation sim([](ParticleLayoutParameters& p) { TwoColourKeys(p, {255, 255, 255, 255, 255, 255, 255, 255}); });
    sim.Put({}, {}, 0.0f, 100.0f);
    ASSERT_TRUE(sim.layout->Fade(LINK_ID, 2.0f));
    // After 0.25 s, 0.5 s, ... 2 s of the fade.
    const std::uint32_t expected[] = {255, 255, 255, 255, 191, 127, 63, 0};
    for (int step = 0; step < 8; ++step)
    {
        ASSERT_TRUE(sim.Step(0.25f));
        // In the second half the factor is the remaining time over half the fade, cut to a whole
        // number: 0.75 * 255 = 191.25 gives 191, then 127, 63 and 0.
        EXPECT_EQ(sim.Colour(0) >> 24, expected[step]) << step;
        EXPECT_EQ(sim.Colour(0) & 0xFFFFFFu, 0xFFFFFFu) << step;
    }
}

TEST(ParticleAppearance, TwoColourKeysGiveKeyZeroPlusTheDifferenceTimes127Over255AtHalfLife)
{
    Simulation sim([](ParticleLayoutParameters& p) { TwoColourKeys(p, {255, 0, 100, 200, 255, 255, 0, 51}); });
    // The step takes the age to 1 s of 2 s. Half of 255 is cut to 127, hence the weight 127 / 255
    // rather than one half.
    sim.Put({}, {}, 0.5f, 2.0f);
    ASSERT_TRUE(sim.Step(0.5f));
    // c0 alpha, then bits 16-23 c3, 8-15 c2, 0-7 c1.
    const std::uint32_t c1 = 0 + 255 * 127 / 255;
    // Worked out signed and converted last, as the difference is negative. Division cuts towards
    // zero: -12700 / 255 is -49, so 100 - 49 = 51; c3 gets 200 - 74 = 126 in the same way.
    const std::uint32_t c2 = static_cast<std::uint32_t>(100 + (0 - 100) * 127 / 255);
    const std::uint32_t c3 = static_cast<std::uint32_t>(200 + (51 - 200) * 127 / 255);
    EXPECT_EQ(sim.Colour(0), (255u << 24) | (c3 << 16) | (c2 << 8) | c1);
    EXPECT_EQ(c2, 51u);
    EXPECT_EQ(c3, 126u);
}

TEST(ParticleAppearance, AnAtlasOfFourByTwoAtThirtyFramesShowsFrameSixAfterAFifthOfASecond)
{
    Simulation sim([](ParticleLayoutParameters& p)
    {
        p.atlasAnimated = 1;
        p.atlasColumns = 4;
        p.atlasRows = 2;
        p.uScrollSpeed = -0.125f;  // the offsets move too: u by 0.025
    });
    sim.Put({}, {}, 0.0f, 10.0f);
    ASSERT_TRUE(sim.Step(0.2f));
    const ParticleStreams streams = sim.Streams();
    // 0.2 s * 30 frames = 6. With four columns that is column 2 of row 1, so the offsets are 2 / 4
    // = 0.5 and 1 / 2 = 0.5.
    EXPECT_FLOAT_EQ(FromHalf(LoadRecord<ParticleHalfPairRecord>(streams.atlas, 0).first), 6.0f);
    ParticleHalfPairRecord uv = LoadRecord<ParticleHalfPairRecord>(streams.uv, 0);
    EXPECT_FLOAT_EQ(FromHalf(uv.first), 0.5f) << "the offsets of before this update's scroll";
    EXPECT_FLOAT_EQ(FromHalf(uv.second), 0.5f);
    // Frame 12: column 0, row 3, after the offset moved by 0.025.
    ASSERT_TRUE(sim.Step(0.2f));
    uv = LoadRecord<ParticleHalfPairRecord>(streams.uv, 0);
    // Sent through a half and back because 0.025 has no exact half value. The speed of -0.125 over
    // 0.2 s raised the offset by 0.025, so scrolling subtracts.
    EXPECT_FLOAT_EQ(FromHalf(uv.first), FromHalf(ToHalf(0.0f + 0.025f)));
    // Frame 12 lies past the eight cells of the atlas, and its row is not wrapped: 3 / 2 = 1.5.
    EXPECT_FLOAT_EQ(FromHalf(uv.second), 1.5f);
}

TEST(ParticleAppearance, SizesOverLifeScaleTheSpawnSizesUniformlyOrPerAxis)
{
    for (const bool uniform : {true, false})
    {
        SCOPED_TRACE(uniform ? "uniform" : "per axis");
        Simulation sim([uniform](ParticleLayoutParameters& p)
        {
            p.sizeOverLife = 1;
            p.has3DSize = 1;
            p.uniformSizeOverLife = uniform ? 1 : 0;
            p.sizeOverLifeX = {QelRenderer::ParticleDynamicProperty::LINEAR, 0.0f, 0.0f};
            // Pairs of time and factor: 1 at the start of life, falling linearly to 0 at its end.
            for (float key : {0.0f, 1.0f, 1.0f, 0.0f})
                p.sizeOverLifeX.keys.Append(key);
            p.sizeOverLifeY = {0, 3.0f, 3.0f};
            p.sizeOverLifeZ = {0, 0.5f, 0.5f};
        });
        sim.Put({}, {}, 0.5f, 2.0f);
        QelRenderer::ParticleSizeFactorRecord sizes;
        sizes.spawnSize[0] = ToHalf(2.0f);
        sizes.spawnSize[1] = ToHalf(2.0f);
        // Differs from the x size on purpose. In uniform mode z comes out as 1 = 2 * 0.5, so the
        // spawn size of x serves all axes as well as its factor; per axis it is 4 * 0.5 = 2.
        sizes.spawnSize[2] = ToHalf(4.0f);
        StoreRecord(sim.Streams().sizeFactors, 0, sizes);
        ASSERT_TRUE(sim.Step(0.5f));  // half its life: the x factor is 0.5
        const ParticlePositionRecord position = sim.Position(0);
        EXPECT_FLOAT_EQ(FromHalf(position.sizeX), 1.0f);
        EXPECT_FLOAT_EQ(FromHalf(position.sizeY), uniform ? 1.0f : 6.0f);
        EXPECT_FLOAT_EQ(FromHalf(position.sizeZ), uniform ? 1.0f : 2.0f);
    }
}

TEST(ParticleAppearance, SortingByDepthMovesWholeParticlesAndKeepsTheOrderOfEqualKeys)
{
    Simulation sim([](ParticleLayoutParameters& p) { p.rotation = 1; });
    const float depths[] = {3.0f, 1.0f, 2.0f, 1.0f, 0.5f};
    const ParticleStreams streams = sim.Streams();
    for (std::uint32_t i = 0; i < 5; ++i)
    {
        sim.Put({static_cast<float>(i), 0.0f, depths[i]}, {}, 0.0f, 10.0f);
        StoreRecord(streams.rotation, i, ParticleHalfPairRecord{0, ToHalf(static_cast<float>(i))});
    }
    // Called directly, without a step, so that ageing and motion cannot alter the records. The
    // quaternion is the default one, and the expected order follows z upwards.
    sim.layout->SortByDepth(streams, 5, Math::Quaternion());
    // Original indices by rising depth 0.5, 1, 1, 2, 3. Particles 1 and 3 share depth 1 and keep
    // their order.
    const float order[] = {4.0f, 1.0f, 3.0f, 2.0f, 0.0f};
    for (std::uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ(sim.Position(i).x, order[i]) << i;
        EXPECT_FLOAT_EQ(FromHalf(LoadRecord<ParticleHalfPairRecord>(streams.rotation, i).second), order[i]) << i;
    }
}

TEST(ParticleAppearance, RibbonsFollowTheirHeadsWithinTheirShareOfTheMaximumLength)
{
    Simulation sim([](ParticleLayoutParameters& p)
    {
        p.ribbon = 1;
        p.ribbonPoints = 4;
        p.ribbonMaxLength = 2.0f;
        p.emissionDuration = {0, 0.0f, 0.0f};  // burst: one ribbon each update
        p.emissionRate = {0, 1.0f, 1.0f};
        p.speed = {0, 3.0f, 3.0f};
        p.direction = {0.0f, 0.0f, 1.0f};
        p.lifetime = {0, 10.0f, 10.0f};
    });
    // Burst mode's phases have no length: a ribbon every second update.
    for (int step = 0; step < 8; ++step)
        ASSERT_TRUE(sim.Step(0.1f));
    const ParticleStreams streams = sim.Streams();
    ASSERT_GE(sim.Live(), 8u);
    // Each of the four points gets an equal part of the maximum length, 0.5, as the longest
    // distance to its next point.
    const float share = 2.0f / 4.0f;
    // Live counts points and each ribbon takes four records in a row, so head steps from one
    // ribbon's first point to the next one's.
    for (std::uint32_t head = 0; head + 4 <= sim.Live(); head += 4)
    {
        for (std::uint32_t k = 0; k < 4; ++k)
        {
            const ParticlePositionRecord position = sim.Position(head + k);
            const ParticleRibbonRecord ribbon = LoadRecord<ParticleRibbonRecord>(streams.ribbon, head + k);
            const Math::LocalVector3 at{position.x, position.y, position.z};
            EXPECT_LE(at.Distance({ribbon.nextX, ribbon.nextY, ribbon.nextZ}), share + 1e-5f) << head + k;
            if (k > 0)
            {
                // Each point sits where the point before it points to.
                const ParticleRibbonRecord before = LoadRecord<ParticleRibbonRecord>(streams.ribbon, head + k - 1);
                // Comparing z is enough, as the ribbons are emitted along z.
                EXPECT_FLOAT_EQ(position.z, before.nextZ) << head + k;
            }
        }
        // The last point's segment is its own, never the next ribbon's first point's.
        const ParticlePositionRecord last = sim.Position(head + 3);
        const ParticleRibbonRecord tail = LoadRecord<ParticleRibbonRecord>(streams.ribbon, head + 3);
        EXPECT_FLOAT_EQ(tail.segmentZ, tail.nextZ - last.z) << head;
    }
    // The head moved on at its speed.
    EXPECT_GT(sim.Position(0).z, 1.0f);
}
}
