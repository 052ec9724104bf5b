// The per-frame update of a particle layout: the state's life, ageing, forces, collisions, motion and spawning.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "Common/CrtRandom.h"
#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Scene/LinkTransform.h"
#include "QelRenderer/Scene/Property.h"

namespace QelRenderer
{
namespace
{
constexpr float TWO_PI = 6.2831855f;

float SquaredLength(const Math::LocalVector3& vector)
{
    return Math::Dot(vector, vector);
}

// A fixed-point difference a - b in world units.
Math::LocalVector3 FixedDifference(const Math::FixedVector3& a, const Math::FixedVector3& b)
{
    // The subtraction comes before the conversion to float, so two distant positions that lie
    // close together keep their small difference; a raw difference of 1500000 becomes 1.5.
    return {static_cast<float>(static_cast<double>(a.x - b.x) / 1000000.0),
            static_cast<float>(static_cast<double>(a.y - b.y) / 1000000.0),
            static_cast<float>(static_cast<double>(a.z - b.z) / 1000000.0)};
}

bool IsFixedZero(const Math::LocalVector3& vector)
{
    // Zero is judged after conversion to fixed point, so the fixed-point resolution decides, not
    // an exact float comparison.
    return Math::FixedVector3::FromLocal(vector) == Math::FixedVector3();
}

// The velocity after a collider's response across a surface of unit normal n.
Math::LocalVector3 Respond(const Math::LocalVector3& velocity, const Math::LocalVector3& n, std::int32_t response,
                           float restitution)
{
    // The sign of n does not matter, since n enters each response twice and the signs cancel. With
    // velocity (3, -4, 0) and n (0, 1, 0), along is -4: a bounce with restitution 0.5 gives (1.5,
    // 2, 0), a slide gives (3, 0, 0). Restitution scales the whole bounced velocity, not just its
    // normal part, and an unknown response leaves the velocity as it was.
    const float along = Math::Dot(velocity, n);
    switch (response)
    {
    case 0:
        return Scaled(velocity.Subtract(Scaled(n, 2.0f * along)), restitution);
    case 1:
        return velocity.Subtract(Scaled(n, along));
    case 2:
        return {};
    default:
        return velocity;
    }
}

// Whether the step from a to b reaches the face pair at +-h along one axis (touching counts).
bool ReachesFace(float a, float b, float h)
{
    // A product of zero or less means a and b lie on different sides of a face or touch it: from
    // 0.5 to 1.5 with h 1 gives -0.5 * 0.5 = -0.25, a hit.
    return (a - h) * (b - h) <= 0.0f || (a + h) * (b + h) <= 0.0f;
}

// The face normal of a box hit by the step from p to next (both relative to the box centre), or false.
bool BoxHit(const Math::LocalVector3& p, const Math::LocalVector3& next, const Math::LocalVector3& h,
            Math::LocalVector3& normal)
{
    // The start point must lie strictly within the box on the two other axes. The axes are tried
    // in the order x, y, z and the first match wins, so a step that reaches faces on two axes gets
    // one normal. The normals are always positive, which is enough for Respond.
    if (std::fabs(p.y) < h.y && std::fabs(p.z) < h.z && ReachesFace(p.x, next.x, h.x))
        normal = {1.0f, 0.0f, 0.0f};
    else if (std::fabs(p.x) < h.x && std::fabs(p.z) < h.z && ReachesFace(p.y, next.y, h.y))
        normal = {0.0f, 1.0f, 0.0f};
    else if (std::fabs(p.x) < h.x && std::fabs(p.y) < h.y && ReachesFace(p.z, next.z, h.z))
        normal = {0.0f, 0.0f, 1.0f};
    else
        return false;
    return true;
}

std::uint64_t TicksNow()
{
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

std::uint64_t TicksIn100ns(std::uint64_t ticks)
{
    using Ticks = std::chrono::steady_clock::duration;
    // The steady clock's tick length depends on the platform, so the cast converts it and drops
    // the remainder; with nanosecond ticks, 12345 becomes 123.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
            Ticks(static_cast<Ticks::rep>(ticks)))
            .count());
}
}

// Adds one layout update to its frame's totals. The first call with a new frame number also
// publishes the totals of the frame before, so readers of published see a finished frame and not
// one still being summed.
void ParticleDiagnostics::Record(std::int32_t frameNumber, std::uint32_t points, std::uint64_t durationIn100ns)
{
    // The unsigned cast keeps the index within the ring for a negative frame number too.
    Frame& frame = frames[static_cast<std::uint32_t>(frameNumber) % FRAME_ENTRIES];
    if (frame.frameNumber != frameNumber)
    {
        // A new frame starts: the one before it is complete.
        const Frame& previous = frames[static_cast<std::uint32_t>(frameNumber - 1) % FRAME_ENTRIES];
        // The slot may still hold an older frame that shares the index. If no update was recorded
        // for the frame just before, published keeps its earlier value.
        if (previous.frameNumber == frameNumber - 1)
            published = previous;
        frame = Frame();
        frame.frameNumber = frameNumber;
    }
    ++frame.updates;
    frame.points += points;
    frame.largest = std::max(frame.largest, points);
    // Durations that do not fit 32 bits are clamped instead of wrapping round to a small number.
    // The samples form their own ring, independent of the frame slots.
    durations[nextDuration] = static_cast<std::uint32_t>(std::min<std::uint64_t>(durationIn100ns, UINT32_MAX));
    nextDuration = (nextDuration + 1) % DURATION_SAMPLES;
}

ParticleDiagnostics& ParticleSystemLayout::Diagnostics()
{
    // One object serves all layouts, so the totals of a frame add up over every particle system
    // updated in it.
    static ParticleDiagnostics diagnostics;  // render thread only
    return diagnostics;
}

bool ParticleSystemLayout::WriteBufferParameters(ParameterWriteRecord& record, std::int32_t)
{
    // Without a context there is nothing to simulate, and the answer is the same as for a finished
    // update.
    if (record.context == nullptr)
        return true;
    return Update(*static_cast<const ParticleUpdateContext*>(record.context));
}

// With active at 0, later calls of Update return before they touch the streams, and an instance
// count of 0 drops the remaining particles at once instead of letting them age out.
void ParticleSystemLayout::EndState(ParticleInstanceState& state, Property& property) const
{
    state.fadeDuration = 0.0f;
    state.active = 0;
    state.fadeRemaining = 0.0f;
    state.age = 0.0f;
    property.SetInstanceCount(0);
}

// Works out how far the Link's own space has moved since the last update, so that points stored in
// that space can be shifted back and appear to stay where they were. With no rotation and an
// unchanged emitter, a Link that went from x 10 to x 12 gives a translation of -2. It needs the
// previous values in the state, which Update overwrites only near its end.
ParticleSystemLayout::LinkCorrection ParticleSystemLayout::MakeLinkCorrection(ParticleInstanceState& state,
                                                                              const LinkTransform& link) const
{
    // Without this seed, a local emitter position set for the first time would count in full as
    // movement within one frame.
    if (!IsFixedZero(state.localEmitterPosition) && IsFixedZero(state.previousLocalEmitterPosition))
        state.previousLocalEmitterPosition = link.position.ToLocal();
    const Math::Quaternion inverse = link.rotation.Inverse();
    const Math::LocalVector3 moved = FixedDifference(state.previousLinkPosition, link.position)
                                         .Add(state.localEmitterPosition.Subtract(state.previousLocalEmitterPosition));
    LinkCorrection correction;
    correction.translation = inverse.Rotate(moved);
    correction.rotation = state.previousRotation.Multiply(inverse);
    return correction;
}

// Advances one instance by one frame. The order of the steps matters: dead particles go first so
// later loops skip them, the Link correction comes before motion, forces and collisions settle the
// velocity before it is applied, and appearance comes after spawning so that new particles get it
// too. Loops that step by pointsPerParticle handle only the first point of each ribbon, which
// carries the particle's motion.
bool ParticleSystemLayout::Update(const ParticleUpdateContext& context)
{
    // A register fill is the one case that answers false; it simulates nothing and needs neither
    // property nor Link.
    if (context.registerFill)
    {
        RegisterFillVertices(context.destinationLayout);
        return false;
    }
    if (context.property == nullptr || context.link == nullptr)
        return true;
    Property& property = *context.property;
    const LinkTransform& link = *context.link;
    const ParticleLayoutParameters& p = m_parameters;

    // The choice of clock is read from the shared state even for instanced layouts, so all
    // instances follow the same one.
    float dt = (m_sharedState.useRealTime != 0 ? context.realSeconds : context.gameSeconds) * p.timeScale;
    ParticleInstanceState* found = m_instanced != 0 ? FindOrAddInstanceState(link.id) : &m_sharedState;
    if (found == nullptr)
        return true;
    ParticleInstanceState& state = *found;

    if (state.restartRequest != 0)
    {
        // Reset would lose the requested scale, so it is carried over the restart.
        const float target = state.targetScale;
        state.Reset();
        property.SetInstanceCount(0);
        state.targetScale = target;
    }
    if (state.initialised == 0)
    {
        state.initialised = 1;
        // The clamp keeps the loop inside the state's fixed-size arrays when the parameters list
        // more directions than they hold.
        const std::uint32_t wobbles = std::min(p.wobbleDirections.Count(), ParticleLayoutParameters::MAX_WOBBLES);
        for (std::uint32_t i = 0; i < wobbles; ++i)
        {
            state.previousWobbles[i] = 0.0f;
            state.wobbleFactors[i] = DrawParticleFactor();
        }
        state.wobbleFactorCount = static_cast<std::int32_t>(wobbles);
        state.previousWobbleCount = static_cast<std::int32_t>(wobbles);
        const std::uint32_t rotators = std::min(p.rotatorCentres.Count(), ParticleLayoutParameters::MAX_ROTATORS);
        for (std::uint32_t i = 0; i < rotators; ++i)
            state.rotatorFactors[i] = DrawParticleFactor();
        state.rotatorFactorCount = static_cast<std::int32_t>(rotators);
        state.localEmitterPosition = {};
        state.previousLocalEmitterPosition = {};
        // Starting from the Link's current place makes the first frame see no movement; otherwise
        // distance emission and the Link correction would measure from a stale position.
        state.previousLinkPosition = link.position;
        state.previousRotation = link.rotation;
        state.inPause = p.startPaused;
        state.phaseDuration = (p.startPaused != 0 ? p.pauseDuration : p.emissionDuration).Evaluate(0.0f);
        property.SetInstanceCount(0);
    }
    if (state.active == 0)
        return true;
    // A frame without elapsed time can be skipped, unless a new scale still has to be written into
    // the points; then the update runs with a dt of 0.
    if (dt == 0.0f && state.appliedScale == state.targetScale)
        return true;
    if (state.fadeDuration > 0.0f)
    {
        state.fadeRemaining -= dt;
        // Spawning stops in the second half of the fade so the last particles can age out. With a
        // fadeDuration of 2 seconds, stopping is set once less than 1 second remains, and the
        // instance ends below 0.
        if (state.fadeDuration * 0.5f > state.fadeRemaining)
            state.stopping = 1;
        if (state.fadeRemaining < 0.0f)
        {
            EndState(state, property);
            return true;
        }
    }
    state.age += dt;
    state.ageForCurves = state.age;
    // A maxDuration of 0 or less sets no limit.
    if (p.maxDuration > 0.0f && state.age > p.maxDuration)
    {
        EndState(state, property);
        return true;
    }

    const ParticleStreams streams = StreamsOf(context.particleBuffer, context.particleMemory);
    // The age and fade have already advanced here, so an instance without buffer memory still runs
    // out on time.
    if (streams.position == nullptr)
        return true;
    const std::uint64_t started = TicksNow();
    const std::uint32_t pointsPerParticle = p.PointsPerParticle();
    const std::uint32_t countBefore = property.GetInstanceCount();
    // The stored count may exceed what this buffer holds, and a ribbon must never be cut in two.
    // With 8 points per ribbon and a capacity of 100, a count of 103 becomes 100 and then 96.
    std::uint32_t live = std::min(countBefore, streams.capacity);
    live -= live % pointsPerParticle;

    live = AgeParticles(streams, live, dt);
    const bool correctRibbons = p.ribbon != 0 && p.ribbonMoveWithLink == 0;
    LinkCorrection correction;
    if (correctRibbons || p.moveWithLink == 0)
        correction = MakeLinkCorrection(state, link);
    if (p.ribbon != 0 && streams.ribbon != nullptr)
    {
        for (std::uint32_t i = 0; i < live; ++i)
        {
            ParticlePositionRecord position = LoadRecord<ParticlePositionRecord>(streams.position, i);
            ParticleRibbonRecord ribbon = LoadRecord<ParticleRibbonRecord>(streams.ribbon, i);
            if (correctRibbons)
            {
                const Math::LocalVector3 next = correction.Apply({ribbon.nextX, ribbon.nextY, ribbon.nextZ});
                ribbon.nextX = next.x;
                ribbon.nextY = next.y;
                ribbon.nextZ = next.z;
                // The first point of each ribbon is left out because the moveWithLink step below
                // corrects it; doing it here as well would apply the Link's movement twice.
                if (i % pointsPerParticle != 0)
                    SetPosition(position, correction.Apply(PositionOf(position)));
            }
            ribbon.segmentX = position.x;
            ribbon.segmentY = position.y;
            ribbon.segmentZ = position.z;
            StoreRecord(streams.position, i, position);
            StoreRecord(streams.ribbon, i, ribbon);
        }
    }
    if (p.moveWithLink == 0)
    {
        for (std::uint32_t i = 0; i < live; i += pointsPerParticle)
        {
            ParticlePositionRecord position = LoadRecord<ParticlePositionRecord>(streams.position, i);
            SetPosition(position, correction.Apply(PositionOf(position)));
            StoreRecord(streams.position, i, position);
        }
    }
    ApplyForces(state, streams, live, dt);
    Collide(streams, live, dt);
    // This is the same step, dt * speedScale, that Collide has just tested, now taken with the
    // velocity after any response.
    for (std::uint32_t i = 0; i < live; i += pointsPerParticle)
    {
        ParticlePositionRecord position = LoadRecord<ParticlePositionRecord>(streams.position, i);
        const ParticleMotionRecord motion = LoadRecord<ParticleMotionRecord>(streams.motion, i);
        SetPosition(position, PositionOf(position).Add(Scaled(VelocityOf(motion), dt * p.speedScale)));
        StoreRecord(streams.position, i, position);
    }
    ApplyRotators(state, streams, live, dt);
    Spin(streams, live, dt);
    // Each point has its own globalScale, so this loop visits all points and not just the first of
    // each ribbon. The half float is converted once, ahead of the loop.
    if (state.targetScale != state.appliedScale)
    {
        state.appliedScale = state.targetScale;
        const std::uint16_t scale = ToHalf(state.appliedScale);
        for (std::uint32_t i = 0; i < live; ++i)
        {
            ParticlePositionRecord position = LoadRecord<ParticlePositionRecord>(streams.position, i);
            position.globalScale = scale;
            StoreRecord(streams.position, i, position);
        }
    }
    if (state.inPause == 0 && state.stopping == 0)
    {
        // Emission is driven either by the distance the Link covered since the last update or by
        // time. previousLinkPosition must therefore still hold the old value here.
        const float amount = p.distanceEmission != 0
                                 ? FixedDifference(link.position, state.previousLinkPosition).Length()
                                 : dt;
        const std::uint32_t added = SpawnCount(state, streams.capacity, live, amount, pointsPerParticle);
        if (added > 0)
        {
            SpawnParticles(state, streams, live, added, pointsPerParticle);
            if (p.ribbon != 0)
                InitRibbons(state, streams, live, added);
            live += added;
        }
    }
    ApplyAppearance(state, streams, live, dt, context);
    // These become the reference for the next frame's correction and distance emission, so they
    // may be set only after both have used the old values.
    state.previousLinkPosition = link.position;
    state.previousRotation = link.rotation;
    state.previousLocalEmitterPosition = state.localEmitterPosition;
    if (state.stopping == 0)
    {
        state.phaseTimer += dt;
        if (state.phaseTimer > state.phaseDuration)
        {
            // The timer restarts from 0, so any time beyond the phase's end is not carried into
            // the next phase.
            state.phaseTimer = 0.0f;
            state.inPause = state.inPause != 0 ? 0 : 1;
            const ParticleDynamicProperty& phase = state.inPause != 0 ? p.pauseDuration : p.emissionDuration;
            state.phaseDuration = phase.Evaluate(state.ageForCurves);
            if (p.cycleCount > 0)
            {
                ++state.phasesDone;
                // Emission and pause each count as one phase, so a cycle is two: a cycleCount of 3
                // stops spawning after 6 phase ends. A cycleCount of 0 or less repeats without
                // end.
                if (state.phasesDone >= 2 * p.cycleCount)
                    state.stopping = 1;
            }
        }
    }
    if (live != countBefore)
        property.SetInstanceCount(live);
    Diagnostics().Record(context.frameNumber, live, TicksIn100ns(TicksNow() - started));
    return true;
}

// Ages the particles and closes the gaps left by dead ones, keeping the order of the rest; answers
// the new number of points. If particles 1 and 3 of five single-point ones die, the runs 0, 2 and
// 4 end up in slots 0, 1 and 2 and the answer is 3.
std::uint32_t ParticleSystemLayout::AgeParticles(const ParticleStreams& streams, std::uint32_t live, float dt) const
{
    const ParticleLayoutParameters& p = m_parameters;
    const std::uint32_t step = p.PointsPerParticle();
    std::uint32_t write = 0;
    std::uint32_t runStart = 0;  // the first kept particle not yet moved down
    for (std::uint32_t read = 0; read < live; read += step)
    {
        ParticleMotionRecord motion = LoadRecord<ParticleMotionRecord>(streams.motion, read);
        motion.age += dt;
        // A looping particle restarts at age 0 before the removal test, so with a positive
        // lifetime it is never removed.
        if (p.loopLife != 0 && motion.age >= motion.lifetime)
            motion.age = 0.0f;
        StoreRecord(streams.motion, read, motion);
        if (motion.age < motion.lifetime)
            continue;
        // A removed particle ends the run of kept ones before it, which moves down as a whole.
        streams.MovePoints(write, runStart, read - runStart);
        write += read - runStart;
        runStart = read + step;
    }
    // The last run has no dead particle behind it to trigger its move, so it is moved here.
    if (runStart < live)
    {
        streams.MovePoints(write, runStart, live - runStart);
        write += live - runStart;
    }
    return write;
}

// Changes velocities only; Update moves the particles later. Drag comes last and so also scales
// what attractors and gravity added in this frame.
void ParticleSystemLayout::ApplyForces(const ParticleInstanceState&, const ParticleStreams& streams,
                                       std::uint32_t live, float dt) const
{
    const ParticleLayoutParameters& p = m_parameters;
    const std::uint32_t step = p.PointsPerParticle();
    const bool attract = !p.attractorPositions.IsEmpty();
    const bool fall = !(p.gravity == Math::LocalVector3());
    const bool drag = !p.dragProperties.IsEmpty() && streams.drag != nullptr;
    if (!attract && !fall && !drag)
        return;
    // Positions and strengths are paired by index, and entries without a partner are ignored.
    const std::uint32_t attractors = std::min(p.attractorPositions.Count(), p.attractorStrengths.Count());
    for (std::uint32_t i = 0; i < live; i += step)
    {
        const ParticlePositionRecord position = LoadRecord<ParticlePositionRecord>(streams.position, i);
        ParticleMotionRecord motion = LoadRecord<ParticleMotionRecord>(streams.motion, i);
        Math::LocalVector3 velocity = VelocityOf(motion);
        for (std::uint32_t a = 0; a < attractors; ++a)
        {
            const Math::LocalVector3 towards = p.attractorPositions[a].Subtract(PositionOf(position));
            const float squared = SquaredLength(towards);
            // Dividing the unnormalised vector by the squared distance makes the pull fall off
            // with distance: at distance 2, strength 8 and dt 0.5, the speed gained is 0.5 * 8 / 4
            // * 2 = 2. A particle exactly at the attractor is skipped, as the division would fail.
            if (squared != 0.0f)
                velocity = velocity.Add(Scaled(towards, dt * p.attractorStrengths[a] / squared));
        }
        if (fall)
            velocity = velocity.Add(Scaled(p.gravity, dt));
        if (drag)
        {
            const float t = LifeFraction(motion.age, motion.lifetime);
            float k = 0.0f;
            for (std::uint32_t d = 0; d < streams.dragCount; ++d)
            {
                std::uint16_t factor = 0;
                // The factors of one point lie together: with dragCount 3, factor 1 of point 2
                // starts at byte (2 * 3 + 1) * 2 = 14.
                std::memcpy(&factor, streams.drag + (std::size_t(i) * streams.dragCount + d) * 2, sizeof(factor));
                k += p.dragProperties[d].EvaluateWithHalfFactor(t, factor);
            }
            // The sum k is a rate of change, so a negative value slows the particle: k of -0.5
            // with speedScale 1 and dt 0.1 multiplies the velocity by 0.95.
            velocity = Scaled(velocity, p.speedScale * k * dt + 1.0f);
        }
        SetVelocity(motion, velocity);
        StoreRecord(streams.motion, i, motion);
    }
}

// Tests the step each particle is about to take and changes its velocity, not its position.
void ParticleSystemLayout::Collide(const ParticleStreams& streams, std::uint32_t live, float dt) const
{
    const ParticleLayoutParameters& p = m_parameters;
    if (p.sphereColliders.IsEmpty() && p.planeColliders.IsEmpty() && p.boxColliders.IsEmpty())
        return;
    const std::uint32_t step = p.PointsPerParticle();
    for (std::uint32_t i = 0; i < live; i += step)
    {
        const ParticlePositionRecord record = LoadRecord<ParticlePositionRecord>(streams.position, i);
        ParticleMotionRecord motion = LoadRecord<ParticleMotionRecord>(streams.motion, i);
        const Math::LocalVector3 position = PositionOf(record);
        Math::LocalVector3 velocity = VelocityOf(motion);
        // The step is computed once from the incoming velocity, so every collider tests the same
        // path, while each response works on the velocity left by the one before.
        const Math::LocalVector3 next = position.Add(Scaled(velocity, p.speedScale * dt));
        bool hit = false;
        for (std::uint32_t c = 0; c < p.sphereColliders.Count(); ++c)
        {
            const stSphereCollision& sphere = p.sphereColliders[c];
            const Math::LocalVector3 from = position.Subtract(sphere.centre);
            const float before = SquaredLength(from) - sphere.radiusSquared;
            const float after = SquaredLength(next.Subtract(sphere.centre)) - sphere.radiusSquared;
            // Opposite signs mean the step crosses the surface, inwards or outwards. With
            // radiusSquared 4, going from distance 3 to distance 1 gives 5 and -3, a hit. Ending
            // exactly on the surface gives 0 and does not count, unlike for boxes.
            if (after * before < 0.0f)
            {
                const Math::LocalVector3 normal = Scaled(from, 1.0f / from.Length());
                velocity = Respond(velocity, normal, sphere.response, sphere.restitution);
                hit = true;
            }
        }
        for (std::uint32_t c = 0; c < p.planeColliders.Count(); ++c)
        {
            const stPlaneCollision& plane = p.planeColliders[c];
            if (Math::Dot(plane.normal, position.Subtract(plane.point)) *
                    Math::Dot(plane.normal, next.Subtract(plane.point)) <
                0.0f)
            {
                velocity = Respond(velocity, plane.normal, plane.response, plane.restitution);
                hit = true;
            }
        }
        for (std::uint32_t c = 0; c < p.boxColliders.Count(); ++c)
        {
            const stBoxCollision& box = p.boxColliders[c];
            Math::LocalVector3 normal;
            if (BoxHit(position.Subtract(box.centre), next.Subtract(box.centre), box.halfExtents, normal))
            {
                velocity = Respond(velocity, normal, box.response, box.restitution);
                hit = true;
            }
        }
        SetVelocity(motion, velocity);
        StoreRecord(streams.motion, i, motion);
        if (hit && p.stopRotationOnCollision != 0 && streams.rotation != nullptr)
        {
            ParticleHalfPairRecord spin = LoadRecord<ParticleHalfPairRecord>(streams.rotation, i);
            // Spin multiplies its speed by this value, so 0 holds the angle for the rest of the
            // particle's life unless it is set again.
            spin.first = ToHalf(0.0f);
            StoreRecord(streams.rotation, i, spin);
        }
    }
}

void ParticleSystemLayout::ApplyRotators(ParticleInstanceState& state, const ParticleStreams& streams,
                                         std::uint32_t live, float dt) const
{
    const ParticleLayoutParameters& p = m_parameters;
    // The three lists are matched by index, so the shortest decides; the last bound protects
    // rotatorFactors in the state.
    const std::uint32_t rotators = std::min({p.rotatorCentres.Count(), p.rotatorAxes.Count(),
                                             p.rotatorSpeeds.Count(), ParticleLayoutParameters::MAX_ROTATORS});
    const std::uint32_t step = p.PointsPerParticle();
    for (std::uint32_t r = 0; r < rotators; ++r)
    {
        const ParticleDynamicProperty& speed = p.rotatorSpeeds[r];
        // Constant, linear and smooth speeds keep the factor drawn when the instance was
        // initialised; other types get a new one in each update. All particles of the instance
        // share it.
        if (speed.type != ParticleDynamicProperty::CONSTANT && speed.type != ParticleDynamicProperty::LINEAR &&
            speed.type != ParticleDynamicProperty::SMOOTH)
            state.rotatorFactors[r] = DrawParticleFactor();
        const float w = speed.EvaluateWithFactor(state.ageForCurves, state.rotatorFactors[r]);
        const Math::Quaternion turn = Math::Quaternion::FromAxisAngle(p.rotatorAxes[r], w * dt);
        const Math::LocalVector3& centre = p.rotatorCentres[r];
        for (std::uint32_t i = 0; i < live; i += step)
        {
            ParticlePositionRecord position = LoadRecord<ParticlePositionRecord>(streams.position, i);
            ParticleMotionRecord motion = LoadRecord<ParticleMotionRecord>(streams.motion, i);
            // The position turns about the centre and the velocity by the same rotation without
            // the centre, so a particle keeps its heading relative to its path. Each rotator works
            // on the result of the one before.
            SetPosition(position, turn.Rotate(PositionOf(position).Subtract(centre)).Add(centre));
            SetVelocity(motion, turn.Rotate(VelocityOf(motion)));
            StoreRecord(streams.position, i, position);
            StoreRecord(streams.motion, i, motion);
        }
    }
}

void ParticleSystemLayout::Spin(const ParticleStreams& streams, std::uint32_t live, float dt) const
{
    const ParticleLayoutParameters& p = m_parameters;
    if (p.rotation == 0 || streams.rotation == nullptr)
        return;
    const std::uint32_t step = p.PointsPerParticle();
    for (std::uint32_t i = 0; i < live; i += step)
    {
        ParticlePositionRecord position = LoadRecord<ParticlePositionRecord>(streams.position, i);
        const ParticleMotionRecord motion = LoadRecord<ParticleMotionRecord>(streams.motion, i);
        const ParticleHalfPairRecord spin = LoadRecord<ParticleHalfPairRecord>(streams.rotation, i);
        // The second half float is the particle's random factor for the speed curve; the first
        // scales the result.
        const float speed =
            p.rotationSpeed.EvaluateWithHalfFactor(LifeFraction(motion.age, motion.lifetime), spin.second);
        float angle = position.angle + speed * FromHalf(spin.first) * dt;
        // One turn is taken off or added so the angle stays small and precise: 6.5 becomes about
        // 0.217. Values between minus and plus one turn stay as they are.
        if (angle > TWO_PI)
            angle -= TWO_PI;
        else if (angle < -TWO_PI)
            angle += TWO_PI;
        position.angle = angle;
        StoreRecord(streams.position, i, position);
    }
}
}
