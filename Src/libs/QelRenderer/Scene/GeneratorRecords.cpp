/*
 * Copies a byte range of each instance record into a generator's own records, taking the source
 * stride from the instance buffer and the destination stride and source memory from the fill
 * context.
 */
#include "QelRenderer/Scene/GeneratorRecords.h"

#include <algorithm>
#include <cstring>

#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Scene/ParameterWriteContext.h"
#include "QelRenderer/Scene/Property.h"

namespace QelRenderer
{
void CopyGeneratorRecords(std::uint8_t* destination, std::uint32_t destinationStride, const std::uint8_t* source,
                          std::uint32_t sourceStride, std::uint32_t bytes, std::uint32_t count)
{
    if (destination == nullptr || source == nullptr || bytes > destinationStride || bytes > sourceStride)
        return;
    // Widened before multiplying so that large offsets do not wrap at 32 bits. With a source
    // stride of 48 and a destination stride of 32, record 2 goes from byte 96 to byte 64.
    for (std::uint32_t i = 0; i < count; ++i)
        std::memcpy(destination + std::size_t(i) * destinationStride, source + std::size_t(i) * sourceStride, bytes);
}

bool FindInstanceElement(const GeneratorFillContext& fill, const char* name, std::uint32_t& offset)
{
    const BufferReference* buffer = fill.property != nullptr ? fill.property->GetBuffer(2) : nullptr;
    if (buffer == nullptr || buffer->m_layout == nullptr)
        return false;
    std::uint32_t size = 0;
    offset = buffer->GetElementOffset(name, &size, false);
    // The size tells whether the element was found, since offset 0 is a valid position.
    return size != 0;
}

void FillFromInstanceBuffer(std::uint8_t* destination, std::uintptr_t fillContext, std::uint32_t sourceOffset,
                            std::uint32_t bytes)
{
    const auto* fill = reinterpret_cast<const GeneratorFillContext*>(fillContext);
    if (fill == nullptr || fill->kind == 0 || fill->property == nullptr || fill->particleMemory == nullptr ||
        fill->destinationLayout == nullptr)
        return;
    const BufferReference* buffer = fill->property->GetBuffer(2);
    const std::uint32_t stride = buffer != nullptr ? buffer->GetStride() : 0;
    // A null buffer also ends here, through stride 0. The sum is taken in 64 bits: in 32, offset
    // 0xFFFFFFFF plus 4 would wrap to 3 and pass.
    if (stride == 0 || sourceOffset + std::uint64_t(bytes) > stride)
        return;
    const std::uint32_t count = std::min(fill->property->GetInstanceCount(), buffer->GetCount());
    CopyGeneratorRecords(destination, fill->destinationLayout->GetSize(), fill->particleMemory + sourceOffset, stride,
                         bytes, count);
}
}
