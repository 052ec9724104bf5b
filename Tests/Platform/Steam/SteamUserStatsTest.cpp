/*
 * Exercises a local implementation of the Steam statistics interface that keeps its values in a
 * text file, together with its key schema and its callback dispatch. The fixture points the store
 * at a temporary folder and starts the API; a test then requests the values, runs the callbacks so
 * that they arrive, and afterwards reads, sets and stores them. The started state, store folder,
 * logged-on flag and platform flag outlive a single test, so a test that changes one has to put it
 * back. Result codes travel as queued callbacks and reach their listeners when
 * SteamAPI_RunCallbacks is called.
 */
#include "Platform/Steam/SteamApi.h"
#include "Platform/Steam/SteamCallbacks.h"
#include "Platform/Steam/SteamUserStats.h"
#include "Platform/Steam/StatsSchema.h"
#include "Support/TempFolder.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace
{
using TestSupport::TempFolder;

TEST(StatsSchema, Holds52Achievements32IntegerAnd12FloatStatisticsWithUniqueKeysOfTheGivenForm)
{
    const auto schema = Steam::GetStatsSchema();
    // Indexed by the numeric value of StatKind: the checks below expect achievements at 0,
    // integers at 1 and floats at 2. Reordering the enum breaks them, and a fourth kind needs a
    // larger array.
    std::size_t counts[3] = {};
    std::set<std::string> keys;
    // Upper-case words (letters and digits) joined by single "_".
    const auto hasForm = [](const std::string& key) {
        // Starting as if a separator had just been read makes a leading "_" fail like a doubled
        // one: "_A" is refused at its first character, "A__B" at its third, and "A_" by the final
        // return.
        bool previousWasSeparator = true;
        for (char c : key)
        {
            const bool separator = c == '_';
            if (separator ? previousWasSeparator : !((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return false;
            previousWasSeparator = separator;
        }
        return !key.empty() && !previousWasSeparator;
    };
    for (const Steam::StatSchemaEntry& entry : schema)
    {
        SCOPED_TRACE(entry.key);
        ++counts[static_cast<std::size_t>(entry.kind)];
        EXPECT_TRUE(keys.insert(entry.key).second) << "duplicate";
        const std::string key = entry.key;
        EXPECT_TRUE(hasForm(key));
        // rfind with position 0 can match at the start alone, so this is a prefix test.
        // Achievements may use either prefix, statistics must use "ID_".
        EXPECT_TRUE(key.rfind("ACH_", 0) == 0 || key.rfind("ID_", 0) == 0);
        if (entry.kind != Steam::StatKind::Achievement)
        {
            EXPECT_EQ(key.rfind("ID_", 0), 0u);
        }
        // Compares addresses, not contents: the lookup has to return the schema's own entry, so
        // the schema must refer to storage that stays put between calls.
        EXPECT_EQ(Steam::FindStat(key), &entry);
    }
    EXPECT_EQ(schema.size(), 96u);
    EXPECT_EQ(counts[0], 52u);
    EXPECT_EQ(counts[1], 32u);
    EXPECT_EQ(counts[2], 12u);
    // The upper-case form of this key exists, so a null result here shows that the lookup respects
    // case.
    EXPECT_EQ(Steam::FindStat("id_stat_version"), nullptr);
    EXPECT_EQ(Steam::FindStat(""), nullptr);
}

// Pins keys by name, which the counts cannot do: swapping the kinds of two entries would still
// give 52, 32 and 12.
TEST(StatsSchema, HoldsEveryKeyTheGameNamesWithItsKind)
{
    struct Case
    {
        const char* key;
        Steam::StatKind kind;
    };
    const Case cases[] = {
        {"ID_STAT_VERSION", Steam::StatKind::Int},
        {"ID_LEVEL_10", Steam::StatKind::Achievement},
        {"ID_LEVEL_20", Steam::StatKind::Achievement},
        {"ID_LEVEL_30", Steam::StatKind::Achievement},
        {"ID_LEVEL_40", Steam::StatKind::Achievement},
        {"ID_LAUNCH_CREDITS", Steam::StatKind::Achievement},
        {"ID_TOTAL_STUN", Steam::StatKind::Int},
        {"ID_TOTAL_UNIT_AGONY", Steam::StatKind::Int},
        {"ID_TOTAL_FEAR", Steam::StatKind::Int},
        {"ID_EARNED_XP_TOTAL", Steam::StatKind::Int},
        {"ID_DEATH_TYRRAK", Steam::StatKind::Int},
        {"ID_DEATH_UKRA", Steam::StatKind::Int},
        {"ID_DEATH_HROLMAR", Steam::StatKind::Int},
        {"ID_STAT_POINT_SPENT", Steam::StatKind::Int},
        {"ID_WEAPON_POINT_SPENT", Steam::StatKind::Int},
        {"ID_ARMOR_POINT_SPENT", Steam::StatKind::Int},
        {"ID_UNIT_SHEET_OPENED", Steam::StatKind::Int},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        const Steam::StatSchemaEntry* entry = Steam::FindStat(c.key);
        // Fatal, because the next line dereferences the entry.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->kind, c.kind);
    }
}

// A started stand-in whose store file lives in a temporary folder; put back to defaults afterwards.
class SteamUserStatsTest : public testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown.
    void SetUp() override
    {
        Steam::SetStoreFolder(m_store.Path());
        ASSERT_TRUE(SteamAPI_Init());
    }
    // Runs after a failed assertion as well, so a test that returns early cannot leave a changed
    // flag or folder to the next one. m_store is still alive at this point.
    void TearDown() override
    {
        SteamAPI_Shutdown();
        Steam::SetStoreFolder("");
        Steam::SetLoggedOn(true);
        Steam::SetPlatformPresent(true);
    }

    // Requests the values and delivers the answer; the result code of UserStatsReceived, or 0 when none came.
    int Receive()
    {
        int result = 0;
        const Steam::CallbackHandle handle =
            Steam::RegisterCallback(Steam::UserStatsReceived::CALLBACK_ID, [&result](const void* data) {
                const auto* received = static_cast<const Steam::UserStatsReceived*>(data);
                EXPECT_EQ(received->gameId, Steam::APP_ID);
                EXPECT_EQ(received->userId, Steam::USER_ID);
                result = received->result;
            });
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning int does not allow, and it would skip the unregistration below.
        EXPECT_TRUE(SteamUserStats()->RequestCurrentStats());
        SteamAPI_RunCallbacks();
        // The callback refers to the local result, so it must be gone before the function returns;
        // a later dispatch would write to a dead variable.
        Steam::UnregisterCallback(handle);
        return result;
    }

    // Plays a new run of the game. The received values are lost, so the caller has to call Receive
    // again, but the store folder stays set. A failed assertion leaves this helper alone, not the
    // calling test.
    void Restart()
    {
        SteamAPI_Shutdown();
        ASSERT_TRUE(SteamAPI_Init());
    }

    // Adds the header itself, so callers pass just "KEY value" lines. SetUp has started the API by
    // then, so the tests rely on the file being read for the request and not at start-up.
    void WriteStore(const std::string& lines)
    {
        TempFolder::WriteFile(m_store / Steam::STORE_FILE_NAME, std::string(Steam::STORE_FILE_HEADER) + "\n" + lines);
    }

    TempFolder m_store;
};

// Passes through three states: not requested, requested, delivered. The same GetStat call fails in
// the first two and succeeds in the third, so the refusal comes from the state and not from the
// key.
TEST_F(SteamUserStatsTest, EveryCallFailsUntilTheValuesHaveBeenReceived)
{
    Steam::CSteamUserStats* stats = SteamUserStats();
    ASSERT_NE(stats, nullptr);
    std::int32_t value = 7;
    bool achieved = true;
    EXPECT_FALSE(stats->GetStat("ID_TOTAL_STUN", &value));
    EXPECT_FALSE(stats->SetStat("ID_TOTAL_STUN", 1));
    EXPECT_FALSE(stats->GetAchievement("ID_LEVEL_10", &achieved));
    EXPECT_FALSE(stats->SetAchievement("ID_LEVEL_10"));
    EXPECT_FALSE(stats->StoreStats());
    EXPECT_FALSE(stats->ResetAllStats(true));

    ASSERT_TRUE(stats->RequestCurrentStats());
    EXPECT_FALSE(stats->GetStat("ID_TOTAL_STUN", &value));  // asked for, not delivered yet
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(stats->GetStat("ID_TOTAL_STUN", &value));
}

TEST_F(SteamUserStatsTest, KnownKeysNeverSetReadZeroAndUnknownOrMismatchedKeysFail)
{
    ASSERT_EQ(Receive(), Steam::RESULT_OK);
    Steam::CSteamUserStats* stats = SteamUserStats();
    // Start values differ from the expected ones, so a call that returns true without writing its
    // output is noticed.
    std::int32_t intValue = 7;
    float floatValue = 7.0f;
    bool achieved = true;
    EXPECT_TRUE(stats->GetStat("ID_TOTAL_STUN", &intValue));
    EXPECT_EQ(intValue, 0);
    EXPECT_TRUE(stats->GetStat("ID_TIME_UNIT_1", &floatValue));
    EXPECT_EQ(floatValue, 0.0f);
    EXPECT_TRUE(stats->GetAchievement("ID_LEVEL_10", &achieved));
    EXPECT_FALSE(achieved);

    EXPECT_FALSE(stats->GetStat("ID_NOT_A_STAT", &intValue));
    EXPECT_FALSE(stats->SetStat("ID_NOT_A_STAT", 1));
    EXPECT_FALSE(stats->SetAchievement("ACH_NOT_ONE"));
    EXPECT_FALSE(stats->GetStat("ID_TIME_UNIT_1", &intValue));   // a float read as an integer
    EXPECT_FALSE(stats->SetStat("ID_TOTAL_STUN", 1.0f));         // an integer written as a float
    EXPECT_FALSE(stats->GetStat("ID_LEVEL_10", &intValue));      // an achievement read as a statistic
    EXPECT_FALSE(stats->GetAchievement("ID_TOTAL_STUN", &achieved));
    // The key does hold a float, so it is the NaN that is refused. Loading is equally strict: a
    // "nan" in the store file fails the request.
    EXPECT_FALSE(stats->SetStat("ID_TIME_UNIT_1", std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(stats->GetStat(nullptr, &intValue));
}

TEST_F(SteamUserStatsTest, StoredValuesAreReadBackAfterARestartAndUnstoredOnesAreLost)
{
    ASSERT_EQ(Receive(), Steam::RESULT_OK);
    Steam::CSteamUserStats* stats = SteamUserStats();
    ASSERT_TRUE(stats->SetStat("ID_TOTAL_STUN", -12));
    ASSERT_TRUE(stats->SetStat("ID_TIME_UNIT_3", 0.1f));
    ASSERT_TRUE(stats->SetAchievement("ID_LEVEL_20"));
    ASSERT_TRUE(stats->StoreStats());
    ASSERT_TRUE(stats->SetStat("ID_TOTAL_FEAR", 5));  // never stored

    Restart();
    ASSERT_EQ(Receive(), Steam::RESULT_OK);
    // Fetched again, since the earlier pointer was obtained before the shutdown.
    stats = SteamUserStats();
    std::int32_t intValue = 0;
    float floatValue = 0.0f;
    bool achieved = false;
    EXPECT_TRUE(stats->GetStat("ID_TOTAL_STUN", &intValue));
    EXPECT_EQ(intValue, -12);
    EXPECT_TRUE(stats->GetStat("ID_TIME_UNIT_3", &floatValue));
    EXPECT_EQ(floatValue, 0.1f);  // exactly: the file keeps the shortest exact form
    EXPECT_TRUE(stats->GetAchievement("ID_LEVEL_20", &achieved));
    EXPECT_TRUE(achieved);
    // intValue still holds -12 from the read above, so the 0 must have been written by this call.
    EXPECT_TRUE(stats->GetStat("ID_TOTAL_FEAR", &intValue));
    EXPECT_EQ(intValue, 0);
}

TEST_F(SteamUserStatsTest, StoringReportsSuccessOnlyAfterTheFileIsCompleteAndEachNewAchievementOnce)
{
    ASSERT_EQ(Receive(), Steam::RESULT_OK);
    std::vector<std::string> events;
    const std::string storePath = m_store / Steam::STORE_FILE_NAME;
    Steam::CallbackHandle stored = Steam::RegisterCallback(Steam::UserStatsStored::CALLBACK_ID, [&](const void* data) {
        const auto* result = static_cast<const Steam::UserStatsStored*>(data);
        events.push_back("stored " + std::to_string(result->result));
        // Reading the file inside the callback proves that it was complete before success was
        // reported. The line end in the pattern keeps a value such as 30 from matching. The failed
        // store below passes here too, because storePath still names the file written earlier.
        EXPECT_NE(TempFolder::ReadFile(storePath).find("ID_TOTAL_STUN 3\n"), std::string::npos);
    });
    Steam::CallbackHandle achievement =
        Steam::RegisterCallback(Steam::UserAchievementStored::CALLBACK_ID, [&](const void* data) {
            events.push_back(static_cast<const Steam::UserAchievementStored*>(data)->achievementName);
        });
    Steam::CSteamUserStats* stats = SteamUserStats();
    ASSERT_TRUE(stats->SetStat("ID_TOTAL_STUN", 3));
    ASSERT_TRUE(stats->SetAchievement("ID_LEVEL_30"));
    ASSERT_TRUE(stats->StoreStats());
    EXPECT_TRUE(events.empty());  // callbacks wait for the dispatch
    SteamAPI_RunCallbacks();
    // Nothing has changed since the first store: success is reported again, the achievement is
    // not.
    ASSERT_TRUE(stats->StoreStats());
    SteamAPI_RunCallbacks();
    // The first dispatch delivers the achievement and then "stored 1"; the second adds the last
    // "stored 1". The order within a dispatch is part of the check.
    EXPECT_EQ(events, (std::vector<std::string>{"ID_LEVEL_30", "stored 1", "stored 1"}));

    // A folder that cannot be written: the store fails and says so.
    Steam::SetStoreFolder(m_store / "missing");
    events.clear();
    EXPECT_FALSE(stats->StoreStats());
    SteamAPI_RunCallbacks();
    // A failed store still posts its callback, with code 2 in place of 1, so listeners hear of it
    // as well as the caller.
    EXPECT_EQ(events, (std::vector<std::string>{"stored 2"}));
    // Both callbacks capture locals by reference, so they are removed before the test body ends
    // and not left to TearDown.
    Steam::UnregisterCallback(stored);
    Steam::UnregisterCallback(achievement);
}

TEST_F(SteamUserStatsTest, ADamagedStoreFileFailsTheRequest)
{
    struct Case
    {
        const char* name;
        std::string contents;
        int result;
    };
    const std::string header = std::string(Steam::STORE_FILE_HEADER) + "\n";
    // One bad line fails the whole request. 4294967296 is 2^32, which would wrap to 0 if cut to 32
    // bits. The oversized file is 71680 line ends; since the last case accepts a blank line, its
    // size alone is what fails it. That last case also shows that "\r\n" endings are accepted.
    const Case cases[] = {
        {"another header", "SomethingElse 1\nID_TOTAL_STUN 3\n", Steam::RESULT_FAIL},
        {"empty file", "", Steam::RESULT_FAIL},
        {"no value", header + "ID_TOTAL_STUN\n", Steam::RESULT_FAIL},
        {"integer with text", header + "ID_TOTAL_STUN 3x\n", Steam::RESULT_FAIL},
        {"integer beyond 32 bits", header + "ID_TOTAL_STUN 4294967296\n", Steam::RESULT_FAIL},
        {"achievement 2", header + "ID_LEVEL_10 2\n", Steam::RESULT_FAIL},
        {"float nan", header + "ID_TIME_UNIT_1 nan\n", Steam::RESULT_FAIL},
        {"too large", header + std::string(70 * 1024, '\n'), Steam::RESULT_FAIL},
        {"unknown keys are skipped", header + "ID_GONE 4\nID_TOTAL_STUN 3\r\n\n", Steam::RESULT_OK},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Drops what the previous case received, so GetStat below answers for this file alone.
        Restart();
        TempFolder::WriteFile(m_store / Steam::STORE_FILE_NAME, c.contents);
        EXPECT_EQ(Receive(), c.result);
        std::int32_t value = 0;
        // A failed request delivers its result code but leaves the values unreadable, so GetStat
        // succeeds exactly when the load did.
        EXPECT_EQ(SteamUserStats()->GetStat("ID_TOTAL_STUN", &value), c.result == Steam::RESULT_OK);
        if (c.result == Steam::RESULT_OK)
        {
            EXPECT_EQ(value, 3);
        }
    }
}

TEST_F(SteamUserStatsTest, ResetClearsTheStatisticsAndTheAchievementsOnlyWhenAsked)
{
    // One non-zero value of each kind, so that clearing any of them shows.
    WriteStore("ID_TOTAL_STUN 3\nID_TIME_UNIT_2 1.5\nID_LEVEL_10 1\n");
    ASSERT_EQ(Receive(), Steam::RESULT_OK);
    Steam::CSteamUserStats* stats = SteamUserStats();
    std::int32_t intValue = -1;
    float floatValue = -1.0f;
    bool achieved = false;
    ASSERT_TRUE(stats->ResetAllStats(false));
    EXPECT_TRUE(stats->GetStat("ID_TOTAL_STUN", &intValue));
    EXPECT_EQ(intValue, 0);
    EXPECT_TRUE(stats->GetStat("ID_TIME_UNIT_2", &floatValue));
    EXPECT_EQ(floatValue, 0.0f);
    EXPECT_TRUE(stats->GetAchievement("ID_LEVEL_10", &achieved));
    EXPECT_TRUE(achieved);
    ASSERT_TRUE(stats->ResetAllStats(true));
    // achieved is still true from the read before, so false proves that the reset reached the
    // achievement.
    EXPECT_TRUE(stats->GetAchievement("ID_LEVEL_10", &achieved));
    EXPECT_FALSE(achieved);
    ASSERT_TRUE(stats->SetAchievement("ID_LEVEL_10"));
    ASSERT_TRUE(stats->ClearAchievement("ID_LEVEL_10"));
    EXPECT_TRUE(stats->GetAchievement("ID_LEVEL_10", &achieved));
    EXPECT_FALSE(achieved);
}

TEST_F(SteamUserStatsTest, NothingIsRequestedWithoutALoggedOnUserOrAStoreFolder)
{
    int deliveries = 0;
    const Steam::CallbackHandle handle = Steam::RegisterCallback(Steam::UserStatsReceived::CALLBACK_ID,
        [&deliveries](const void*) { ++deliveries; });
    // The two conditions are broken one at a time: first no user with a valid folder, then a user
    // without a folder.
    Steam::SetLoggedOn(false);
    EXPECT_FALSE(SteamUser()->BLoggedOn());
    EXPECT_FALSE(SteamUserStats()->RequestCurrentStats());
    Steam::SetLoggedOn(true);
    Steam::SetStoreFolder("");
    EXPECT_FALSE(SteamUserStats()->RequestCurrentStats());
    // Without this dispatch the count would be 0 even if a refused request had queued an answer.
    SteamAPI_RunCallbacks();
    EXPECT_EQ(deliveries, 0);
    Steam::UnregisterCallback(handle);
}

// Uses no fixture, because SetUp would already have started the API. The platform flag is restored
// halfway, which also shows that a failed start can be followed by a successful one.
TEST(SteamStandIn, WithoutThePlatformStartUpFailsAndNoInterfaceExists)
{
    Steam::SetPlatformPresent(false);
    EXPECT_FALSE(SteamAPI_Init());
    EXPECT_FALSE(Steam::IsStarted());
    EXPECT_EQ(SteamUtils(), nullptr);
    EXPECT_EQ(SteamUser(), nullptr);
    EXPECT_EQ(SteamUserStats(), nullptr);
    Steam::SetPlatformPresent(true);
    EXPECT_TRUE(SteamAPI_Init());
    ASSERT_NE(SteamUtils(), nullptr);
    EXPECT_EQ(SteamUtils()->GetAppID(), Steam::APP_ID);
    EXPECT_EQ(SteamUser()->GetSteamID(), Steam::USER_ID);
    SteamAPI_Shutdown();
    EXPECT_EQ(SteamUserStats(), nullptr);
}

// Target for the member-function form of callbacks; keeps the result codes in order of delivery.
struct CReceiver
{
    void OnReceived(Steam::UserStatsReceived* data) { results.push_back(data->result); }
    std::vector<int> results;
};

TEST(SteamCallbacks, ReachRegisteredObjectsOnlyDuringTheDispatchAndNotAfterTheyGo)
{
    ASSERT_TRUE(SteamAPI_Init());
    CReceiver kept;
    Steam::CCallback<CReceiver, Steam::UserStatsReceived> keptCallback(&kept, &CReceiver::OnReceived);
    // Declared outside the block so that it outlives its callback object and can be inspected
    // afterwards.
    CReceiver gone;
    {
        // Registered while the event is posted but destroyed before the dispatch: receivers are
        // looked up on delivery, not when posting.
        Steam::CCallback<CReceiver, Steam::UserStatsReceived> goneCallback(&gone, &CReceiver::OnReceived);
        Steam::PostCallback(Steam::UserStatsReceived{Steam::APP_ID, 5, Steam::USER_ID});
        EXPECT_TRUE(kept.results.empty());
    }
    Steam::PostCallback(Steam::UserStatsStored{Steam::APP_ID, 1});  // another id: not for these objects
    SteamAPI_RunCallbacks();
    EXPECT_EQ(kept.results, std::vector<int>{5});
    EXPECT_TRUE(gone.results.empty());

    // The 6 marks this second post, so {5, 6} below would mean that the queue had outlived the
    // shutdown.
    Steam::PostCallback(Steam::UserStatsReceived{Steam::APP_ID, 6, Steam::USER_ID});
    SteamAPI_Shutdown();  // drops what was not delivered
    ASSERT_TRUE(SteamAPI_Init());
    SteamAPI_RunCallbacks();
    EXPECT_EQ(kept.results, std::vector<int>{5});
    SteamAPI_Shutdown();
}
}
