/*
 * Moves vectors and particle records between memory and a serializer's stream. SerializeVector
 * passes single floats, while the collider and rotator records go as one block of FILE_SIZE bytes
 * through TransferRaw. There a single field list serves both directions: RawRecordCodec runs it to
 * fill the buffer before the transfer, or to unpack the buffer after it. The order of calls in
 * that list is therefore the byte layout of the record.
 */
#include "QelRenderer/Particles/ParticleRecords.h"

#include <bit>

namespace QelRenderer
{
namespace
{
// Encodes (writing) or decodes (reading) the fields of one raw record, little-endian byte by byte.
class RawRecordCodec
{
public:
    RawRecordCodec(std::uint8_t* bytes, bool reading) : m_bytes(bytes), m_reading(reading) {}

    // Puts the lowest byte first whatever the machine's own order, so 0x01020304 is stored as 04
    // 03 02 01. When writing, value is left unchanged.
    void Word(std::uint32_t& value)
    {
        std::uint8_t* at = m_bytes + m_offset;
        if (m_reading)
            value = std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
                    std::uint32_t(at[3]) << 24;
        else
            for (int i = 0; i < 4; ++i)
                at[i] = static_cast<std::uint8_t>(value >> (8 * i));
        m_offset += 4;
    }
    void Int(std::int32_t& value)
    {
        auto word = static_cast<std::uint32_t>(value);
        Word(word);
        value = static_cast<std::int32_t>(word);
    }
    void Float(float& value)
    {
        auto word = std::bit_cast<std::uint32_t>(value);
        Word(word);
        value = std::bit_cast<float>(word);
    }
    void Vector(Math::LocalVector3& value)
    {
        Float(value.x);
        Float(value.y);
        Float(value.z);
    }
    // The overloads let SerializeCollider treat its last field alike, whether it is a float or a
    // vector.
    void Field(float& value) { Float(value); }
    void Field(Math::LocalVector3& value) { Vector(value); }
    void Byte(std::uint8_t& value)
    {
        if (m_reading)
            value = m_bytes[m_offset];
        else
            m_bytes[m_offset] = value;
        ++m_offset;
    }
    // Bytes without meaning: not read, written as 0.
    void Unused(std::uint32_t count) { m_offset += count; }

private:
    std::uint8_t* m_bytes;
    bool m_reading;
    std::uint32_t m_offset = 0;
};

template <std::uint32_t SIZE, typename Fields>
void TransferRaw(Serializer& handle, Fields fields)
{
    SerializerContext& context = handle.Context();
    // A counting-only pass takes the encoding path even while reading, so the record's fields are
    // not overwritten from the buffer.
    const bool reading = context.IsReading() && !context.IsCountingOnly();
    // Unused relies on these zeroes when writing, as it just moves the offset.
    std::uint8_t bytes[SIZE] = {};
    if (!reading)
    {
        RawRecordCodec codec(bytes, false);
        fields(codec);
    }
    context.Transfer(bytes, SIZE);
    if (reading)
    {
        RawRecordCodec codec(bytes, true);
        fields(codec);
    }
}

// Every collider record: a point, restitution, response, then its own last field (a float or a vector).
template <typename Collider, typename Last>
void SerializeCollider(Serializer& handle, Collider& value, Math::LocalVector3& first, Last& last)
{
    TransferRaw<Collider::FILE_SIZE>(handle, [&](RawRecordCodec& codec)
    {
        codec.Vector(first);
        codec.Float(value.restitution);
        codec.Int(value.response);
        codec.Field(last);
    });
}
}

void SerializeVector(SerializerContext& context, Math::LocalVector3& vector)
{
    SerializeFloat(context, &vector.x);
    SerializeFloat(context, &vector.y);
    SerializeFloat(context, &vector.z);
}

void ParticleElementIo<stSphereCollision>::Serialize(Serializer& handle, stSphereCollision& value)
{
    SerializeCollider(handle, value, value.centre, value.radiusSquared);
}

void ParticleElementIo<stBoxCollision>::Serialize(Serializer& handle, stBoxCollision& value)
{
    SerializeCollider(handle, value, value.centre, value.halfExtents);
}

void ParticleElementIo<stPlaneCollision>::Serialize(Serializer& handle, stPlaneCollision& value)
{
    SerializeCollider(handle, value, value.point, value.normal);
}

void ParticleElementIo<stGeometryRotator>::Serialize(Serializer& handle, stGeometryRotator& value)
{
    // The list adds up to 40 bytes: 12 for type, a and b, 12 skipped, 12 for the axis, and 4 for
    // the flag with its padding. The speed's keys are not part of the record, so reading leaves
    // them as they were.
    TransferRaw<stGeometryRotator::FILE_SIZE>(handle, [&value](RawRecordCodec& codec)
    {
        codec.Int(value.speed.type);
        codec.Float(value.speed.a);
        codec.Float(value.speed.b);
        codec.Unused(12);  // the writer's key-array header: an address of its memory, never followed
        codec.Vector(value.axis);
        codec.Byte(value.flag);
        codec.Unused(3);
    });
}
}
