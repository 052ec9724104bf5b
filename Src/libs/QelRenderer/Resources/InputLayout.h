#pragma once  // Src/libs/QelRenderer/Resources/InputLayout.h
#include <array>
#include <cstdint>
#include <vector>

namespace QelRenderer
{
// One typed element of a vertex or parameter record; the same 44 bytes in memory and in asset files.
struct InputElementDesc
{
    static constexpr std::size_t NAME_SIZE = 32;
    static constexpr std::size_t IMAGE_SIZE = 44;

    char name[NAME_SIZE] = {};  // zero-padded
    std::uint32_t word = 0;     // part of the element's identity
    std::int32_t format = 0;    // a Direct3D 9 format number or one of the library's parameter codes
    std::uint32_t arrayCount = 0;  // 0: a single item

    // Copies at most 31 characters of name and zero-pads the rest.
    static InputElementDesc Make(const char* name, std::int32_t format, std::uint32_t arrayCount = 0,
                                 std::uint32_t word = 0);
    // The little-endian 44-byte image that the ids are computed over, built field by field.
    std::array<std::uint8_t, IMAGE_SIZE> Image() const;
    bool operator==(const InputElementDesc& other) const;
};
static_assert(sizeof(InputElementDesc) == InputElementDesc::IMAGE_SIZE);

// The library's own parameter codes beside the Direct3D 9 formats.
enum FormatCode : std::int32_t
{
    FORMAT_INT = 10021,
    FORMAT_COLOUR32 = 10032,
    FORMAT_LUMINANCE16 = 10111,
    FORMAT_FLOAT3 = 10115,
    FORMAT_FLOAT4X2 = 20000,
    FORMAT_FLOAT4X3 = 20001,
    FORMAT_FLOAT4X4 = 20002,
};

// Bits of one component, for byte swapping; 0 for formats without one (compressed texels).
std::uint32_t GetFormatComponentBits(std::int32_t format);
// Bits of one item of the format; 0 for unknown codes.
std::uint32_t GetFormatBitsPerElement(std::int32_t format);

// The elements of one record in order, with their name hashes, the layout's id and its cached size.
struct BufferChunk;

class InputLayout
{
public:
    // sizeBits: the record size in bits when the caller knows it, else UNKNOWN_SIZE (computed on first use).
    InputLayout(const InputElementDesc* elements, std::uint32_t count, std::uint32_t sizeBits = UNKNOWN_SIZE);
    static constexpr std::uint32_t UNKNOWN_SIZE = 0xFFFFFFFFu;

    // The CRC of the element images, walked from 0 with the value inverted after each record.
    std::int32_t GetId() const { return m_id; }
    std::uint32_t GetElementCount() const { return static_cast<std::uint32_t>(m_elements.size()); }
    const InputElementDesc& GetElement(std::uint32_t index) const { return m_elements[index]; }
    std::uint32_t GetNameHash(std::uint32_t index) const { return m_nameHashes[index]; }

    // Sum over the elements of (array count, or 1 for 0) x the format's bits; computed once. A sum that does not
    // fit below UNKNOWN_SIZE gives 0 (one log line), a size no data matches.
    std::uint32_t GetSizeBits();
    std::uint32_t GetSize() { return GetSizeBits() / 8; }
    // Byte offset of the named element (exact comparison); sizeOut gets its whole size, or one item's with
    // itemOnly. An absent name gives size 0 and the size of the whole record as offset.
    std::uint32_t GetOffset(const char* name, std::uint32_t* sizeOut, bool itemOnly) const;
    // Byte offset of the element at index; sizeOut as GetOffset (0 past the end).
    std::uint32_t GetOffsetOfIndex(std::uint32_t index, std::uint32_t* sizeOut, bool itemOnly) const;
    // Recomputes the id and the name hashes (after the elements were read from a stream).
    void ComputeHashes();
    // Forgets the cached size.
    void ClearSizeCache() { m_sizeBits = UNKNOWN_SIZE; }
    // The element descriptions are the same, in the same order.
    bool SameElements(const InputElementDesc* elements, std::uint32_t count) const;

    // The registry's chunk this layout was carved from; null for a free-standing layout.
    BufferChunk* GetChunk() const { return m_chunk; }
    void SetChunk(BufferChunk* chunk) { m_chunk = chunk; }

private:
    static std::uint32_t ItemBits(const InputElementDesc& element);
    static std::uint64_t WholeBits(const InputElementDesc& element);

    std::int32_t m_id = 0;
    std::vector<InputElementDesc> m_elements;
    std::vector<std::uint32_t> m_nameHashes;
    std::uint32_t m_sizeBits = UNKNOWN_SIZE;
    BufferChunk* m_chunk = nullptr;
};

// The layout id of a declaration, as InputLayout computes it.
std::int32_t ComputeLayoutId(const InputElementDesc* elements, std::uint32_t count);
}
