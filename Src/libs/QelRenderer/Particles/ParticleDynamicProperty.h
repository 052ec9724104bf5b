#pragma once  // Src/libs/QelRenderer/Particles/ParticleDynamicProperty.h
#include <bit>
#include <cstdint>

#include "Common/Math/Half.h"
#include "QelRenderer/Particles/ParticleArray.h"

namespace QelRenderer
{
// The half floats of the particle streams: truncating narrowing, exact widening.
inline std::uint16_t ToHalf(float value)
{
    return Math::FloatToHalf(std::bit_cast<std::uint32_t>(value));
}
inline float FromHalf(std::uint16_t half)
{
    return std::bit_cast<float>(Math::HalfToFloat(half));
}

// A particle's place in its life, age / lifetime. A lifetime not above 0 (a random range that drew 0) counts as a
// life already over, 1, so that no pass divides by it.
inline float LifeFraction(float age, float lifetime)
{
    return lifetime > 0.0f ? age / lifetime : 1.0f;
}

// A random factor of the particles: Common::CrtRand() / 32767.0 of the calling thread (never the game's generator),
// in [0, 1].
float DrawParticleFactor();

// One quantity of a particle effect: a constant, a random range, or a curve over a normalised time in [0, 1]
// (linear or smooth, optionally between two curves by a random factor). Keys are flattened: (t, v) for linear and
// smooth curves, (t, va, vb) for the random ones; a smooth curve has an outer key at each end whose time is not
// read. All arithmetic is single precision. A plain value; copies own their keys. One thread at a time.
class ParticleDynamicProperty
{
public:
    enum Type : std::int32_t
    {
        CONSTANT = 0,
        RANDOM_RANGE = 1,
        LINEAR = 2,
        SMOOTH = 3,
        RANDOM_LINEAR = 4,
        RANDOM_SMOOTH = 5,
    };

    ParticleDynamicProperty() = default;
    ParticleDynamicProperty(std::int32_t typeValue, float low, float high) : type(typeValue), a(low), b(high) {}

    // Floats per key (2 or 3) of a curve type; 0 for the other types.
    static std::uint32_t KeyStride(std::int32_t curveType);
    // The value at x; types 1, 4 and 5 draw a fresh factor (DrawParticleFactor).
    float Evaluate(float x) const;
    float EvaluateWithFactor(float x, float r) const;
    float EvaluateWithHalfFactor(float x, std::uint16_t r) const;
    // For every pointsPerParticle-th of count motion records (24 bytes each: velocity, age, lifetime, extra), the
    // value at age / lifetime goes into the record's extra value; types 1, 4 and 5 take their factor from the half
    // float at that record's place in the factor stream (factorStride bytes per record). [Limit:
    // pointsPerParticle >= 1] nothing is written otherwise.
    void EvaluateOverLife(std::uint8_t* motionRecords, std::uint32_t count, std::uint32_t pointsPerParticle,
                          const std::uint8_t* factorStream, std::uint32_t factorStride) const;

    // The key search of a curve: x clamped to [0, 1], outIndex the first compared key (as an index into the flat
    // keys) whose time is not below x, outFraction x's place between the key before it and that key. False, with
    // both outputs 0, for a type without keys or when the keys do not hold the search (too few, or x past the last
    // real key); Evaluate then gives the last real key's value.
    bool FindKey(float x, std::uint32_t& outIndex, float& outFraction) const;

    // Why a curve read from a file cannot be evaluated: null when it can (types other than 2 to 5 always can).
    // A curve needs a whole number of keys, at least 2 (types 2, 4) or 4 (types 3, 5), its first real key at
    // time 0 and its last real key at time 1.
    const char* FindKeyFault() const;

    // type, a and b as int32 and floats, then the keys as a particle array.
    bool Serialize(Serializer& handle);

    std::int32_t type = CONSTANT;
    float a = 0.0f;
    float b = 0.0f;
    ParticleArray<float> keys;

private:
    // The keys' value at the end of the curve (the last real key), factor r between the two curves.
    float EndValue(float r) const;
};

// p1 + 0.5 t ((p2 - p0) + t ((2 p0 - 5 p1 + 4 p2 - p3) + t (3 p1 - p0 - 3 p2 + p3))), in floats.
float CatmullRom(float p0, float p1, float p2, float p3, float t);

template <>
struct ParticleElementIo<float>
{
    static constexpr std::uint32_t MIN_STREAM_BYTES = 4;
    static void Serialize(Serializer& handle, float& value) { SerializeFloat(handle.Context(), &value); }
};

template <>
struct ParticleElementIo<std::int32_t>
{
    static constexpr std::uint32_t MIN_STREAM_BYTES = 4;
    static void Serialize(Serializer& handle, std::int32_t& value) { SerializeInt32(handle.Context(), &value); }
};

template <>
struct ParticleElementIo<ParticleDynamicProperty>
{
    // type, a, b, and the keys' count and identifier.
    static constexpr std::uint32_t MIN_STREAM_BYTES = 24;
    static void Serialize(Serializer& handle, ParticleDynamicProperty& value) { value.Serialize(handle); }
};
}
