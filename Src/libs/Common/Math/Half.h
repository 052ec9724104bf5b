#pragma once
#include <cstdint>

namespace Math
{
// Widens an IEEE 754 binary16 value to the bits of the equal binary32 value (exact: every half is a float).
// Zero keeps its sign, subnormal halves become normal floats, infinities and NaNs keep their payload bits.
// Any thread.
std::uint32_t HalfToFloat(std::uint16_t half);
}
