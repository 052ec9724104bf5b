#pragma once
#include <cstdint>

namespace Math
{
// Widens an IEEE 754 binary16 value to the bits of the equal binary32 value (exact: every half is a float).
// Zero keeps its sign, subnormal halves become normal floats, infinities and NaNs keep their payload bits.
// Any thread.
std::uint32_t HalfToFloat(std::uint16_t half);

// Narrows the bits of a binary32 value to binary16 by truncation (towards zero): magnitudes past the largest
// half exponent become infinity, NaNs stay NaNs (quiet, sign kept), values below the smallest normal half become
// subnormals, and those below the smallest subnormal become zero of the same sign. Any thread.
std::uint16_t FloatToHalf(std::uint32_t bits);
}
