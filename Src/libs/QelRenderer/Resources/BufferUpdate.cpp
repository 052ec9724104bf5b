// Src/libs/QelRenderer/Resources/BufferUpdate.cpp
#include "QelRenderer/Resources/BufferUpdate.h"

#include <new>

#include "Common/AlignedAlloc.h"
#include "Common/DebugOutput.h"
#include "QelRenderer/Resources/BufferReference.h"

namespace QelRenderer
{
namespace
{
// Rounded up to a multiple of 16 so that the payload behind the header keeps the block's
// alignment: a header of 72 bytes would take 80.
constexpr std::size_t HEADER_SIZE = (sizeof(BufferUpdate) + 15) & ~std::size_t(15);
}

BufferUpdate* AllocBufferUpdate(BufferReference* buffer, std::int32_t size, std::int32_t offset, std::uint16_t level,
                                std::uint16_t face)
{
    if (size == 0 && buffer != nullptr)
        size = static_cast<std::int32_t>(buffer->m_byteSize);
    // Tested after the substitution above, so a buffer size beyond 2147483647 that the cast turned
    // negative is refused too. Widened to size_t, a negative size would become a huge request.
    if (size < 0)
    {
        Common::DebugPrint("AllocBufferUpdate: refused a size of %d bytes\n", size);
        return nullptr;
    }
    void* block = Common::Mem::Alloc::Aligned::Allocate(HEADER_SIZE + static_cast<std::size_t>(size));
    if (block == nullptr)
    {
        Common::DebugPrint("AllocBufferUpdate: no memory for %d bytes\n", size);
        return nullptr;
    }
    auto* update = new (block) BufferUpdate;
    update->offset = offset;
    update->size = size;
    update->level = level;
    update->face = face;
    update->data = static_cast<std::uint8_t*>(block) + HEADER_SIZE;
    update->buffer = buffer;
    return update;
}

void FreeBufferUpdate(BufferUpdate* update)
{
    if (update == nullptr)
        return;
    // The payload needs no free of its own, as it lies in the same block.
    update->~BufferUpdate();
    Common::Mem::Alloc::Aligned::Free(update);
}
}
