#pragma once  // Src/libs/Qelnet/include/QelNet/Buffer.h
#include <cstdint>
#include <string>

namespace QelNet
{
// The byte container of the network library and its wire form: little-endian integers, texts and nested blocks
// as a u32 byte count followed by the bytes. One cursor (`position`) serves reads and writes. A buffer that does
// not own its bytes only wraps them for reading: every write fails and destruction leaves them alone.
// No lock: one owner at a time. The buffer logs nothing; callers log their own failures.
class Buffer
{
public:
    // Growth gives up when the last growth took more doubling steps than this.
    static constexpr std::uint32_t MAX_GROWTH_STEPS = 32;

    Buffer() = default;
    // With `copy` the bytes are copied into an owned array; otherwise the caller's pointer is wrapped and
    // `owns` says whether the buffer takes it over (it must then come from array new). Size is `length`,
    // position 0.
    Buffer(const std::uint8_t* bytes, std::uint32_t length, bool copy, bool owns);
    // A copy of all of the source's capacity, its size and growth steps; position 0; always owns its copy.
    Buffer(const Buffer& other);
    Buffer& operator=(const Buffer& other);
    // Takes the other's array, position included; the other is left empty.
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    ~Buffer();

    // Adopts an array made with array new: capacity and size `count`, position 0, owned.
    void Attach(std::uint8_t* array, std::uint32_t count);
    // Frees an owned array and resets everything (owning again, empty); the buffer can be used afterwards.
    void Clear();
    // Gives up the array without freeing it: the buffer no longer owns it (a transport command took it over).
    void ReleaseOwnership() { m_ownsData = false; }

    // Writes: false (nothing changed) when the buffer does not own its bytes or cannot grow. On success the
    // position moves past the bytes and size becomes max(size, position).
    bool WriteU8(std::uint8_t value);
    bool WriteU16(std::uint16_t value);
    bool WriteU32(std::uint32_t value);
    bool WriteU64(std::uint64_t value);
    bool WriteBytes(std::uint32_t length, const void* bytes);
    // u32 byte count, then the bytes.
    bool WriteString(const std::string& text);
    // `count` bytes of "x", one at a time; false at the first byte that fails.
    bool Pad(std::uint32_t count);
    // This buffer as a nested block: its size, then its bytes from offset 0 (whatever its position). False for
    // no target.
    virtual bool Write(Buffer* target) const;

    // Reads: false, value untouched, when fewer bytes remain after the position than the value needs.
    bool ReadU8(std::uint8_t& outValue);
    bool ReadU16(std::uint16_t& outValue);
    bool ReadU32(std::uint32_t& outValue);
    bool ReadU64(std::uint64_t& outValue);
    // A text: its count, then its bytes. When the count is read but its bytes are missing the read fails with
    // the position 4 bytes on.
    bool ReadString(std::string& outText);
    // Replaces this buffer's content with a nested block of the source (source position moves past it; on a
    // missing block the source position is 4 bytes on, as for a text). False for no source, or when this buffer
    // cannot be written.
    virtual bool Read(Buffer* source);

    // All `size` bytes from offset 0.
    std::string ToString() const;

    const std::uint8_t* GetData() const { return m_data; }
    std::uint32_t GetCapacity() const { return m_capacity; }
    std::uint32_t GetSize() const { return m_size; }
    std::uint32_t GetPosition() const { return m_position; }
    std::uint32_t GetRemaining() const { return m_size - m_position; }
    std::uint32_t GetGrowthSteps() const { return m_growthSteps; }
    bool OwnsData() const { return m_ownsData; }
    // False (position unchanged) beyond the size.
    bool SetPosition(std::uint32_t position);

private:
    bool WriteRaw(const void* bytes, std::uint32_t length);
    bool ReadRaw(void* outBytes, std::uint32_t length);
    bool Grow(std::uint32_t length);
    template <typename T>
    bool WriteLittleEndian(T value);
    template <typename T>
    bool ReadLittleEndian(T& outValue);

    std::uint8_t* m_data = nullptr;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_size = 0;
    std::uint32_t m_position = 0;
    std::uint32_t m_growthSteps = 0;
    bool m_ownsData = true;
};
}
