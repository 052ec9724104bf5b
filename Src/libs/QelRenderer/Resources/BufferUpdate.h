#pragma once  // Src/libs/QelRenderer/Resources/BufferUpdate.h
#include <cstdint>

namespace QelRenderer
{
class BufferReference;

// A part of a texture level: the first texel, the size and the mip level the region is expressed in. A width or
// height of 0 stands for the whole level.
struct TextureRegion
{
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t z = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t depth = 0;
    std::uint16_t level = 0;

    bool IsWhole() const { return width == 0 || height == 0; }
};

// New bytes for a buffer: this header, then the payload in the same 16-byte aligned block. Made on any thread,
// applied and freed on the render thread.
struct BufferUpdate
{
    std::uint32_t reserved = 0;
    std::int32_t offset = 0;  // destination byte offset
    std::int32_t size = 0;    // payload bytes
    std::uint16_t level = 0;
    std::uint16_t face = 0;
    TextureRegion region;     // all zero: the whole level
    std::uint8_t* data = nullptr;  // the payload, right behind the header
    BufferReference* buffer = nullptr;
};

// A record with size payload bytes (0: the buffer's whole byte size) for offset, level and face, its region
// zeroed and its payload uninitialised. Null (one log line) when memory is exhausted or size is negative.
BufferUpdate* AllocBufferUpdate(BufferReference* buffer, std::int32_t size, std::int32_t offset, std::uint16_t level,
                                std::uint16_t face);
// Null is ignored.
void FreeBufferUpdate(BufferUpdate* update);
}
