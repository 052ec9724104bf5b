/*
 * Turns quadruples of indexed points into 40-byte line instances and hands them to the renderer in
 * two steps. In a register pass, WriteBufferParameters only names FillLines as the writer for the
 * destination layout; in the other passes it packs the instances into the draw item's instance
 * buffer. FillLines copies from that buffer, so the two must agree on where "POINTA" starts.
 * Serialize fills the point and index lists both steps depend on, and checks them against each
 * other when reading.
 */
#include "QelRenderer/Scene/LineDrawer.h"

#include <algorithm>
#include <cstring>

#include "Common/DebugOutput.h"
#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Scene/GeneratorRecords.h"
#include "QelRenderer/Scene/ParameterWriteContext.h"
#include "QelRenderer/Scene/Property.h"

namespace QelRenderer
{
namespace
{
constexpr std::int32_t FORMAT_FLOAT2 = 115;
constexpr std::int32_t FORMAT_FLOAT4 = 116;
}

void ParticleElementIo<LineDrawer::stPoint>::Serialize(Serializer& handle, LineDrawer::stPoint& point)
{
    SerializerContext& context = handle.Context();
    SerializeFloat(context, &point.x);
    SerializeFloat(context, &point.y);
    SerializeFloat(context, &point.z);
    SerializeFloat(context, &point.w);
}

// The signed routine carries the same 16 bits, so indices above 32767 survive: 65535 passes
// through as -1 and comes back as 65535.
void ParticleElementIo<std::uint16_t>::Serialize(Serializer& handle, std::uint16_t& value)
{
    SerializeInt16(handle.Context(), reinterpret_cast<std::int16_t*>(&value));
}

std::uint32_t LineDrawer::GetClassTypeId()
{
    return QelRenderer::GetTypeId(TypeIdClass::LineDrawer);
}

void LineDrawer::DeclareParametersAndStreams(ParameterDeclarationList&, ParameterDeclarationList& streams)
{
    streams.push_back(InputElementDesc::Make("POINTA", FORMAT_FLOAT4, 1));
    streams.push_back(InputElementDesc::Make("POINTB", FORMAT_FLOAT4, 1));
    streams.push_back(InputElementDesc::Make("PARAM", FORMAT_FLOAT2, 1));
}

bool LineDrawer::WriteBufferParameters(ParameterWriteRecord& record, std::int32_t)
{
    const auto* context = static_cast<const GeneratorUpdateContext*>(record.context);
    if (context == nullptr)
        return true;
    if (context->registerFill)
    {
        if (context->destinationLayout != nullptr)
            AddBufferCommand<LineDrawer>(context->destinationLayout, &LineDrawer::FillLines, 0, "POINTA|POINTB|PARAM",
                                         INSTANCE_BYTES, 0);
        return false;
    }
    BufferReference* buffer = context->particleBuffer;
    if (context->property == nullptr || buffer == nullptr || context->particleMemory == nullptr)
        return true;
    std::uint32_t size = 0;
    const std::uint32_t offset = buffer->GetElementOffset("POINTA", &size, false);
    const std::uint32_t stride = buffer->GetStride();
    // The three elements are written as one block from "POINTA" on, so the buffer must hold
    // "POINTB" 16 bytes and "PARAM" 32 bytes after it. The block must also end inside the stride:
    // with a stride of 48, an offset of 8 fits (8 + 40 = 48) and 12 does not.
    if (size == 0 || stride < INSTANCE_BYTES || offset + INSTANCE_BYTES > stride)
        return true;
    // Leftover indices that make no full quadruple are ignored: 11 indices give 2 lines.
    const std::uint32_t count = std::min(m_indices.Count() / 4, buffer->GetCount());
    const std::uint32_t pointCount = m_points.Count();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const stPoint* p[4] = {};
        for (std::uint32_t k = 0; k < 4; ++k)
        {
            const std::uint16_t index = m_indices[4 * i + k];
            // Read files are checked; a drawer filled in code may still hold a stray index.
            p[k] = index < pointCount ? &m_points[index] : nullptr;
        }
        // Starts at zero, so a point that could not be resolved contributes zeros instead of stale
        // stack contents.
        float instance[10] = {};
        for (std::uint32_t k = 0; k < 4; ++k)
        {
            if (p[k] == nullptr)
                continue;
            instance[2 * k] = p[k]->x;
            instance[2 * k + 1] = p[k]->y;
        }
        if (p[1] != nullptr)
        {
            instance[8] = p[1]->z;
            instance[9] = p[1]->w;
        }
        // The row offset is computed in size_t, since i times stride could overflow 32 bits.
        // Copying bytes also avoids any demand on the destination's alignment.
        std::memcpy(context->particleMemory + std::size_t(i) * stride + offset, instance, sizeof(instance));
    }
    context->property->SetInstanceCount(count);
    return true;
}

void LineDrawer::FillLines(std::uint8_t* destination, std::uintptr_t context, std::uint32_t)
{
    const auto* fill = reinterpret_cast<const GeneratorFillContext*>(context);
    std::uint32_t offset = 0;
    // The offset comes from the fill context's own layout; without a "POINTA" element there,
    // nothing is copied.
    if (fill != nullptr && FindInstanceElement(*fill, "POINTA", offset))
        FillFromInstanceBuffer(destination, context, offset, INSTANCE_BYTES);
}

bool LineDrawer::Serialize(Serializer& handle)
{
    SerializerContext& context = handle.Context();
    m_points.Serialize(handle);
    m_indices.Serialize(handle);
    SerializeUInt32(handle, &m_maxLines);
    // Only a real read goes on to the checks. Writing and counting passes, and a read that has
    // already failed, end here.
    if (!context.IsReading() || context.IsCountingOnly() || context.HasFailed())
        return !context.HasFailed();
    if (m_maxLines > MAX_LINES_READ)
    {
        Common::DebugPrint("LineDrawer: %u lines asked for, at most %u are drawn\n", static_cast<unsigned>(m_maxLines),
                           static_cast<unsigned>(MAX_LINES_READ));
        context.Fail("a line drawer's line count");
        return false;
    }
    // Possible only now that both lists are in: the first index at or past the point count fails
    // the whole read. With 4 points, index 3 passes and 4 is refused.
    for (std::uint32_t i = 0; i < m_indices.Count(); ++i)
    {
        if (m_indices[i] >= m_points.Count())
        {
            Common::DebugPrint("LineDrawer: index %u of %u refers to point %u of %u\n", static_cast<unsigned>(i),
                               static_cast<unsigned>(m_indices.Count()), static_cast<unsigned>(m_indices[i]),
                               static_cast<unsigned>(m_points.Count()));
            context.Fail("a line drawer's point index");
            return false;
        }
    }
    return true;
}

bool LineDrawer::Accept(PropertyVisitor& visitor)
{
    return visitor.VisitLineDrawer(this);
}
}
