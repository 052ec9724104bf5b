#pragma once  // Src/libs/QelRenderer/Particles/ParticleRecords.h
#include <cstdint>

#include "Common/Math/LocalVector3.h"
#include "QelRenderer/Particles/ParticleDynamicProperty.h"

namespace QelRenderer
{
// The fixed-size records of a particle effect's arrays. On file they are little-endian fields, copied as they are
// (also in byte-swapped files); in memory they are plain values.

// A collision sphere: response 0 bounce, 1 slide, 2 stop. 24 bytes on file.
struct stSphereCollision
{
    static constexpr std::uint32_t FILE_SIZE = 24;
    Math::LocalVector3 centre;
    float restitution = 0.0f;
    std::int32_t response = 0;
    float radiusSquared = 0.0f;
};

// An axis-aligned collision box in Link space. 32 bytes on file.
struct stBoxCollision
{
    static constexpr std::uint32_t FILE_SIZE = 32;
    Math::LocalVector3 centre;
    float restitution = 0.0f;
    std::int32_t response = 0;
    Math::LocalVector3 halfExtents;
};

// A collision plane through point with a unit normal. 32 bytes on file.
struct stPlaneCollision
{
    static constexpr std::uint32_t FILE_SIZE = 32;
    Math::LocalVector3 point;
    float restitution = 0.0f;
    std::int32_t response = 0;
    Math::LocalVector3 normal;
};

// A spin of the 3D orientation: angular speed (type 0 or 1 in stored effects; no keys: the file holds three words
// of the writer's key-array header there, which are never followed and written as 0), axis and a flag that is
// stored and copied but not used. 40 bytes on file (the flag is followed by three bytes of padding).
struct stGeometryRotator
{
    static constexpr std::uint32_t FILE_SIZE = 40;
    ParticleDynamicProperty speed;
    Math::LocalVector3 axis;
    std::uint8_t flag = 0;
};

void SerializeVector(SerializerContext& context, Math::LocalVector3& vector);

template <>
struct ParticleElementIo<Math::LocalVector3>
{
    static constexpr std::uint32_t MIN_STREAM_BYTES = 12;
    static void Serialize(Serializer& handle, Math::LocalVector3& value) { SerializeVector(handle.Context(), value); }
};

// The raw records: FILE_SIZE bytes each, decoded little-endian whatever the stream's byte-swap option.
template <>
struct ParticleElementIo<stSphereCollision>
{
    static constexpr std::uint32_t MIN_STREAM_BYTES = stSphereCollision::FILE_SIZE;
    static void Serialize(Serializer& handle, stSphereCollision& value);
};

template <>
struct ParticleElementIo<stBoxCollision>
{
    static constexpr std::uint32_t MIN_STREAM_BYTES = stBoxCollision::FILE_SIZE;
    static void Serialize(Serializer& handle, stBoxCollision& value);
};

template <>
struct ParticleElementIo<stPlaneCollision>
{
    static constexpr std::uint32_t MIN_STREAM_BYTES = stPlaneCollision::FILE_SIZE;
    static void Serialize(Serializer& handle, stPlaneCollision& value);
};

template <>
struct ParticleElementIo<stGeometryRotator>
{
    static constexpr std::uint32_t MIN_STREAM_BYTES = stGeometryRotator::FILE_SIZE;
    static void Serialize(Serializer& handle, stGeometryRotator& value);
};
}
