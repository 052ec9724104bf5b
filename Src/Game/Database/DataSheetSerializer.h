#pragma once  // Src/Game/Database/DataSheetSerializer.h
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

class GrowableByteArray;

// One interface for reading and writing every data-sheet format: a format is one routine that calls these
// primitives on its fields in order, and the serializer's direction decides whether a field is filled from the
// stream or sent to it. Values are little-endian, nothing is aligned or padded.
//
// Failure is sticky: a reader that runs out of bytes, or meets a string length below 0 or beyond what remains,
// fills what it could not read with zeros, sets its failure flag and reads nothing more; a writer whose stream
// fails sets it too. Format routines check HasFailed() at their end. Serializers live for one format routine, on
// one thread.
namespace DataSheetSerializer
{
class ISerializer
{
public:
    virtual ~ISerializer() = default;
    virtual bool IsReading() const = 0;
    // Names of a format's parts, for a checking or tracing serializer; the serializers here ignore them.
    virtual void BeginObject(const char* /*name*/) {}
    virtual void EndObject() {}
    virtual void Checkpoint(const char* /*label*/) {}
    virtual void SerializeInt32(std::int32_t* value) = 0;
    virtual void SerializeFloat(float* value) = 0;
    virtual void SerializeByte(std::uint8_t* value) = 0;
    virtual void SerializeBytes(void* bytes, std::int32_t count) = 0;
    // An int32 length, then that many bytes (no terminator).
    virtual void SerializeString(std::string* value);
    // One byte: written 1 or 0; read true only for the byte 1.
    virtual void SerializeBool(bool* value);

    bool HasFailed() const { return m_failed; }
    // For a format that finds the bytes well-formed but wrong (an unknown field, a cycle): fails like a short read.
    void Fail() { m_failed = true; }

protected:
    // Reading: whether a string of this length can be read; false fails the serializer. Writers accept any.
    virtual bool AcceptStringLength(std::int32_t length);

private:
    bool m_failed = false;
};

class IReadSerializer : public ISerializer
{
public:
    virtual void ReadBytes(void* bytes, std::int32_t count);
    virtual void ReadByte(std::uint8_t* value) = 0;
};

class IWriteSerializer : public ISerializer
{
public:
    virtual void WriteBytes(const void* bytes, std::int32_t count);
    virtual void WriteByte(std::uint8_t value) = 0;
};

// Reads from bytes it does not own, never past their end.
class ReadSerializer : public IReadSerializer
{
public:
    explicit ReadSerializer(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    bool IsReading() const override { return true; }
    void SerializeInt32(std::int32_t* value) override;
    void SerializeFloat(float* value) override;
    void SerializeByte(std::uint8_t* value) override { ReadByte(value); }
    void SerializeBytes(void* bytes, std::int32_t count) override { ReadBytes(bytes, count); }
    void ReadBytes(void* bytes, std::int32_t count) override;
    void ReadByte(std::uint8_t* value) override;

    std::size_t Remaining() const { return m_bytes.size() - m_offset; }
    std::size_t Position() const { return m_offset; }

protected:
    bool AcceptStringLength(std::int32_t length) override;

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_offset = 0;
};

class WriteSerializer : public IWriteSerializer
{
public:
    bool IsReading() const override { return false; }
    void SerializeInt32(std::int32_t* value) override;
    void SerializeFloat(float* value) override;
    void SerializeByte(std::uint8_t* value) override { WriteByte(*value); }
    void SerializeBytes(void* bytes, std::int32_t count) override { WriteBytes(bytes, count); }

    // Bytes sent so far, failed ones included.
    std::uint32_t Written() const { return m_written; }

protected:
    void CountBytes(std::uint32_t count) { m_written += count; }

private:
    std::uint32_t m_written = 0;
};
}

// Reads the memory image of a whole file, which the caller owns and frees after the serializer is done.
class DataSheetReadFileSerializer : public DataSheetSerializer::ReadSerializer
{
public:
    explicit DataSheetReadFileSerializer(std::span<const std::uint8_t> image) : ReadSerializer(image) {}
};

// Reads a byte array the caller owns.
class DataSheetReadArraySerializer : public DataSheetSerializer::ReadSerializer
{
public:
    explicit DataSheetReadArraySerializer(std::span<const std::uint8_t> bytes) : ReadSerializer(bytes) {}
};

// Writes to a stream opened for binary writing ("wb"); the caller owns and closes it.
class DataSheetWriteFileSerializer : public DataSheetSerializer::WriteSerializer
{
public:
    explicit DataSheetWriteFileSerializer(std::FILE* file) : m_file(file) {}
    void WriteByte(std::uint8_t value) override;
    void WriteBytes(const void* bytes, std::int32_t count) override;

private:
    std::FILE* m_file;
};

// Appends to a growable array the caller owns.
class DataSheetWriteArraySerializer : public DataSheetSerializer::WriteSerializer
{
public:
    explicit DataSheetWriteArraySerializer(GrowableByteArray* array) : m_array(array) {}
    void WriteByte(std::uint8_t value) override;

private:
    GrowableByteArray* m_array;
};
