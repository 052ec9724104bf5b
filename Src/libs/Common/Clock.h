#pragma once  // Src/libs/Common/Clock.h
#include <cstdint>

namespace Common
{
// Milliseconds of the high-resolution counter (or of the 32-bit tick count when there is none, which wraps after
// 2^32 ms). No fixed origin: only differences mean anything. Never goes backwards. Any thread.
std::uint64_t GetTimeMs();

// The conversion itself, exposed for its overflow behaviour: count / frequency whole seconds, then the remainder,
// so a large count never overflows the multiplication by 1000.
std::int64_t CounterToMs(std::int64_t count, std::int64_t frequency);
}
