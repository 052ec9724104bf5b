/*
 * Mirrors the game's Steam statistics and achievements and passes changes on to Steam. The
 * constructor asks for the current values; the successful answer sets m_ready, fills the table and
 * checks the layout version. Updates are refused while m_ready is false. An accepted change only
 * reaches the Steam interface and sets m_storeNeeded; no function here sends the store itself, and
 * the two stored callbacks just log.
 */
#include "Shell/CStatsAndAchievements.h"

#include "Common/DebugOutput.h"
#include "Platform/Steam/StatsSchema.h"

#include <algorithm>
#include <array>
#include <limits>

namespace
{
// The process-wide statistic table: every key of the game with its kind, its position within its kind and the
// last value read from Steam.
struct StatEntry
{
    Steam::StatKind kind = Steam::StatKind::Achievement;
    std::uint32_t id = 0;
    const char* key = "";
    bool achieved = false;
    std::int32_t intValue = 0;
    float floatValue = 0.0f;
};

std::array<StatEntry, Steam::STAT_SCHEMA_SIZE>& StatTable()
{
    // Built once, on the first call; later calls return the same table, so values read from Steam
    // stay in it.
    static std::array<StatEntry, Steam::STAT_SCHEMA_SIZE> s_table = [] {
        std::array<StatEntry, Steam::STAT_SCHEMA_SIZE> table{};
        std::array<std::uint32_t, 3> nextId{};
        const auto schema = Steam::GetStatsSchema();
        for (std::size_t i = 0; i < schema.size(); ++i)
        {
            table[i].kind = schema[i].kind;
            // Each kind counts from zero on its own: kinds Achievement, Int, Achievement in the
            // schema get ids 0, 0, 1. The kind's value indexes nextId, so it must stay below 3.
            table[i].id = nextId[static_cast<std::size_t>(schema[i].kind)]++;
            table[i].key = schema[i].key;
        }
        return table;
    }();
    return s_table;
}
}

CStatsAndAchievements::CStatsAndAchievements()
    : m_statsReceived(this, &CStatsAndAchievements::OnUserStatsReceived),
      m_statsStored(this, &CStatsAndAchievements::OnUserStatsStored),
      m_achievementStored(this, &CStatsAndAchievements::OnAchievementStored)
{
    if (SteamUtils() != nullptr && SteamUserStats() != nullptr)
    {
        // Set before the request, because OnUserStatsReceived drops an answer whose game id
        // differs from this one.
        m_gameId = SteamUtils()->GetAppID();
        if (SteamUser() != nullptr && SteamUser()->BLoggedOn())
            SteamUserStats()->RequestCurrentStats();
    }
}

bool CStatsAndAchievements::UnlockAchievement(const char* key)
{
    Steam::CSteamUserStats* userStats = SteamUserStats();
    if (!m_ready || userStats == nullptr)
        return false;
    bool achieved = false;
    // An achievement already unlocked is not set again and asks for no store.
    if (userStats->GetAchievement(key, &achieved) && !achieved && userStats->SetAchievement(key))
        m_storeNeeded = true;
    return false;
}

bool CStatsAndAchievements::UpdateIntStat(const char* key, std::int32_t value, bool add)
{
    Steam::CSteamUserStats* userStats = SteamUserStats();
    if (!m_ready || userStats == nullptr)
        return false;
    if (add)
    {
        std::int32_t current = 0;
        if (!userStats->GetStat(key, &current))
            return false;
        // Summed in 64 bits and clamped, so a full counter stays at its limit instead of wrapping:
        // 2147483640 plus 10 gives 2147483647. Without add, the value replaces the old one.
        const std::int64_t sum = static_cast<std::int64_t>(current) + value;
        value = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }
    if (!userStats->SetStat(key, value))
        return false;
    m_storeNeeded = true;
    return true;
}

bool CStatsAndAchievements::AddToFloatStat(const char* key, float delta)
{
    Steam::CSteamUserStats* userStats = SteamUserStats();
    if (!m_ready || userStats == nullptr)
        return false;
    // Read, add, write: if either Steam call fails, no store is asked for.
    float current = 0.0f;
    if (!userStats->GetStat(key, &current))
        return false;
    if (!userStats->SetStat(key, current + delta))
        return false;
    m_storeNeeded = true;
    return true;
}

void CStatsAndAchievements::OnUserStatsReceived(Steam::UserStatsReceived* data)
{
    Steam::CSteamUserStats* userStats = SteamUserStats();
    // Steam can deliver this callback for another game's statistics too, so the id is compared
    // first.
    if (data->gameId != m_gameId || userStats == nullptr)
        return;
    if (data->result != Steam::RESULT_OK)
    {
        Common::DebugPrint("RequestStats - failed, %d\n", data->result);
        return;
    }
    Common::DebugPrint("Received stats and achievements from Steam\n");
    m_ready = true;
    for (StatEntry& entry : StatTable())
    {
        // Cleared first, so a read that fails without writing shows Locked rather than the
        // previous answer; the numbers keep their last value instead.
        entry.achieved = false;
        switch (entry.kind)
        {
        case Steam::StatKind::Achievement:
            userStats->GetAchievement(entry.key, &entry.achieved);
            Common::DebugPrint("Achievement [%s] : %s\n", entry.key, entry.achieved ? "Unlocked" : "Locked");
            break;
        case Steam::StatKind::Int:
            userStats->GetStat(entry.key, &entry.intValue);
            Common::DebugPrint("Stat [%s] = %d\n", entry.key, entry.intValue);
            break;
        case Steam::StatKind::Float:
            userStats->GetStat(entry.key, &entry.floatValue);
            Common::DebugPrint("Stat [%s] = %f\n", entry.key, static_cast<double>(entry.floatValue));
            break;
        }
    }
    // An older layout cannot be carried over: the user loses every statistic and achievement, once.
    std::int32_t version = -1;
    // If the version cannot be read, nothing is reset.
    if (userStats->GetStat("ID_STAT_VERSION", &version) && version != STAT_VERSION)
    {
        Common::DebugPrint("Statistics layout version %d is not %d: every statistic and achievement is reset\n",
            version, STAT_VERSION);
        // True wipes the achievements as well as the statistics. The version is written afterwards
        // because the reset clears it too; once it is stored, the next answer finds it equal and
        // leaves the user's progress alone.
        userStats->ResetAllStats(true);
        if (userStats->SetStat("ID_STAT_VERSION", STAT_VERSION))
            m_storeNeeded = true;
    }
}

void CStatsAndAchievements::OnUserStatsStored(Steam::UserStatsStored* data)
{
    if (data->gameId != m_gameId)
        return;
    if (data->result == Steam::RESULT_OK)
        Common::DebugPrint("Stored stats for Steam\n");
    else
        Common::DebugPrint("StatsStored - failed, %d\n", data->result);
}

void CStatsAndAchievements::OnAchievementStored(Steam::UserAchievementStored* /*data*/)
{
    Common::DebugPrint("Stored Achievement for Steam\n");
}
