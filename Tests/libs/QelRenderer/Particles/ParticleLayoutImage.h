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
    explicit ParticleLayoutImage(bool swap) : m_swap(swap) {}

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
    std::uint64_t m_nextId = 1;
};
}
