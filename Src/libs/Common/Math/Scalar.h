#pragma once
#include <cmath>

namespace Math
{
// Single-precision scalar helpers. Any thread. Results are ordinary float arithmetic: they need not be bit-identical
// across machines, so nothing that peers compare may be derived from them.

// Square root; NaN for a negative argument.
inline float SqrtF(float value)
{
    return std::sqrt(value);
}

// Sine of an angle in radians.
inline float FloatSin(float radians)
{
    return std::sin(radians);
}

// Cosine of an angle in radians.
inline float FloatCos(float radians)
{
    return std::cos(radians);
}
}
