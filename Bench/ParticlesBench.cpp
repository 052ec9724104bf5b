// The particle update: one ParticleSystemLayout::Update of 1,024 points (gravity, drag, a sphere collider, colour
// keys and size over life), beside a plain array-of-structures loop that ages, removes, applies gravity and drag,
// collides and moves the same particles, and the instanced ParticleSystem's update of 1,024 particles in its
// 36-byte records (an attracting force, spin, growth and shrink; the tenth that die respawn in their slots). Each
// iteration starts from the same particles (a copy, in all three), of which about a tenth reach the end of their
// life in the step. Items processed = particles per second, "updates" = updates per second and "ns_per_particle"
// side by side; the first two check that they end with the same live count, the instanced system that every slot
// is live again.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "QelRenderer/Particles/ParticleSystem.h"
#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/LinkTransform.h"
#include "QelRenderer/Scene/ParameterWriteContext.h"
#include "QelRenderer/Scene/Property.h"

namespace
{
// The plain loop and both particle systems work on this many particles and this step, so their
// rates can be compared directly.
constexpr std::uint32_t POINTS = 1024;
constexpr float STEP = 1.0f / 30.0f;
constexpr float GRAVITY = -9.8f;
constexpr float DRAG = -0.5f;
// A radius of 2 around the origin, kept squared because the plain loop compares squared distances
// and needs no square root to test for a hit.
constexpr float RADIUS_SQUARED = 4.0f;

// Particle i, the same in both forms: spread over a 4-unit cube around the sphere, moving outwards.
struct Particle
{
    Math::LocalVector3 position;
    Math::LocalVector3 velocity;
    float age = 0.0f;
    float lifetime = 0.0f;
};

Particle MakeParticle(std::uint32_t i)
{
    Particle particle;
    // The index is unpacked into a grid of 16 by 8 by 8 places, which is exactly 1,024. Particle
    // 200 has column 8, row 12 % 8 = 4 and layer 1, so it stands at (0, 0, -1.5).
    particle.position = {static_cast<float>(i % 16) * 0.25f - 2.0f, static_cast<float>((i / 16) % 8) * 0.5f - 2.0f,
                         static_cast<float>(i / 128) * 0.5f - 2.0f};
    particle.velocity = {particle.position.x, particle.position.y, 3.0f};
    particle.lifetime = 1.0f;
    // Every tenth particle starts at 0.99 and passes its lifetime of 1 within a step of about
    // 0.033. The others start at 0.96 at most and reach no more than about 0.993, so they survive.
    particle.age = i % 10 == 0 ? 0.99f : static_cast<float>(i % 97) / 100.0f;
    return particle;
}

// Updates per second and nanoseconds per particle, beside the items (particles) per second.
void SetRates(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * POINTS);
    state.counters["updates"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The rate flag divides by the elapsed seconds and the invert flag turns the result over,
    // leaving nanoseconds per particle. For 1,000 iterations in 0.01024 s the value is 0.001024,
    // the rate 0.1 and the counter 10.
    state.counters["ns_per_particle"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * POINTS * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Counts with the same age test as the plain loop. Of the indices 0 to 1023, 103 are multiples of
// ten and die, which leaves 921.
std::uint32_t ExpectedSurvivors()
{
    std::uint32_t live = 0;
    for (std::uint32_t i = 0; i < POINTS; ++i)
    {
        const Particle particle = MakeParticle(i);
        live += particle.age + STEP < particle.lifetime ? 1 : 0;
    }
    return live;
}

// Owns what a layout update needs, plus a snapshot of the starting particles. The context holds
// pointers to the property, the link and the bytes of memory, so the fixture must stay where it
// was built and memory must not be resized afterwards.
struct LayoutFixture
{
    LayoutFixture()
    {
        QelRenderer::ParticleLayoutParameters& p = layout->Parameters();
        // Nothing may be emitted: the live count is compared with the survivors alone, and a new
        // particle would upset that check.
        p.emissionRate = {0, 0.0f, 0.0f};
        p.gravity = {0.0f, 0.0f, GRAVITY};
        p.dragProperties.Append({0, DRAG, DRAG});
        QelRenderer::stSphereCollision sphere;
        sphere.radiusSquared = RADIUS_SQUARED;
        sphere.restitution = 0.5f;
        p.sphereColliders.Append(sphere);
        for (float time : {0.0f, 1.0f})
            p.colourKeyTimes.Append(time);
        // Eight components for two key times, so four belong to each key.
        for (std::int32_t component : {255, 255, 128, 0, 0, 64, 32, 255})
            p.colourKeys.Append(component);
        p.sizeOverLife = 1;
        p.sizeOverLifeX = {QelRenderer::ParticleDynamicProperty::LINEAR, 0.0f, 0.0f};
        for (float key : {0.0f, 1.0f, 1.0f, 0.25f})
            p.sizeOverLifeX.keys.Append(key);
        // The parameters are filled in before the streams are declared. The streams then give the
        // record size, from which the memory and the buffer get their length.
        layout->DeclareStreams(streams);
        instanceLayout = std::make_unique<QelRenderer::InputLayout>(streams.data(),
                                                                    static_cast<std::uint32_t>(streams.size()));
        memory.assign(std::size_t(POINTS) * instanceLayout->GetSize(), 0);
        buffer = std::make_unique<QelRenderer::BufferReference>(
            QelRenderer::BufferReference::USAGE_VERTEX, instanceLayout.get(), static_cast<std::uint32_t>(memory.size()));
        property.SetBuffer(2, buffer.get());
        context.property = &property;
        context.particleBuffer = buffer.get();
        context.particleMemory = memory.data();
        context.link = &link;
        layout->Update(context);  // the state's start-up (no step)

        const QelRenderer::ParticleStreams s = layout->StreamsOf(buffer.get(), memory.data());
        // The same particles as in the plain loop, but split over separate position, motion and
        // size records that are written straight into the fixture's memory.
        for (std::uint32_t i = 0; i < POINTS; ++i)
        {
            const Particle particle = MakeParticle(i);
            QelRenderer::ParticlePositionRecord position;
            QelRenderer::SetPosition(position, particle.position);
            position.globalScale = QelRenderer::ToHalf(1.0f);
            QelRenderer::StoreRecord(s.position, i, position);
            QelRenderer::ParticleMotionRecord motion;
            QelRenderer::SetVelocity(motion, particle.velocity);
            motion.age = particle.age;
            motion.lifetime = particle.lifetime;
            QelRenderer::StoreRecord(s.motion, i, motion);
            QelRenderer::ParticleSizeFactorRecord sizes;
            for (std::uint16_t& size : sizes.spawnSize)
                size = QelRenderer::ToHalf(1.0f);
            QelRenderer::StoreRecord(s.sizeFactors, i, sizes);
        }
        // Taken after the start-up update and the record writes, so that restoring it brings back
        // both.
        snapshot = memory;
        // Set only now, so that the start-up update above ran without this step and the timed ones
        // advance by it.
        context.gameSeconds = STEP;
    }

    std::unique_ptr<QelRenderer::ParticleSystemLayout> layout = std::make_unique<QelRenderer::ParticleSystemLayout>();
    QelRenderer::ParameterDeclarationList streams;
    std::unique_ptr<QelRenderer::InputLayout> instanceLayout;
    std::vector<std::uint8_t> memory;
    std::vector<std::uint8_t> snapshot;
    std::unique_ptr<QelRenderer::BufferReference> buffer;
    QelRenderer::Property property;
    QelRenderer::LinkTransform link;
    QelRenderer::ParticleUpdateContext context;
};

void BM_ParticleLayoutUpdate(benchmark::State& state)
{
    LayoutFixture fixture;
    for (auto _ : state)
    {
        std::memcpy(fixture.memory.data(), fixture.snapshot.data(), fixture.memory.size());
        // The update lowers the count to the survivors, so restoring the bytes alone is not
        // enough: the next iteration would start with 921 particles instead of 1,024.
        fixture.property.SetInstanceCount(POINTS);
        fixture.layout->Update(fixture.context);
        benchmark::DoNotOptimize(fixture.memory.data());
    }
    if (fixture.property.GetInstanceCount() != ExpectedSurvivors())
        state.SkipWithError("the layout's live count differs from the baseline's");
    state.counters["live"] = static_cast<double>(fixture.property.GetInstanceCount());
    SetRates(state);
}
BENCHMARK(BM_ParticleLayoutUpdate);

// The reference for the layout's update: one array of whole particles, stepped and compacted in
// place. It pays for the same kind of snapshot copy inside the timing as the other two.
void BM_ParticlePlainLoopBaseline(benchmark::State& state)
{
    std::vector<Particle> snapshot;
    for (std::uint32_t i = 0; i < POINTS; ++i)
        snapshot.push_back(MakeParticle(i));
    std::vector<Particle> particles(snapshot.size());
    std::uint32_t live = 0;
    for (auto _ : state)
    {
        std::memcpy(particles.data(), snapshot.data(), snapshot.size() * sizeof(Particle));
        live = 0;
        for (std::uint32_t i = 0; i < POINTS; ++i)
        {
            Particle particle = particles[i];
            particle.age += STEP;
            // Written as a negated comparison, so a NaN age would be dropped as well. A dead
            // particle is skipped without advancing live, which opens the gap that later survivors
            // close.
            if (!(particle.age < particle.lifetime))
                continue;
            particle.velocity.z += GRAVITY * STEP;
            // The drag factor is 1 - 0.5 / 30, about 0.983. An upward speed of 3 first falls to
            // about 2.673 through gravity and then to about 2.629.
            particle.velocity = QelRenderer::Scaled(particle.velocity, DRAG * STEP + 1.0f);
            const Math::LocalVector3 next = particle.position.Add(QelRenderer::Scaled(particle.velocity, STEP));
            const float before = Math::Dot(particle.position, particle.position) - RADIUS_SQUARED;
            const float after = Math::Dot(next, next) - RADIUS_SQUARED;
            // Opposite signs mean that the step crosses the surface, from either side. A particle
            // starting exactly on it, such as number 576 at (-2, 0, 0), gives a product of 0 and
            // does not bounce.
            if (before * after < 0.0f)
            {
                // The sphere is centred on the origin, so the position gives the normal. Its
                // length cannot be 0 here, because a particle at the centre moves about 0.09 in a
                // step and cannot cross a radius of 2.
                const Math::LocalVector3 n = QelRenderer::Scaled(particle.position, 1.0f / particle.position.Length());
                const float along = Math::Dot(particle.velocity, n);
                particle.velocity = QelRenderer::Scaled(particle.velocity.Subtract(QelRenderer::Scaled(n, 2.0f * along)),
                                                        0.5f);
            }
            // The move starts again from the old position with the final velocity; next served
            // only for the crossing test.
            particle.position = particle.position.Add(QelRenderer::Scaled(particle.velocity, STEP));
            // live never exceeds i, so the write cannot overwrite a particle that is still to be
            // read. Particle 0 dies, for example, and particle 1 moves into slot 0.
            particles[live++] = particle;
        }
        benchmark::DoNotOptimize(particles.data());
    }
    if (live != ExpectedSurvivors())
        state.SkipWithError("the baseline's live count differs from the layout's");
    state.counters["live"] = static_cast<double>(live);
    SetRates(state);
}
BENCHMARK(BM_ParticlePlainLoopBaseline);

void BM_InstancedParticleSystemUpdate(benchmark::State& state)
{
    QelRenderer::ParticleSystem system;
    // At 6,000 per second a step of 1/30 s yields 200 spawns, against 103 deaths.
    system.rate = {6000.0f, 0.0f};  // enough spawns for every slot that dies in a step
    system.lifetime = {1.0f, 0.0f};
    system.growIn = {0.1f, 0.0f};
    system.forceRadial = 1;
    system.forceStrength = 2.0f;
    system.forceFalloff = 0.5f;
    QelRenderer::ParameterDeclarationList parameters;
    QelRenderer::ParameterDeclarationList streams;
    system.DeclareParametersAndStreams(parameters, streams);
    QelRenderer::InputLayout layout(streams.data(), static_cast<std::uint32_t>(streams.size()));
    std::vector<std::uint8_t> memory(std::size_t(POINTS) * layout.GetSize(), 0);
    QelRenderer::BufferReference buffer(QelRenderer::BufferReference::USAGE_VERTEX, &layout,
                                        static_cast<std::uint32_t>(memory.size()));
    for (std::uint32_t i = 0; i < POINTS; ++i)
    {
        const Particle particle = MakeParticle(i);
        QelRenderer::ParticleSystem::Record record;
        record.position[0] = particle.position.x;
        record.position[1] = particle.position.y;
        record.position[2] = particle.position.z;
        // The record keeps the share of life left, not the time lived: an age of 0.99 becomes
        // about 0.01, less than the 0.033 a step uses up.
        record.age = QelRenderer::ToHalf(1.0f - particle.age / particle.lifetime);
        record.speed[0] = QelRenderer::ToHalf(particle.velocity.x);
        record.speed[1] = QelRenderer::ToHalf(particle.velocity.y);
        record.speed[2] = QelRenderer::ToHalf(particle.velocity.z);
        record.speed[3] = QelRenderer::ToHalf(particle.lifetime);
        record.torque[2] = QelRenderer::ToHalf(0.5f);
        record.torque[3] = QelRenderer::ToHalf(3.0f);
        // Records lie one layout size apart, so that size must not be smaller than the record, or
        // the last copy would run past the end of memory.
        std::memcpy(memory.data() + std::size_t(i) * layout.GetSize(), &record, sizeof(record));
    }
    const std::vector<std::uint8_t> snapshot = memory;
    QelRenderer::Property property;
    property.SetBuffer(2, &buffer);
    QelRenderer::LinkTransform link;
    QelRenderer::GeneratorUpdateContext context;
    context.property = &property;
    context.particleBuffer = &buffer;
    context.particleMemory = memory.data();
    context.link = &link;
    context.realSeconds = STEP;
    // A copy of the emitter's state before any step. Each iteration puts it back along with the
    // particles and the count, so that nothing carries over from the previous update.
    const QelRenderer::ParticleSystem::EmitterState start = system.GetDefaultState();
    for (auto _ : state)
    {
        std::memcpy(memory.data(), snapshot.data(), memory.size());
        system.GetDefaultState() = start;
        property.SetInstanceCount(POINTS);
        system.Update(context);
        benchmark::DoNotOptimize(memory.data());
    }
    // Unlike the layout's check, this one expects the full 1,024, since the spawns must have
    // refilled the slots of the dead.
    if (property.GetInstanceCount() != POINTS)
        state.SkipWithError("the instanced system left slots dead");
    state.counters["live"] = static_cast<double>(property.GetInstanceCount());
    SetRates(state);
}
BENCHMARK(BM_InstancedParticleSystemUpdate);
}
