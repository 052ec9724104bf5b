/*
 * Grows a byte buffer by copying it into a larger block: Append asks Reserve for room, then hands
 * out the next byte. Growth frees the old block, so pointers from Append or Data must not be kept
 * across it.
 */
#include "Database/GrowableByteArray.h"

#include "Common/DebugOutput.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

void GrowableByteArray::Reserve(std::int32_t n)
{
    if (n <= m_capacity)
        return;
    // The nothrow form gives null instead of throwing, and the old block, count and capacity then
    // stay as they were.
    std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(n)]);
    if (!grown)
    {
        Common::DebugPrint("GrowableByteArray: no memory for %d bytes\n", n);
        return;
    }
    if (m_count > 0)
        std::memcpy(grown.get(), m_data.get(), static_cast<std::size_t>(std::min(n, m_count)));
    m_data = std::move(grown);
    m_capacity = n;
}

std::uint8_t* GrowableByteArray::Append()
{
    if (m_count == std::numeric_limits<std::int32_t>::max())
    {
        Common::DebugPrint("GrowableByteArray: full at %d bytes\n", m_count);
        return nullptr;
    }
    if (m_capacity < m_count + 1)
    {
        // Doubling 1073741824 would overflow an int32, so from there the capacity goes straight to
        // 2147483647.
        const std::int32_t grown = m_capacity == 0 ? 16
                                   : m_capacity > std::numeric_limits<std::int32_t>::max() / 2
                                       ? std::numeric_limits<std::int32_t>::max()
                                       : m_capacity * 2;
        Reserve(grown);
        // Reserve returns no result; the capacity tells whether it worked.
        if (m_capacity < m_count + 1)
            return nullptr;
    }
    return &m_data[static_cast<std::size_t>(m_count++)];
}
