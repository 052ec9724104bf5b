#pragma once  // Tools/BattleRunner/RunnerArguments.h
#include "Common/Math/LocalVector3.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace BattleRunner
{
// The whole text as a decimal number within minimum..maximum; false (out untouched) otherwise.
template <typename T>
bool ParseNumber(std::string_view text, T minimum, T maximum, T& out)
{
    std::int64_t value = 0;
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (code != std::errc{} || end != text.data() + text.size() || text.empty())
        return false;
    if (value < static_cast<std::int64_t>(minimum) || value > static_cast<std::int64_t>(maximum))
        return false;
    out = static_cast<T>(value);
    return true;
}

// "x,y,z": three finite numbers and nothing after them; false otherwise (out may be half written).
inline bool ParsePoint(const char* text, Math::LocalVector3& out)
{
    char rest = 0;
    return text != nullptr && std::sscanf(text, "%f,%f,%f%c", &out.x, &out.y, &out.z, &rest) == 3 &&
           std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}
}
