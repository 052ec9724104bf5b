#pragma once  // Src/libs/Common/Dt.h
#include <cstdint>

namespace Common
{
// The time step handed to every Step and Update: the elapsed time in whole milliseconds (50 in every fixed step,
// the frame time in a frame update). Passed as const Dt&.
struct Dt
{
    constexpr explicit Dt(std::int32_t milliseconds) : ms(milliseconds) {}

    std::int32_t ms;
};
}
