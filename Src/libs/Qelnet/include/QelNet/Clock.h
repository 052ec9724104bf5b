#pragma once  // Src/libs/Qelnet/include/QelNet/Clock.h
#include <cstdint>
#include <string>
#include <vector>

namespace QelNet
{
// The library's own clocks, independent of the game's. Any thread.

// Milliseconds since the first call of this clock in the process (which returns 0), from the multimedia timer;
// the unsigned difference keeps counting across a wrap of the timer. Every deadline of the library uses it.
std::uint32_t GetMilliseconds();

// The current UTC wall time since 1970-01-01 as whole seconds and the microseconds within the second.
void GetTimeOfDay(std::uint64_t& outSeconds, std::uint32_t& outMicroseconds);
// Seconds * 1,000,000 + microseconds of GetTimeOfDay.
std::uint64_t GetMicroseconds();
// The UTC date as YYYYMMDD, for example "20111105".
std::string GetDateString();
// The UTC date and time as "2011-11-05 09:04:07".
std::string GetDateTimeString();

// Test hooks. The millisecond source replaces GetMilliseconds' whole answer; the wall source gives the system
// time as a file time (100-nanosecond units since 1601-01-01 UTC), which the wall clock converts. Null restores
// the real clocks. Set them while no other thread reads the clocks.
using MillisecondSource = std::uint32_t (*)();
using FileTimeSource = std::uint64_t (*)();
void SetClockSourcesForTesting(MillisecondSource milliseconds, FileTimeSource wallClock);

// Text utilities.
// Appends the pieces of `text` between occurrences of `separator` (which are dropped) to the list; the rest
// after the last one is appended even when empty. An empty separator appends the whole text.
void Split(const std::string& text, const std::string& separator, std::vector<std::string>& outPieces);
// The first / last min(count, length) characters.
std::string Left(const std::string& text, std::size_t count);
std::string Right(const std::string& text, std::size_t count);
}
