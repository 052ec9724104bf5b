#include "Common/Math/Scalar.h"

#include <cmath>
#include <cstdint>

namespace Math
{
namespace
{
// pi / 2 in three parts (the first two with trailing zero bits), so that k times each of the first two is exact
// for the quadrant counts of |radians| up to 1e6, and the reduced angle keeps about 80 good bits.
constexpr double HALF_PI_1 = 1.57079632673412561417e+00;
constexpr double HALF_PI_2 = 6.07710050630396597660e-11;
constexpr double HALF_PI_3 = 2.02226624879595063154e-21;
constexpr double TWO_OVER_PI = 6.36619772367581382433e-01;
constexpr double TWO_PI = 6.28318530717958647693e+00;
// Beyond this the quadrant count no longer fits the exact products; such angles are first taken modulo 2 pi.
constexpr double DIRECT_REDUCTION_LIMIT = 1.0e6;

// Taylor series on |r| <= pi / 4, where the first omitted terms (r^17 / 17!, r^18 / 18!) are below 1e-16.
double SinKernel(double r)
{
    const double r2 = r * r;
    double sum = -1.0 / 1307674368000.0;  // -1 / 15!
    sum = sum * r2 + 1.0 / 6227020800.0;  // 1 / 13!
    sum = sum * r2 - 1.0 / 39916800.0;    // -1 / 11!
    sum = sum * r2 + 1.0 / 362880.0;      // 1 / 9!
    sum = sum * r2 - 1.0 / 5040.0;        // -1 / 7!
    sum = sum * r2 + 1.0 / 120.0;         // 1 / 5!
    sum = sum * r2 - 1.0 / 6.0;           // -1 / 3!
    return r + r * r2 * sum;
}

double CosKernel(double r)
{
    const double r2 = r * r;
    double sum = 1.0 / 20922789888000.0;  // 1 / 16!
    sum = sum * r2 - 1.0 / 87178291200.0; // -1 / 14!
    sum = sum * r2 + 1.0 / 479001600.0;   // 1 / 12!
    sum = sum * r2 - 1.0 / 3628800.0;     // -1 / 10!
    sum = sum * r2 + 1.0 / 40320.0;       // 1 / 8!
    sum = sum * r2 - 1.0 / 720.0;         // -1 / 6!
    sum = sum * r2 + 1.0 / 24.0;          // 1 / 4!
    return 1.0 - 0.5 * r2 + r2 * r2 * sum;
}

// The angle as r + quadrant x pi / 2 with |r| <= pi / 4 (a hair more at the rounding boundaries, where the series
// is still accurate). Any finite angle.
double Reduce(double angle, std::int64_t& quadrant)
{
    // Whole turns off first: such angles have lost their precision anyway, but not their determinism. A pass leaves
    // about 2^-50 of the angle (below 1e4 up to 5.8e19), so the largest float takes three.
    while (angle > DIRECT_REDUCTION_LIMIT || angle < -DIRECT_REDUCTION_LIMIT)
    {
        // trunc in double: the same whole number that a 64-bit integer held where one could.
        const double turns = std::trunc(angle / TWO_PI);
        angle = angle - turns * TWO_PI;
    }
    const double scaled = angle * TWO_OVER_PI;
    quadrant = static_cast<std::int64_t>(scaled >= 0.0 ? scaled + 0.5 : scaled - 0.5);  // nearest, halves away
    const double k = static_cast<double>(quadrant);
    return ((angle - k * HALF_PI_1) - k * HALF_PI_2) - k * HALF_PI_3;
}

// Sine of quadrant x pi / 2 + r from the kernels, by quadrant.
float FromQuadrant(std::int64_t quadrant, double r)
{
    switch (quadrant & 3)
    {
    case 0:
        return static_cast<float>(SinKernel(r));
    case 1:
        return static_cast<float>(CosKernel(r));
    case 2:
        return static_cast<float>(-SinKernel(r));
    default:
        return static_cast<float>(-CosKernel(r));
    }
}

bool IsFinite(float value)
{
    return value - value == 0.0f;  // NaN and infinities give NaN
}
}

float FloatSin(float radians)
{
    if (!IsFinite(radians))
        return radians - radians;
    if (radians == 0.0f)
        return radians;  // keeps the sign of a zero
    std::int64_t quadrant = 0;
    const double r = Reduce(static_cast<double>(radians), quadrant);
    return FromQuadrant(quadrant, r);
}

float FloatCos(float radians)
{
    if (!IsFinite(radians))
        return radians - radians;
    std::int64_t quadrant = 0;
    const double r = Reduce(static_cast<double>(radians), quadrant);
    return FromQuadrant(quadrant + 1, r);
}
}
