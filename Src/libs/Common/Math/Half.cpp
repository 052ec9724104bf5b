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

std::uint16_t FloatToHalf(std::uint32_t bits)
{
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    const std::uint32_t mantissa = bits & 0x7FFFFFu;

    if (exponent == 0xFFu)
    {
        if (mantissa == 0)
            return static_cast<std::uint16_t>(sign | 0x7C00u);
        const std::uint32_t top = mantissa >> 13;
        return static_cast<std::uint16_t>(sign | 0x7C00u | (top != 0 ? top : 0x200u));
    }
    if (exponent > 142)
        return static_cast<std::uint16_t>(sign | 0x7C00u);
    if (exponent > BIAS_SHIFT)
        return static_cast<std::uint16_t>(sign | ((exponent - BIAS_SHIFT) << 10) | (mantissa >> 13));
    if (exponent <= 101)
        return 0;
    // Subnormal half: the implicit one joins the mantissa, shifted down by the missing exponent steps.
    const std::uint32_t full = mantissa | 0x800000u;
    return static_cast<std::uint16_t>(sign | ((full >> (1 + BIAS_SHIFT - exponent)) >> 13));
}
}
