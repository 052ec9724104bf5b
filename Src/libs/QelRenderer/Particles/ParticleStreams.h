#pragma once  // Src/libs/QelRenderer/Particles/ParticleStreams.h
#include <cstdint>
#include <cstring>

#include "Common/Math/LocalVector3.h"

namespace QelRenderer
{
struct ParticleLayoutParameters;

// The records of the particle streams, in host byte order (the buffer is memory of this process, not a file).
// Streams may start at any even address, so records are copied in and out (LoadRecord, StoreRecord), never
// referenced in place.

// x, y, z, angle; half floats size x, y, z and global scale ("PPOS" and "PSIZE").
struct ParticlePositionRecord
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float angle = 0.0f;
    std::uint16_t sizeX = 0;
    std::uint16_t sizeY = 0;
    std::uint16_t sizeZ = 0;
    std::uint16_t globalScale = 0;
};
static_assert(sizeof(ParticlePositionRecord) == 24);

// Next-point position and point index ("PPOS2"); segment vector and wobble value ("PVEC2").
struct ParticleRibbonRecord
{
    float nextX = 0.0f;
    float nextY = 0.0f;
    float nextZ = 0.0f;
    float pointIndex = 0.0f;
    float segmentX = 0.0f;
    float segmentY = 0.0f;
    float segmentZ = 0.0f;
    float wobble = 0.0f;
};
static_assert(sizeof(ParticleRibbonRecord) == 32);

// Two half floats: u, v (UV); spin factor, random factor (rotation); frame position, random factor (atlas).
struct ParticleHalfPairRecord
{
    std::uint16_t first = 0;
    std::uint16_t second = 0;
};
static_assert(sizeof(ParticleHalfPairRecord) == 4);

// Rotation matrix rows X, Y, Z ("ORIENTATION_X" to "ORIENTATION_Z"), quaternion x, y, z, w, half random factor.
struct ParticleOrientationRecord
{
    float matrix[9] = {};
    float quaternion[4] = {};
    std::uint16_t factor = 0;
    std::uint16_t unused = 0;
};
static_assert(sizeof(ParticleOrientationRecord) == 56);

// Half floats: spawn size x, y, z; random factor x, y, z.
struct ParticleSizeFactorRecord
{
    std::uint16_t spawnSize[3] = {};
    std::uint16_t factor[3] = {};
};
static_assert(sizeof(ParticleSizeFactorRecord) == 12);

// Velocity ("PSPEED"); age, lifetime and the scratch value that over-life evaluations fill ("POTHER").
struct ParticleMotionRecord
{
    float velocityX = 0.0f;
    float velocityY = 0.0f;
    float velocityZ = 0.0f;
    float age = 0.0f;
    float lifetime = 0.0f;
    float extra = 0.0f;
};
static_assert(sizeof(ParticleMotionRecord) == 24);

inline Math::LocalVector3 Scaled(const Math::LocalVector3& vector, float factor)
{
    return {vector.x * factor, vector.y * factor, vector.z * factor};
}

// The vectors of the records, read and written as a whole.
inline Math::LocalVector3 PositionOf(const ParticlePositionRecord& record)
{
    return {record.x, record.y, record.z};
}
inline void SetPosition(ParticlePositionRecord& record, const Math::LocalVector3& position)
{
    record.x = position.x;
    record.y = position.y;
    record.z = position.z;
}
inline Math::LocalVector3 VelocityOf(const ParticleMotionRecord& record)
{
    return {record.velocityX, record.velocityY, record.velocityZ};
}
inline void SetVelocity(ParticleMotionRecord& record, const Math::LocalVector3& velocity)
{
    record.velocityX = velocity.x;
    record.velocityY = velocity.y;
    record.velocityZ = velocity.z;
}
inline Math::LocalVector3 NextOf(const ParticleRibbonRecord& record)
{
    return {record.nextX, record.nextY, record.nextZ};
}
inline void SetNext(ParticleRibbonRecord& record, const Math::LocalVector3& next)
{
    record.nextX = next.x;
    record.nextY = next.y;
    record.nextZ = next.z;
}

template <typename Record>
Record LoadRecord(const std::uint8_t* stream, std::uint32_t index)
{
    Record record;
    std::memcpy(&record, stream + std::size_t(index) * sizeof(Record), sizeof(Record));
    return record;
}

template <typename Record>
void StoreRecord(std::uint8_t* stream, std::uint32_t index, const Record& record)
{
    std::memcpy(stream + std::size_t(index) * sizeof(Record), &record, sizeof(Record));
}

// Where the streams of N point slots lie in a particle buffer: each present stream is an array of N records, the
// streams one after the other in this order; an absent stream is null. Rebuilt from the buffer's base whenever the
// buffer is used.
struct ParticleStreams
{
    // Bytes of each stream's record.
    static constexpr std::uint32_t POSITION_BYTES = 24;
    static constexpr std::uint32_t COLOUR_BYTES = 4;
    static constexpr std::uint32_t UV_BYTES = 4;
    static constexpr std::uint32_t RIBBON_BYTES = 32;
    static constexpr std::uint32_t ROTATION_BYTES = 4;
    static constexpr std::uint32_t ATLAS_BYTES = 4;
    static constexpr std::uint32_t ORIENTATION_BYTES = 56;
    static constexpr std::uint32_t SIZE_FACTOR_BYTES = 12;
    static constexpr std::uint32_t MOTION_BYTES = 24;

    // Bytes one point takes over all the streams the parameters make present.
    static std::uint32_t BytesPerPoint(const ParticleLayoutParameters& parameters);
    // The point slots a buffer of byteSize bytes (from the first stream on) holds: byteSize / BytesPerPoint, never
    // above elementCount.
    static std::uint32_t CapacityOf(const ParticleLayoutParameters& parameters, std::uint64_t byteSize,
                                    std::uint32_t elementCount);
    static constexpr std::uint32_t MAX_STREAMS = 10;

    // Lays the streams of N slots out from base (null base: every stream null, N 0).
    void Build(const ParticleLayoutParameters& parameters, std::uint8_t* base, std::uint32_t pointSlots);
    // The present streams and the bytes of their records, in buffer order; answers how many there are.
    std::uint32_t ListStreams(std::uint8_t* (&bases)[MAX_STREAMS], std::uint32_t (&recordBytes)[MAX_STREAMS]) const;
    // Moves count points from slot from to slot to in every present stream (the runs may overlap).
    void MovePoints(std::uint32_t to, std::uint32_t from, std::uint32_t count) const;

    std::uint32_t capacity = 0;
    std::uint32_t dragCount = 0;  // half-float factors per point in the drag stream
    std::uint8_t* position = nullptr;
    std::uint8_t* colour = nullptr;
    std::uint8_t* uv = nullptr;
    std::uint8_t* ribbon = nullptr;
    std::uint8_t* drag = nullptr;
    std::uint8_t* rotation = nullptr;
    std::uint8_t* atlas = nullptr;
    std::uint8_t* orientation = nullptr;
    std::uint8_t* sizeFactors = nullptr;
    std::uint8_t* motion = nullptr;
};
}
