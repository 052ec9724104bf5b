/*
 * Serves a byte vector through the stream interface, so that serialization code can run in tests
 * without files. The mode is fixed at construction: a stream built from bytes is read, one built
 * from a mode starts empty. Reading, writing and skipping share one position. While reading, it
 * never exceeds the vector's size, which the subtraction in Read relies on.
 */
#pragma once  // Tests/libs/QelRenderer/Io/ByteStream.h
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "QelRenderer/Io/IOSTreamBase.h"

namespace QelRendererTest
{
// A stream over a byte vector that tests fill or inspect: reading never passes the vector's end, writing
// appends, counting only adds up what is written or skipped.
class ByteStream : public QelRenderer::IOSTreamBase
{
public:
    enum class Mode { Read, Write, Count };

    explicit ByteStream(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)), m_mode(Mode::Read) {}
    explicit ByteStream(Mode mode) : m_mode(mode) {}

    bool OpenRead(const char*) override { return false; }
    bool OpenWrite(const char*) override { return false; }
    bool Close() override { return true; }
    bool Rewind() override
    {
        m_position = 0;
        return true;
    }
    bool IsReading() const override { return m_mode == Mode::Read; }
    bool IsCounting() const override { return m_mode == Mode::Count; }
    std::int32_t Read(void* buffer, std::int32_t count) override
    {
        if (m_mode != Mode::Read || count < 0)
            return 0;
        // A request past the end is cut short: with 100 bytes held and the position at 90, asking
        // for 16 returns 10.
        const std::size_t n = std::min<std::size_t>(count, m_bytes.size() - m_position);
        // An empty vector may have a null data pointer, which must not reach memcpy.
        if (n > 0)
            std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        ++m_reads;
        return static_cast<std::int32_t>(n);
    }
    std::int32_t Write(const void* buffer, std::int32_t count) override
    {
        if (m_mode == Mode::Read)
            return 0;
        if (m_mode == Mode::Write)
        {
            const auto* bytes = static_cast<const std::uint8_t*>(buffer);
            m_bytes.insert(m_bytes.end(), bytes, bytes + count);
        }
        m_position += count;
        return count;
    }
    bool Skip(std::int32_t count) override
    {
        // Recorded before the range check, so a refused skip is listed too.
        skips.push_back(count);
        if (m_mode == Mode::Read)
        {
            if (m_position + count > m_bytes.size())
            {
                m_position = m_bytes.size();
                return false;
            }
        }
        m_position += count;
        return true;
    }
    std::int32_t GetSize() override
    {
        // When writing or counting, the size is the position: skipped bytes count although they
        // add nothing to the vector, and Rewind brings it back to 0.
        return static_cast<std::int32_t>(m_mode == Mode::Read ? m_bytes.size() : m_position);
    }
    std::uint64_t GetPosition() const override { return m_position; }

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    std::vector<std::int32_t> skips;
    std::size_t m_reads = 0;

private:
    std::vector<std::uint8_t> m_bytes;
    Mode m_mode;
    std::size_t m_position = 0;
};
}
