#pragma once  // Tests/libs/QelRenderer/Particles/ParticleLayoutImage.h
#include <bit>
#include <cstdint>
#include <vector>

namespace QelRendererTest
{
// Writes a particle layout's body field by field from the effect file's table: bytes, int32, floats, vectors,
// dynprops (type, a, b, keys) and arrays (count, 8-byte identifier, elements on first use). The swapped form
// reverses every int32, float and identifier; raw records stay little-endian.
class ParticleLayoutImage
{
public:
    explicit ParticleLayoutImage(bool swap, std::uint64_t firstId = 1) : m_swap(swap), m_nextId(firstId) {}

    void Byte(std::uint8_t value) { bytes.push_back(value); }
    void Int(std::int32_t value) { Word(static_cast<std::uint32_t>(value), m_swap); }
    void Float(float value) { Word(std::bit_cast<std::uint32_t>(value), m_swap); }
    void Vector(float x, float y, float z)
    {
        Float(x);
        Float(y);
        Float(z);
    }
    // count and a fresh identifier (0 for an empty array); the caller then writes the elements.
    std::uint64_t ArrayHead(std::int32_t count)
    {
        const std::uint64_t id = count != 0 ? m_nextId++ : 0;
        ArrayHeadWithId(count, id);
        return id;
    }
    void ArrayHeadWithId(std::int32_t count, std::uint64_t id)
    {
        Int(count);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<std::uint8_t>(id >> (8 * (m_swap ? 7 - i : i))));
    }
    void FloatArray(const std::vector<float>& values)
    {
        ArrayHead(static_cast<std::int32_t>(values.size()));
        for (float value : values)
            Float(value);
    }
    void Dynprop(std::int32_t type, float a, float b, const std::vector<float>& keys = {})
    {
        Int(type);
        Float(a);
        Float(b);
        FloatArray(keys);
    }
    void EmptyArrays(int count)
    {
        for (int i = 0; i < count; ++i)
            ArrayHead(0);
    }
    // Raw record fields: little-endian whatever the swap.
    void RawWord(std::uint32_t value) { Word(value, false); }
    void RawFloat(float value) { Word(std::bit_cast<std::uint32_t>(value), false); }

    std::vector<std::uint8_t> bytes;

private:
    void Word(std::uint32_t value, bool swap)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * (swap ? 3 - i : i))));
    }

    bool m_swap;
    std::uint64_t m_nextId;
};

// What a layout body holds: the defaults, or (arrays) the second golden's non-empty arrays, with the faults the
// refusal cases put in.
struct LayoutSpec
{
    bool swap = false;
    bool arrays = false;
    std::uint64_t firstId = 1;  // the identifiers before the layout's in a whole file come first
    std::int32_t rotatorCount = 1;
    std::int32_t rotatorAxisCount = 1;
    std::int32_t rotatorSpeedCount = 1;
    std::vector<float> colourTimes = {0.0f, 1.0f};
    std::int32_t colourComponentCount = 8;
    std::int32_t colourComponentOffset = 0;  // added to every component (0, 30, ... 210)
    std::int32_t cycleCount = 0;
    float spreadAngleB = 0.0f;
    std::int32_t maxFrequencyCount = 1;  // written under the minimum frequencies' identifier
    std::int32_t lifetimeType = 2;
    std::vector<float> lifetimeKeys = {0.0f, 1.0f, 1.0f, 3.0f};
    std::int32_t orientationSpeedType = 1;
    std::int32_t emitterPointsCountOnFile = 2;  // two vectors follow whatever the count says
    std::uint8_t atlasAnimated = 0;
    std::int32_t atlasColumns = 1;
    std::uint8_t ribbon = 0;
    std::int32_t ribbonPoints = 5;
};

inline std::vector<std::uint8_t> LayoutImage(const LayoutSpec& spec)
{
    ParticleLayoutImage out(spec.swap, spec.firstId);
    const bool arrays = spec.arrays;
    out.Byte(1);                       // 1 instanced
    out.Int(3);                        // 2 emitterShape
    out.Vector(0, 0, 0);               // 3 emitterOffset
    out.Vector(1, 1, 1);               // 4 emitterSize
    out.Byte(1);                       // 5 ringEdgeOnly
    out.Dynprop(0, 0, 0);              // 6 ringInnerRadius
    out.Dynprop(0, 0, 0);              // 7 ringRadius
    out.Float(0);                      // 8 sphereRadius
    out.Vector(0, 0, 0);               // 9 lineVector
    out.Byte(0);                       // 10 has3DSize
    out.Byte(spec.atlasAnimated);      // 11 atlasAnimated
    out.Byte(0);                       // 12 atlasRandomStart
    out.Dynprop(0, 30, 30);            // 13 atlasFrameRate
    out.Int(spec.atlasColumns);        // 14 atlasColumns
    out.Int(1);                        // 15 atlasRows
    out.Float(0);                      // 16 uScrollSpeed
    out.Float(0);                      // 17 vScrollSpeed
    out.Float(0);                      // 18 maxDuration
    out.Int(spec.cycleCount);          // 19 cycleCount
    out.Dynprop(0, 1, 1);              // 20 emissionDuration
    out.Dynprop(0, 0, 0);              // 21 pauseDuration
    out.Byte(0);                       // 22 startPaused
    out.Byte(0);                       // 23 loopLife
    if (arrays)                        // 24 lifetime
        out.Dynprop(spec.lifetimeType, 0, 3, spec.lifetimeKeys);
    else
        out.Dynprop(0, 3, 3);
    out.Dynprop(0, 1, 1);              // 25 sizeMultiplier
    out.Byte(1);                       // 26 uniformSize
    out.Dynprop(0, 1, 1);              // 27 sizeY
    out.Dynprop(0, 1, 1);              // 28 sizeX
    out.Dynprop(0, 1, 1);              // 29 sizeZ
    out.Byte(0);                       // 30 distanceEmission
    out.Dynprop(0, 0, 0);              // 31 speed
    out.Vector(0, 0, 1);               // 32 direction
    out.Vector(1, 0, 0);               // 33 spreadAxis
    out.Dynprop(0, 0, spec.spreadAngleB);  // 34 spreadAngle
    out.Dynprop(0, 1, 1);              // 35 emissionRate
    out.Byte(0);                       // 36 rotation
    out.Dynprop(0, 0, 0);              // 37 rotationSpeed
    out.Dynprop(0, 0, 0);              // 38 initialRotation
    out.Byte(0);                       // 39 stopRotationOnCollision
    out.Byte(arrays ? 1 : 0);          // 40 orientation
    if (arrays)                        // 41 orientationRotators: speed, key-array words, axis, flag, padding
    {
        out.ArrayHead(1);
        out.RawWord(static_cast<std::uint32_t>(spec.orientationSpeedType));
        out.RawFloat(0.5f);
        out.RawFloat(1.5f);
        for (int i = 0; i < 3; ++i)
            out.RawWord(0);
        out.RawFloat(0.0f);
        out.RawFloat(1.0f);
        out.RawFloat(0.0f);
        out.Byte(1);
        for (int i = 0; i < 3; ++i)
            out.Byte(0);
    }
    else
        out.EmptyArrays(1);
    out.Vector(0, 0, arrays ? -9.5f : 0);  // 42 gravity
    if (arrays)                        // 43 rotatorCentres, 44 rotatorAxes, 45 rotatorSpeeds
    {
        out.ArrayHead(spec.rotatorCount);
        for (int i = 0; i < spec.rotatorCount; ++i)
            out.Vector(static_cast<float>(i), 2, 3);
        out.ArrayHead(spec.rotatorAxisCount);
        for (int i = 0; i < spec.rotatorAxisCount; ++i)
            out.Vector(0, 0, 1);
        out.ArrayHead(spec.rotatorSpeedCount);
        for (int i = 0; i < spec.rotatorSpeedCount; ++i)
            out.Dynprop(0, 2, 2);
    }
    else
        out.EmptyArrays(3);
    out.Byte(0);                       // 46 sizeOverLife
    out.Byte(1);                       // 47 uniformSizeOverLife
    out.Dynprop(0, 0, 0);              // 48 sizeOverLifeX
    out.Dynprop(0, 0, 0);              // 49 sizeOverLifeY
    out.Dynprop(0, 0, 0);              // 50 sizeOverLifeZ
    if (arrays)                        // 51 colourKeyTimes, 52 colourKeys, 53 emitterPoints
    {
        out.FloatArray(spec.colourTimes);
        out.ArrayHead(spec.colourComponentCount);
        for (int i = 0; i < spec.colourComponentCount; ++i)
            out.Int(i * 30 + spec.colourComponentOffset);
        out.ArrayHead(spec.emitterPointsCountOnFile);
        out.Vector(1, 0, 0);
        out.Vector(-1, 0, 0);
    }
    else
        out.EmptyArrays(3);
    out.Byte(spec.ribbon);             // 54 ribbon
    out.Float(10);                     // 55 ribbonMaxLength
    out.Int(spec.ribbonPoints);        // 56 ribbonPoints
    out.Float(1);                      // 57 ribbonWidth
    out.Byte(1);                       // 58 ribbonMoveWithLink
    out.Byte(arrays ? 7 : 0);          // 59 reserved
    if (arrays)                        // 60 attractorPositions, 61 attractorStrengths, 62 dragProperties
    {
        out.ArrayHead(1);
        out.Vector(5, 5, 5);
        out.FloatArray({4.5f});
        out.ArrayHead(1);
        out.Dynprop(4, 0, 0, {0, 1, 2, 1, 3, 4});
    }
    else
        out.EmptyArrays(3);
    out.Byte(0);                       // 63 writeSpeed
    out.Float(1);                      // 64 speedScale
    out.Float(1);                      // 65 timeScale
    out.Byte(0);                       // 66 reserved
    out.Byte(0);                       // 67 reserved
    out.Byte(1);                       // 68 reserved
    if (arrays)                        // 69 wobbleDirections, 70 and 71 the frequencies, sharing one storage
    {
        out.ArrayHead(1);
        out.Vector(0, 1, 0);
        const std::uint64_t shared = out.ArrayHead(1);
        out.Float(2.0f);
        out.ArrayHeadWithId(spec.maxFrequencyCount, shared);
    }
    else
        out.EmptyArrays(3);
    out.Byte(0);                       // 72 depthSort
    out.Byte(0);                       // 73 moveWithLink
    if (arrays)                        // 74 sphere, 75 plane and 76 box colliders
    {
        out.ArrayHead(1);
        for (float value : {1.0f, 2.0f, 3.0f, 0.5f})
            out.RawFloat(value);
        out.RawWord(0);
        out.RawFloat(4.0f);
        out.ArrayHead(1);
        for (float value : {0.0f, 0.0f, 0.0f, 0.25f})
            out.RawFloat(value);
        out.RawWord(1);
        for (float value : {0.0f, 0.0f, 1.0f})
            out.RawFloat(value);
        out.ArrayHead(1);
        for (float value : {1.0f, 1.0f, 1.0f, 0.75f})
            out.RawFloat(value);
        out.RawWord(2);
        for (float value : {2.0f, 3.0f, 4.0f})
            out.RawFloat(value);
    }
    else
        out.EmptyArrays(3);
    return out.bytes;
}

inline LayoutSpec ArraysSpec(bool swap = false)
{
    LayoutSpec spec;
    spec.arrays = true;
    spec.swap = swap;
    return spec;
}
}
