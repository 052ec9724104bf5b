#pragma once
#include <cstdint>

namespace Math
{
// Widens an IEEE 754 binary16 value to the bits of the equal binary32 value (exact: every half is a float).
// Zero keeps its sign, subnormal halves become normal floats, infinities and NaNs keep their payload bits.
// Any thread.
std::uint32_t HalfToFloat(std::uint16_t half);

// Narrows the bits of a binary32 value to binary16 by truncation (towards zero), the sign kept: magnitudes past the
// largest half exponent become infinity; a NaN keeps the top ten bits of its mantissa (0x200 when all ten are 0,
// so it stays a NaN); values below the smallest normal half become subnormals. A float exponent of 101 or below
// (magnitudes under 2^-25, float subnormals and zeros) gives +0 whatever the sign; one of 102 still takes the
// subnormal path, whose shift leaves a zero of the input's sign. Any thread.
std::uint16_t FloatToHalf(std::uint32_t bits);
}
