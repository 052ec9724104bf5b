#pragma once  // Tests/libs/QelRenderer/Scene/GeneratorFixture.h
#include <cstdint>
#include <memory>
#include <vector>

#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/LinkTransform.h"
#include "QelRenderer/Scene/ParameterWriteContext.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Scene/PropertyModifier.h"

namespace QelRendererTest
{
// A geometry generator's draw item in memory: a Property whose instance buffer holds a number of records of the
// streams the generator declares (or of other streams given), a Link and the update context over them.
struct GeneratorFixture
{
    GeneratorFixture(QelRenderer::PropertyModifier& generator, std::uint32_t records,
                     QelRenderer::ParameterDeclarationList otherStreams = {})
        : modifier(generator)
    {
        QelRenderer::ParameterDeclarationList parameters;
        if (otherStreams.empty())
            generator.DeclareParametersAndStreams(parameters, streams);
        else
            streams = std::move(otherStreams);
        layout = std::make_unique<QelRenderer::InputLayout>(streams.data(), static_cast<std::uint32_t>(streams.size()));
        memory.assign(std::size_t(records) * layout->GetSize(), 0);
        buffer = std::make_unique<QelRenderer::BufferReference>(QelRenderer::BufferReference::USAGE_VERTEX,
                                                                layout.get(), static_cast<std::uint32_t>(memory.size()));
        property.SetBuffer(2, buffer.get());
        property.SetInstanceCount(0);  // as the buffers' build leaves an instanced Property
        link.id = 7;
        context.property = &property;
        context.particleBuffer = buffer.get();
        context.particleMemory = memory.data();
        context.link = &link;
        context.entry = &entry;
    }

    // One update of dt real seconds; the generator's answer.
    bool Step(float dt)
    {
        context.realSeconds = dt;
        ++context.frameNumber;
        QelRenderer::ParameterWriteRecord record;
        record.context = &context;
        return modifier.WriteBufferParameters(record, 2);
    }

    // Registers the generator's fill for the destination layout and runs it into destination (records of it).
    void Fill(QelRenderer::InputLayout& destinationLayout, std::uint8_t* destination)
    {
        QelRenderer::GeneratorUpdateContext request;
        request.registerFill = true;
        request.destinationLayout = &destinationLayout;
        QelRenderer::ParameterWriteRecord record;
        record.context = &request;
        if (modifier.FindNestedWriter(&destinationLayout) == nullptr)
            modifier.WriteBufferParameters(record, 2);
        QelRenderer::GeneratorFillContext fill{1, &property, memory.data(), &destinationLayout};
        if (QelRenderer::BufferCommandArray* writer = modifier.FindNestedWriter(&destinationLayout))
            writer->Execute(&modifier, destination, reinterpret_cast<std::uintptr_t>(&fill));
    }

    QelRenderer::PropertyModifier& modifier;
    QelRenderer::ParameterDeclarationList streams;
    std::unique_ptr<QelRenderer::InputLayout> layout;
    std::vector<std::uint8_t> memory;
    std::unique_ptr<QelRenderer::BufferReference> buffer;
    QelRenderer::Property property;
    QelRenderer::LinkTransform link;
    QelRenderer::Node entry;
    QelRenderer::GeneratorUpdateContext context;
};
}
