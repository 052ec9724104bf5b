// Src/libs/QelRenderer/Resources/InputLayout.cpp
#include "QelRenderer/Resources/InputLayout.h"

#include <cstring>

#include "Common/Crc32.h"
#include "Common/DebugOutput.h"
#include "Platform/D3D9/D3D9Types.h"
#include "QelRenderer/Core/NameHash.h"

namespace QelRenderer
{
namespace
{
// Shifts the value instead of copying its memory, so the low byte comes first on any host:
// 0x01020304 is written as 04 03 02 01.
void PutU32(std::uint8_t* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Tries every last character from firstDigit to lastDigit inclusive, so '2' to '5' covers four
// codes in one call.
bool IsFourCC(std::int32_t format, char a, char b, char c, char firstDigit, char lastDigit)
{
    for (char digit = firstDigit; digit <= lastDigit; ++digit)
        if (static_cast<std::uint32_t>(format) == D3D9::MakeFourCC(a, b, c, digit))
            return true;
    return false;
}
}

InputElementDesc InputElementDesc::Make(const char* name, std::int32_t format, std::uint32_t arrayCount,
                                        std::uint32_t word)
{
    InputElementDesc desc;
    // At most 31 characters go into the zeroed array, so its last byte stays 0. strncpy also
    // zero-fills behind a short name, which matters because comparison and hashing read all 32
    // bytes.
    if (name != nullptr)
        std::strncpy(desc.name, name, NAME_SIZE - 1);
    desc.word = word;
    desc.format = format;
    desc.arrayCount = arrayCount;
    return desc;
}

std::array<std::uint8_t, InputElementDesc::IMAGE_SIZE> InputElementDesc::Image() const
{
    std::array<std::uint8_t, IMAGE_SIZE> image{};
    std::memcpy(image.data(), name, NAME_SIZE);
    // The name takes bytes 0 to 31 and the three words follow at 32, 36 and 40, which fills all 44
    // bytes. Layout ids and declaration hashes depend on this order.
    PutU32(image.data() + 32, word);
    PutU32(image.data() + 36, static_cast<std::uint32_t>(format));
    PutU32(image.data() + 40, arrayCount);
    return image;
}

bool InputElementDesc::operator==(const InputElementDesc& other) const
{
    // Bytes behind the name's terminator count as well. These are the same bytes that Image()
    // emits, so equal elements have equal images and therefore equal hashes.
    return std::memcmp(name, other.name, NAME_SIZE) == 0 && word == other.word && format == other.format &&
           arrayCount == other.arrayCount;
}

std::uint32_t GetFormatComponentBits(std::int32_t format)
{
    switch (format)
    {
    case 21: case 22: case 32: case FORMAT_COLOUR32:
        return 8;
    case 34: case 36: case 111: case 112: case 113: case FORMAT_LUMINANCE16:
        return 16;
    case 75: case 114: case 115: case 116: case FORMAT_INT: case FORMAT_FLOAT3: case FORMAT_FLOAT4X2:
    case FORMAT_FLOAT4X3: case FORMAT_FLOAT4X4:
        return 32;
    default:
        return 0;
    }
}

// Divided by GetFormatComponentBits this gives the number of components: format 113 has 64 bits
// per item and 16 per component, so four.
std::uint32_t GetFormatBitsPerElement(std::int32_t format)
{
    switch (format)
    {
    case 111: case FORMAT_LUMINANCE16:
        return 16;
    case 21: case 22: case 32: case 34: case 75: case 112: case 114: case FORMAT_INT: case FORMAT_COLOUR32:
        return 32;
    case 36: case 113: case 115:
        return 64;
    case FORMAT_FLOAT3:
        return 96;
    case 116:
        return 128;
    case FORMAT_FLOAT4X2:
        return 256;
    case FORMAT_FLOAT4X3:
        return 384;
    case FORMAT_FLOAT4X4:
        return 512;
    default:
        break;
    }
    if (IsFourCC(format, 'D', 'X', 'T', '1', '1') || IsFourCC(format, 'D', 'X', 'L', '1', '1'))
        return 4;
    if (IsFourCC(format, 'D', 'X', 'T', '2', '5') || IsFourCC(format, 'D', 'X', 'L', '2', '5'))
        return 8;
    if (static_cast<std::uint32_t>(format) == D3D9::MakeFourCC('U', 'Y', 'V', 'Y'))
        return 16;
    return 0;
}

std::int32_t ComputeLayoutId(const InputElementDesc* elements, std::uint32_t count)
{
    // The walk starts at 0 and inverts after each element, while DeclarationHash starts at all
    // ones and inverts once at the end, so the two values are not interchangeable. An empty
    // declaration gives 0.
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto image = elements[i].Image();
        value = ~Crc32Continue(value, static_cast<std::uint32_t>(image.size()), image.data());
    }
    return static_cast<std::int32_t>(value);
}

// Null elements make an empty layout whatever count says. A sizeBits other than UNKNOWN_SIZE is
// taken as the cached size without checking it against the elements.
InputLayout::InputLayout(const InputElementDesc* elements, std::uint32_t count, std::uint32_t sizeBits)
    : m_elements(elements, elements + (elements != nullptr ? count : 0)), m_sizeBits(sizeBits)
{
    ComputeHashes();
}

bool InputLayout::SameElements(const InputElementDesc* elements, std::uint32_t count) const
{
    if (count != m_elements.size())
        return false;
    for (std::uint32_t i = 0; i < count; ++i)
        if (!(m_elements[i] == elements[i]))
            return false;
    return true;
}

std::uint32_t InputLayout::ItemBits(const InputElementDesc& element)
{
    return GetFormatBitsPerElement(element.format);
}

std::uint64_t InputLayout::WholeBits(const InputElementDesc& element)
{
    // The product cannot overflow 64 bits: a count below 2^32 times at most 512 bits stays below
    // 2^41.
    return std::uint64_t{element.arrayCount == 0 ? 1u : element.arrayCount} * ItemBits(element);
}

// Array counts come from files; in 32 bits a count like 0x02000001 of 128-bit items wraps back to one item, and
// data sized by that would be walked far past its end.
std::uint32_t InputLayout::GetSizeBits()
{
    if (m_sizeBits == UNKNOWN_SIZE)
    {
        std::uint64_t bits = 0;
        for (const InputElementDesc& element : m_elements)
            bits += WholeBits(element);
        // The comparison includes UNKNOWN_SIZE itself, because a sum equal to that marker would
        // read as not yet computed. The 0 stored instead is cached like any other size, so the
        // message is not repeated on the next call.
        if (bits >= UNKNOWN_SIZE)
        {
            Common::DebugPrint("InputLayout: a record of %llu bits is too large; the layout has no size\n",
                               static_cast<unsigned long long>(bits));
            bits = 0;
        }
        m_sizeBits = static_cast<std::uint32_t>(bits);
    }
    return m_sizeBits;
}

std::uint32_t InputLayout::GetOffset(const char* name, std::uint32_t* sizeOut, bool itemOnly) const
{
    std::uint32_t offset = 0;
    for (const InputElementDesc& element : m_elements)
    {
        // strncmp stops after 32 characters, so a longer name could match a stored name that fills
        // the whole array; the length test rules that out.
        if (name != nullptr && std::strncmp(element.name, name, InputElementDesc::NAME_SIZE) == 0 &&
            std::strlen(name) < InputElementDesc::NAME_SIZE)
        {
            if (sizeOut != nullptr)
                *sizeOut = static_cast<std::uint32_t>((itemOnly ? ItemBits(element) : WholeBits(element)) / 8);
            return offset;
        }
        // Steps over the whole array: behind a FORMAT_FLOAT4X4 element with arrayCount 3 the next
        // offset is 3 x 512 / 8 = 192, while itemOnly would report 64 as that element's size.
        offset += static_cast<std::uint32_t>(WholeBits(element) / 8);
    }
    if (sizeOut != nullptr)
        *sizeOut = 0;
    return offset;
}

std::uint32_t InputLayout::GetOffsetOfIndex(std::uint32_t index, std::uint32_t* sizeOut, bool itemOnly) const
{
    std::uint32_t offset = 0;
    // An index past the end stops at the last element, so the result is then the sum of all
    // element sizes, as for an absent name in GetOffset.
    for (std::uint32_t i = 0; i < index && i < m_elements.size(); ++i)
        offset += static_cast<std::uint32_t>(WholeBits(m_elements[i]) / 8);
    if (sizeOut != nullptr)
        *sizeOut = index < m_elements.size() ? static_cast<std::uint32_t>(
                                                   (itemOnly ? ItemBits(m_elements[index]) : WholeBits(m_elements[index])) / 8)
                                             : 0;
    return offset;
}

void InputLayout::ComputeHashes()
{
    m_id = ComputeLayoutId(m_elements.data(), GetElementCount());
    // Emptied first, so that a repeated call keeps one hash per element at the element's own
    // index.
    m_nameHashes.clear();
    for (const InputElementDesc& element : m_elements)
    {
        // One byte longer than the stored name, so a name that fills all 32 bytes still ends in a
        // zero when it is hashed.
        char name[InputElementDesc::NAME_SIZE + 1] = {};
        std::memcpy(name, element.name, InputElementDesc::NAME_SIZE);
        m_nameHashes.push_back(NameHash(name));
    }
}
}
