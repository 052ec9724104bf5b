#pragma once  // Src/libs/QelRenderer/Animation/hkQelStreamReader.h
#include "Platform/Havok/StreamReader.h"

#include <cstdint>

namespace QelRenderer
{
class IOSTreamBase;

// Lets the animation kit read from the renderer's byte streams. A read counts as whole when the stream moved by
// the bytes asked for, which covers both answers the streams give (a byte count, or 1 for a whole read); a short
// read marks the reader failed. Holds the stream, does not own it. One thread.
class hkQelStreamReader : public Havok::StreamReader
{
public:
    explicit hkQelStreamReader(IOSTreamBase& stream) : m_stream(stream) {}
    bool IsOk() const override { return !m_failed; }
    // The number of bytes read; a short read sets the failed flag.
    int Read(void* buffer, int n) override;
    // The stream's skip: n when it skipped, else 0.
    int Skip(int n) override;

private:
    IOSTreamBase& m_stream;
    std::uint8_t m_failed = 0;
};
}
