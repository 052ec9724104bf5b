/*
 * Turns integers, floats, strings and byte runs into a little-endian stream and back, over a
 * memory buffer for reading and a file or growable array for writing. One set of Serialize calls
 * serves both directions, so the same layout is read and written. Errors raise a flag instead of
 * throwing, and a reader that runs short hands out zeros.
 */
#include "Database/DataSheetSerializer.h"

#include "Database/GrowableByteArray.h"

#include <cstring>

namespace DataSheetSerializer
{
namespace
{
// Little-endian byte by byte, so the file order does not depend on the host.
std::int32_t FromLittleEndian(const std::uint8_t bytes[4])
{
    // Widened to unsigned before shifting, as a high byte of 0x80 or more would otherwise be
    // shifted into the sign bit of an int.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                     static_cast<std::uint32_t>(bytes[2]) << 16 |
                                     static_cast<std::uint32_t>(bytes[3]) << 24);
}

void ToLittleEndian(std::int32_t value, std::uint8_t bytes[4])
{
    const auto bits = static_cast<std::uint32_t>(value);
    // For example, 258 gives the bytes 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}
}

bool ISerializer::AcceptStringLength(std::int32_t)
{
    return true;
}

// An int32 length and then the characters, with no terminator: "abc" takes 7 bytes. When reading,
// the length is checked before the resize, so a bad one cannot ask for a huge allocation; the
// string is then left empty.
void ISerializer::SerializeString(std::string* value)
{
    std::int32_t length = IsReading() ? 0 : static_cast<std::int32_t>(value->size());
    SerializeInt32(&length);
    if (IsReading())
    {
        value->clear();
        if (!AcceptStringLength(length))
            return;
        value->resize(static_cast<std::size_t>(length));
    }
    if (length >= 1)
        SerializeBytes(value->data(), length);
}

// One byte, unlike the Bool fields of the record forms, which use an int32.
void ISerializer::SerializeBool(bool* value)
{
    std::uint8_t byte = *value ? 1 : 0;
    SerializeByte(&byte);
    if (IsReading())
        *value = byte == 1;
}

void IReadSerializer::ReadBytes(void* bytes, std::int32_t count)
{
    auto* out = static_cast<std::uint8_t*>(bytes);
    for (std::int32_t i = 0; i < count; ++i)
        ReadByte(out + i);
}

void IWriteSerializer::WriteBytes(const void* bytes, std::int32_t count)
{
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    for (std::int32_t i = 0; i < count; ++i)
        WriteByte(in[i]);
}

void ReadSerializer::ReadByte(std::uint8_t* value)
{
    ReadBytes(value, 1);
}

// Reads all or nothing. On a shortage the destination is zeroed, so callers never see stale bytes,
// and the offset goes to the end: an int32 read with 2 bytes left gives 0.
void ReadSerializer::ReadBytes(void* bytes, std::int32_t count)
{
    if (count <= 0)
    {
        if (count < 0)
            Fail();
        return;
    }
    const auto wanted = static_cast<std::size_t>(count);
    if (HasFailed() || wanted > Remaining())
    {
        std::memset(bytes, 0, wanted);
        Fail();
        m_offset = m_bytes.size();
        return;
    }
    std::memcpy(bytes, m_bytes.data() + m_offset, wanted);
    m_offset += wanted;
}

bool ReadSerializer::AcceptStringLength(std::int32_t length)
{
    if (length < 0 || static_cast<std::size_t>(length) > Remaining())
    {
        Fail();
        return false;
    }
    return true;
}

void ReadSerializer::SerializeInt32(std::int32_t* value)
{
    std::uint8_t bytes[4];
    ReadBytes(bytes, 4);
    *value = FromLittleEndian(bytes);
}

void ReadSerializer::SerializeFloat(float* value)
{
    std::int32_t bits = 0;
    SerializeInt32(&bits);
    // Copies the bit pattern, so the value survives exactly.
    std::memcpy(value, &bits, sizeof(float));
}

void WriteSerializer::SerializeInt32(std::int32_t* value)
{
    std::uint8_t bytes[4];
    ToLittleEndian(*value, bytes);
    WriteBytes(bytes, 4);
}

void WriteSerializer::SerializeFloat(float* value)
{
    std::int32_t bits = 0;
    std::memcpy(&bits, value, sizeof(float));
    SerializeInt32(&bits);
}
}

void DataSheetWriteFileSerializer::WriteByte(std::uint8_t value)
{
    if (m_file == nullptr || std::fputc(value, m_file) == EOF)
        Fail();
    CountBytes(1);
}

// A short write counts as failure; CountBytes gets the requested size either way.
void DataSheetWriteFileSerializer::WriteBytes(const void* bytes, std::int32_t count)
{
    if (count <= 0)
        return;
    const auto wanted = static_cast<std::size_t>(count);
    if (m_file == nullptr || std::fwrite(bytes, 1, wanted, m_file) != wanted)
        Fail();
    CountBytes(static_cast<std::uint32_t>(count));
}

void DataSheetWriteArraySerializer::WriteByte(std::uint8_t value)
{
    std::uint8_t* slot = m_array != nullptr ? m_array->Append() : nullptr;
    if (slot == nullptr)
    {
        Fail();
    }
    else
    {
        *slot = value;
    }
    CountBytes(1);
}
