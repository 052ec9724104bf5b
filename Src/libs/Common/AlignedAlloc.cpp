#include "Common/AlignedAlloc.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Common::Mem::Alloc
{
namespace
{
// Each block carries its size in a 16-byte header in front of it, so a reallocation knows how much to copy
// (the C library has no aligned realloc).
struct alignas(Aligned::ALIGNMENT) Header
{
    std::size_t size;
};
static_assert(sizeof(Header) == Aligned::ALIGNMENT);

Header* HeaderOf(void* block)
{
    return static_cast<Header*>(block) - 1;
}
}

void* Aligned::Allocate(std::size_t size)
{
    if (size > static_cast<std::size_t>(-1) - 2 * ALIGNMENT)
        return nullptr;
    const std::size_t total = (sizeof(Header) + size + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
    void* raw = std::aligned_alloc(ALIGNMENT, total);
    if (raw == nullptr)
        return nullptr;
    Header* header = new (raw) Header{size};
    return header + 1;
}

void* Aligned::Reallocate(void* block, std::size_t size)
{
    if (block == nullptr)
        return Allocate(size);
    void* moved = Allocate(size);
    if (moved == nullptr)
        return nullptr;
    const std::size_t oldSize = HeaderOf(block)->size;
    std::memcpy(moved, block, oldSize < size ? oldSize : size);
    Free(block);
    return moved;
}

void Aligned::Free(void* block)
{
    if (block != nullptr)
        std::free(HeaderOf(block));
}
}
