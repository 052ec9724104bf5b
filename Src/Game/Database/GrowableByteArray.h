#pragma once  // Src/Game/Database/GrowableByteArray.h
#include <cstdint>
#include <memory>

// A byte buffer that grows as bytes are appended: 16 bytes at first, then twice the capacity each time it is full.
// Owned by whoever made it; one thread at a time.
class GrowableByteArray
{
public:
    GrowableByteArray() = default;
    GrowableByteArray(const GrowableByteArray&) = delete;
    GrowableByteArray& operator=(const GrowableByteArray&) = delete;

    // Makes room for n bytes in all; nothing when the capacity is already n or more. Negative n does nothing.
    void Reserve(std::int32_t n);
    // Adds one byte and returns it for the caller to fill. Null (and nothing added) when the array would pass
    // 2^31 - 1 bytes or memory runs out.
    std::uint8_t* Append();
    void Clear() { m_count = 0; }

    const std::uint8_t* Data() const { return m_data.get(); }
    std::int32_t Count() const { return m_count; }
    std::int32_t Capacity() const { return m_capacity; }

private:
    std::unique_ptr<std::uint8_t[]> m_data;
    std::int32_t m_count = 0;
    std::int32_t m_capacity = 0;
};
