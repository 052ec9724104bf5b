#pragma once  // Src/Platform/Steam/SteamUserStats.h
#include <cstdint>
#include <string>

// The client's utility, user and user-statistics interfaces, over the stand-in. There is one user, always logged
// on unless a test says otherwise; the statistics and achievements of the schema (StatsSchema.h) are kept in
// memory once requested, and StoreStats writes them atomically to a file in the store folder (the user folder),
// from which the next run's request reads them. Main thread only; callbacks arrive through
// SteamAPI_RunCallbacks.

namespace Steam
{
// Result codes of the callbacks.
constexpr int RESULT_OK = 1;
constexpr int RESULT_FAIL = 2;

// The game's application id and the logged-on user's id.
constexpr std::uint32_t APP_ID = 2090100;
constexpr std::uint64_t USER_ID = 0x0110000100C0FFEEull;

// Name of the store file in the store folder. Text: a header line, then one "<key> <value>" line per schema entry
// (achievements 0 or 1, integers in decimal, floats in their shortest exact decimal form).
constexpr const char* STORE_FILE_NAME = "SteamUserStats.txt";
constexpr const char* STORE_FILE_HEADER = "VarnholdSteamStats 1";

// The current statistics arrived (after RequestCurrentStats), or could not be read (result RESULT_FAIL).
struct UserStatsReceived
{
    static constexpr int CALLBACK_ID = 1101;
    std::uint64_t gameId = 0;
    int result = 0;
    std::uint64_t userId = 0;
};

// A StoreStats finished: RESULT_OK once the file is completely written, RESULT_FAIL when it could not be.
struct UserStatsStored
{
    static constexpr int CALLBACK_ID = 1102;
    std::uint64_t gameId = 0;
    int result = 0;
};

// An achievement unlocked since the previous store was stored.
struct UserAchievementStored
{
    static constexpr int CALLBACK_ID = 1103;
    std::uint64_t gameId = 0;
    std::string achievementName;
};

class CSteamUtils
{
public:
    std::uint32_t GetAppID() const { return APP_ID; }
};

class CSteamUser
{
public:
    // True unless a test logged the user off (SetLoggedOn).
    bool BLoggedOn() const;
    std::uint64_t GetSteamID() const { return USER_ID; }
};

// Every call but RequestCurrentStats fails (false, nothing changed) until UserStatsReceived with RESULT_OK has
// been delivered. Names are schema keys; an unknown key, or one of another kind (an integer read as a float, an
// achievement read as a statistic), fails. A known key never set reads 0 or not achieved.
class CSteamUserStats
{
public:
    // Asks for the current values; UserStatsReceived follows on the next SteamAPI_RunCallbacks (RESULT_FAIL when
    // the store file exists but is damaged; a missing file is a user with everything at 0). False, with nothing
    // posted, when no user is logged on or no store folder was set (one log line).
    bool RequestCurrentStats();

    bool GetStat(const char* name, std::int32_t* data) const;
    bool GetStat(const char* name, float* data) const;
    bool SetStat(const char* name, std::int32_t data);
    // Non-finite values fail.
    bool SetStat(const char* name, float data);

    bool GetAchievement(const char* name, bool* achieved) const;
    bool SetAchievement(const char* name);
    bool ClearAchievement(const char* name);

    // Writes every value to the store file atomically, then posts UserAchievementStored for each achievement
    // unlocked since the previous store and UserStatsStored. False when the values were not received yet (nothing
    // posted) or the file could not be written (UserStatsStored with RESULT_FAIL posted, one log line).
    bool StoreStats();

    // Sets every statistic to 0 and, when asked, clears every achievement, in memory: the next StoreStats keeps
    // it. False before the values were received.
    bool ResetAllStats(bool achievementsToo);
};

// Where the store file lives: the user folder, set by the process entry once the configuration knows it (before
// the statistics are requested). Kept across start-ups of the stand-in. Main thread.
void SetStoreFolder(std::string folder);
// For tests of a client without a logged-on user. True by default; kept across start-ups. Main thread.
void SetLoggedOn(bool loggedOn);

// Forgets the received values and any pending request. Called by SteamAPI_Shutdown.
void ResetUserStatsService();
}

// The interfaces while the stand-in is started, else null.
Steam::CSteamUtils* SteamUtils();
Steam::CSteamUser* SteamUser();
Steam::CSteamUserStats* SteamUserStats();
