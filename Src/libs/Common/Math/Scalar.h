#pragma once
#include <cmath>

namespace Math
{
// Single-precision scalar helpers. Any thread.
//
// Everything that reaches the simulation's fixed step must have the same bits on every machine. The square root is
// one of the correctly rounded IEEE operations, so the C library's is used; the C libraries' sine and cosine differ
// in their last bits from one version to the next, so these are the project's own, built from + - * / and
// conversions only (computed in double, rounded once to float): the same bits wherever the code is compiled as this
// project compiles it (no fused multiply-add contraction, no fast-math).

// Square root; NaN for a negative argument.
inline float SqrtF(float value)
{
    return std::sqrt(value);
}

// Sine and cosine of an angle in radians: within one unit in the last place of the exact value for |radians| up to
// 1e6 (almost always correctly rounded), still the same bits on every machine beyond; NaN for NaN and infinities.
float FloatSin(float radians);
float FloatCos(float radians);
}
