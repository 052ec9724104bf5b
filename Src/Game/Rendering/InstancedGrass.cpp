/*
 * Feeds grass blades to the renderer in two stages. SetInstances keeps the centre and a copy of
 * the blades in the object; at the commit, WriteBufferParameters copies them into the Property's
 * buffer and sets the number written as its instance count. With registerFill it only registers
 * FillInstances, which reads the same blade array again and is limited by that instance count. The
 * commit therefore has to come before the fill runs, or the fill works from an older count.
 */
#include "Rendering/InstancedGrass.h"

#include <algorithm>
#include <cstring>

#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Scene/GeneratorRecords.h"
#include "QelRenderer/Scene/ParameterWriteContext.h"
#include "QelRenderer/Scene/Property.h"

namespace QelRenderer
{
void InstancedGrass::DeclareParametersAndStreams(ParameterDeclarationList& parameters,
                                                 ParameterDeclarationList& streams)
{
    parameters.push_back(InputElementDesc::Make("GRASSCENTERPOS", CENTRE_FORMAT, 1));
    streams.push_back(InputElementDesc::Make("GRASSPOS", static_cast<std::int32_t>(INSTANCE_FORMAT), 1));
}

void InstancedGrass::SetInstances(const float centre[3], std::uint32_t count, const GrassInstance* entries)
{
    // A null array becomes count 0, so the copy below never reads from it; the old blades stay in
    // m_instances, but m_count hides them.
    if (entries == nullptr)
        count = 0;
    // The cut has to come before the copy, because m_instances has room for 2048 entries: a count
    // of 3000 copies 2048 and drops the rest.
    count = std::min(count, MAX_INSTANCES);
    // Compared before m_centre is overwritten; after the copy the test could never find a
    // difference.
    const bool moved = centre[0] != m_centre[0] || centre[1] != m_centre[1] || centre[2] != m_centre[2];
    std::memcpy(m_centre, centre, sizeof(m_centre));
    m_weight = 1.0f;
    m_count = count;
    if (count != 0)
        std::memcpy(m_instances, entries, count * sizeof(GrassInstance));
    if (moved)
        MarkChanged();
}

bool InstancedGrass::WriteBufferParameters(ParameterWriteRecord& record, std::int32_t)
{
    const auto* context = static_cast<const GeneratorUpdateContext*>(record.context);
    if (context == nullptr)
        return true;
    if (context->registerFill)
    {
        if (context->destinationLayout != nullptr)
            AddBufferCommand<InstancedGrass>(context->destinationLayout, &InstancedGrass::FillInstances, 0, "GRASSPOS",
                                             sizeof(GrassInstance), 0);
        return false;
    }
    const ParameterTarget& frame = record.targets[1];
    if (frame.layout != nullptr && frame.memory != nullptr)
    {
        std::uint32_t size = 0;
        const std::uint32_t offset = frame.layout->GetOffset("GRASSCENTERPOS", &size, false);
        const float value[4] = {m_centre[0], m_centre[1], m_centre[2], m_weight};
        if (size >= sizeof(value))
            std::memcpy(frame.memory + offset, value, sizeof(value));
    }
    if (context->property == nullptr)
        return true;
    // Stays 0 without a buffer, its memory or a GRASSPOS element of at least 8 bytes, so the
    // instance count set at the end becomes 0 instead of keeping an earlier number.
    std::uint32_t written = 0;
    const BufferReference* buffer = context->property->GetBuffer(2);
    std::uint32_t size = 0;
    const std::uint32_t offset = buffer != nullptr ? buffer->GetElementOffset("GRASSPOS", &size, false) : 0;
    if (context->particleMemory != nullptr && size >= sizeof(GrassInstance))
    {
        const std::uint32_t stride = buffer->GetStride();
        written = std::min(m_count, buffer->GetCount());
        // Records that are exactly one blade each take a single block copy. Otherwise each blade
        // goes to its own record: with stride 24 and offset 16, blade 2 lands at byte 64.
        if (stride == sizeof(GrassInstance) && offset == 0)
            std::memcpy(context->particleMemory, m_instances, written * sizeof(GrassInstance));
        else
            CopyGeneratorRecords(context->particleMemory + offset, stride,
                                 reinterpret_cast<const std::uint8_t*>(m_instances), sizeof(GrassInstance),
                                 sizeof(GrassInstance), written);
    }
    context->property->SetInstanceCount(written);
    return true;
}

void InstancedGrass::FillInstances(std::uint8_t* destination, std::uintptr_t context, std::uint32_t)
{
    const auto* fill = reinterpret_cast<const GeneratorFillContext*>(context);
    if (fill == nullptr || fill->kind == 0 || fill->property == nullptr || fill->destinationLayout == nullptr)
        return;
    // Both limits matter, as the blades held may have changed since the commit: with 500 committed
    // and 300 now held, 300 are copied.
    CopyGeneratorRecords(destination, fill->destinationLayout->GetSize(),
                         reinterpret_cast<const std::uint8_t*>(m_instances), sizeof(GrassInstance),
                         sizeof(GrassInstance), std::min(m_count, fill->property->GetInstanceCount()));
}
}
