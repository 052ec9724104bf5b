#pragma once  // Src/libs/Common/AlignedAlloc.h
#include <cstddef>

namespace Common::Mem::Alloc
{
// 16-byte aligned heap blocks. Blocks from Allocate and Reallocate are freed with Free only. Any thread.
struct Aligned
{
    static constexpr std::size_t ALIGNMENT = 16;

    // Null when the heap is exhausted. A size of 0 gives a valid, unique block.
    static void* Allocate(std::size_t size);
    // Moves the block to one of the new size, keeping the smaller of the two sizes' bytes. Null block: as
    // Allocate. On failure returns null and leaves the old block untouched.
    static void* Reallocate(void* block, std::size_t size);
    // Null is ignored.
    static void Free(void* block);
};
}
