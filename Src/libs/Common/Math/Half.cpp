#include "Common/Math/Half.h"

namespace Math
{
namespace
{
// Difference of the exponent biases, 127 - 15.
constexpr std::uint32_t BIAS_SHIFT = 112;
}

std::uint32_t HalfToFloat(std::uint16_t half)
{
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;

    if (exponent == 0x1Fu)
        return sign | 0x7F800000u | (mantissa << 13);
    if (exponent != 0)
        return sign | ((exponent + BIAS_SHIFT) << 23) | (mantissa << 13);
    if (mantissa == 0)
        return sign;

    // Subnormal: shift the leading one up to the implicit bit, lowering the exponent for each step.
    exponent = BIAS_SHIFT + 1;
    while ((mantissa & 0x400u) == 0)
    {
        mantissa <<= 1;
        --exponent;
    }
    mantissa &= 0x3FFu;
    return sign | (exponent << 23) | (mantissa << 13);
}
}
