#include "Platform/Steam/SteamApi.h"
#include "Platform/Steam/SteamUserStats.h"
#include "Shell/CStatsAndAchievements.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>

namespace
{
using TestSupport::TempFolder;

// One run of the game against the stand-in, its store file in a temporary folder.
class CStatsAndAchievementsTest : public testing::Test
{
protected:
    void SetUp() override { Steam::SetStoreFolder(m_store.Path()); }
    void TearDown() override
    {
        // The object goes before Steam is shut down, the reverse of the order in StartRun; after
        // EndRun the pointer is already empty and reset does nothing. The switches below are
        // global and would otherwise carry over into the next test.
        m_stats.reset();
        SteamAPI_Shutdown();
        Steam::SetStoreFolder("");
        Steam::SetLoggedOn(true);
        Steam::SetPlatformPresent(true);
    }

    // Starts the stand-in and makes the statistics object; with deliver, also runs the callbacks once. Returns
    // the debugger output of the delivery.
    std::string StartRun(bool deliver = true)
    {
        SteamAPI_Init();
        // With a user logged on, the new object asks for its statistics by itself; the answer
        // waits until the callbacks are run.
        m_stats = std::make_unique<CStatsAndAchievements>();
        if (!deliver)
            return "";
        return Dispatch();
    }

    void EndRun()
    {
        m_stats.reset();
        SteamAPI_Shutdown();
    }

    // The object writes its messages from within the callbacks, so capturing around the dispatch
    // collects just that output.
    static std::string Dispatch()
    {
        testing::internal::CaptureStderr();
        SteamAPI_RunCallbacks();
        return testing::internal::GetCapturedStderr();
    }

    // What CGame::Update does once per frame after dispatching the callbacks.
    void StoreIfMarked()
    {
        // The result of StoreStats is not looked at here, and the mark is cleared either way;
        // success or failure is reported by a later callback.
        if (m_stats->IsReady() && m_stats->IsStoreNeeded())
        {
            SteamUserStats()->StoreStats();
            m_stats->ClearStoreNeeded();
        }
    }

    // Has to be called before StartRun. The header line comes first, then one line for each value
    // with the key, a space and the value.
    void WriteStore(const std::string& lines)
    {
        TempFolder::WriteFile(m_store / Steam::STORE_FILE_NAME, std::string(Steam::STORE_FILE_HEADER) + "\n" + lines);
    }

    // Asks Steam directly instead of the object under test. For a key that cannot be read as an
    // integer the expectation fails with the key's name and the result stays -1.
    static std::int32_t IntStat(const char* key)
    {
        std::int32_t value = -1;
        EXPECT_TRUE(SteamUserStats()->GetStat(key, &value)) << key;
        return value;
    }

    static bool Achieved(const char* key)
    {
        bool achieved = false;
        EXPECT_TRUE(SteamUserStats()->GetAchievement(key, &achieved)) << key;
        return achieved;
    }

    static bool Contains(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }

    // Lives as long as the fixture, so the file survives EndRun within a test, while the next test
    // gets a folder of its own.
    TempFolder m_store;
    std::unique_ptr<CStatsAndAchievements> m_stats;
};

TEST_F(CStatsAndAchievementsTest, AnAchievementUnlockedInOneRunReadsUnlockedInTheNext)
{
    // 2 is the current layout version, so reception resets nothing and leaves no store to be made.
    WriteStore("ID_STAT_VERSION 2\n");
    const std::string first = StartRun();
    ASSERT_TRUE(m_stats->IsReady());
    EXPECT_FALSE(m_stats->IsStoreNeeded());
    EXPECT_EQ(m_stats->GetGameId(), Steam::APP_ID);
    EXPECT_TRUE(Contains(first, "Received stats and achievements from Steam\n"));
    EXPECT_TRUE(Contains(first, "Achievement [ID_LEVEL_10] : Locked\n"));
    EXPECT_TRUE(Contains(first, "Stat [ID_TOTAL_STUN] = 0\n"));
    EXPECT_TRUE(Contains(first, "Stat [ID_TIME_UNIT_1] = 0.000000\n"));

    EXPECT_FALSE(m_stats->UnlockAchievement("ID_LEVEL_10"));  // false even when it worked
    EXPECT_TRUE(m_stats->IsStoreNeeded());
    StoreIfMarked();
    EXPECT_FALSE(m_stats->IsStoreNeeded());
    // StoreStats is answered through callbacks, so its messages appear only with the next
    // dispatch.
    const std::string stored = Dispatch();
    EXPECT_TRUE(Contains(stored, "Stored Achievement for Steam\n"));
    EXPECT_TRUE(Contains(stored, "Stored stats for Steam\n"));
    EndRun();

    const std::string second = StartRun();
    EXPECT_TRUE(Contains(second, "Achievement [ID_LEVEL_10] : Unlocked\n"));
    EXPECT_TRUE(Contains(second, "Achievement [ID_LEVEL_20] : Locked\n"));
    EXPECT_FALSE(m_stats->IsStoreNeeded());
}

TEST_F(CStatsAndAchievementsTest, AStoredVersionOneResetsEverythingOnceAndStoresVersionTwo)
{
    WriteStore("ID_STAT_VERSION 1\nID_TOTAL_STUN 5\nID_TIME_UNIT_1 2.5\nID_LEVEL_10 1\n");
    const std::string first = StartRun();
    EXPECT_TRUE(Contains(first, "Stat [ID_TOTAL_STUN] = 5\n"));  // listed before the reset
    EXPECT_TRUE(Contains(first, "Statistics layout version 1 is not 2"));
    EXPECT_EQ(IntStat("ID_TOTAL_STUN"), 0);
    EXPECT_FALSE(Achieved("ID_LEVEL_10"));
    EXPECT_EQ(IntStat("ID_STAT_VERSION"), 2);
    EXPECT_TRUE(m_stats->IsStoreNeeded());
    StoreIfMarked();
    // The second store follows before any callback has run. The next run has to find the 4 and
    // version 2 in the file, and must not reset again.
    EXPECT_TRUE(m_stats->UpdateIntStat("ID_TOTAL_STUN", 4, false));
    StoreIfMarked();
    Dispatch();
    EndRun();

    const std::string second = StartRun();
    EXPECT_FALSE(Contains(second, "Statistics layout version"));
    EXPECT_EQ(IntStat("ID_TOTAL_STUN"), 4);
    EXPECT_EQ(IntStat("ID_STAT_VERSION"), 2);
    EXPECT_FALSE(m_stats->IsStoreNeeded());
}

TEST_F(CStatsAndAchievementsTest, ChangesBeforeTheStatisticsAreReadyAreDropped)
{
    // Steam is running but no callback has been delivered, so the object is not ready yet and
    // refuses every change below.
    StartRun(false);
    EXPECT_FALSE(m_stats->IsReady());
    EXPECT_FALSE(m_stats->UnlockAchievement("ID_LEVEL_10"));
    EXPECT_FALSE(m_stats->UpdateIntStat("ID_TOTAL_STUN", 3, true));
    EXPECT_FALSE(m_stats->UpdateIntStat("ID_TOTAL_FEAR", 3, false));
    EXPECT_FALSE(m_stats->AddToFloatStat("ID_TIME_UNIT_1", 1.0f));
    EXPECT_FALSE(m_stats->IsStoreNeeded());

    Dispatch();
    ASSERT_TRUE(m_stats->IsReady());
    // The refused changes were not kept for later: after the reception the values are still those
    // of an empty store.
    EXPECT_FALSE(Achieved("ID_LEVEL_10"));
    EXPECT_EQ(IntStat("ID_TOTAL_STUN"), 0);
    EXPECT_EQ(IntStat("ID_TOTAL_FEAR"), 0);
}

TEST_F(CStatsAndAchievementsTest, UnlockingAnAchievementSteamAlreadyReportsDoesNotMarkAStore)
{
    WriteStore("ID_STAT_VERSION 2\nID_LEVEL_40 1\n");
    StartRun();
    ASSERT_TRUE(m_stats->IsReady());
    EXPECT_FALSE(m_stats->UnlockAchievement("ID_LEVEL_40"));
    // An unknown key and a statistic's key return false too. As UnlockAchievement also returns
    // false on success, the store mark is what shows that nothing was changed.
    EXPECT_FALSE(m_stats->UnlockAchievement("ACH_NOT_IN_THE_SCHEMA"));
    EXPECT_FALSE(m_stats->UnlockAchievement("ID_TOTAL_STUN"));  // a statistic, not an achievement
    EXPECT_FALSE(m_stats->IsStoreNeeded());
}

TEST_F(CStatsAndAchievementsTest, IntegerStatisticsAreSetOrAddedToAndUnreadableOnesChangeNothing)
{
    WriteStore("ID_STAT_VERSION 2\nID_TOTAL_STUN 5\nID_TOTAL_FEAR 2147483640\n");
    StartRun();
    ASSERT_TRUE(m_stats->IsReady());
    // With true the value is added, 5 + 2 = 7; with false, further down, it replaces the old one.
    EXPECT_TRUE(m_stats->UpdateIntStat("ID_TOTAL_STUN", 2, true));
    EXPECT_EQ(IntStat("ID_TOTAL_STUN"), 7);
    EXPECT_TRUE(m_stats->IsStoreNeeded());
    m_stats->ClearStoreNeeded();
    EXPECT_TRUE(m_stats->UpdateIntStat("ID_TOTAL_STUN", 1, false));
    EXPECT_EQ(IntStat("ID_TOTAL_STUN"), 1);
    // 2147483640 + 100 lies beyond the largest 32-bit integer, 2147483647. The sum stops there
    // instead of wrapping to a negative number.
    EXPECT_TRUE(m_stats->UpdateIntStat("ID_TOTAL_FEAR", 100, true));
    EXPECT_EQ(IntStat("ID_TOTAL_FEAR"), std::numeric_limits<std::int32_t>::max());

    m_stats->ClearStoreNeeded();
    EXPECT_FALSE(m_stats->UpdateIntStat("ID_NOT_A_STAT", 1, true));
    EXPECT_FALSE(m_stats->UpdateIntStat("ID_TIME_UNIT_1", 1, true));  // a float statistic cannot be read as one
    // Setting needs no old value, but the key still has to exist.
    EXPECT_FALSE(m_stats->UpdateIntStat("ID_NOT_A_STAT", 1, false));
    EXPECT_FALSE(m_stats->IsStoreNeeded());
}

TEST_F(CStatsAndAchievementsTest, FloatStatisticsAreAddedTo)
{
    WriteStore("ID_STAT_VERSION 2\nID_TIME_UNIT_2 1.5\n");
    StartRun();
    // 1.5 + 0.25 is exact in binary, so the result can be compared with EXPECT_EQ.
    EXPECT_TRUE(m_stats->AddToFloatStat("ID_TIME_UNIT_2", 0.25f));
    float value = 0.0f;
    EXPECT_TRUE(SteamUserStats()->GetStat("ID_TIME_UNIT_2", &value));
    EXPECT_EQ(value, 1.75f);
    EXPECT_TRUE(m_stats->IsStoreNeeded());
    m_stats->ClearStoreNeeded();
    // An integer statistic cannot be read as a float, so the addition ends there without marking a
    // store.
    EXPECT_FALSE(m_stats->AddToFloatStat("ID_TOTAL_STUN", 1.0f));
    EXPECT_FALSE(m_stats->IsStoreNeeded());
}

TEST_F(CStatsAndAchievementsTest, WithoutSteamOrALoggedOnUserItNeverBecomesReady)
{
    // Switched off before StartRun, so SteamAPI_Init already runs without the platform and the
    // object is left with a game id of 0.
    Steam::SetPlatformPresent(false);
    StartRun();
    EXPECT_EQ(m_stats->GetGameId(), 0u);
    EXPECT_FALSE(m_stats->IsReady());
    EXPECT_FALSE(m_stats->UpdateIntStat("ID_TOTAL_STUN", 1, false));
    EXPECT_FALSE(m_stats->AddToFloatStat("ID_TIME_UNIT_1", 1.0f));
    EXPECT_FALSE(m_stats->IsStoreNeeded());
    EndRun();

    Steam::SetPlatformPresent(true);
    Steam::SetLoggedOn(false);
    // With the platform there but nobody logged on, the game id is known, yet no statistics are
    // requested, so the dispatch has nothing to report.
    EXPECT_EQ(StartRun(), "");
    EXPECT_EQ(m_stats->GetGameId(), Steam::APP_ID);
    EXPECT_FALSE(m_stats->IsReady());
}

TEST_F(CStatsAndAchievementsTest, AFailedReceptionIsLoggedAndLeavesItNotReady)
{
    // Written directly, not through WriteStore, so the header line is missing and the reception
    // arrives as a failure.
    TempFolder::WriteFile(m_store / Steam::STORE_FILE_NAME, "damaged\n");
    const std::string output = StartRun();
    EXPECT_TRUE(Contains(output, "RequestStats - failed, 2\n"));
    EXPECT_FALSE(Contains(output, "Received stats"));
    EXPECT_FALSE(m_stats->IsReady());
}

TEST_F(CStatsAndAchievementsTest, CallbacksOfAnotherGameAreIgnored)
{
    Steam::SetLoggedOn(false);  // no request of its own
    StartRun(false);
    // The result is OK and only the id is foreign, so it must be the id that keeps the object from
    // becoming ready. The store callback carries a failure, which would be logged if it were taken
    // for the game's own.
    Steam::PostCallback(Steam::UserStatsReceived{Steam::APP_ID + 1, Steam::RESULT_OK, Steam::USER_ID});
    Steam::PostCallback(Steam::UserStatsStored{Steam::APP_ID + 1, Steam::RESULT_FAIL});
    EXPECT_EQ(Dispatch(), "");
    EXPECT_FALSE(m_stats->IsReady());
}

TEST_F(CStatsAndAchievementsTest, AFailedStoreIsLogged)
{
    StartRun();
    ASSERT_TRUE(m_stats->UpdateIntStat("ID_TOTAL_STUN", 1, false));
    // This folder is never made, so writing the store file fails. It is set only after StartRun,
    // because the statistics had to be received before one could be changed.
    Steam::SetStoreFolder(m_store / "missing");
    testing::internal::CaptureStderr();
    StoreIfMarked();
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(Contains(testing::internal::GetCapturedStderr(), "StatsStored - failed, 2\n"));
}
}
