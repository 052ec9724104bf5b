/*
 * Holds the constant table of every achievement and statistic key with its kind, and finds entries
 * in it by key. The position of an entry is also its index in the value arrays of the user
 * statistics, which work it out by subtracting the table's start from the pointer FindStat
 * returns. The store file, by contrast, identifies values by key, so the order of the table does
 * not affect files already written.
 */
#include "Platform/Steam/StatsSchema.h"

#include <array>

namespace
{
using Steam::StatKind;

// Achievements fill positions 0 to 51, integers 52 to 83 and floats 84 to 95. STAT_SCHEMA_SIZE has
// to change together with the table: one entry too many does not compile, while one too few leaves
// a last entry with a null key, which FindStat would then compare against. Renaming a key abandons
// its saved value, because the old line is skipped on reading and missing from the next store.
// Time statistics run to unit 12, but the other numbered unit keys stop at 6.
constexpr std::array<Steam::StatSchemaEntry, Steam::STAT_SCHEMA_SIZE> SCHEMA = {{
    // Achievements: levels, the credits, map wins, experience, skill uses, quick save and load, point spending,
    // deaths, agonies and play time per unit, totals.
    {StatKind::Achievement, "ID_LEVEL_10"},
    {StatKind::Achievement, "ID_LEVEL_20"},
    {StatKind::Achievement, "ID_LEVEL_30"},
    {StatKind::Achievement, "ID_LEVEL_40"},
    {StatKind::Achievement, "ID_LAUNCH_CREDITS"},
    {StatKind::Achievement, "ACH_WIN_MAP_1"},
    {StatKind::Achievement, "ACH_WIN_MAP_2"},
    {StatKind::Achievement, "ACH_WIN_MAP_3"},
    {StatKind::Achievement, "ACH_WIN_MAP_4"},
    {StatKind::Achievement, "ACH_XP_1000"},
    {StatKind::Achievement, "ACH_XP_10000"},
    {StatKind::Achievement, "ACH_XP_50000"},
    {StatKind::Achievement, "ACH_SKILL_USES_10"},
    {StatKind::Achievement, "ACH_SKILL_USES_100"},
    {StatKind::Achievement, "ACH_SKILL_USES_1000"},
    {StatKind::Achievement, "ACH_QUICK_SAVE"},
    {StatKind::Achievement, "ACH_QUICK_LOAD"},
    {StatKind::Achievement, "ACH_STAT_POINTS_10"},
    {StatKind::Achievement, "ACH_STAT_POINTS_50"},
    {StatKind::Achievement, "ACH_WEAPON_POINTS_10"},
    {StatKind::Achievement, "ACH_WEAPON_POINTS_50"},
    {StatKind::Achievement, "ACH_ARMOR_POINTS_10"},
    {StatKind::Achievement, "ACH_ARMOR_POINTS_50"},
    {StatKind::Achievement, "ACH_DEATH_UNIT_1"},
    {StatKind::Achievement, "ACH_DEATH_UNIT_2"},
    {StatKind::Achievement, "ACH_DEATH_UNIT_3"},
    {StatKind::Achievement, "ACH_DEATH_UNIT_4"},
    {StatKind::Achievement, "ACH_DEATH_UNIT_5"},
    {StatKind::Achievement, "ACH_DEATH_UNIT_6"},
    {StatKind::Achievement, "ACH_AGONY_UNIT_1"},
    {StatKind::Achievement, "ACH_AGONY_UNIT_2"},
    {StatKind::Achievement, "ACH_AGONY_UNIT_3"},
    {StatKind::Achievement, "ACH_AGONY_UNIT_4"},
    {StatKind::Achievement, "ACH_AGONY_UNIT_5"},
    {StatKind::Achievement, "ACH_AGONY_UNIT_6"},
    {StatKind::Achievement, "ACH_TIME_UNIT_1"},
    {StatKind::Achievement, "ACH_TIME_UNIT_2"},
    {StatKind::Achievement, "ACH_TIME_UNIT_3"},
    {StatKind::Achievement, "ACH_TIME_UNIT_4"},
    {StatKind::Achievement, "ACH_TIME_UNIT_5"},
    {StatKind::Achievement, "ACH_TIME_UNIT_6"},
    {StatKind::Achievement, "ACH_TOTAL_STUN_100"},
    {StatKind::Achievement, "ACH_TOTAL_STUN_1000"},
    {StatKind::Achievement, "ACH_TOTAL_FEAR_100"},
    {StatKind::Achievement, "ACH_TOTAL_FEAR_1000"},
    {StatKind::Achievement, "ACH_TOTAL_AGONY_100"},
    {StatKind::Achievement, "ACH_TOTAL_AGONY_1000"},
    {StatKind::Achievement, "ACH_TOTAL_DEATH_TYRRAK_100"},
    {StatKind::Achievement, "ACH_TOTAL_DEATH_UKRA_100"},
    {StatKind::Achievement, "ACH_TOTAL_DEATH_HROLMAR_100"},
    {StatKind::Achievement, "ACH_TOTAL_DEATH_1000"},
    {StatKind::Achievement, "ACH_UNIT_SHEET_100"},
    // Integer statistics: the layout version, first launch, the counters behind the achievements, map wins.
    {StatKind::Int, "ID_STAT_VERSION"},
    {StatKind::Int, "ID_FIRST_LAUNCH"},
    {StatKind::Int, "ID_TOTAL_STUN"},
    {StatKind::Int, "ID_TOTAL_UNIT_AGONY"},
    {StatKind::Int, "ID_TOTAL_FEAR"},
    {StatKind::Int, "ID_EARNED_XP_TOTAL"},
    {StatKind::Int, "ID_DEATH_TYRRAK"},
    {StatKind::Int, "ID_DEATH_UKRA"},
    {StatKind::Int, "ID_DEATH_HROLMAR"},
    {StatKind::Int, "ID_STAT_POINT_SPENT"},
    {StatKind::Int, "ID_WEAPON_POINT_SPENT"},
    {StatKind::Int, "ID_ARMOR_POINT_SPENT"},
    {StatKind::Int, "ID_UNIT_SHEET_OPENED"},
    {StatKind::Int, "ID_DEATH_UNIT_1"},
    {StatKind::Int, "ID_DEATH_UNIT_2"},
    {StatKind::Int, "ID_DEATH_UNIT_3"},
    {StatKind::Int, "ID_DEATH_UNIT_4"},
    {StatKind::Int, "ID_DEATH_UNIT_5"},
    {StatKind::Int, "ID_DEATH_UNIT_6"},
    {StatKind::Int, "ID_AGONY_UNIT_1"},
    {StatKind::Int, "ID_AGONY_UNIT_2"},
    {StatKind::Int, "ID_AGONY_UNIT_3"},
    {StatKind::Int, "ID_AGONY_UNIT_4"},
    {StatKind::Int, "ID_AGONY_UNIT_5"},
    {StatKind::Int, "ID_AGONY_UNIT_6"},
    {StatKind::Int, "ID_WIN_MAP_1"},
    {StatKind::Int, "ID_WIN_MAP_2"},
    {StatKind::Int, "ID_WIN_MAP_3"},
    {StatKind::Int, "ID_WIN_MAP_4"},
    {StatKind::Int, "ID_QUICK_SAVE"},
    {StatKind::Int, "ID_QUICK_LOAD"},
    {StatKind::Int, "ID_SKILL_USES"},
    // Float statistics: battle time per unit, in minutes.
    {StatKind::Float, "ID_TIME_UNIT_1"},
    {StatKind::Float, "ID_TIME_UNIT_2"},
    {StatKind::Float, "ID_TIME_UNIT_3"},
    {StatKind::Float, "ID_TIME_UNIT_4"},
    {StatKind::Float, "ID_TIME_UNIT_5"},
    {StatKind::Float, "ID_TIME_UNIT_6"},
    {StatKind::Float, "ID_TIME_UNIT_7"},
    {StatKind::Float, "ID_TIME_UNIT_8"},
    {StatKind::Float, "ID_TIME_UNIT_9"},
    {StatKind::Float, "ID_TIME_UNIT_10"},
    {StatKind::Float, "ID_TIME_UNIT_11"},
    {StatKind::Float, "ID_TIME_UNIT_12"},
}};
}

namespace Steam
{
// The size is part of the returned type, so callers can size their arrays from the same constant
// and walk both with one index.
std::span<const StatSchemaEntry, STAT_SCHEMA_SIZE> GetStatsSchema()
{
    return SCHEMA;
}

// Returns a pointer into the static table rather than a copy. It stays valid for the whole run,
// and callers may subtract the table's start from it: the entry for ID_STAT_VERSION gives 52, the
// first integer.
const StatSchemaEntry* FindStat(std::string_view key)
{
    // A plain scan over at most 96 entries. It looks at the key alone, so a caller that needs a
    // certain kind has to compare the entry's kind itself.
    for (const StatSchemaEntry& entry : SCHEMA)
    {
        // Compares whole strings by content, so ID_TIME_UNIT_1 does not match ID_TIME_UNIT_10.
        if (key == entry.key)
            return &entry;
    }
    return nullptr;
}
}
