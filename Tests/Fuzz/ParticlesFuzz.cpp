// A cooked particle effect (".qef" with a particle system layout) read as the game reads it, then its layout
// simulated for a second of frames: the layout's values reach the emission, appearance and motion arithmetic. An
// input that is no cooked asset is read as a bare layout record (the part of the file the layout reader owns), so
// inputs cut down to that record still reach the same checks and simulation.
#include "TemplateLink.h"

#include "libs/QelRenderer/Io/ByteStream.h"
#include "libs/QelRenderer/Particles/ParticleBufferFixture.h"

#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LinkTransform.h"

#include "Common/CrtRandom.h"

namespace
{
constexpr float FRAME = 1.0f / 30.0f;
constexpr int FRAMES = 30;
// Buffers beyond this many records would make one input take seconds; the layout's own bound is checked by
// the reader.
constexpr std::uint32_t MAX_SIMULATED_PARTICLES = 4096;

QelRenderer::ParticleSystemLayout* LayoutOf(const QelRenderer::Link& link)
{
    for (const auto& entry : link.GetHead().drawEntries)
    {
        if (entry.drawGeometry == nullptr)
            continue;
        QelRenderer::Property& property = entry.drawGeometry->GetProperty();
        for (std::int32_t i = 0; i < property.GetModifierCount(); ++i)
        {
            QelRenderer::PropertyModifier* modifier = property.GetEntry(i).modifier;
            if (modifier != nullptr && modifier->GetTypeId() == QelRenderer::ParticleSystemLayout::GetClassTypeId())
                return static_cast<QelRenderer::ParticleSystemLayout*>(modifier);
        }
    }
    return nullptr;
}

void Simulate(QelRenderer::ParticleSystemLayout& layout)
{
    if (layout.GetMaxParticles() > MAX_SIMULATED_PARTICLES)
        return;
    QelRendererTest::ParticleBufferFixture fixture(layout, layout.GetMaxParticles());
    QelRenderer::LinkTransform head;
    head.id = 3;
    const QelRenderer::ParticleUpdateContext context = fixture.Context(head, FRAME);
    for (int frame = 0; frame < FRAMES; ++frame)
        layout.Update(context);
}

// The layout record alone, little-endian, as the cooked asset's modifier reader reads it.
bool ReadBareLayout(QelRenderer::ParticleSystemLayout& layout, const std::uint8_t* data, std::size_t size)
{
    QelRendererTest::ByteStream stream(std::vector<std::uint8_t>(data, data + size));
    QelRenderer::SerializerContext context(&stream, nullptr, 0);
    bool read = false;
    {
        QelRenderer::Serializer handle(context);
        read = layout.Serialize(handle);
    }
    return read && !context.HasFailed();
}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Common::CrtSrand(1);
    FuzzSupport::TemplateLink effect("Effects");
    if (effect.Load(data, size))
    {
        if (QelRenderer::ParticleSystemLayout* layout = LayoutOf(effect.link))
            Simulate(*layout);
        return 0;
    }
    QelRenderer::ParticleSystemLayout layout;
    if (ReadBareLayout(layout, data, size))
        Simulate(layout);
    return 0;
}
