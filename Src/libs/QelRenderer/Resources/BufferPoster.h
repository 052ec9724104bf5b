#pragma once  // Src/libs/QelRenderer/Resources/BufferPoster.h
#include <cstdint>

namespace QelRenderer
{
class BufferReference;
class QueryBase;
struct BufferUpdate;

// Where the texture reader and the buffer serialization send their records: the render thread in the game, a
// recorder in tests.
class BufferPoster
{
public:
    virtual ~BufferPoster() = default;
    // A record of size bytes (0: the buffer's whole size) for the level and face; null when memory is exhausted.
    virtual BufferUpdate* NewBufferUpdate(BufferReference* buffer, std::int32_t size, std::int32_t offset,
                                          std::uint16_t level, std::uint16_t face);
    // Hands the record over (it is freed by the receiver); ready: the buffer becomes ready when it is applied.
    virtual bool PostUpdateBuffer(BufferUpdate* update, bool ready, QueryBase* query) = 0;
    // Replaces the buffer's state by state with 0x800 added.
    virtual bool PostUpdateBufferStatus(BufferReference* buffer, std::uint32_t state) = 0;
    // Fills the record with the buffer's device content and returns when it is there; false when it cannot.
    virtual bool RetrieveDeviceData(BufferUpdate* update) = 0;
};
}
