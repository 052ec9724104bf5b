#pragma once  // Tools/BattleRunner/RunnerArguments.h
#include <charconv>
#include <cstdint>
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
}
