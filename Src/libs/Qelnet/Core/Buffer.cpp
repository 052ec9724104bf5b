/*
 * Holds a byte array with one position shared by reading and writing, and grows it as data is
 * written. The typed writers end in WriteRaw, which makes room, and the fixed-size readers end in
 * ReadRaw, which checks the bytes left; integers are little-endian and strings carry a 32-bit
 * length. The position stays at or below the size, which stays at or below the capacity, and the
 * range checks depend on that. To read back what was just written, the position must first be
 * moved back.
 */
#include "QelNet/Buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace QelNet
{
namespace
{
// Doubling steps from an empty array (16, 32, 64, ...) until the capacity holds `length` bytes.
std::uint32_t StepsFromEmpty(std::uint32_t length)
{
    // A length of 20 passes 16 and stops at 32, so it gives 2 steps; a length of 0 gives none. The
    // 64-bit capacity keeps the doubling from wrapping for lengths near 2^32.
    std::uint64_t capacity = 0;
    std::uint32_t steps = 0;
    while (capacity < length)
    {
        capacity = capacity == 0 ? 16 : capacity * 2;
        ++steps;
    }
    return steps;
}
}

Buffer::Buffer(const std::uint8_t* bytes, std::uint32_t length, bool copy, bool owns)
{
    if (copy)
    {
        if (length > 0 && bytes != nullptr)
        {
            m_data = new std::uint8_t[length];
            std::memcpy(m_data, bytes, length);
            m_capacity = length;
            m_size = length;
        }
        m_growthSteps = StepsFromEmpty(m_size);
        m_ownsData = true;
        return;
    }
    // The array is used in place. With owns set, Clear releases it with delete[], so it must come
    // from new[]. Without it, the caller must keep the array alive, and WriteRaw refuses to write
    // to it.
    m_data = const_cast<std::uint8_t*>(bytes);
    m_capacity = bytes != nullptr ? length : 0;
    m_size = m_capacity;
    m_ownsData = owns;
}

Buffer::Buffer(const Buffer& other)
{
    // The whole capacity is copied, so the new buffer has the same spare room. The read position
    // is not carried over.
    if (other.m_capacity > 0 && other.m_data != nullptr)
    {
        m_data = new std::uint8_t[other.m_capacity];
        std::memcpy(m_data, other.m_data, other.m_capacity);
        m_capacity = other.m_capacity;
        m_size = other.m_size;
        m_growthSteps = other.m_growthSteps;
    }
}

Buffer& Buffer::operator=(const Buffer& other)
{
    if (this != &other)
    {
        // The copy is made before the old array is released, so if the allocation throws, this
        // buffer is unchanged. The position ends at 0.
        Buffer copy(other);
        Clear();
        std::swap(m_data, copy.m_data);
        std::swap(m_capacity, copy.m_capacity);
        std::swap(m_size, copy.m_size);
        std::swap(m_growthSteps, copy.m_growthSteps);
    }
    return *this;
}

Buffer::Buffer(Buffer&& other) noexcept
    : m_data(other.m_data), m_capacity(other.m_capacity), m_size(other.m_size), m_position(other.m_position),
      m_growthSteps(other.m_growthSteps), m_ownsData(other.m_ownsData)
{
    // The pointer is dropped before Clear runs, otherwise Clear would free the array that now
    // belongs to the new object.
    other.m_data = nullptr;
    other.m_ownsData = true;
    other.Clear();
}

Buffer& Buffer::operator=(Buffer&& other) noexcept
{
    if (this != &other)
    {
        // After Clear this object is empty, so the swaps leave the source empty and still usable.
        Clear();
        std::swap(m_data, other.m_data);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_size, other.m_size);
        std::swap(m_position, other.m_position);
        std::swap(m_growthSteps, other.m_growthSteps);
        std::swap(m_ownsData, other.m_ownsData);
    }
    return *this;
}

Buffer::~Buffer()
{
    Clear();
}

// Takes ownership: Clear leaves m_ownsData true, so the array must come from new[] and the caller
// must not free it. All count bytes are readable at once, from position 0.
void Buffer::Attach(std::uint8_t* array, std::uint32_t count)
{
    Clear();
    m_data = array;
    m_capacity = array != nullptr ? count : 0;
    m_size = m_capacity;
}

void Buffer::Clear()
{
    if (m_ownsData && m_data != nullptr)
        delete[] m_data;
    m_data = nullptr;
    m_capacity = 0;
    m_size = 0;
    m_position = 0;
    m_growthSteps = 0;
    m_ownsData = true;
}

bool Buffer::SetPosition(std::uint32_t position)
{
    // A position equal to the size is allowed; it is the place for appending.
    if (position > m_size)
        return false;
    m_position = position;
    return true;
}

// The target is the capacity plus the request, not the position plus it, so every growth at least doubles.
bool Buffer::Grow(std::uint32_t length)
{
    // Computed in 64 bits so that the sum cannot wrap. With a capacity of 16 and a request of 20
    // the target is 36, and doubling gives 64.
    const std::uint64_t target = static_cast<std::uint64_t>(m_capacity) + length;
    std::uint64_t capacity = m_capacity;
    std::uint32_t steps = 0;
    while (capacity < target)
    {
        capacity = capacity == 0 ? 16 : capacity * 2;
        ++steps;
    }
    // Capacities are kept in 32 bits, so a larger one is refused before anything is allocated or
    // changed.
    if (capacity > std::numeric_limits<std::uint32_t>::max())
        return false;
    auto* grown = new std::uint8_t[capacity];
    if (m_data != nullptr)
    {
        std::memcpy(grown, m_data, m_capacity);
        // Freeing the old array is allowed because WriteRaw turns away buffers that do not own
        // their data before it calls Grow.
        delete[] m_data;
    }
    m_data = grown;
    m_capacity = static_cast<std::uint32_t>(capacity);
    m_growthSteps = steps;
    return true;
}

bool Buffer::WriteRaw(const void* bytes, std::uint32_t length)
{
    if (!m_ownsData || m_position > m_capacity)
        return false;
    // Grow also runs when no array exists yet, even for a length of 0, so m_data is set before the
    // copy.
    while (m_data == nullptr || m_capacity - m_position < length)
    {
        if (m_growthSteps > MAX_GROWTH_STEPS || !Grow(length))
            return false;
    }
    if (length > 0)
        std::memcpy(m_data + m_position, bytes, length);
    m_position += length;
    // The size grows only when the write passes the old end; overwriting earlier bytes leaves it
    // alone.
    m_size = std::max(m_size, m_position);
    return true;
}

// The count is compared with what remains, so a count near 2^32 cannot wrap the test.
bool Buffer::ReadRaw(void* outBytes, std::uint32_t length)
{
    if (length > m_size - m_position)
        return false;
    if (length > 0)
        std::memcpy(outBytes, m_data + m_position, length);
    m_position += length;
    return true;
}

// Byte by byte, so the wire form does not depend on the host's byte order.
template <typename T>
bool Buffer::WriteLittleEndian(T value)
{
    std::uint8_t bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return WriteRaw(bytes, sizeof(T));
}

template <typename T>
bool Buffer::ReadLittleEndian(T& outValue)
{
    std::uint8_t bytes[sizeof(T)];
    if (!ReadRaw(bytes, sizeof(T)))
        return false;
    T value = 0;
    // Starts with the last byte, the most significant one: 34 12 in hex becomes 12, then 1234. The
    // output is set only after a full read.
    for (std::size_t i = sizeof(T); i-- > 0;)
        value = static_cast<T>((value << 8) | bytes[i]);
    outValue = value;
    return true;
}

bool Buffer::WriteU8(std::uint8_t value)
{
    return WriteRaw(&value, 1);
}

bool Buffer::WriteU16(std::uint16_t value)
{
    return WriteLittleEndian(value);
}

bool Buffer::WriteU32(std::uint32_t value)
{
    return WriteLittleEndian(value);
}

bool Buffer::WriteU64(std::uint64_t value)
{
    return WriteLittleEndian(value);
}

bool Buffer::WriteBytes(std::uint32_t length, const void* bytes)
{
    if (length > 0 && bytes == nullptr)
        return false;
    return WriteRaw(bytes, length);
}

bool Buffer::WriteString(const std::string& text)
{
    // The limit leaves room for the four length bytes, so prefix and text together fit a 32-bit
    // count.
    if (text.size() > std::numeric_limits<std::uint32_t>::max() - 4u)
        return false;
    const auto length = static_cast<std::uint32_t>(text.size());
    return WriteU32(length) && WriteRaw(text.data(), length);
}

bool Buffer::Pad(std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
    {
        if (!WriteU8('x'))
            return false;
    }
    return true;
}

bool Buffer::Write(Buffer* target) const
{
    if (target == nullptr)
        return false;
    // Writes the whole content behind its length, wherever this buffer's own position stands. Read
    // is the counterpart.
    return target->WriteU32(m_size) && target->WriteRaw(m_data, m_size);
}

bool Buffer::ReadU8(std::uint8_t& outValue)
{
    return ReadRaw(&outValue, 1);
}

bool Buffer::ReadU16(std::uint16_t& outValue)
{
    return ReadLittleEndian(outValue);
}

bool Buffer::ReadU32(std::uint32_t& outValue)
{
    return ReadLittleEndian(outValue);
}

bool Buffer::ReadU64(std::uint64_t& outValue)
{
    return ReadLittleEndian(outValue);
}

bool Buffer::ReadString(std::string& outText)
{
    std::uint32_t count = 0;
    // The length comes from the data, so it is checked against the bytes left before any are
    // touched. On false, outText is unchanged.
    if (!ReadU32(count) || count > m_size - m_position)
        return false;
    outText.clear();
    outText.append(reinterpret_cast<const char*>(m_data + m_position), count);
    m_position += count;
    return true;
}

bool Buffer::Read(Buffer* source)
{
    if (source == nullptr || !m_ownsData)
        return false;
    std::uint32_t count = 0;
    if (!source->ReadU32(count) || count > source->m_size - source->m_position)
        return false;
    // Old content is discarded but its array is reused. Afterwards the position is at the end of
    // the new data, so a caller must set it to 0 before reading.
    m_position = 0;
    m_size = 0;
    if (!WriteRaw(source->m_data + source->m_position, count))
        return false;
    source->m_position += count;
    return true;
}

std::string Buffer::ToString() const
{
    if (m_data == nullptr)
        return std::string();
    return std::string(reinterpret_cast<const char*>(m_data), m_size);
}
}
