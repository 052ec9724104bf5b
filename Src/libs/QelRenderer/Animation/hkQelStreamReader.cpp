/*
 * Reads and skips bytes for Havok, judging each read by how far the stream's position moved; once
 * a read falls short, nothing here clears the failed flag.
 */
#include "QelRenderer/Animation/hkQelStreamReader.h"

#include "QelRenderer/Io/IOSTreamBase.h"

namespace QelRenderer
{
int hkQelStreamReader::Read(void* buffer, int n)
{
    if (n <= 0)
        return 0;
    const std::uint64_t before = m_stream.GetPosition();
    m_stream.Read(buffer, n);
    const std::uint64_t moved = m_stream.GetPosition() - before;
    // Clamping before the cast keeps a long move from overflowing int.
    const int read = moved >= static_cast<std::uint64_t>(n) ? n : static_cast<int>(moved);
    if (read != n)
        m_failed = 1;
    return read;
}

int hkQelStreamReader::Skip(int n)
{
    return n > 0 && m_stream.Skip(n) ? n : 0;
}
}
