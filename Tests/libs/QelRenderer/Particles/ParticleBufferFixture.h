#pragma once  // Tests/libs/QelRenderer/Particles/ParticleBufferFixture.h
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "QelRenderer/Particles/ParticleSystem.h"
#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/LinkTransform.h"
#include "QelRenderer/Scene/Property.h"

namespace QelRendererTest
{
// A Property whose instance buffer holds a number of records of the layout's declared streams, in memory.
struct ParticleBufferFixture
{
    explicit ParticleBufferFixture(QelRenderer::ParticleSystemLayout& layout, std::uint32_t records)
    {
        layout.DeclareStreams(streams);
        instanceLayout =
            std::make_unique<QelRenderer::InputLayout>(streams.data(), static_cast<std::uint32_t>(streams.size()));
        memory.assign(std::size_t(records) * instanceLayout->GetSize(), 0);
        buffer = std::make_unique<QelRenderer::BufferReference>(QelRenderer::BufferReference::USAGE_VERTEX,
                                                                instanceLayout.get(),
                                                                static_cast<std::uint32_t>(memory.size()));
        property.SetBuffer(2, buffer.get());
    }

    // An update context over these buffers for the Link, each frame advancing the game by seconds.
    QelRenderer::ParticleUpdateContext Context(QelRenderer::LinkTransform& link, float seconds)
    {
        QelRenderer::ParticleUpdateContext context;
        context.property = &property;
        context.particleBuffer = buffer.get();
        context.particleMemory = memory.data();
        context.link = &link;
        context.gameSeconds = seconds;
        return context;
    }

    QelRenderer::ParameterDeclarationList streams;
    std::unique_ptr<QelRenderer::InputLayout> instanceLayout;
    std::vector<std::uint8_t> memory;
    std::unique_ptr<QelRenderer::BufferReference> buffer;
    QelRenderer::Property property;
};
// An instanced particle system that spawns one particle from the spawn point at its first pass, sent along z at
// speed 1, in the frame of the named bone of its Link's animated instance.
inline void AttachToBone(QelRenderer::ParticleSystem& system, const char* boneName, QelRenderer::CAnimManager* manager,
                         const Math::LocalVector3& spawnPoint)
{
    system.rate = {1.0f, 0.0f};
    system.speed = {1.0f, 0.0f};
    system.polar = {0.0f, 0.0f};
    system.azimuth = {0.0f, 0.0f};
    system.spawnPoints.Append(spawnPoint);
    system.boneMode = 0;
    std::strncpy(system.boneName, boneName, sizeof(system.boneName) - 1);
    system.animManager = manager;
}
}
