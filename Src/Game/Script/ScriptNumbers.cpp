/*
 * Converts Lua numbers to 32-bit integers and floats with a defined result for each input. The
 * functions that take a state read the number from the stack and hand it to the plain ones, which
 * test the range before casting, because an out-of-range cast is undefined in C++.
 */
#include "Script/ScriptNumbers.h"

#include <lua.hpp>

#include <cmath>
#include <limits>

namespace ScriptNumbers
{
namespace
{
bool FitsInt32(double value)
{
    return std::isfinite(value) && value >= -2147483648.0 && value <= 2147483647.0;
}
}

std::int32_t NearestInteger(double value)
{
    // The tie rule is spelled out rather than left to nearbyint, so the floating-point rounding mode cannot
    // change a result.
    if (!std::isfinite(value))
        return INVALID_INTEGER;
    const double floor = std::floor(value);
    const double fraction = value - floor;
    double rounded = floor;
    // For -2.5 the floor is -3 and the fraction 0.5; -3 is odd, so the result is -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0))
        rounded = floor + 1.0;
    // The range is tested after rounding: 2147483647.5 rounds up to 2147483648 and is invalid.
    return FitsInt32(rounded) ? static_cast<std::int32_t>(rounded) : INVALID_INTEGER;
}

std::int32_t TruncatedInteger(double value)
{
    const double truncated = std::trunc(value);
    return FitsInt32(truncated) ? static_cast<std::int32_t>(truncated) : INVALID_INTEGER;
}

std::int32_t ToNearestInteger(lua_State* state, int index)
{
    return NearestInteger(lua_tonumber(state, index));
}

std::int32_t ToTruncatedInteger(lua_State* state, int index)
{
    return TruncatedInteger(lua_tonumber(state, index));
}

float ToFiniteFloat(lua_State* state, int index)
{
    const double value = lua_tonumber(state, index);
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return 0.0f;
    return static_cast<float>(value);
}
}
