#pragma once  // Src/Platform/Steam/StatsSchema.h
#include <cstdint>
#include <span>
#include <string_view>

// The game's statistics and achievements as the platform knows them (what the publisher declares for the app):
// 96 keys, 52 achievements, 32 integer and 12 float statistics. A key outside this list does not exist for the
// client calls. Keys are upper-case words joined by "_"; achievements mostly begin with "ACH_", statistics with
// "ID_" (the level and credits achievements keep their "ID_" keys). Any thread: constant data.
namespace Steam
{
enum class StatKind : std::uint32_t
{
    Achievement = 0,
    Int = 1,
    Float = 2,
};

struct StatSchemaEntry
{
    StatKind kind;
    const char* key;
};

constexpr std::size_t STAT_SCHEMA_SIZE = 96;

// Achievements first, then the integer, then the float statistics.
std::span<const StatSchemaEntry, STAT_SCHEMA_SIZE> GetStatsSchema();
// The entry of a key (exact, case-sensitive), or null.
const StatSchemaEntry* FindStat(std::string_view key);
}
