// The particle update: one ParticleSystemLayout::Update of 1,024 points (gravity, drag, a sphere collider, colour
// keys and size over life), beside a plain array-of-structures loop that ages, removes, applies gravity and drag,
// collides and moves the same particles. Each iteration starts from the same particles (a copy, in both), of which
// about a tenth reach the end of their life in the step. Items processed = points per second; both benchmarks
// check that they end with the same live count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/LinkTransform.h"
#include "QelRenderer/Scene/Property.h"

namespace
{
constexpr std::uint32_t POINTS = 1024;
constexpr float STEP = 1.0f / 30.0f;
constexpr float GRAVITY = -9.8f;
constexpr float DRAG = -0.5f;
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
    particle.position = {static_cast<float>(i % 16) * 0.25f - 2.0f, static_cast<float>((i / 16) % 8) * 0.5f - 2.0f,
                         static_cast<float>(i / 128) * 0.5f - 2.0f};
    particle.velocity = {particle.position.x, particle.position.y, 3.0f};
    particle.lifetime = 1.0f;
    particle.age = i % 10 == 0 ? 0.99f : static_cast<float>(i % 97) / 100.0f;
    return particle;
}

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

struct LayoutFixture
{
    LayoutFixture()
    {
        QelRenderer::ParticleLayoutParameters& p = layout->Parameters();
        p.emissionRate = {0, 0.0f, 0.0f};
        p.gravity = {0.0f, 0.0f, GRAVITY};
        p.dragProperties.Append({0, DRAG, DRAG});
        QelRenderer::stSphereCollision sphere;
        sphere.radiusSquared = RADIUS_SQUARED;
        sphere.restitution = 0.5f;
        p.sphereColliders.Append(sphere);
        for (float time : {0.0f, 1.0f})
            p.colourKeyTimes.Append(time);
        for (std::int32_t component : {255, 255, 128, 0, 0, 64, 32, 255})
            p.colourKeys.Append(component);
        p.sizeOverLife = 1;
        p.sizeOverLifeX = {QelRenderer::ParticleDynamicProperty::LINEAR, 0.0f, 0.0f};
        for (float key : {0.0f, 1.0f, 1.0f, 0.25f})
            p.sizeOverLifeX.keys.Append(key);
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
        snapshot = memory;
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
        fixture.property.SetInstanceCount(POINTS);
        fixture.layout->Update(fixture.context);
        benchmark::DoNotOptimize(fixture.memory.data());
    }
    if (fixture.property.GetInstanceCount() != ExpectedSurvivors())
        state.SkipWithError("the layout's live count differs from the baseline's");
    state.counters["live"] = static_cast<double>(fixture.property.GetInstanceCount());
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_ParticleLayoutUpdate);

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
            if (!(particle.age < particle.lifetime))
                continue;
            particle.velocity.z += GRAVITY * STEP;
            particle.velocity = QelRenderer::Scaled(particle.velocity, DRAG * STEP + 1.0f);
            const Math::LocalVector3 next = particle.position.Add(QelRenderer::Scaled(particle.velocity, STEP));
            const float before = Math::Dot(particle.position, particle.position) - RADIUS_SQUARED;
            const float after = Math::Dot(next, next) - RADIUS_SQUARED;
            if (before * after < 0.0f)
            {
                const Math::LocalVector3 n = QelRenderer::Scaled(particle.position, 1.0f / particle.position.Length());
                const float along = Math::Dot(particle.velocity, n);
                particle.velocity = QelRenderer::Scaled(particle.velocity.Subtract(QelRenderer::Scaled(n, 2.0f * along)),
                                                        0.5f);
            }
            particle.position = particle.position.Add(QelRenderer::Scaled(particle.velocity, STEP));
            particles[live++] = particle;
        }
        benchmark::DoNotOptimize(particles.data());
    }
    if (live != ExpectedSurvivors())
        state.SkipWithError("the baseline's live count differs from the layout's");
    state.counters["live"] = static_cast<double>(live);
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_ParticlePlainLoopBaseline);
}
