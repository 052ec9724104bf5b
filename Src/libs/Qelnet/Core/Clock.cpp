/*
 * Supplies a millisecond counter, UTC wall-clock time with date texts, and a few string helpers.
 * Wall-clock readings all go through GetTimeOfDay, which converts a file time, a count of
 * 100-nanosecond units since 1601, to Unix time. Either clock can be replaced by a function, and
 * the date texts then follow the replacement.
 */
#include "QelNet/Clock.h"

#include "Platform/Win32/Timing.h"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace QelNet
{
namespace
{
// Microseconds between 1601-01-01 (the file-time origin) and 1970-01-01.
constexpr std::uint64_t FILETIME_TO_UNIX_MICROSECONDS = 11644473600000000ull;

// Null means that the system clock is used. The pointers are atomic, so one thread can replace a
// source while another reads the time.
std::atomic<MillisecondSource> g_millisecondSource{nullptr};
std::atomic<FileTimeSource> g_wallClockSource{nullptr};

std::uint64_t SystemTimeAsFileTime()
{
    if (FileTimeSource source = g_wallClockSource.load())
        return source();
    // Nanoseconds are cut to whole microseconds, then multiplied by 10 to get file-time units, so
    // the last digit never carries information.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::uint64_t>(now.tv_sec) * 1000000ull + static_cast<std::uint64_t>(now.tv_nsec) / 1000) *
               10ull +
           FILETIME_TO_UNIX_MICROSECONDS * 10ull;
}

std::tm UtcNow()
{
    std::uint64_t seconds = 0;
    std::uint32_t microseconds = 0;
    GetTimeOfDay(seconds, microseconds);
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    ::gmtime_r(&time, &parts);
    return parts;
}
}

std::uint32_t GetMilliseconds()
{
    if (MillisecondSource source = g_millisecondSource.load())
        return source();
    // The base is taken on the first call, so the counter starts near 0 then. As a 32-bit value it
    // wraps after about 49.7 days, so compare times by unsigned subtraction.
    static const std::uint32_t base = Win32::timeGetTime();
    return Win32::timeGetTime() - base;
}

void GetTimeOfDay(std::uint64_t& outSeconds, std::uint32_t& outMicroseconds)
{
    const std::uint64_t fileTime = SystemTimeAsFileTime();
    const std::uint64_t microseconds = fileTime / 10;
    // A time before 1970 becomes 0, since the unsigned subtraction would otherwise give a huge
    // value.
    const std::uint64_t sinceUnix =
        microseconds >= FILETIME_TO_UNIX_MICROSECONDS ? microseconds - FILETIME_TO_UNIX_MICROSECONDS : 0;
    outSeconds = sinceUnix / 1000000ull;
    outMicroseconds = static_cast<std::uint32_t>(sinceUnix % 1000000ull);
}

std::uint64_t GetMicroseconds()
{
    std::uint64_t seconds = 0;
    std::uint32_t microseconds = 0;
    GetTimeOfDay(seconds, microseconds);
    return seconds * 1000000ull + microseconds;
}

std::string GetDateString()
{
    const std::tm parts = UtcNow();
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 stand for January 2024.
    std::snprintf(text, sizeof(text), "%d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    return text;
}

std::string GetDateTimeString()
{
    const std::tm parts = UtcNow();
    char text[48];
    std::snprintf(text, sizeof(text), "%d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
        parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// Passing null for either source brings back the system clock for it.
void SetClockSourcesForTesting(MillisecondSource milliseconds, FileTimeSource wallClock)
{
    g_millisecondSource.store(milliseconds);
    g_wallClockSource.store(wallClock);
}

void Split(const std::string& text, const std::string& separator, std::vector<std::string>& outPieces)
{
    // An empty separator is found at position 0 each time and would never shorten the rest, so the
    // loop would not end.
    if (separator.empty())
    {
        outPieces.push_back(text);
        return;
    }
    std::string rest = text;
    // Pieces are appended to what outPieces already holds, and empty ones are kept: "a,,b" split
    // at "," gives "a", "" and "b".
    for (std::size_t found = rest.find(separator); found != std::string::npos; found = rest.find(separator))
    {
        outPieces.push_back(rest.substr(0, found));
        rest = rest.substr(found + separator.size());
    }
    outPieces.push_back(rest);
}

std::string Left(const std::string& text, std::size_t count)
{
    return text.substr(0, count);
}

std::string Right(const std::string& text, std::size_t count)
{
    // The test comes first because size minus count would wrap for a count above the size.
    return count >= text.size() ? text : text.substr(text.size() - count);
}
}
