/*
 * Converts between float coordinates and 64-bit fixed-point millionths. FromLocal and AddLocal
 * share ToFixedCoordinate, so offsets and positions follow one rounding rule, and AddLocal then
 * sums in integers. Values that do not fit are clamped, with one process-wide flag for conversions
 * and one for sums to limit the logging.
 */
#include "Common/Math/FixedVector3.h"

#include "Common/DebugOutput.h"
#include "Common/Math/LocalVector3.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace Math
{
namespace
{
constexpr double UNITS_PER_WORLD_UNIT = 1000000.0;
constexpr std::int64_t FIXED_MIN = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t FIXED_MAX = std::numeric_limits<std::int64_t>::max();
// 2^63: the first double past FIXED_MAX. -2^63 itself is FIXED_MIN and converts exactly.
constexpr double TWO_POW_63 = 9223372036854775808.0;

// Conversions run on the fixed step, so a bad input would otherwise flood the log every 50 ms.
std::atomic<bool> g_conversionReported{false};
std::atomic<bool> g_sumReported{false};

std::int64_t ToFixedCoordinate(float coordinate)
{
    // Both operations in double and truncation toward zero: this is the bit-exact rule peers rely on.
    const double scaled = static_cast<double>(coordinate) * UNITS_PER_WORLD_UNIT + 0.5;
    std::int64_t clamped = 0;
    // NaN is tested first because it fails both range comparisons and would otherwise reach the
    // cast, whose result is then undefined.
    if (std::isnan(scaled))
        clamped = 0;
    else if (scaled >= TWO_POW_63)
        clamped = FIXED_MAX;
    else if (scaled < -TWO_POW_63)
        clamped = FIXED_MIN;
    else
        return static_cast<std::int64_t>(scaled);

    // exchange returns the previous value, so a single thread sees false and logs even when
    // several clamp at once. Relaxed order is enough, as the flag guards no other data.
    if (!g_conversionReported.exchange(true, std::memory_order_relaxed))
    {
        Common::DebugPrint("FixedVector3: coordinate %.9g has no fixed-point value, using %lld (reported once)\n",
            static_cast<double>(coordinate), static_cast<long long>(clamped));
    }
    return clamped;
}

std::int64_t AddClamped(std::int64_t value, std::int64_t offset)
{
    std::int64_t clamped = 0;
    // The limit is moved by the offset instead of testing the sum, because signed overflow is
    // undefined: with offset 5, value may be at most FIXED_MAX - 5. Checking the offset's sign
    // first keeps this subtraction itself in range.
    if (offset > 0 && value > FIXED_MAX - offset)
        clamped = FIXED_MAX;
    else if (offset < 0 && value < FIXED_MIN - offset)
        clamped = FIXED_MIN;
    else
        return value + offset;

    if (!g_sumReported.exchange(true, std::memory_order_relaxed))
    {
        Common::DebugPrint("FixedVector3::AddLocal: %lld + %lld leaves the fixed-point range, using %lld "
            "(reported once)\n", static_cast<long long>(value), static_cast<long long>(offset),
            static_cast<long long>(clamped));
    }
    return clamped;
}

float ToLocalCoordinate(std::int64_t coordinate)
{
    // Divided in double, which holds integers up to 2^53 exactly; going to float first would round
    // the coordinate before the division.
    return static_cast<float>(static_cast<double>(coordinate) / UNITS_PER_WORLD_UNIT);
}
}

FixedVector3 FixedVector3::FromLocal(const LocalVector3& local)
{
    return {ToFixedCoordinate(local.x), ToFixedCoordinate(local.y), ToFixedCoordinate(local.z)};
}

void FixedVector3::AddLocal(const LocalVector3& offset)
{
    // Opposite offsets need not cancel: 1.0 adds 1,000,000 but -1.0 takes off only 999,999,
    // leaving x one higher.
    x = AddClamped(x, ToFixedCoordinate(offset.x));
    y = AddClamped(y, ToFixedCoordinate(offset.y));
    z = AddClamped(z, ToFixedCoordinate(offset.z));
}

LocalVector3 FixedVector3::ToLocal() const
{
    return {ToLocalCoordinate(x), ToLocalCoordinate(y), ToLocalCoordinate(z)};
}
}
