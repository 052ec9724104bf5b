#pragma once  // Src/libs/QelRenderer/Io/IOSTreamBase.h
#include <cstdint>

namespace QelRenderer
{
// The one byte-stream interface of the renderer: cooked assets are read through it and the serializer drives it
// in both directions. One thread at a time per stream.
class IOSTreamBase
{
public:
    IOSTreamBase() = default;
    IOSTreamBase(const IOSTreamBase&) = delete;
    IOSTreamBase& operator=(const IOSTreamBase&) = delete;

    virtual bool OpenRead(const char* path) = 0;
    virtual bool OpenWrite(const char* path) = 0;
    // Releases the content or the file.
    virtual bool Close() = 0;
    // Back to position 0.
    virtual bool Rewind() = 0;
    // Opened for reading: the serializer's direction.
    virtual bool IsReading() const = 0;
    virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
    virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
    // Moves forward by count bytes.
    virtual bool Skip(std::int32_t count) = 0;
    // Counts bytes without keeping them.
    virtual bool IsCounting() const { return false; }
    virtual std::int32_t GetSize() = 0;
    // True when Read gives a non-zero result.
    virtual bool ReadBlock(void* buffer, std::int32_t count) { return Read(buffer, count) != 0; }
    virtual void FreeBlock() {}
    // Bytes passed so far.
    virtual std::uint64_t GetPosition() const = 0;
    virtual ~IOSTreamBase() = default;
};
}
