/*
 * Turns a particle quantity, held as a constant, a range or flattened curve keys, into one float.
 * EvaluateWithFactor settles the types without keys itself; for a curve it takes an index and
 * fraction from FindKey and blends the neighbouring values, or falls back to EndValue when the
 * search fails. Evaluate supplies a fresh random factor, while EvaluateWithHalfFactor and
 * EvaluateOverLife pass in stored ones. The search, the blend, the fallback and FindKeyFault share
 * one key layout, so a change to it touches them all.
 */
#include "QelRenderer/Particles/ParticleDynamicProperty.h"

#include <cstring>

#include "Common/CrtRandom.h"

namespace QelRenderer
{
namespace
{
bool IsSmooth(std::int32_t type)
{
    return type == ParticleDynamicProperty::SMOOTH || type == ParticleDynamicProperty::RANDOM_SMOOTH;
}

// Must name the same types whose evaluation uses r: a type missing here would be evaluated with
// factor 0, and an extra one would advance the random generator for nothing.
bool DrawsFactor(std::int32_t type)
{
    return type == ParticleDynamicProperty::RANDOM_RANGE || type == ParticleDynamicProperty::RANDOM_LINEAR ||
           type == ParticleDynamicProperty::RANDOM_SMOOTH;
}

// Fewest keys a curve type needs: a smooth curve reads one key on each side of the span it is in.
std::uint32_t LeastKeys(std::int32_t type)
{
    return IsSmooth(type) ? 4u : 2u;
}

float Lerp(float from, float to, float t)
{
    return from + t * (to - from);
}

float LoadFloat(const std::uint8_t* bytes)
{
    float value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}
}

float DrawParticleFactor()
{
    return static_cast<float>(Common::CrtRand() / 32767.0);
}

// Passes through p1 at t = 0 and p2 at t = 1; p0 and p3 shape the curve in between. For 0, 1, 2, 3
// at t = 0.5 the two higher terms vanish and the result is 1 + 0.25 * 2 = 1.5.
float CatmullRom(float p0, float p1, float p2, float p3, float t)
{
    const float cubic = 3.0f * p1 - p0 - 3.0f * p2 + p3;
    const float quadratic = 2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3;
    return p1 + 0.5f * t * ((p2 - p0) + t * (quadratic + t * cubic));
}

std::uint32_t ParticleDynamicProperty::KeyStride(std::int32_t curveType)
{
    switch (curveType)
    {
    case LINEAR:
    case SMOOTH:
        return 2;
    case RANDOM_LINEAR:
    case RANDOM_SMOOTH:
        return 3;
    default:
        return 0;
    }
}

bool ParticleDynamicProperty::FindKey(float x, std::uint32_t& outIndex, float& outFraction) const
{
    outIndex = 0;
    outFraction = 0.0f;
    const std::uint32_t stride = KeyStride(type);
    if (stride == 0)
        return false;
    const std::uint32_t whole = keys.Count() / stride;
    if (whole < LeastKeys(type))
        return false;
    if (x > 1.0f)
        x = 1.0f;
    if (x < 0.0f)
        x = 0.0f;
    // The last real key: a smooth curve's final key is an outer one, which the value reads past the span.
    const std::uint32_t lastIndex = (IsSmooth(type) ? whole - 2 : whole - 1) * stride;
    // A smooth search starts at the third key, so that i - 2 * stride and i + stride both stay
    // inside the array when EvaluateWithFactor reads the outer keys.
    std::uint32_t i = IsSmooth(type) ? 2 * stride : stride;
    while (i <= lastIndex && keys[i] < x)
        i += stride;
    if (i > lastIndex)
        return false;
    outIndex = i;
    // With linear keys (0, 10), (0.5, 20), (1, 40) and x = 0.75, the loop stops at i = 4 and the
    // fraction is (0.75 - 0.5) / 0.5 = 0.5, which makes the value 30.
    outFraction = (x - keys[i - stride]) / (keys[i] - keys[i - stride]);
    return true;
}

float ParticleDynamicProperty::EndValue(float r) const
{
    const std::uint32_t stride = KeyStride(type);
    const std::uint32_t whole = stride != 0 ? keys.Count() / stride : 0;
    if (whole == 0)
        return 0.0f;
    // Skips a smooth curve's outer key, but a lone key has to serve as the end itself.
    const std::uint32_t last = IsSmooth(type) && whole >= 2 ? whole - 2 : whole - 1;
    const float first = keys[last * stride + 1];
    if (stride == 2)
        return first;
    return Lerp(first, keys[last * stride + 2], r);
}

float ParticleDynamicProperty::EvaluateWithFactor(float x, float r) const
{
    switch (type)
    {
    case CONSTANT:
        return a;
    case RANDOM_RANGE:
        return a + r * (b - a);
    case LINEAR:
    case SMOOTH:
    case RANDOM_LINEAR:
    case RANDOM_SMOOTH:
        break;
    default:
        return 0.0f;
    }
    std::uint32_t i = 0;
    float f = 0.0f;
    if (!FindKey(x, i, f))
        return EndValue(r);
    // One index and fraction serve both curves of a random type, because va and vb share the key's
    // time.
    const std::uint32_t s = KeyStride(type);
    const ParticleArray<float>& k = keys;
    switch (type)
    {
    case LINEAR:
        return Lerp(k[i - s + 1], k[i + 1], f);
    case SMOOTH:
        return CatmullRom(k[i - 2 * s + 1], k[i - s + 1], k[i + 1], k[i + s + 1], f);
    case RANDOM_LINEAR:
        return Lerp(Lerp(k[i - s + 1], k[i + 1], f), Lerp(k[i - s + 2], k[i + 2], f), r);
    // RANDOM_SMOOTH ends up here, as the first switch has already returned for the types without
    // keys.
    default:
    {
        const float first = CatmullRom(k[i - 2 * s + 1], k[i - s + 1], k[i + 1], k[i + s + 1], f);
        const float second = CatmullRom(k[i - 2 * s + 2], k[i - s + 2], k[i + 2], k[i + s + 2], f);
        return Lerp(first, second, r);
    }
    }
}

float ParticleDynamicProperty::Evaluate(float x) const
{
    const float r = DrawsFactor(type) ? DrawParticleFactor() : 0.0f;
    return EvaluateWithFactor(x, r);
}

float ParticleDynamicProperty::EvaluateWithHalfFactor(float x, std::uint16_t r) const
{
    return EvaluateWithFactor(x, FromHalf(r));
}

void ParticleDynamicProperty::EvaluateOverLife(std::uint8_t* motionRecords, std::uint32_t count,
                                               std::uint32_t pointsPerParticle, const std::uint8_t* factorStream,
                                               std::uint32_t factorStride) const
{
    constexpr std::uint32_t MOTION_BYTES = 24;
    constexpr std::uint32_t AGE = 12;
    constexpr std::uint32_t LIFETIME = 16;
    constexpr std::uint32_t EXTRA = 20;
    if (pointsPerParticle == 0 || motionRecords == nullptr)
        return;
    const bool factored = DrawsFactor(type);
    for (std::uint32_t p = 0; p < count; p += pointsPerParticle)
    {
        std::uint8_t* record = motionRecords + std::size_t(p) * MOTION_BYTES;
        float value = a;
        if (type != CONSTANT)
        {
            const float x = LifeFraction(LoadFloat(record + AGE), LoadFloat(record + LIFETIME));
            // Without a factor stream r stays 0, which selects a of a range or the first of two
            // curves.
            float r = 0.0f;
            if (factored && factorStream != nullptr)
            {
                std::uint16_t half;
                std::memcpy(&half, factorStream + std::size_t(p) * factorStride, sizeof(half));
                r = FromHalf(half);
            }
            value = EvaluateWithFactor(x, r);
        }
        std::memcpy(record + EXTRA, &value, sizeof(value));
    }
}

const char* ParticleDynamicProperty::FindKeyFault() const
{
    const std::uint32_t stride = KeyStride(type);
    if (stride == 0)
        return nullptr;
    if (keys.Count() % stride != 0)
        return "its keys are not a whole number of keys";
    const std::uint32_t whole = keys.Count() / stride;
    if (whole < LeastKeys(type))
        return IsSmooth(type) ? "a smooth curve has fewer than 4 keys" : "a linear curve has fewer than 2 keys";
    const std::uint32_t first = IsSmooth(type) ? 1 : 0;
    const std::uint32_t last = IsSmooth(type) ? whole - 2 : whole - 1;
    // Evaluation clamps x to [0, 1], hence the exact ends: a first key above 0 would give negative
    // fractions before it, and a last key below 1 would leave a flat tail from EndValue.
    if (keys[first * stride] != 0.0f)
        return "its first key is not at time 0";
    if (keys[last * stride] != 1.0f)
        return "its last key is not at time 1";
    return nullptr;
}

bool ParticleDynamicProperty::Serialize(Serializer& handle)
{
    SerializerContext& context = handle.Context();
    SerializeInt32(context, &type);
    SerializeFloat(context, &a);
    SerializeFloat(context, &b);
    return keys.Serialize(handle);
}
}
