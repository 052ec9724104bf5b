#pragma once  // Tests/Support/LocalStatistics.h
#include "Platform/Steam/SteamApi.h"
#include "Platform/Steam/SteamUserStats.h"
#include "Platform/Steam/StatsSchema.h"
#include "Shell/CStatsAndAchievements.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace TestSupport
{
// The game's statistics object over the local stand-in, its store in a temporary folder, ready once made. The
// values are read back from the stand-in, as the next run of the game would find them.
class LocalStatistics
{
public:
    LocalStatistics()
    {
        Steam::SetStoreFolder(m_store.Path());
        SteamAPI_Init();
        m_stats = std::make_unique<CStatsAndAchievements>();
        SteamAPI_RunCallbacks();
    }
    ~LocalStatistics()
    {
        m_stats.reset();
        SteamAPI_Shutdown();
        Steam::SetStoreFolder("");
    }
    LocalStatistics(const LocalStatistics&) = delete;
    LocalStatistics& operator=(const LocalStatistics&) = delete;

    CStatsAndAchievements& Get() { return *m_stats; }
    static bool Achieved(const char* key)
    {
        bool achieved = false;
        EXPECT_TRUE(SteamUserStats()->GetAchievement(key, &achieved)) << key;
        return achieved;
    }
    // How many of the schema's achievements are achieved.
    static std::int32_t AchievedCount()
    {
        std::int32_t count = 0;
        for (const Steam::StatSchemaEntry& entry : Steam::GetStatsSchema())
        {
            bool achieved = false;
            if (entry.kind == Steam::StatKind::Achievement &&
                SteamUserStats()->GetAchievement(entry.key, &achieved) && achieved)
                ++count;
        }
        return count;
    }
    static std::int32_t IntStat(const char* key)
    {
        std::int32_t value = -1;
        EXPECT_TRUE(SteamUserStats()->GetStat(key, &value)) << key;
        return value;
    }

private:
    TempFolder m_store;
    std::unique_ptr<CStatsAndAchievements> m_stats;
};
}  // namespace TestSupport
